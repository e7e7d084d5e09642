// The declaration record: status text, action rules, defaults, summaries on
// first use and the derived SFMXSB; the collection's look-ups.
#include <gtest/gtest.h>

#include "declare_test_data.h"
#include "f_ZDGXHLDeclareImpl.h"

using namespace zdgxhl;
using namespace dtest;

namespace {

// The case tables below fill this by position, so the order of the fields must not change without
// changing the tables.
struct Status {
  std::int32_t SBBZ, SBFKBZ, KKFKBZ, ZFFKBZ;
};

// Sets the four fields directly on the implementing class, so combinations that no normal sequence
// of saves would produce can be tested too.
IntfPtr<TZDGXHLDeclareInfo> RecordWith(const Status& s) {
  IntfPtr<TZDGXHLDeclareInfo> r = New<TZDGXHLDeclareInfo>();
  r->FSBBZ = s.SBBZ;
  r->FSBFKBZ = s.SBFKBZ;
  r->FKKFKBZ = s.KKFKBZ;
  r->FZFFKBZ = s.ZFFKBZ;
  return r;
}

// Labels a failing case with its four numbers, since the tables give their cases no names.
std::string Tuple(const Status& s) {
  return "SBBZ=" + std::to_string(s.SBBZ) + " SBFKBZ=" + std::to_string(s.SBFKBZ) +
         " KKFKBZ=" + std::to_string(s.KKFKBZ) + " ZFFKBZ=" + std::to_string(s.ZFFKBZ);
}

TEST(DeclareRecord, StatusTextForEveryRowAndTheEmptyCases) {
  ztest::TestHost host;
  // Where several rules fit, the first one decides. With SBBZ 1 and SBFKBZ 4 the text is that of a
  // failed declaration, although SBBZ 1 otherwise reads as undeclared. A ZFFKBZ of -2 is the
  // default of a new record, with no invalidation under way.
  const struct {
    Status S;
    const char* Text;
  } cases[] = {
      {{3, 4, 0, -2}, "已作废"},  // row 1 wins over row 2
      {{3, 6, 0, -2}, "已作废"},
      {{2, 4, 0, -2}, "申报失败"},
      {{1, 4, 0, -2}, "申报失败"},  // row 2 wins over row 3
      {{0, 0, 0, -2}, "未申报"},
      {{1, 0, 0, -2}, "未申报"},
      {{1, 3, 1, -2}, "未申报"},  // row 3 wins over row 7
      {{2, 5, 0, -2}, "申报处理中"},
      {{2, 6, 0, -2}, "未申报"},
      {{2, 3, 0, -2}, "申报成功,未扣款"},
      {{2, 3, 1, -2}, "申报成功,扣款成功"},
      {{2, 3, 2, -2}, "申报成功,扣款失败"},
      {{2, 3, 3, -2}, "申报成功,无需扣款"},
      {{2, 3, 4, -2}, "申报成功,扣款已冻结"},
      {{2, 3, 5, -2}, "申报成功,扣款处理中"},
      {{2, 3, 1, 0}, "申报成功,作废失败"},
      {{2, 3, 0, 1}, "申报成功,作废成功"},
      {{2, 3, 0, 2}, "作废处理中"},
      {{2, 0, 0, -2}, "已申报未反馈"},
      // no row matches
      {{2, 3, 6, -2}, ""},
      {{2, 3, -1, -2}, ""},
      {{2, 3, 0, 3}, ""},
      {{2, 3, 0, -1}, ""},
      {{2, 1, 0, -2}, ""},
      {{2, 2, 0, -2}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Tuple(c.S));
    IntfPtr<TZDGXHLDeclareInfo> r = RecordWith(c.S);
    EXPECT_EQ(U8(r->GetBBZT()), c.Text);
    // The accessor and the named property must agree, because callers may read the text either
    // way.
    WideString viaProperty;
    r->GetPropTextByName(u"BBZT", viaProperty);
    EXPECT_EQ(U8(viaProperty), c.Text);
  }
}

// Writing the text by name reports success but changes nothing: the text is worked out from the
// four status fields on each read.
TEST(DeclareRecord, StatusTextIsReadOnly) {
  ztest::TestHost host;
  IntfPtr<TZDGXHLDeclareInfo> r = RecordWith({0, 0, 0, -2});
  WideString error;
  EXPECT_TRUE(r->SetPropTextByName(u"BBZT", u"已作废", error));
  EXPECT_EQ(U8(r->GetBBZT()), "未申报");
}

TEST(DeclareRecord, ActionRulesOnTheirBoundaries) {
  ztest::TestHost host;
  // In these rows declaring needs SBBZ 0 or 1, and declared means SBBZ 2. Amending needs SBFKBZ 3
  // as well and no pending invalidation (ZFFKBZ 2). Invalidating further needs KKFKBZ 0 or 3 and a
  // ZFFKBZ other than 1.
  const struct {
    Status S;
    bool Declare, Declared, Amend, Invalid;
  } cases[] = {
      {{0, 0, 0, -2}, true, false, false, false},
      {{1, 4, 0, -2}, true, false, false, false},  // refused amendment: may be declared again
      {{2, 0, 0, -2}, false, true, false, false},
      {{3, 6, 0, -2}, false, false, false, false},
      {{2, 5, 0, -2}, false, true, false, false},
      {{2, 3, 0, -2}, false, true, true, true},   // accepted, not deducted
      {{2, 3, 3, -2}, false, true, true, true},   // accepted, no deduction needed
      {{2, 3, 1, -2}, false, true, true, false},  // deducted: no invalidation
      {{2, 3, 2, -2}, false, true, true, false},
      {{2, 3, 5, -2}, false, true, true, false},
      {{2, 3, 0, 2}, false, true, false, false},  // invalidation pending
      {{2, 3, 0, 0}, false, true, true, true},    // invalidation failed: may try again
      {{2, 3, 0, 1}, false, true, true, false},   // invalidation succeeded: amend only
      {{2, 4, 0, -2}, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Tuple(c.S));
    IntfPtr<TZDGXHLDeclareInfo> r = RecordWith(c.S);
    EXPECT_EQ(r->CanDeclare(), c.Declare);
    EXPECT_EQ(r->IsDeclared(), c.Declared);
    EXPECT_EQ(r->CanAmendDeclare(), c.Amend);
    EXPECT_EQ(r->CanInvalidDeclare(), c.Invalid);
  }
}

TEST(DeclareRecord, CanAmendDeclareIsTraced) {
  ztest::TestHost host;
  IntfPtr<TZDGXHLDeclareInfo> r = RecordWith({2, 3, 0, -2});
  // Building the record may already have written trace lines; clearing them leaves just those of
  // the call under test.
  host.Debug().ClearLines();
  EXPECT_TRUE(r->CanAmendDeclare());
  int enter = 0, leave = 0;
  for (const auto& line : host.Debug().Lines()) {
    // Lines of other methods are passed over, so CanAmendDeclare may call traced methods without
    // upsetting the counts. The one enter must be matched by one leave.
    if (line.Text != u"TZDGXHLDeclareInfo.CanAmendDeclare") continue;
    if (line.What == zhost::Debugger::Kind::Enter) ++enter;
    if (line.What == zhost::Debugger::Kind::Leave) ++leave;
  }
  EXPECT_EQ(enter, 1);
  EXPECT_EQ(leave, 1);
}

// The month fields follow the fixed clock of August 2015: SDYF is the month before, 201507, and
// KJYF the current one, 201508.
TEST(DeclareRecord, NewRecordDefaults) {
  ztest::TestHost host;
  auto mgr = NewMgr();
  IntfPtr<IZDGXHLDeclareInfo> info;
  mgr->NewDeclareInfo(info);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetZFFKBZ(), -2);
  EXPECT_EQ(info->GetSBCS(), 1);
  EXPECT_EQ(info->GetXZCS(), 0);
  EXPECT_EQ(info->GetSBLX(), 0);
  EXPECT_EQ(info->GetSBBZ(), 0);
  EXPECT_EQ(info->GetSBFKBZ(), 0);
  EXPECT_EQ(info->GetKKFKBZ(), 0);
  EXPECT_EQ(info->GetSL(), Currency::FromInt(20));
  EXPECT_EQ(U8(info->GetBBZT()), "未申报");
  EXPECT_EQ(info->GetKJYWRID(), 1);
  EXPECT_EQ(U8(info->GetSDYF()), "201507");
  EXPECT_EQ(U8(info->GetKJYF()), "201508");
  // Merely checked for being present, because at this point it is a unique id from the host.
  // SaveObject_Insert later replaces it with a number made of the month and six digits.
  EXPECT_FALSE(info->GetWYID().empty());
  EXPECT_FALSE(info->GetIsTemp());
  EXPECT_EQ(info->GetSBSJ(), 0.0);
  IntfPtr<IErrorInfo> own;
  info->ErrorInfo(own);
  EXPECT_TRUE(own);

