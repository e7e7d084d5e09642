// Income details and summaries: the tax computation, the published property
// tables, the constructor defaults, the query condition and the collections.
#include <gtest/gtest.h>

#include <iterator>

#include "f_Accessors.h"
#include "f_ZDGXHLTaxMgrImpl.h"
#include "test_host.h"

using namespace zdgxhl;

namespace {

Currency Money(const char* text) {
  Currency c;
  EXPECT_TRUE(Currency::TryParse(text, c)) << text;
  return c;
}

// The amounts CalcTax reads and writes, for details and summaries alike.
struct Amounts {
  const char* SRE;
  const char* MSSD;
  const char* ZYKCJZE;
  const char* SL;
};
// Result is 0 for a record that was computed and -1 for one that was refused. A row with 0 needs
// all three texts, because Check hands them to Money; only a refused row may leave them nullptr.
struct Expected {
  int Result;
  const char* KCJJCXMHJ;  // nullptr: unchanged
  const char* YNSSDE;
  const char* YNSE;
};

struct CalcCase {
  const char* Name;
  Amounts In;
  Expected Out;
};

// The base is SRE less MSSD and ZYKCJZE, held at zero: 5000 - 1000.5 - 499.5 = 3500, and 20
// percent of that is 700, while 100 - 80 - 30 = -10 gives 0. KCJJCXMHJ repeats ZYKCJZE. At 10
// percent, 0.0005 gives 0.00005, a tie that goes to 0, and 0.0015 gives 0.00015, a tie that goes
// to 0.0002. SRE must be above zero, and the rate must lie from 0 to 100 with both ends allowed.
const CalcCase kCalcCases[] = {
    {"SRE zero", {"0", "0", "0", "20"}, {-1, nullptr, nullptr, nullptr}},
    {"SRE negative", {"-5", "0", "0", "20"}, {-1, nullptr, nullptr, nullptr}},
    {"MSSD negative", {"1000", "-0.0001", "0", "20"}, {-1, nullptr, nullptr, nullptr}},
    {"ZYKCJZE negative", {"1000", "0", "-1", "20"}, {-1, nullptr, nullptr, nullptr}},
    {"plain 1000 at 20", {"1000", "0", "0", "20"}, {0, "0", "1000", "200"}},
    {"deductions above income", {"100", "80", "30", "20"}, {0, "30", "0", "0"}},
    {"deductions equal income", {"100", "70", "30", "20"}, {0, "30", "0", "0"}},
    {"four decimals kept", {"100.01", "0", "0", "20"}, {0, "0", "100.01", "20.002"}},
    {"half to even, down", {"0.0005", "0", "0", "10"}, {0, "0", "0.0005", "0"}},
    {"half to even, up", {"0.0015", "0", "0", "10"}, {0, "0", "0.0015", "0.0002"}},
    {"exempt and donation", {"5000", "1000.5", "499.5", "20"}, {0, "499.5", "3500", "700"}},
    {"the record's own rate", {"1000", "0", "0", "10"}, {0, "0", "1000", "100"}},
    {"rate 100", {"1000", "0", "0", "100"}, {0, "0", "1000", "1000"}},
    {"rate 0", {"1000", "0", "0", "0"}, {0, "0", "1000", "0"}},
    {"rate just above 100", {"1000", "0", "0", "100.0001"}, {-1, nullptr, nullptr, nullptr}},
    {"rate far above 100", {"1000000000000", "0", "0", "100000"}, {-1, nullptr, nullptr, nullptr}},
    {"rate negative", {"1000", "0", "0", "-0.0001"}, {-1, nullptr, nullptr, nullptr}},
};

// Fills a record (detail or summary implementation) with marker values so
// that an unchanged field is visible.
template <class R>
void Arrange(R& r, const Amounts& in) {
  r.FSRE = Money(in.SRE);
  r.FMSSD = Money(in.MSSD);
  r.FZYKCJZE = Money(in.ZYKCJZE);
  r.FSL = Money(in.SL);
  // The four result fields get different markers, and no row expects one of them as a result, so
  // both a stray write and a value stored in the wrong field show up.
  r.FKCJJCXMHJ = Money("1.1111");
  r.FYNSSDE = Money("2.2222");
  r.FYNSE = Money("3.3333");
  r.FSJYNSE = Money("4.4444");
}

template <class R>
void Check(R& r, const CalcCase& c, int result) {
  EXPECT_EQ(result, c.Out.Result);
  if (c.Out.Result != 0) {
    EXPECT_EQ(r.FKCJJCXMHJ, Money("1.1111"));
    EXPECT_EQ(r.FYNSSDE, Money("2.2222"));
    EXPECT_EQ(r.FYNSE, Money("3.3333"));
    EXPECT_EQ(r.FSJYNSE, Money("4.4444"));
    return;
  }
  EXPECT_EQ(r.FKCJJCXMHJ, Money(c.Out.KCJJCXMHJ));
  EXPECT_EQ(r.FYNSSDE, Money(c.Out.YNSSDE));
  EXPECT_EQ(r.FYNSE, Money(c.Out.YNSE));
  // FSJYNSE has no column of its own: after a successful computation it must equal FYNSE, so both
  // are held against YNSE.
  EXPECT_EQ(r.FSJYNSE, Money(c.Out.YNSE));
  // the inputs are not touched
  EXPECT_EQ(r.FSRE, Money(c.In.SRE));
  EXPECT_EQ(r.FMSSD, Money(c.In.MSSD));
  EXPECT_EQ(r.FZYKCJZE, Money(c.In.ZYKCJZE));
  EXPECT_EQ(r.FSL, Money(c.In.SL));
}

// One table drives both record classes, so a rule changed in only one of the two CalcTax methods
// makes that class fail here.
TEST(IncomeCalcTax, DetailsAndSummariesAgree) {
  for (const CalcCase& c : kCalcCases) {
    SCOPED_TRACE(c.Name);
    IntfPtr<TZDGXHLTaxDetailItem> d = New<TZDGXHLTaxDetailItem>();
    Arrange(*d, c.In);
    d->FJMSE = Money("9.99");
    // The smart pointer keeps the implementation type so that Arrange and Check can reach the
    // fields, while CalcTax itself is called through the interface. FJMSE must survive accepted
    // and refused rows alike.
    Check(*d, c, static_cast<IZDGXHLTaxDetailItem*>(d.get())->CalcTax());
    EXPECT_EQ(d->FJMSE, Money("9.99"));

    IntfPtr<TZDGXHLTaxSummaryItem> s = New<TZDGXHLTaxSummaryItem>();
    Arrange(*s, c.In);
    s->FSJYJSE = Money("8.88");
    Check(*s, c, static_cast<IZDGXHLTaxSummaryItem*>(s.get())->CalcTax());
    EXPECT_EQ(s->FSJYJSE, Money("8.88"));
  }
}

// ---------------------------------------------------------------- property tables
template <std::size_t N>
void ExpectProps(IBusinessObject* obj, const char16_t* const (&names)[N], const TPropKindCode (&kinds)[N]) {
  // N is deduced from both arrays, so name and kind tables of different lengths do not compile. A
  // wrong count ends this helper before the loop asks for an index the object lacks; the calling
  // test still goes on to the next record.
  ASSERT_EQ(obj->GetPropCount(), static_cast<std::int32_t>(N));
  for (std::size_t i = 0; i < N; ++i) {
    WideString name;
    obj->GetPropName(static_cast<std::int32_t>(i), name);
    EXPECT_EQ(name, names[i]) << i;
    EXPECT_EQ(obj->GetPropKind(static_cast<std::int32_t>(i)), kinds[i]) << i;
  }
}

TEST(IncomeRecords, PublishedPropertiesInDocumentedOrder) {
  // The temporary pointer lives until the whole call has ended, so the raw pointer from get()
  // stays valid inside ExpectProps.
  ExpectProps(NewAs<IZDGXHLTaxDetailItem, TZDGXHLTaxDetailItem>().get(), kZDGXHLTaxDetailItemProps,
              kZDGXHLTaxDetailItemPropKinds);
  ExpectProps(NewAs<IZDGXHLTaxSummaryItem, TZDGXHLTaxSummaryItem>().get(), kZDGXHLTaxSummaryItemProps,
              kZDGXHLTaxSummaryItemPropKinds);
  ExpectProps(NewAs<IZDGXHLQueryCondition, TZDGXHLQueryCondition>().get(), kZDGXHLQueryConditionProps,
              kZDGXHLQueryConditionPropKinds);
  // the company reference is not published
  IntfPtr<IZDGXHLTaxSummaryItem> s = NewAs<IZDGXHLTaxSummaryItem, TZDGXHLTaxSummaryItem>();
  EXPECT_FALSE(s->HasProperty(u"QYXXItem"));
}

TEST(IncomeRecords, TextAccessConvertsMoneyAndDates) {
  IntfPtr<IZDGXHLTaxDetailItem> d = NewAs<IZDGXHLTaxDetailItem, TZDGXHLTaxDetailItem>();
  WideString error, text;
  // The currency sign and the thousands separator are accepted. 1234.56785 lies halfway between
  // 1234.5678 and 1234.5679, and the even last digit wins.
  ASSERT_TRUE(d->SetPropTextByName(u"SRE", u"￥1,234.56785", error)) << U8(error);
  EXPECT_EQ(d->GetSRE(), Money("1234.5678"));  // more than four decimals: half to even
  ASSERT_TRUE(d->SetPropTextByName(u"QSRQ", u"2015-07-01 00:00:00", error)) << U8(error);
  d->GetPropTextByName(u"QSRQ", text);
  EXPECT_EQ(text, u"2015-07-01");
  EXPECT_FALSE(d->SetPropTextByName(u"SL", u"abc", error));
  EXPECT_EQ(error, u"给[TZDGXHLTaxDetailItem.SL]属性赋值异常，[abc]不是正确的金额数据格式。");
}

// ---------------------------------------------------------------- defaults
TEST(IncomeRecords, FreshRecordsAndCondition) {
  // The host has to exist, with its KJYWRID set, before the manager creates records: the new
  // summary is expected to carry this 7.
  ztest::TestHost host;
  host.Config().KJYWRID = 7;
  IntfPtr<IZDGXHLTaxMgr> mgr = GetDataTransManager();
  ASSERT_TRUE(mgr);

  IntfPtr<IZDGXHLTaxSummaryItem> s;
  mgr->NewSummaryItem(s);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetKJYWRID(), 7);
  EXPECT_EQ(s->GetSDYF(), u"201507");
  EXPECT_EQ(s->GetWYID(), u"");
  EXPECT_FALSE(s->GetQYXXItem());
  EXPECT_FALSE(s->GetSFMXSB());
  EXPECT_EQ(s->GetSL(), Currency());

