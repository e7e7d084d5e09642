// Property tables and the text conversion rules of business objects.
#include <gtest/gtest.h>

#include "f_BusinessObject.h"
#include "f_DateUtils.h"
#include "f_Routines.h"
#include "frame_fixture.h"

using namespace zdgxhl;

namespace {

// Exercises property access by name on two small business classes made for the purpose. Text
// passed to a property is converted according to the kind of its field, and reading it back gives
// the normalised text or, after a refusal, an error naming class, property and input. Copying
// between objects goes by property name and converts where the field types differ. The remaining
// tests cover lookup, clearing, reference counts and replacing the property list.
struct ISample : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{6B1B8E3C-3A41-4F55-9D2B-5E2A1C7D9F01}");
  using Parent = IBusinessObject;
};

// Has a field for each property kind under test, plus a read-only and a computed property.
class TSample : public TBusinessObjectImpl<ISample> {
  ZDGXHL_BUSINESS_CLASS(TSample, TBusinessObject)
 public:
  std::int32_t FQYID = 0;
  WideString FQYMC;
  bool FSFHGT = false;
  Currency FSRE;
  TDate FSBRQ = 0;
  TDateTime FSBSJ = 0;
  std::int64_t FBIG = 0;
  double FRATE = 0;
  // Starts away from zero, so a test can see that neither an assignment nor Clear touches it.
  std::int32_t FFIXED = 7;
  WideString Computed() const { return u"c:" + FQYMC; }
};
// The order here sets the indexes the tests use: QYMC is 1 and SBRQ is 4, with ten entries in all.
// Adding or moving one means adjusting those tests.
ZDGXHL_PROPERTIES(TSample, ZPROP(TSample, QYID), ZPROP(TSample, QYMC), ZPROP(TSample, SFHGT), ZPROP(TSample, SRE),
                  ZPROP_DATE(TSample, SBRQ), ZPROP_DATETIME(TSample, SBSJ), ZPROP(TSample, BIG), ZPROP(TSample, RATE),
                  ZPROP_RO(TSample, FIXED), ZPROP_GET(TSample, TEXT, Computed))

// A second class sharing some names with other types.
class TOther : public TBusinessObjectImpl<ISample> {
  ZDGXHL_BUSINESS_CLASS(TOther, TBusinessObject)
 public:
  WideString FQYID;   // text here, integer in TSample
  Currency FSRE;
  std::int32_t FRATE = 0;
};
// Shares three names with TSample and lacks QYMC, so copying from it must leave that one alone.
ZDGXHL_PROPERTIES(TOther, ZPROP(TOther, QYID), ZPROP(TOther, SRE), ZPROP(TOther, RATE))

struct SetCase {
  // Error texts include the class name TSample, so renaming the class changes the expected
  // messages.
  const char16_t* Prop;
  const char16_t* Input;
  bool Ok;
  const char16_t* ReadBack;  // expected text, or the expected message
};