  IntfPtr<IZDGXHLDeclareInfo> second;
  mgr->NewDeclareInfo(second);
  // Two records made one after the other, neither of them saved, must already be distinguishable
  // by WYID.
  EXPECT_NE(second->GetWYID(), info->GetWYID());
}

TEST(DeclareRecord, PublishedPropertiesInTableOrder) {
  ztest::TestHost host;
  IntfPtr<TZDGXHLDeclareInfo> r = New<TZDGXHLDeclareInfo>();
  // The count comes from the table itself and is asserted first, which keeps the indexing in the
  // loop within both tables.
  ASSERT_EQ(r->GetPropCount(), static_cast<std::int32_t>(std::size(kZDGXHLDeclareInfoProps)));
  for (std::int32_t i = 0; i < r->GetPropCount(); ++i) {
    WideString name;
    r->GetPropName(i, name);
    SCOPED_TRACE(U8(name));
    EXPECT_EQ(name, kZDGXHLDeclareInfoProps[i]);
    EXPECT_EQ(r->GetPropKind(i), kZDGXHLDeclareInfoPropKinds[i]);
  }
  // These names must not turn up as properties; -1 means not found.
  EXPECT_EQ(r->IndexOfProperty(u"SummaryItems"), -1);
  EXPECT_EQ(r->IndexOfProperty(u"FJXXItem"), -1);
  EXPECT_EQ(r->IndexOfProperty(u"ErrorInfo"), -1);
}