  IntfPtr<IZDGXHLTaxDetailItem> d1, d2;
  mgr->NewDetailItem(d1);
  mgr->NewDetailItem(d2);
  ASSERT_TRUE(d1 && d2);
  // A new detail gets a WYID of its own and starts at rate 20, whereas the new summary above has a
  // blank WYID and rate zero.
  EXPECT_FALSE(d1->GetWYID().empty());
  EXPECT_NE(d1->GetWYID(), d2->GetWYID());
  EXPECT_EQ(d1->GetSL(), Currency::FromInt(20));
  EXPECT_EQ(d1->GetQSRQ(), 0.0);
  EXPECT_EQ(d1->GetSRE(), Currency());

  IntfPtr<IZDGXHLQueryCondition> c;
  mgr->NewQueryCondition(c);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->GetIgnoreEmptyStrSBWYID());
  EXPECT_TRUE(c->GetIgnoreHGT());
  EXPECT_FALSE(c->GetSFHGT());
  for (const char16_t* name : {u"Name", u"ZZLX", u"ZZHM", u"WYID", u"SWJGDM", u"SWJGMC", u"SBWYID", u"SDYF"}) {
    // Starting from a non-empty text makes the test fail for a getter that leaves its output
    // untouched.
    WideString text = u"x";
    c->GetPropTextByName(name, text);
    EXPECT_EQ(text, u"") << U8(name);
  }
  // the setter of WYID stands fourth but writes WYID
  c->SetWYID(u"H1");
  EXPECT_EQ(c->GetWYID(), u"H1");
  EXPECT_EQ(c->GetName(), u"");
}

