// Company records, their collection and the query condition.
#include <gtest/gtest.h>

#include "f_ZDGXHLQYXXImpl.h"
#include "frame_fixture.h"

using namespace zdgxhl;

namespace {

// Builds the record through its implementing class and hands out just the interface. The four
// values set here are what the collection searches by: the key QYID, and NSRSBH or QYMC paired
// with the flag SFHGT.
IntfPtr<IZDGXHLQYXXItem> Company(std::int32_t qyid, const WideString& nsrsbh, const WideString& qymc, bool sfhgt) {
  IntfPtr<IZDGXHLQYXXItem> r = NewAs<IZDGXHLQYXXItem, TZDGXHLQYXXItem>();
  r->SetQYID(qyid);
  r->SetNSRSBH(nsrsbh);
  r->SetQYMC(qymc);
  r->SetSFHGT(sfhgt);
  return r;
}

// Checks count, names and kinds against the same tables by index, so a property added, dropped or
// moved on one side alone shows up as a mismatch at its position.
TEST(CompanyRecord, PropertiesInTableOrderWithTheirKinds) {
  IntfPtr<IZDGXHLQYXXItem> r = NewAs<IZDGXHLQYXXItem, TZDGXHLQYXXItem>();
  ASSERT_EQ(r->GetPropCount(), 23);
  for (std::int32_t i = 0; i < 23; ++i) {
    WideString name;
    r->GetPropName(i, name);
    SCOPED_TRACE(U8(name));
    EXPECT_EQ(name, kZDGXHLQYXXItemProps[i]);
    EXPECT_EQ(r->GetPropKind(i), kZDGXHLQYXXItemPropKinds[i]);
  }
}

// An untouched flag and an untouched integer both read as the text "0", while the string accessor
// gives empty text.
TEST(CompanyRecord, NewRecordIsEmptyAndSFHGTReadsZero) {
  IntfPtr<IZDGXHLQYXXItem> r = NewAs<IZDGXHLQYXXItem, TZDGXHLQYXXItem>();
  WideString text;
  r->GetPropTextByName(u"SFHGT", text);
  EXPECT_EQ(text, u"0");
  r->GetPropTextByName(u"QYID", text);
  EXPECT_EQ(text, u"0");
  EXPECT_EQ(r->GetNSRSBH(), u"");
  WideString error;
  // Written in lower case on purpose: property names are matched without regard to case, unlike
  // the values in the collection's look-ups.
  ASSERT_TRUE(r->SetPropTextByName(u"sfhgt", u"1", error)) << U8(error);
  EXPECT_TRUE(r->GetSFHGT());
  ASSERT_TRUE(r->SetPropTextByName(u"QYMC", u"上海示例", error));
  EXPECT_EQ(r->GetQYMC(), u"上海示例");
}

// The first two companies share number and name and differ in SFHGT, so a look-up that dropped the
// flag would give index 0 where 1 is expected.
TEST(CompanyItems, LookupsMatchTextExactlyAndTheFlag) {
  IntfPtr<IZDGXHLQYXXItems> items = NewAs<IZDGXHLQYXXItems, TZDGXHLQYXXItems>();
  items->Add(Company(7, u"A1", u"Alpha", false).get());
  items->Add(Company(8, u"A1", u"Alpha", true).get());
  items->Add(Company(9, u"B2", u"Beta", false).get());

  struct Case {
    const char* what;
    std::int32_t got, want;
  } cases[] = {
      {"number, ordinary", items->IndexOfNSRSBH(u"A1", false), 0},
      {"number, stock connect", items->IndexOfNSRSBH(u"A1", true), 1},
      {"number, other flag", items->IndexOfNSRSBH(u"B2", true), -1},
      {"number, lower case", items->IndexOfNSRSBH(u"a1", false), -1},
      {"number, blank", items->IndexOfNSRSBH(u"A1 ", false), -1},
      {"name", items->IndexOfQYMC(u"Beta", false), 2},
      {"name, other case", items->IndexOfQYMC(u"alpha", false), -1},
      {"key", items->IndexOfQYID(8), 1},
      {"key, absent", items->IndexOfQYID(10), -1},
  };
  // The look-ups have already run by now, while the array was being initialised; the loop just
  // compares their results.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
  IntfPtr<IZDGXHLQYXXItem> found;
  items->ItemByQYMC(u"ALPHA", false, found);
  EXPECT_FALSE(found);
  // The same variable goes from empty to filled and then to another record, so each call has to
  // overwrite what the last one left.
  items->ItemByNSRSBH(u"A1", true, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetQYID(), 8);
  items->ItemByQYID(9, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetQYMC(), u"Beta");
}

TEST(CompanyItems, TypedAccessOutOfRangeAndForeignEntries) {
  IntfPtr<TZDGXHLQYXXItems> items = New<TZDGXHLQYXXItems>();
  IntfPtr<IZDGXHLQYXXCondition> notACompany = NewAs<IZDGXHLQYXXCondition, TZDGXHLQYXXCondition>();
  items->Add(Company(1, u"A", u"a", false).get());
  items->Add(notACompany.get());
  IntfPtr<IZDGXHLQYXXItem> r;
  items->GetItems(5, r);
  EXPECT_FALSE(r);
  items->GetItems(-1, r);
  EXPECT_FALSE(r);
  // Through the interface a foreign entry looks the same as a bad index: both give an empty
  // pointer.
  items->GetItems(1, r);
  EXPECT_FALSE(r);
  // the library-side access refuses the foreign entry
  EXPECT_THROW(items->Record(1), EIntfCastError);
  EXPECT_THROW(CompanyAt(items.get(), 1), EIntfCastError);
  // Index 2 is one past the two entries; that gives an empty pointer, where the foreign entry at 1
  // throws.
  EXPECT_FALSE(CompanyAt(items.get(), 2));
  // look-ups pass over the foreign entry
  EXPECT_EQ(items->IndexOfQYID(0), -1);
  // Replacing the foreign entry in place makes index 1 searchable and leaves the count at 2, which
  // the check after the ignored index 9 relies on.
  items->SetItems(1, Company(2, u"B", u"b", true).get());
  EXPECT_EQ(items->IndexOfQYID(2), 1);
  ztest::FrameHost host;  // the host's log receives the out-of-range index
  items->SetItems(9, Company(3, u"C", u"c", true).get());  // out of range: ignored, and logged
  EXPECT_EQ(items->GetCount(), 2);
  EXPECT_EQ(host.Debug().Errors(), std::vector<WideString>{u"[TZDGXHLQYXXItems.SetItems]列表索引越界(9)"});
}

// Accessors and text properties must share one value, so SWJGMC is written by name and read by
// accessor, and SBZT goes the other way.
TEST(CompanyCondition, PropertiesAndAccessors) {
  IntfPtr<IZDGXHLQYXXCondition> c = NewAs<IZDGXHLQYXXCondition, TZDGXHLQYXXCondition>();
  ASSERT_EQ(c->GetPropCount(), 4);
  for (std::int32_t i = 0; i < 4; ++i) {
    WideString name;
    c->GetPropName(i, name);
    EXPECT_EQ(name, kZDGXHLQYXXConditionProps[i]);
  }
  WideString error;
  ASSERT_TRUE(c->SetPropTextByName(u"SWJGMC", u"黄浦", error));
  EXPECT_EQ(c->GetSWJGMC(), u"黄浦");
  c->SetSBZT(u"1");
  WideString text;
  c->GetPropTextByName(u"SBZT", text);
  EXPECT_EQ(text, u"1");
}

}  // namespace