// A stored declaration (WYID D1) with two summaries, one of which has a detail.
class DeclareSummaries : public ::testing::Test {
 protected:
  void SetUp() override {
    Company(host, 11, kPudong, kPudongName, false);
    Company(host, 12, kPudong, kPudongName, false);
    Summary(host, "H1", 11, "D1", "201507", "100");
    Summary(host, "H2", 12, "D1", "201507", "200");
    Detail(host, "M1", "H1", "D1", "100");
    Summary(host, "H3", 11, "D2", "201507", "50");
    // D2 is the counterpart to D1: its one summary has a detail, so SFMXSB reads true for D2 and
    // false for D1.
    Detail(host, "M3", "H3", "D2", "50");
  }
  // Sets nothing but the identifier. The record is not temporary, so its summaries are selected by
  // this WYID when first asked for.
  IntfPtr<TZDGXHLDeclareInfo> Stored(const char16_t* wyid) {
    IntfPtr<TZDGXHLDeclareInfo> r = New<TZDGXHLDeclareInfo>();
    r->FWYID = wyid;
    return r;
  }
  ztest::TestHost host;
};

TEST_F(DeclareSummaries, StoredRecordSelectsItsOwnSummaries) {
  IntfPtr<TZDGXHLDeclareInfo> r = Stored(u"D1");
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  r->SummaryItems(items);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->GetCount(), 2);
  // Asks whether each summary is present, not where it stands, so the test does not depend on the
  // order the rows come in.
  EXPECT_GE(items->IndexOfWYID(u"H1"), 0);
  EXPECT_GE(items->IndexOfWYID(u"H2"), 0);

  IntfPtr<IZDGXHLTaxSummaryItems> again;
  r->SummaryItems(again);
  EXPECT_EQ(again.get(), items.get());  // loaded once, then kept
}

// SFMXSB is worked out from the summaries, and a set value has no effect, whether it comes by name
// or through the setter. H2 has no detail, so true is set and false is read.
TEST_F(DeclareSummaries, OneSummaryWithoutDetailsMakesSFMXSBFalse) {
  IntfPtr<TZDGXHLDeclareInfo> r = Stored(u"D1");
  WideString error;
  ASSERT_TRUE(r->SetPropTextByName(u"SFMXSB", u"1", error));
  r->SetSFMXSB(true);
  EXPECT_FALSE(r->GetSFMXSB());
  WideString text;
  r->GetPropTextByName(u"SFMXSB", text);
  EXPECT_EQ(U8(text), "0");

  IntfPtr<TZDGXHLDeclareInfo> allDetailed = Stored(u"D2");
  // The reverse direction: false is set, but H3 has a detail, so true is read.
  allDetailed->SetSFMXSB(false);
  EXPECT_TRUE(allDetailed->GetSFMXSB());
}

// With no summaries there is none that lacks details, so the answer is true even after false was
// set.
TEST_F(DeclareSummaries, WithoutSummariesSFMXSBIsTrue) {
  IntfPtr<TZDGXHLDeclareInfo> r = Stored(u"NONE");
  r->SetSFMXSB(false);
  EXPECT_TRUE(r->GetSFMXSB());
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  r->SummaryItems(items);
  // Nothing found still gives a list, an empty one. An empty pointer is kept for a load that
  // failed.
  ASSERT_TRUE(items);
  EXPECT_EQ(items->GetCount(), 0);

  // No identifier: no summary at all, rather than every summary of the agent.
  IntfPtr<TZDGXHLDeclareInfo> blank = Stored(u"");
  blank->SummaryItems(items);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->GetCount(), 0);
}

// A failed load must leave the field empty. Were a list kept at that point, later calls would
// return it and never query again.
TEST_F(DeclareSummaries, FailedLoadKeepsNoListAndTriesAgain) {
  IntfPtr<TZDGXHLDeclareInfo> r = Stored(u"D1");
  host.FailNextStatementMatching("FROM ZDGXHLSBHZB");
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  r->SummaryItems(items);
  EXPECT_FALSE(items);
  EXPECT_TRUE(r->FSummaryItems == nullptr);
  r->SummaryItems(items);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->GetCount(), 2);
}