// ---------------------------------------------------------------- collections
IntfPtr<IZDGXHLTaxSummaryItem> SummaryWithWYID(const WideString& wyid) {
  IntfPtr<IZDGXHLTaxSummaryItem> s = NewAs<IZDGXHLTaxSummaryItem, TZDGXHLTaxSummaryItem>();
  s->SetWYID(wyid);
  return s;
}

TEST(IncomeCollections, SummaryLookUpByWYIDIsExact) {
  IntfPtr<IZDGXHLTaxSummaryItems> items = NewAs<IZDGXHLTaxSummaryItems, TZDGXHLTaxSummaryItems>();
  // The temporary gives up its reference at the end of the statement, so the list must hold one of
  // its own; otherwise the lookups below would read a destroyed record.
  items->Add(SummaryWithWYID(u"A1").get());
  items->Add(SummaryWithWYID(u"b2").get());
  // an entry that is not a summary is passed over, never read as one
  IntfPtr<IZDGXHLTaxDetailItem> detail = NewAs<IZDGXHLTaxDetailItem, TZDGXHLTaxDetailItem>();
  detail->SetHZWYID(u"b2");
  // The detail lands at index 2, between the two b2 summaries at 1 and 3. The cast hands it over
  // as a plain IInterface, so the list can only tell what it is by asking the entry.
  items->Add(static_cast<IInterface*>(detail.get()));
  items->Add(SummaryWithWYID(u"b2").get());
  EXPECT_EQ(items->IndexOfWYID(u"b2"), 1);  // the first of two
  struct {
    const char16_t* WYID;
    int Index;
  } cases[] = {{u"A1", 0}, {u"a1", -1}, {u"B2", -1}, {u" A1", -1}, {u"A1 ", -1}, {u"", -1}, {u"zz", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.WYID));
    EXPECT_EQ(items->IndexOfWYID(c.WYID), c.Index);
    // The pointer starts out set, so a failed lookup has to clear it instead of leaving the old
    // record in place.
    IntfPtr<IZDGXHLTaxSummaryItem> found = SummaryWithWYID(u"placeholder");
    items->ItemByWYID(c.WYID, found);
    if (c.Index < 0) {
      EXPECT_FALSE(found);
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(found->GetWYID(), c.WYID);
    }
  }
}