TEST(BusinessObject, SetPropTextConversionTable) {
  ztest::FrameHost host;  // the date parser logs through the host
  // Halves round to the even neighbour: 12.5 gives 12 and 13.5 gives 14. 2147483647 is the largest
  // 32-bit value, and one more is refused as out of range, not as malformed. Amounts may carry a
  // currency sign, spaces and commas, and blank text counts as zero. 9007199254740993 is 2^53 + 1,
  // which a double cannot hold, so it proves that 64-bit values are not converted through one. The
  // last name is in lower case because lookup ignores case.
  const SetCase cases[] = {
      {u"QYID", u"12.5", true, u"12"},
      {u"QYID", u"13.5", true, u"14"},
      {u"QYID", u"-7", true, u"-7"},
      {u"QYID", u"2147483647", true, u"2147483647"},
      {u"QYID", u"2147483648", false, u"给[TSample.QYID]属性赋值异常，[2147483648]数据过大或者过小。"},
      {u"QYID", u"abc", false, u"给[TSample.QYID]属性赋值异常，[abc]不是正确的整型数据格式。"},
      {u"SFHGT", u"TRUE", true, u"1"},
      {u"SFHGT", u"true", true, u"1"},
      {u"SFHGT", u"1", true, u"1"},
      {u"SFHGT", u"0", true, u"0"},
      {u"SFHGT", u"FALSE", true, u"0"},
      {u"SFHGT", u"2", false, u"给[TSample.SFHGT]属性赋值异常，[2]数据过大或者过小。"},
      {u"SFHGT", u"yes", false, u"给[TSample.SFHGT]属性赋值异常，[yes]不是正确的布尔数据格式。"},
      {u"SRE", u"￥1,234.50", true, u"1234.50"},
      {u"SRE", u"￥ 1,234.50", true, u"1234.50"},
      {u"SRE", u" 1,000 ,", true, u"1000.00"},
      {u"SRE", u"", true, u"0.00"},
      {u"SRE", u"1.00005", true, u"1.00"},
      {u"SRE", u"abc", false, u"给[TSample.SRE]属性赋值异常，[abc]不是正确的金额数据格式。"},
      {u"SRE", u" \t12.5 ", true, u"12.50"},
      {u"SRE", u"   ", true, u"0.00"},
      {u"SRE", u"12元", false, u"给[TSample.SRE]属性赋值异常，[12元]不是正确的金额数据格式。"},
      {u"SRE", u"１２", false, u"给[TSample.SRE]属性赋值异常，[１２]不是正确的金额数据格式。"},
      {u"SRE", u"1e30", false, u"给[TSample.SRE]属性赋值异常，[1e30]数据过大或者过小。"},
      {u"SBRQ", u"2015-03-07", true, u"2015-03-07"},
      {u"SBRQ", u"20150307", true, u"2015-03-07"},
      {u"SBRQ", u"bad", false, u"给[TSample.SBRQ]属性赋值异常，[bad]不是正确的日期数据格式。"},
      {u"SBSJ", u"2015-03-07 10:20:30", true, u"2015-03-07 10:20:30"},
      {u"SBSJ", u" 2015-3-7  8:05 ", true, u"2015-03-07 08:05:00"},
      {u"SBSJ", u"15-03-07 10:20:30", true, u"2015-03-07 10:20:30"},
      {u"SBSJ", u"2015/03/07 10:20", true, u"2015-03-07 10:20:00"},
      {u"SBSJ", u"2015-03-07 10:20:30:40", false,
       u"给[TSample.SBSJ]属性赋值异常，[2015-03-07 10:20:30:40]不是正确的日期/时间数据格式。"},
      {u"SBSJ", u"2015-03-07-08", false, u"给[TSample.SBSJ]属性赋值异常，[2015-03-07-08]不是正确的日期/时间数据格式。"},
      {u"BIG", u"9007199254740993", true, u"9007199254740993"},
      {u"RATE", u"0.2", true, u"0.20"},
      {u"qymc", u"O'Brien 100%", true, u"O'Brien 100%"},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(U8(WideString(c.Prop) + u" <- " + c.Input));
    // A new object for each case, so a refused value cannot be hidden by one set earlier.
    IntfPtr<TSample> obj = New<TSample>();
    WideString error;
    bool ok = obj->SetPropTextByName(c.Prop, c.Input, error);
    EXPECT_EQ(ok, c.Ok);
    if (c.Ok) {
      WideString text;
      obj->GetPropTextByName(c.Prop, text);
      EXPECT_EQ(U8(text), U8(c.ReadBack));
    } else {
      EXPECT_EQ(U8(error), U8(c.ReadBack));
    }
  }
}

TEST(BusinessObject, FailureKeepsItsClass) {
  IntfPtr<TSample> obj = New<TSample>();
  // This setter throws where SetPropTextByName returns false. Too large and malformed are separate
  // exception classes, so callers can tell them apart.
  EXPECT_THROW(obj->SetPropTextNamed(u"QYID", u"99999999999"), ERangeError);
  EXPECT_THROW(obj->SetPropTextNamed(u"QYID", u"x"), EConvertError);
}

TEST(BusinessObject, KindsNamesAndLookup) {
  IntfPtr<TSample> obj = New<TSample>();
  EXPECT_EQ(obj->GetPropCount(), 10);
  EXPECT_EQ(obj->GetPropKindByName(u"qyid"), pkInteger);
  EXPECT_EQ(obj->GetPropKindByName(u"QYMC"), pkText);
  EXPECT_EQ(obj->GetPropKindByName(u"SFHGT"), pkEnumeration);
  EXPECT_EQ(obj->GetPropKindByName(u"SRE"), pkCurrency);
  EXPECT_EQ(obj->GetPropKindByName(u"SBRQ"), pkDate);
  EXPECT_EQ(obj->GetPropKindByName(u"SBSJ"), pkDateTime);
  EXPECT_EQ(obj->GetPropKindByName(u"BIG"), pkInt64);
  EXPECT_EQ(obj->GetPropKindByName(u"RATE"), pkFloat);
  // An unknown name gives -1, not an exception.
  EXPECT_EQ(obj->GetPropKindByName(u"NOSUCH"), -1);
  EXPECT_FALSE(obj->HasProperty(u""));
  EXPECT_EQ(obj->IndexOfProperty(u"sBrQ"), 4);
  WideString name;
  obj->GetPropName(1, name);
  EXPECT_EQ(name, u"QYMC");
  // Filled beforehand, so the empty result shows that an unknown name clears the output.
  WideString text = u"x";
  obj->GetPropTextByName(u"NOSUCH", text);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(obj->GetPropKind(99), -1);  // out of range: no failure escapes
}