// Summaries that cannot be loaded do not count as undetailed: SFMXSB reads
// true then, and follows the summaries once they load.
TEST_F(DeclareSummaries, SummariesThatFailToLoadLeaveSFMXSBTrue) {
  IntfPtr<TZDGXHLDeclareInfo> r = Stored(u"D1");
  // The fault hits one statement only, so the first read fails to load and the second one queries
  // again and succeeds.
  host.FailNextStatementMatching("FROM ZDGXHLSBHZB");
  EXPECT_TRUE(r->GetSFMXSB());
  EXPECT_FALSE(r->GetSFMXSB());  // loaded now: H2 has no detail
}

// T1 and T2 match on authority and flag and have no declaration yet. T3 differs in the flag and T4
// in the authority, while H1 to H3 are already assigned to D1 and D2.
TEST_F(DeclareSummaries, TemporaryRecordSelectsUnassignedSummariesOfItsGroup) {
  Company(host, 13, kPudong, kPudongName, true);
  Company(host, 14, kHuangpu, kHuangpuName, false);
  Summary(host, "T1", 11, "", "201507", "10");
  Summary(host, "T2", 12, "", "201507", "20");
  Summary(host, "T3", 13, "", "201507", "30");  // stock connect
  Summary(host, "T4", 14, "", "201507", "40");  // other authority
  IntfPtr<TZDGXHLDeclareInfo> r = New<TZDGXHLDeclareInfo>();
  r->FIsTemp = true;
  r->FSWJGDM = W(kPudong);
  r->FSWJGMC = W(kPudongName);
  r->FSFHGT = false;
  // No summary carries this identifier, so finding two shows that a temporary record selects by
  // group and not by WYID.
  r->FWYID = u"201507000009";
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  r->SummaryItems(items);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->GetCount(), 2);
  EXPECT_GE(items->IndexOfWYID(u"T1"), 0);
  EXPECT_GE(items->IndexOfWYID(u"T2"), 0);
}

TEST(DeclareInfos, LookUpsCompareExactlyAndGiveTheFirstMatch) {
  ztest::TestHost host;
  IntfPtr<TZDGXHLDeclareInfos> list = New<TZDGXHLDeclareInfos>();
  // The third entry repeats the first WYID, and its number differs from the first one's just in
  // letter case. One list thus tests both the first match and the exact comparison.
  const char16_t* wyids[] = {u"201507000001", u"201507000002", u"201507000001"};
  const char16_t* numbers[] = {u"SB0603_A_1_0_01", u"SB0603_A_2_0_01", u"sb0603_a_1_0_01"};
  for (int i = 0; i < 3; ++i) {
    IntfPtr<TZDGXHLDeclareInfo> r = New<TZDGXHLDeclareInfo>();
    r->FWYID = wyids[i];
    r->FWYSBH = numbers[i];
    EXPECT_EQ(list->Add(r.get()), i);
  }
  EXPECT_EQ(list->IndexOfWYID(u"201507000001"), 0);
  EXPECT_EQ(list->IndexOfWYID(u"201507000002"), 1);
  EXPECT_EQ(list->IndexOfWYID(u"201507000001 "), -1);
  // Index 2 and not 0: a comparison that ignored case would stop at the first entry.
  EXPECT_EQ(list->IndexOfWYSBH(u"sb0603_a_1_0_01"), 2);
  EXPECT_EQ(list->IndexOfWYSBH(u"SB0603_A_3_0_01"), -1);

  IntfPtr<IZDGXHLDeclareInfo> found;
  list->ItemByWYSBH(u"SB0603_A_2_0_01", found);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetWYID(), u"201507000002");
  // The pointer still holds the record from the look-up before, so a miss has to empty it.
  list->ItemByWYID(u"201507000003", found);
  EXPECT_FALSE(found);
  list->ItemByWYSBH(u"", found);
  EXPECT_FALSE(found);

  list->GetItems(3, found);
  EXPECT_FALSE(found);
  list->GetItems(-1, found);
  EXPECT_FALSE(found);

  IntfPtr<TZDGXHLDeclareInfo> replacement = New<TZDGXHLDeclareInfo>();
  replacement->FWYID = u"X";
  // Replaces the entry in place: the new WYID is found at index 1, the old one is gone and the
  // count stays at 3.
  list->SetItems(1, replacement.get());
  EXPECT_EQ(list->IndexOfWYID(u"X"), 1);
  EXPECT_EQ(list->IndexOfWYID(u"201507000002"), -1);
  EXPECT_EQ(list->GetCount(), 3);
}

}  // namespace