TEST(IncomeCollections, TypedAccessOutOfRangeAndForeignEntries) {
  IntfPtr<IZDGXHLTaxDetailItems> details = NewAs<IZDGXHLTaxDetailItems, TZDGXHLTaxDetailItems>();
  IntfPtr<IZDGXHLTaxDetailItem> d = NewAs<IZDGXHLTaxDetailItem, TZDGXHLTaxDetailItem>();
  EXPECT_EQ(details->Add(d.get()), 0);
  IntfPtr<IZDGXHLTaxDetailItem> got;
  // With one entry, 0 is the only valid index: -1 lies below the range, 1 equals the count and 5
  // lies well past it. The pointer is refilled on each round because GetItems must clear it.
  for (int index : {-1, 1, 5}) {
    got = d;
    details->GetItems(index, got);
    EXPECT_FALSE(got) << index;
  }
  details->GetItems(0, got);
  EXPECT_EQ(got, d);

  // an entry that is not a detail gives nil, never a mistyped reference
  IntfPtr<IZDGXHLTaxSummaryItem> s = SummaryWithWYID(u"S");
  details->Add(static_cast<IInterface*>(s.get()));
  details->GetItems(1, got);
  EXPECT_FALSE(got);

  // replacing: a valid index takes the new item; an invalid one changes nothing
  IntfPtr<IZDGXHLTaxDetailItem> other = NewAs<IZDGXHLTaxDetailItem, TZDGXHLTaxDetailItem>();
  details->SetItems(1, other.get());
  details->GetItems(1, got);
  EXPECT_EQ(got, other);
  details->SetItems(9, d.get());
  EXPECT_EQ(details->GetCount(), 2);
}

TEST(IncomeCollections, DetailListDoesNotPassForSummaryList) {
  IntfPtr<IZDGXHLTaxDetailItems> details = NewAs<IZDGXHLTaxDetailItems, TZDGXHLTaxDetailItems>();
  // As gives an empty pointer for an interface the object does not support. Both lists answer to
  // IItems, so that interface alone does not tell which kind of list is held.
  EXPECT_FALSE(details.As<IZDGXHLTaxSummaryItems>());
  EXPECT_TRUE(details.As<IItems>());
  IntfPtr<IZDGXHLTaxSummaryItems> summaries = NewAs<IZDGXHLTaxSummaryItems, TZDGXHLTaxSummaryItems>();
  EXPECT_FALSE(summaries.As<IZDGXHLTaxDetailItems>());
  EXPECT_TRUE(summaries.As<IItems>());
}

TEST(IncomeCollections, SummaryHoldsItsCompanyShared) {
  // Declared outside the block so that the item outlives the host needed to create it; the
  // reference counting below runs without a host.
  IntfPtr<IZDGXHLQYXXItem> company;
  {
    ztest::TestHost host;
    IntfPtr<IZDGXHLQYXXMgr> companies = GetZDGXHLQYXXMgr();
    ASSERT_TRUE(companies);
    companies->NewItem(company);
  }
  ASSERT_TRUE(company);
  const std::int32_t before = company->GetRefCount();
  IntfPtr<IZDGXHLTaxSummaryItem> s = SummaryWithWYID(u"S");
  s->SetQYXXItem(company.get());
  EXPECT_EQ(company->GetRefCount(), before + 1);
  EXPECT_EQ(s->GetQYXXItem(), company);
  // This drops the last reference to the summary, and its destruction must give back the reference
  // it took on the company.
  s = nullptr;
  EXPECT_EQ(company->GetRefCount(), before);
}

}  // namespace