TEST(BusinessObject, ReadTextOfTypedValues) {
  IntfPtr<TSample> obj = New<TSample>();
  obj->FSBRQ = EncodeDateTime(2015, 3, 7);
  // Raw amounts count ten-thousandths: 12345000 / 10000 is 1234.5, read back as 1234.50.
  obj->FSRE = Currency::FromRaw(12345000);
  obj->FQYMC = u"沪市";
  WideString t;
  obj->GetPropTextByName(u"SBRQ", t);
  EXPECT_EQ(t, u"2015-03-07");
  obj->GetPropTextByName(u"SRE", t);
  EXPECT_EQ(t, u"1234.50");
  obj->GetPropTextByName(u"SFHGT", t);
  EXPECT_EQ(t, u"0");
  obj->GetPropTextByName(u"TEXT", t);
  EXPECT_EQ(t, u"c:沪市");
}

TEST(BusinessObject, ReadOnlyPropertyIsLeftAlone) {
  IntfPtr<TSample> obj = New<TSample>();
  WideString error;
  // Assigning to a read-only property returns true and changes nothing; the unknown name below is
  // treated the same way.
  EXPECT_TRUE(obj->SetPropTextByName(u"FIXED", u"99", error));
  EXPECT_EQ(obj->FFIXED, 7);
  EXPECT_TRUE(obj->SetPropTextByName(u"NOSUCH", u"1", error));
}

TEST(BusinessObject, ClearSetsMinimumDate) {
  IntfPtr<TSample> obj = New<TSample>();
  obj->FQYID = 5;
  obj->FQYMC = u"x";
  obj->FSFHGT = true;
  obj->FSRE = Currency::FromInt(3);
  obj->Clear();
  EXPECT_EQ(obj->FQYID, 0);
  EXPECT_EQ(obj->FQYMC, u"");
  EXPECT_FALSE(obj->FSFHGT);
  EXPECT_EQ(obj->FSRE, Currency());
  // Days are counted from 1899-12-30, and -657434 is 0100-01-01, the earliest date. A cleared date
  // is therefore not 0, which would read as a real day in 1899.
  EXPECT_EQ(obj->FSBRQ, -657434.0);
  // Clear passes over the read-only property.
  EXPECT_EQ(obj->FFIXED, 7);
  WideString t;
  obj->GetPropTextByName(u"SBRQ", t);
  EXPECT_EQ(t, u"0100-01-01");
}

TEST(BusinessObject, AssignFromConvertsBetweenTypes) {
  IntfPtr<TSample> a = New<TSample>();
  IntfPtr<TOther> b = New<TOther>();
  b->FQYID = u"42";
  // Raw 15000 is 1.5; the amount must arrive without losing decimals.
  b->FSRE = Currency::FromRaw(15000);
  b->FRATE = 3;
  // TOther has no property of this name, so the value must survive the copy.
  a->FQYMC = u"kept";
  WideString error;
  ASSERT_TRUE(a->AssignFrom(b.get(), error)) << U8(error);
  EXPECT_EQ(a->FQYID, 42);
  EXPECT_EQ(a->FSRE, Currency::FromRaw(15000));
  EXPECT_EQ(a->FRATE, 3.0);
  EXPECT_EQ(a->FQYMC, u"kept");

  b->FQYID = u"not a number";
  EXPECT_FALSE(a->AssignFrom(b.get(), error));
  // The error names the receiving property, since the conversion from text to integer fails there.
  EXPECT_NE(error.find(u"TSample.QYID"), WideString::npos);
}

TEST(BusinessObject, ReferenceCountingAndInterfaces) {
  IntfPtr<TSample> obj = New<TSample>();
  // A new object starts with one reference, held by obj. Asking for an interface adds one, which
  // bo keeps; the unnamed results further down give theirs back at once.
  EXPECT_EQ(obj->GetRefCount(), 1);
  IntfPtr<IBusinessObject> bo = obj.As<IBusinessObject>();
  ASSERT_TRUE(bo);
  EXPECT_EQ(obj->GetRefCount(), 2);
  EXPECT_TRUE(obj.As<ISample>());
  EXPECT_TRUE(obj.As<IInterface>());
  EXPECT_FALSE(obj.As<IErrorInfo>());
  // The object reached through the interface must be the same instance, not a wrapper.
  EXPECT_EQ(bo->GetObject(), static_cast<TBusinessObject*>(obj.get()));
}

TEST(BusinessObject, AdoptedPropListIsUsed) {
  IntfPtr<TSample> obj = New<TSample>();
  // Static, because the object does not own an adopted list and the list has to outlive it. The
  // single entry is QYMC.
  static const TPropList one = {TSample::StaticProps()[1]};
  obj->CreateWithPropList(&one);
  EXPECT_EQ(obj->GetPropCount(), 1);
  EXPECT_FALSE(obj->OwnsPropList());
  // Passing null keeps the list adopted before, so the count stays 1 and does not return to 10.
  obj->CreateWithPropList(nullptr);
  EXPECT_EQ(obj->GetPropCount(), 1);
}

}  // namespace
