// The summary-data manager against the reference host: creating the month's
// declarations, loading items with the condition and the tax-authority
// check, the save routines and their reports, the look-ups, updates by
// number and the registration of the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "f_DateUtils.h"
#include "f_ServiceLibrary.h"
#include "f_ZDGXHLQYXXImpl.h"
#include "hz_fixture.h"
#include "reply_package.h"
#include "ui/ui_service.h"

using namespace zdgxhl;
using namespace hztest;

namespace {

// Wraps the manager's create and load calls with their expected result, so that the tests can work
// directly on the collections. Each test starts with a new host and manager because the fixture is
// constructed per test.
class HZManager : public HZFixture {
 protected:
  // A wrong result is recorded but does not stop the test. Callers that expect a failure still
  // check the returned pointer before they use it.
  IntfPtr<IZDGXHLHZDeclareInfos> Create(bool expected = true) {
    IntfPtr<IZDGXHLHZDeclareInfos> infos;
    EXPECT_EQ(mgr_->CreateDeclareData(infos, nullptr), expected);
    return infos;
  }
  // Without a condition the manager also compares the items' tax authorities with the company
  // register and may rewrite rows, so this call can change the database and not just read it.
  IntfPtr<IZDGXHLTaxHZItems> Load(IZDGXHLQYXXCondition* condition = nullptr) {
    IntfPtr<IZDGXHLTaxHZItems> items;
    EXPECT_TRUE(mgr_->LoadDetailData(items, condition, nullptr));
    return items;
  }
  IntfPtr<IZDGXHLQYXXCondition> Condition(const WideString& sbzt, const WideString& qymc = u"") {
    IntfPtr<IZDGXHLQYXXCondition> c = NewAs<IZDGXHLQYXXCondition, TZDGXHLQYXXCondition>();
    c->SetSBZT(sbzt);
    c->SetCXQYMC(qymc);
    return c;
  }
  static std::string CounterOf(const WideString& wysbh) {
    // SB0603_<code>_<counter>_0_1
    std::string s = U8(wysbh);
    // Cuts off the four characters "_0_1" and then searches backwards for the underscore before
    // the counter. In SB0603_13100000000_20150817093015123_0_1 the end is 36 and the start is 19,
    // which leaves the 17 digits.
    std::size_t end = s.size() - 4;
    std::size_t start = s.rfind('_', end - 1) + 1;
    return s.substr(start, end - start);
  }
};

// ---------------------------------------------------------------- CreateDeclareData
TEST_F(HZManager, ThreeAuthoritiesAndStockConnectGiveFourDeclarations) {
  // Six of the eight items belong to agent 1 and month 201507. They form one group for each of the
  // three ordinary authorities plus a single stock-connect group.
  CacheRegistrations();
  AddItem({"N1", "甲", kPudong, kPudongName});
  AddItem({"N2", "乙", kHuangpu, kHuangpuName});
  AddItem({"N3", "丙", kXuhui, kXuhuiName});
  AddItem({"N4", "丁", kPudong, kPudongName});
  AddItem({"N5", "戊", kHGT, kHGTName, 1});
  // N5 carries an authority and N6 has none, yet both fall into the one stock-connect group: such
  // items are grouped by their flag and not by authority code.
  AddItem({"N6", "己", "", "", 1});
  AddItem({"N7", "庚", kXuhui, kXuhuiName, 0, 1, "201506"});  // another month
  AddItem({"N8", "辛", kHuangpu, kHuangpuName, 0, 1, "201507", 2});  // another agent
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
  IntfPtr<IZDGXHLHZDeclareInfos> infos;
  ASSERT_TRUE(mgr_->CreateDeclareData(infos, view.get()));
  ASSERT_EQ(infos->GetCount(), 4);

  // A set drops duplicates, so its size of 4 further down proves that no two declarations share
  // both kind and authority.
  std::set<std::pair<int, std::string>> groups;
  std::vector<std::string> counters;
  for (std::int32_t i = 0; i < infos->GetCount(); ++i) {
    IntfPtr<IZDGXHLHZDeclareInfo> d;
    infos->GetItems(i, d);
    groups.insert({d->GetSFHGT(), U8(d->GetZGSWJGDM())});
    EXPECT_EQ(d->GetKJYWRID(), 1);
    EXPECT_EQ(d->GetSDYF(), u"201507");
    EXPECT_EQ(d->GetKJYF(), u"201508");
    EXPECT_EQ(d->GetSBBZ(), 0);
    EXPECT_EQ(d->GetSBFKBZ(), 0);
    EXPECT_EQ(d->GetBBZT(), u"未申报");
    ASSERT_TRUE(d->GetFJXXItem());
    // The stock-connect flag is tested first because it alone decides the registration. For
    // ordinary declarations the authority code picks the number, and Xuhui is what remains after
    // the other two.
    const char* djxh = d->GetSFHGT() == 1                   ? kHGTDJXH
                       : d->GetZGSWJGDM() == W(kPudong)  ? kPudongDJXH
                       : d->GetZGSWJGDM() == W(kHuangpu) ? kHuangpuDJXH
                                                          : kXuhuiDJXH;
    EXPECT_EQ(U8(d->GetFJXXItem()->GetDJXH()), djxh);
    const std::string prefix = "SB0603_" + U8(d->GetZGSWJGDM()) + "_";
    EXPECT_EQ(U8(d->GetWYSBH()).rfind(prefix, 0), 0u) << U8(d->GetWYSBH());
    EXPECT_EQ(U8(d->GetWYSBH()).substr(U8(d->GetWYSBH()).size() - 4), "_0_1");
    counters.push_back(CounterOf(d->GetWYSBH()));
    // Compares the stored row with the object handed back. SBSJ must be null, since a newly
    // created declaration has not been sent.
    EXPECT_EQ(Count("ZDGXHL_SBB", "WYSBH = " + Q(U8(d->GetWYSBH())) +
                                      " AND KJYWRID = 1 AND SDYF = '201507' AND KJYF = '201508' AND SBBZ = 0 "
                                      "AND SBFKBZ = 0 AND SBSJ IS NULL AND SFHGT = " + std::to_string(d->GetSFHGT())),
              1);
  }
  EXPECT_EQ(groups.size(), 4u);
  // Only the ordinary groups are named here. Together with the size of 4 this leaves exactly one
  // further group, the stock-connect one.
  EXPECT_TRUE(groups.count({0, kPudong}) && groups.count({0, kHuangpu}) && groups.count({0, kXuhui}));
  EXPECT_EQ(Count("ZDGXHL_SBB"), 4);
  // the clock stands still: the counters follow each other from its stamp
  std::sort(counters.begin(), counters.end());
  // Sorting first keeps the check independent of the order in which groups are created. The
  // counters all have 17 digits, so text order equals numeric order.
  EXPECT_EQ(counters, (std::vector<std::string>{"20150817093015123", "20150817093015124", "20150817093015125",
                                                 "20150817093015126"}));
  std::vector<WideString> texts = view->Texts();
  EXPECT_EQ(texts.front(), u"正在生成申报数据[1/4]");
  EXPECT_EQ(texts.back(), u"正在生成申报数据[4/4]");
  EXPECT_EQ(view->Max(), 4);
  EXPECT_GE(view->Count("Finish"), 1);
}

// Two items with the flag set and no ordinary item give one declaration, with no empty ordinary
// one beside it.
TEST_F(HZManager, OnlyStockConnectItemsGiveOneDeclaration) {
  CacheRegistrations();
  AddItem({"N5", "戊", kHGT, kHGTName, 1});
  AddItem({"N6", "己", kHGT, kHGTName, 1});
  IntfPtr<IZDGXHLHZDeclareInfos> infos = Create();
  ASSERT_EQ(infos->GetCount(), 1);
  IntfPtr<IZDGXHLHZDeclareInfo> d;
  infos->GetItems(0, d);
  EXPECT_EQ(d->GetSFHGT(), 1);
  EXPECT_EQ(U8(d->GetFJXXItem()->GetDJXH()), kHGTDJXH);
  EXPECT_EQ(Count("ZDGXHL_SBB"), 1);
}

// A second creation in the month gives no second declaration of a group
// (its items would be declared twice); a group new since then gets its own.
TEST_F(HZManager, SecondCreationInTheMonthSkipsGroupsThatHaveTheirDeclaration) {
  CacheRegistrations();
  AddItem({"N1", "甲", kPudong, kPudongName});
  AddItem({"N5", "戊", kHGT, kHGTName, 1});
  ASSERT_EQ(Create()->GetCount(), 2);
  // N2 opens a new group, while N6 joins the stock-connect group that already has its declaration.
  // The second creation may therefore return Huangpu only.
  AddItem({"N2", "乙", kHuangpu, kHuangpuName});
  AddItem({"N6", "己", kHGT, kHGTName, 1});

  IntfPtr<IZDGXHLHZDeclareInfos> again = Create();
  ASSERT_EQ(again->GetCount(), 1);
  IntfPtr<IZDGXHLHZDeclareInfo> d;
  again->GetItems(0, d);
  EXPECT_EQ(U8(d->GetZGSWJGDM()), kHuangpu);
  EXPECT_EQ(Count("ZDGXHL_SBB"), 3);
  EXPECT_EQ(Count("ZDGXHL_SBB", "SFHGT = 1"), 1);
  // With each group covered, creation still succeeds and hands back an empty collection; Create
  // checks the true result.
  EXPECT_EQ(Create()->GetCount(), 0);
  EXPECT_EQ(Count("ZDGXHL_SBB"), 3);
  // Loading joins items to declarations, so a second declaration for one group would show up here
  // as repeated items and a count above 4.
  EXPECT_EQ(Load()->GetCount(), 4) << "an item is listed once per declaration of its group";
}

// A declaration the database refuses fails the creation: no declaration is
// handed back and none is stored.
TEST_F(HZManager, RefusedDeclarationInsertFailsTheCreationAndStoresNone) {
  CacheRegistrations();
  AddItem({"N1", "甲", kPudong, kPudongName});
  AddItem({"N2", "乙", kHuangpu, kHuangpuName});
  // The quoted Huangpu code singles out the statement for that group, while the Pudong insert is
  // accepted. The count of zero below therefore holds only if an accepted insert is undone as
  // well.
  host_.FailNextStatementMatching(std::string("'") + kHuangpu + "'");
  IntfPtr<IZDGXHLHZDeclareInfos> infos = Create(false);
  ASSERT_TRUE(infos);
  EXPECT_EQ(infos->GetCount(), 0);
  EXPECT_EQ(Count("ZDGXHL_SBB"), 0);
  // A refused write reports 1000002. Refused queries give the same text with code 1, as the test
  // of refused queries shows, so the code tells the two apart.
  EXPECT_EQ(Error().first, 1000002);
}

TEST_F(HZManager, NoItemsGiveNoDeclarationAndTrue) {
  IntfPtr<IZDGXHLHZDeclareInfos> infos = NewAs<IZDGXHLHZDeclareInfos, TZDGXHLHZDeclareInfos>();
  // The collection goes in with one element to show that creation clears what the caller passes
  // instead of appending to it.
  infos->Add(NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>().get());  // emptied first
  EXPECT_TRUE(mgr_->CreateDeclareData(infos, nullptr));
  EXPECT_EQ(infos->GetCount(), 0);
  EXPECT_EQ(Count("ZDGXHL_SBB"), 0);
  // No registration details are cached in this test, so an empty request list shows that nothing
  // is fetched when there is nothing to declare.
  EXPECT_TRUE(host_.Net().Requests().empty());
}

TEST_F(HZManager, GroupWithoutRegistrationStoresNothing) {
  CacheRegistrations();
  AddItem({"N1", "甲", kPudong, kPudongName});
  // This authority is not among the cached registrations. One such group makes the whole creation
  // fail, although the Pudong and stock-connect groups beside it could be served.
  AddItem({"N2", "乙", "13109999999", "未登记的税务局"});
  AddItem({"N5", "戊", kHGT, kHGTName, 1});
  IntfPtr<IZDGXHLHZDeclareInfos> infos = Create(false);
  ASSERT_TRUE(infos);
  EXPECT_EQ(infos->GetCount(), 0);
  // The message names the unknown code, which lets the user find the item that blocks the
  // creation.
  EXPECT_EQ(Error(), std::make_pair(1, std::string("生成申报数据失败：规则文件中未查询到税务机关代码【13109999999】。")));
  EXPECT_EQ(Count("ZDGXHL_SBB"), 0);
}

// The number contains the clock reading down to the millisecond. When the clock has not passed the
// last number given out, the manager counts on from that number, so numbers stay unique and
// rising.
TEST_F(HZManager, NumbersWithinOneMillisecondDifferByOne) {
  IntfPtr<IZDGXHLHZDeclareInfo> d = NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>();
  d->SetZGSWJGDM(u"13100000000");
  WideString a, b, c;
  mgr_->NewWYSBH(d.get(), a);
  mgr_->NewWYSBH(d.get(), b);
  EXPECT_EQ(a, u"SB0603_13100000000_20150817093015123_0_1");
  EXPECT_EQ(b, u"SB0603_13100000000_20150817093015124_0_1");
  // 09:30:16.000 lies beyond the last counter, 09:30:15.124, so the third number takes the clock
  // reading again instead of becoming 15.125.
  zplat::SetFixedNow(EncodeDateTime(2015, 8, 17, 9, 30, 16, 0));  // the clock moved past the counter
  mgr_->NewWYSBH(d.get(), c);
  EXPECT_EQ(c, u"SB0603_13100000000_20150817093016000_0_1");
}

// ---------------------------------------------------------------- LoadDetailData
class HZStatusFilter : public HZManager {
 protected:
  // Pairs items with declarations so that each status has a match. X5 has no declaration at all,
  // and X4 has an authority code while its declaration D4 has none, so those two can meet only
  // through the stock-connect flag.
  void SetUp() override {
    AddItem({"X1", "一", kPudong, kPudongName});
    AddItem({"X2", "二", kHuangpu, kHuangpuName});
    AddItem({"X3", "三", kXuhui, kXuhuiName});
    AddItem({"X4", "四", kHGT, kHGTName, 1});
    AddItem({"X5", "五", "13109990000", "无申报表的税务局"});
    AddItem({"X6", "六", "13101160000", "六号税务局"});
    AddItem({"X7", "七", "13101170000", "七号税务局"});
    AddItem({"X8", "八", kPudong, kPudongName, 0, 1, "201506"});  // another month
    AddDeclaration({"D1", kPudong, 0, 2, 3});
    AddDeclaration({"D2", kHuangpu, 0, 1, 4});
    AddDeclaration({"D3", kXuhui, 0, 0, 0});
    AddDeclaration({"D4", "", 1, 1, 6});
    AddDeclaration({"D6", "13101160000", 0, 2, 5});
    AddDeclaration({"D7", "13101170000", 0, 2, 0});
    // Shares X1's authority but belongs to June and carries the failed status. If the month were
    // left out of the match, X1 would also turn up among the failed ones.
    AddDeclaration({"D9", kPudong, 0, 2, 4, "201506"});  // the other month's
  }
};

// The selections overlap: X4, whose declaration has SBBZ 1 and SBFKBZ 6, counts both as undeclared
// and under its own status. X5 counts as undeclared because it has no declaration, and an unknown
// status text restricts nothing.
TEST_F(HZStatusFilter, EachStatusSelectsByTheItemsDeclaration) {
  struct Case {
    const char16_t* sbzt;
    std::vector<std::string> numbers;
  } cases[] = {
      {u"申报成功", {"X1"}},
      {u"申报失败", {"X2"}},
      {u"未申报", {"X3", "X4", "X5"}},
      {u"申报处理中", {"X6", "X7"}},
      {u"作废成功未申报", {"X4"}},
      {u"其他", {"X1", "X2", "X3", "X4", "X5", "X6", "X7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.sbzt));
    IntfPtr<IZDGXHLQYXXCondition> cond = Condition(c.sbzt);
    std::vector<std::string> got = NumbersOf(Load(cond.get()).get());
    // The order of loaded items is not part of this check, so the numbers are sorted before the
    // comparison.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.numbers);
    // with a condition the register is not consulted: no item lost its tax
    // authority (the last case has no condition text and does consult it)
    if (c.numbers.size() < 7) {
      // The setup registers no companies, so a comparison with the register would have blanked the
      // authorities. A count of zero proves that it did not run.
      EXPECT_EQ(Count("ZDGXHL_MXB", "ZGSWJGDM = ''"), 0);
    }
  }
}

// The name is matched as a piece of text anywhere in the company name, with quotes taken
// literally. A lone quote finds Q1 and Q3, and the text that looks like SQL finds only Q3, whose
// name contains it, instead of all rows.
TEST_F(HZManager, CompanyNameWithAQuoteFiltersSafely) {
  AddItem({"Q1", "O'Brien 股份", kPudong, kPudongName});
  AddItem({"Q2", "OBrien 股份", kPudong, kPudongName});
  AddItem({"Q3", "x' OR '1'='1", kPudong, kPudongName});
  struct Case {
    const char16_t* qymc;
    std::vector<std::string> numbers;
  } cases[] = {{u"O'Brien", {"Q1"}}, {u"'", {"Q1", "Q3"}}, {u"' OR '1'='1", {"Q3"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.qymc));
    IntfPtr<IZDGXHLQYXXCondition> cond = Condition(u"", c.qymc);
    std::vector<std::string> got = NumbersOf(Load(cond.get()).get());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.numbers);
  }
}

TEST_F(HZManager, EmptyConditionKeepsTaxAuthoritiesInStepWithTheRegister) {
  // M1 moved from Pudong to Huangpu; M2 left the register; M3 is stock-connect
  // income of a registered company; M4 is unchanged.
  AddCompany("M1", "移动公司", kHuangpu, kHuangpuName, false);
  AddCompany("M3", "港股通公司", kXuhui, kXuhuiName, true);
  // The register holds Xuhui for this entry, but the item is expected to end with the
  // stock-connect authority. The entry only proves that the company is registered for that kind of
  // income.
  AddCompany("M4", "不变公司", kXuhui, kXuhuiName, false);
  // The entry names the same authority as the M2 item. If the register were read without regard to
  // the agent, M2 would wrongly keep its authority.
  AddCompany("M2", "别家的公司", kPudong, kPudongName, false, 2);  // another agent's register
  AddItem({"M1", "移动公司", kPudong, kPudongName});
  AddItem({"M1", "移动公司", "", "", 1});  // the same company's stock-connect row, same detail flag
  AddItem({"M2", "离开公司", kPudong, kPudongName});
  AddItem({"M3", "港股通公司", "", "", 1});
  AddItem({"M4", "不变公司", kXuhui, kXuhuiName});
  IntfPtr<IZDGXHLTaxHZItems> items = Load();
  ASSERT_EQ(items->GetCount(), 5);
  auto row = [&](const std::string& n, int sfhgt) {
    // Company number and flag together pick one row here, because M1 occurs once with each flag
    // value.
    return host_.QueryText("SELECT ZGSWJGDM || '|' || ZGSWJGMC FROM ZDGXHL_MXB WHERE SSGSNSRSBH = " + Q(n) +
                           " AND SFHGT = " + std::to_string(sfhgt));
  };
  EXPECT_EQ(row("M1", 0), std::string(kHuangpu) + "|" + kHuangpuName);
  EXPECT_EQ(row("M1", 1), "|");  // no stock-connect entry of M1 in the register
  // Leaving the register clears both the code and the name, and the item row itself stays.
  EXPECT_EQ(row("M2", 0), "|");
  EXPECT_EQ(row("M3", 1), std::string(kHGT) + "|" + kHGTName);
  EXPECT_EQ(row("M4", 0), std::string(kXuhui) + "|" + kXuhuiName);
  // Matching against the register may only rewrite rows; it must neither remove nor duplicate an
  // item.
  EXPECT_EQ(Count("ZDGXHL_MXB"), 5);
  for (std::int32_t i = 0; i < items->GetCount(); ++i) {
    IntfPtr<IZDGXHLTaxHZItem> it;
    items->GetItems(i, it);
    SCOPED_TRACE(U8(it->GetSSGSNSRSBH()));
    // Three items have a register entry of their own kind: M4, M3 and the ordinary row of M1. Only
    // these carry a company object after loading; the stock-connect row of M1 has none, although
    // the same company is registered for ordinary income.
    const bool registered = it->GetSSGSNSRSBH() == u"M4" || (it->GetSSGSNSRSBH() == u"M1" && it->GetSFHGT() == 0) ||
                            it->GetSSGSNSRSBH() == u"M3";
    EXPECT_EQ(static_cast<bool>(it->GetQYXX()), registered);
    // The object in memory and its stored row must agree. Otherwise a caller would show one
    // authority while later queries group the item under another.
    EXPECT_EQ(row(U8(it->GetSSGSNSRSBH()), it->GetSFHGT()), U8(it->GetZGSWJGDM() + u"|" + it->GetZGSWJGMC()));
  }
}

// A register entry without a tax authority code leaves the item's own
// authority as it is (no item is rewritten to an empty authority).
TEST_F(HZManager, RegisterEntryWithoutACodeLeavesTheItemsAuthority) {
  // The entry exists but has an empty code, which differs from a missing entry: M2 in the previous
  // test loses its authority, while M5 keeps Pudong.
  AddCompany("M5", "无代码公司", "", "", false);
  AddItem({"M5", "无代码公司", kPudong, kPudongName});
  IntfPtr<IZDGXHLTaxHZItems> items = Load();
  ASSERT_EQ(items->GetCount(), 1);
  EXPECT_EQ(host_.QueryText("SELECT ZGSWJGDM || '|' || ZGSWJGMC FROM ZDGXHL_MXB"),
            std::string(kPudong) + "|" + kPudongName);
  IntfPtr<IZDGXHLTaxHZItem> it;
  items->GetItems(0, it);
  EXPECT_EQ(U8(it->GetZGSWJGDM()), kPudong);
}

TEST_F(HZManager, RefusedRewriteEmptiesTheListAndKeepsTheRows) {
  AddCompany("M1", "移动公司", kHuangpu, kHuangpuName, false);
  AddItem({"M1", "移动公司", kPudong, kPudongName});
  // The register asks for a move from Pudong to Huangpu, so loading has to issue an update, and
  // that update is refused.
  host_.FailNextStatementMatching("UPDATE ZDGXHL_MXB");
  IntfPtr<IZDGXHLTaxHZItems> items;
  EXPECT_FALSE(mgr_->LoadDetailData(items, nullptr, nullptr));
  ASSERT_TRUE(items);
  // The caller gets an existing but empty collection rather than items whose new authority was
  // never stored.
  EXPECT_EQ(items->GetCount(), 0);
  EXPECT_EQ(Error(), std::make_pair(1000002, std::string("执行数据库操作失败，请联系服务商。")));
  EXPECT_EQ(Count("ZDGXHL_MXB", "ZGSWJGDM = " + Q(kPudong)), 1);
}

// ---------------------------------------------------------------- save routines
IntfPtr<IZDGXHLHZDeclareInfos> DeclarationsNumbered(std::initializer_list<const char16_t*> numbers) {
  // Builds declarations that carry nothing but their number, which is enough for the tests that
  // delete or insert by number.
  IntfPtr<IZDGXHLHZDeclareInfos> infos = NewAs<IZDGXHLHZDeclareInfos, TZDGXHLHZDeclareInfos>();
  for (const char16_t* n : numbers) {
    IntfPtr<IZDGXHLHZDeclareInfo> d = NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>();
    d->SetWYSBH(n);
    infos->Add(d.get());
  }
  return infos;
}

std::string ReportOf(const std::pair<std::int32_t, std::string>& error) {
  // Code 2 marks an error text that is the path of a report file and not a message. The file holds
  // ANSI bytes, so they are converted before they are compared.
  EXPECT_EQ(error.first, 2);
  return U8(FromAnsi(ztest::ReadFileBytes(error.second)));
}

TEST_F(HZManager, DeletingDeclarationsReportsTheRefusedOne) {
  AddDeclaration({"D1", kPudong});
  AddDeclaration({"D2", kHuangpu});
  AddDeclaration({"D3", kXuhui});
  // The text has to match the statement as the manager writes it, here without blanks around the
  // equals sign. Reformatting that SQL would keep the fault from striking.
  host_.FailNextStatementMatching("WYSBH='D2'");
  WideString type = kSaveTypeDelete;
  // Declarations are deleted one by one: a refusal leaves D2 in place, the others still go, and
  // the result stays 0. Deleting items works differently, as one refusal there undoes them all.
  EXPECT_EQ(mgr_->SaveObjects(DeclarationsNumbered({u"D1", u"D2", u"D3"}).get(), type, nullptr), 0);
  const std::string line(51, '=');
  EXPECT_EQ(ReportOf(Error()), line + "\r\n删除上市公司股息红利表汇总数据申报表\r\n" + line + "\r\n\r\n" + line +
                                   "\r\n共选择了[3]条申报数据，其中[2]条被成功删除。\r\n" + line + "\r\n");
  EXPECT_EQ(Count("ZDGXHL_SBB"), 1);
  EXPECT_EQ(Count("ZDGXHL_SBB", "WYSBH = 'D2'"), 1);
}

TEST_F(HZManager, DeletingItemsRemovesOnlyTheirRowsAndReports) {
  AddItem({"N1", "甲", kPudong, kPudongName});
  AddItem({"N1", "甲", kHGT, kHGTName, 1});
  AddItem({"N2", "乙", kPudong, kPudongName});
  AddItem({"N1", "甲", kPudong, kPudongName, 0, 1, "201506"});
  IntfPtr<IZDGXHLTaxHZItems> items = Load();
  // Three and not four, because the June row of N1 lies outside the month being loaded.
  ASSERT_EQ(items->GetCount(), 3);
  IntfPtr<IZDGXHLTaxHZItems> chosen = NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>();
  for (std::int32_t i = 0; i < items->GetCount(); ++i) {
    IntfPtr<IZDGXHLTaxHZItem> it;
    items->GetItems(i, it);
    // The company number alone would also select the stock-connect row, so the flag is needed to
    // choose exactly one item.
    if (it->GetSSGSNSRSBH() == u"N1" && it->GetSFHGT() == 0) chosen->Add(it.get());
  }
  WideString type = kSaveTypeDelete;
  EXPECT_EQ(mgr_->SaveObjects(chosen.get(), type, nullptr), 0);
  const std::string line(51, '=');
  EXPECT_EQ(ReportOf(Error()), line + "\r\n删除上市公司股息红利表汇总数据\r\n" + line + "\r\n\r\n" + line +
                                   "\r\n共选择了[1]条汇总数据，其中[1]条被成功删除。\r\n" + line + "\r\n");
  // the same company's stock-connect row and the other month stay
  EXPECT_EQ(Count("ZDGXHL_MXB"), 3);
  // With three rows left in the table, this shows that the missing one is the ordinary July row
  // and not one of its neighbours.
  EXPECT_EQ(Count("ZDGXHL_MXB", "SSGSNSRSBH = 'N1' AND SFHGT = 0 AND SDYF = '201507'"), 0);
}

// Two bureau rows of one company and kind are two items: the rewrite of the
// tax authority and a deletion each touch only their own row.
TEST_F(HZManager, RowsOfOneCompanyAreKeptApartByTheirSummaryNumber) {
  AddCompany("M1", "移动公司", kHuangpu, kHuangpuName, false);
  AddItem({"M1", "移动公司", kPudong, kPudongName, 0, 1, "201507", 1, "HZA"});
  AddItem({"M1", "移动公司", kPudong, kPudongName, 0, 1, "201507", 1, "HZB"});
  // Gives the second row a different income. A rewrite that addressed rows by company and kind
  // alone could then be noticed, because it would carry one row's amount into the other.
  host_.Exec("UPDATE ZDGXHL_MXB SET SRE = 2000 WHERE HZBH = 'HZB'");
  IntfPtr<IZDGXHLTaxHZItems> items = Load();  // rewrites both rows' authority
  ASSERT_EQ(items->GetCount(), 2);
  // The inner query sorts the rows before they are joined into one text, which fixes the order of
  // the expected string.
  EXPECT_EQ(host_.QueryText("SELECT group_concat(HZBH || ':' || SRE || ':' || ZGSWJGDM, ',') FROM "
                            "(SELECT * FROM ZDGXHL_MXB ORDER BY HZBH)"),
            std::string("HZA:1000.5:") + kHuangpu + ",HZB:2000.0:" + kHuangpu);
  IntfPtr<IZDGXHLTaxHZItems> chosen = NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>();
  for (std::int32_t i = 0; i < items->GetCount(); ++i) {
    IntfPtr<IZDGXHLTaxHZItem> it;
    items->GetItems(i, it);
    if (it->GetHZBH() == u"HZA") chosen->Add(it.get());
  }
  ASSERT_EQ(chosen->GetCount(), 1);
  WideString type = kSaveTypeDelete;
  EXPECT_EQ(mgr_->SaveObjects(chosen.get(), type, nullptr), 0);
  // Both rows agree in company, kind and month, so only a deletion that also looks at the summary
  // number can leave HZB behind.
  EXPECT_EQ(host_.QueryText("SELECT group_concat(HZBH) FROM ZDGXHL_MXB"), "HZB");
}

TEST_F(HZManager, RefusedItemDeletionRollsBackAll) {
  AddItem({"N1", "甲", kPudong, kPudongName});
  AddItem({"N2", "乙", kPudong, kPudongName});
  IntfPtr<IZDGXHLTaxHZItems> items = Load();
  // Set after loading, so that no statement issued by the load can use up the fault meant for the
  // deletion.
  host_.FailNextStatementMatching("SSGSNSRSBH = 'N2'");
  WideString type = kSaveTypeDelete;
  // Items are deleted in one transaction. The refusal of N2 gives -1, and both rows are still
  // there afterwards, including N1, whose own deletion is not refused.
  EXPECT_EQ(mgr_->SaveObjects(items.get(), type, nullptr), -1);
  EXPECT_EQ(Count("ZDGXHL_MXB"), 2);
  // the failure says why, and the refused statement is logged once
  EXPECT_EQ(Error(), std::make_pair(1000002, std::string("执行数据库操作失败，请联系服务商。")));
  std::size_t logged = 0;
  for (const std::string& line : host_.ErrorLines())
    if (line.find("SSGSNSRSBH = 'N2'") != std::string::npos) ++logged;
  // Counting the log lines guards against the same refusal being written again by an outer layer.
  EXPECT_EQ(logged, 1u);
}

TEST_F(HZManager, RefusedItemUpdateStopsAndRollsBack) {
  AddItem({"N1", "甲", kPudong, kPudongName});
  AddItem({"N2", "乙", kPudong, kPudongName});
  IntfPtr<IZDGXHLTaxHZItems> items = Load();
  for (std::int32_t i = 0; i < items->GetCount(); ++i) {
    IntfPtr<IZDGXHLTaxHZItem> it;
    items->GetItems(i, it);
    // Seven differs from the 1000.5 the fixture stores, so the rows with income 7 are exactly
    // those whose update was kept.
    it->SetSRE(Currency::FromInt(7));
  }
  host_.FailNextStatementMatching("SSGSNSRSBH = 'N2'");
  WideString type = kSaveTypeUpdate;
  EXPECT_EQ(mgr_->SaveObjects(items.get(), type, nullptr), -1);
  EXPECT_EQ(Error(), std::make_pair(1000002, std::string("执行数据库操作失败，请联系服务商。")));
  // Zero means that no update survived, not even one for N1 that the database had accepted.
  EXPECT_EQ(Count("ZDGXHL_MXB", "SRE = 7"), 0);
  host_.Faults().ClearFaults();
  // The collection still holds the changed incomes after the failed attempt, so the caller can
  // save it again without editing the items a second time.
  EXPECT_EQ(mgr_->SaveObjects(items.get(), type, nullptr), 0);
  EXPECT_EQ(Count("ZDGXHL_MXB", "SRE = 7"), 2);
}

TEST_F(HZManager, EmptyCollectionAndUnknownSaveType) {
  IntfPtr<IZDGXHLTaxHZItems> none = NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>();
  WideString type = kSaveTypeInsert;
  // Nothing to save is not a failure: the result is 0, and the message only tells the user that
  // there were no rows. Both overloads, for items and for declarations, behave alike.
  EXPECT_EQ(mgr_->SaveObjects(none.get(), type, nullptr), 0);
  EXPECT_EQ(Error(), std::make_pair(1, std::string("没有明细记录！")));
  IntfPtr<IZDGXHLHZDeclareInfos> noInfos = NewAs<IZDGXHLHZDeclareInfos, TZDGXHLHZDeclareInfos>();
  EXPECT_EQ(mgr_->SaveObjects(noInfos.get(), type, nullptr), 0);
  EXPECT_EQ(Error(), std::make_pair(1, std::string("没有明细记录！")));
  WideString lower = u"savetype=insert;";
  // A save type that is not recognised gives -1 before anything is stored; the spelling in small
  // letters is not accepted.
  EXPECT_EQ(mgr_->SaveObjects(DeclarationsNumbered({u"D1"}).get(), lower, nullptr), -1);
  EXPECT_EQ(Count("ZDGXHL_SBB"), 0);
}

// Inserting through SaveObjects treats each declaration on its own, so D1 and D3 are stored and
// the result is 0. CreateDeclareData is stricter and keeps none when one insert is refused.
TEST_F(HZManager, RefusedDeclarationInsertSkipsOnlyThatOne) {
  host_.FailNextStatementMatching("'D2'");
  WideString type = kSaveTypeInsert;
  EXPECT_EQ(mgr_->SaveObjects(DeclarationsNumbered({u"D1", u"D2", u"D3"}).get(), type, nullptr), 0);
  EXPECT_EQ(Count("ZDGXHL_SBB"), 2);
  EXPECT_EQ(Count("ZDGXHL_SBB", "WYSBH = 'D2'"), 0);
}

// ---------------------------------------------------------------- look-ups
TEST_F(HZManager, DeclarationOfAnItem) {
  IntfPtr<IZDGXHLHZDeclareInfos> infos = NewAs<IZDGXHLHZDeclareInfos, TZDGXHLHZDeclareInfos>();
  // Adds one declaration to the collection in memory. The look-up under test works on this
  // collection, so no rows are arranged in the database.
  auto decl = [&](const char16_t* n, const char16_t* code, int sfhgt, const char16_t* sdyf = u"201507") {
    IntfPtr<IZDGXHLHZDeclareInfo> d = NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>();
    d->SetWYSBH(n);
    d->SetZGSWJGDM(code);
    d->SetSFHGT(sfhgt);
    d->SetSDYF(sdyf);
    infos->Add(d.get());
  };
  decl(u"E0", u"", 0);
  decl(u"P6", u"13101150000", 0, u"201506");
  decl(u"P7", u"13101150000", 0);
  decl(u"H7", u"", 1);
  // Ordinary items match by authority code and month, stock-connect items by flag and month alone.
  // That is why the code 13109999999 with flag 1 still finds H7, whose own code is empty, while
  // the month 201508 finds nothing.
  struct Case {
    const char16_t* code;
    int sfhgt;
    const char16_t* sdyf;
    const char16_t* wysbh;  // nullptr: none
  } cases[] = {
      {u"", 0, u"201507", nullptr},  // an empty code never matches, not even E0
      {u"13101150000", 0, u"201507", u"P7"},
      {u"13101150000", 0, u"201506", u"P6"},
      {u"13101010000", 0, u"201507", nullptr},
      {u"13109999999", 1, u"201507", u"H7"},
      {u"", 1, u"201508", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.code) + " " + std::to_string(c.sfhgt) + " " + U8(c.sdyf));
    IntfPtr<IZDGXHLTaxHZItem> item = NewAs<IZDGXHLTaxHZItem, TZDGXHLTaxHZItem>();
    item->SetZGSWJGDM(c.code);
    item->SetSFHGT(c.sfhgt);
    item->SetSDYF(c.sdyf);
    IntfPtr<IZDGXHLHZDeclareInfo> found;
    // The result pointer is new in each round, so a match from an earlier case cannot hide a
    // look-up that finds nothing.
    mgr_->GetDeclareInfoByHZDetail(infos.get(), item.get(), found);
    if (c.wysbh) {
      ASSERT_TRUE(found);
      EXPECT_EQ(found->GetWYSBH(), c.wysbh);
    } else {
      EXPECT_FALSE(found);
    }
  }
  IntfPtr<IZDGXHLHZDeclareInfo> found;
  // Missing arguments are answered with an empty result, not with an exception.
  mgr_->GetDeclareInfoByHZDetail(nullptr, nullptr, found);
  EXPECT_FALSE(found);
}

TEST_F(HZManager, ItemsOfOneDeclaration) {
  AddItem({"N1", "甲", kPudong, kPudongName});
  AddItem({"N2", "乙", kPudong, kPudongName});
  AddItem({"N3", "丙", kHuangpu, kHuangpuName});
  AddItem({"N4", "丁", kHGT, kHGTName, 1});
  AddItem({"N5", "戊", "", "", 1});
  AddDeclaration({"DP", kPudong});
  // The authority text matches no item on purpose: a stock-connect declaration collects its items
  // by flag, so N4 and N5 both belong to it in spite of their different codes.
  AddDeclaration({"DH", "anything", 1});
  AddDeclaration({"DX", kXuhui});
  struct Case {
    const char16_t* wysbh;
    std::vector<std::string> numbers;  // empty: nil
  } cases[] = {{u"DP", {"N1", "N2"}}, {u"DH", {"N4", "N5"}}, {u"DX", {}}, {u"none", {}}};
  // A declaration without items and a number that is not stored look the same to the caller: in
  // both cases no collection is handed out. Callers must test the pointer before using it.
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.wysbh));
    IntfPtr<IZDGXHLHZDeclareInfo> d = NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>();
    d->SetWYSBH(c.wysbh);
    IntfPtr<IZDGXHLTaxHZItems> items;
    mgr_->LoadDtailsByDeclareInfo(d.get(), nullptr, items);
    if (c.numbers.empty()) {
      EXPECT_FALSE(items);
    } else {
      ASSERT_TRUE(items);
      std::vector<std::string> got = NumbersOf(items.get());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, c.numbers);
    }
  }
}

// A view that fails when the walk reaches a given row.
class FailingAtRowView : public zhost::RecordingProgressView {
 public:
  explicit FailingAtRowView(std::int32_t row) : row_(row) {}
  void STDCALL SetPosition(std::int32_t position) override {
    // Thrown before the position is recorded, in the middle of the manager's loop, to stand for
    // any failure while rows are being read.
    if (position == row_) throw std::runtime_error("view gone");
    RecordingProgressView::SetPosition(position);
  }

 private:
  std::int32_t row_;
};

// A walk through the rows that fails half way hands on none of the
// declaration's items: a report over part of them would declare less than
// its totals.
TEST_F(HZManager, ItemsOfOneDeclarationAreAllOrNone) {
  AddItem({"N1", "甲", kPudong, kPudongName});
  AddItem({"N2", "乙", kPudong, kPudongName});
  AddDeclaration({"DP", kPudong});
  IntfPtr<IZDGXHLHZDeclareInfo> d = NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>();
  d->SetWYSBH(u"DP");
  IntfPtr<FailingAtRowView> view = New<FailingAtRowView>(2);
  IntfPtr<IZDGXHLTaxHZItems> items;
  // The call is not guarded here, so the manager has to catch the view's exception itself. It then
  // reports code 1 with its method name in front of the text.
  mgr_->LoadDtailsByDeclareInfo(d.get(), view.get(), items);
  EXPECT_FALSE(items) << "part of the items was handed on";
  EXPECT_EQ(Error().first, 1);
  EXPECT_EQ(Error().second.rfind("[TZDGXHLTaxHZMgr.LoadDtailsByDeclareInfo]异常:", 0), 0u) << Error().second;
  // the same walk without the failure gives both
  mgr_->LoadDtailsByDeclareInfo(d.get(), nullptr, items);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->GetCount(), 2);
}

// ---------------------------------------------------------------- declarations stored and changed
TEST_F(HZManager, DeclarationsLoadWithTheirRegistrationAndChangesAreStored) {
  // Follows a declaration through its life: loaded, changed under its own number, renumbered,
  // loaded again and finally refused by the database.
  CacheRegistrations();
  AddDeclaration({"DP", kPudong, 0, 2, 5});
  AddDeclaration({"DH", kHGT, 1});
  AddDeclaration({"D6", kPudong, 0, 0, 0, "201506"});
  IntfPtr<IZDGXHLHZDeclareInfos> infos;
  ASSERT_TRUE(mgr_->LoadDeclareData(infos));
  ASSERT_EQ(infos->GetCount(), 2);
  IntfPtr<IZDGXHLHZDeclareInfo> dp, dh;
  infos->ItemByWYSBH(u"DP", dp);
  infos->ItemByWYSBH(u"DH", dh);
  ASSERT_TRUE(dp && dh);
  EXPECT_EQ(dp->GetSBBZ(), 2);
  EXPECT_EQ(dp->GetSBFKBZ(), 5);
  EXPECT_EQ(dp->GetKJYF(), u"201508");
  // The fixture stores no sending time, and a null time is read back as 0.0.
  EXPECT_EQ(dp->GetSBSJ(), 0.0);
  EXPECT_EQ(U8(dp->GetFJXXItem()->GetDJXH()), kPudongDJXH);
  // The registration is chosen by kind as well as by authority, so the two declarations of one
  // agent carry different registration numbers.
  EXPECT_EQ(U8(dh->GetFJXXItem()->GetDJXH()), kHGTDJXH);

  const TDateTime sent = EncodeDateTime(2015, 8, 17, 9, 31, 2);
  dp->SetSBBZ(1);
  dp->SetSBFKBZ(4);
  dp->SetSBSJ(sent);
  // TDateTime counts in days, so adding 1 gives the same time on 2015-08-18, which the stored text
  // below confirms.
  dp->SetSBFKSJ(sent + 1);
  dp->SetSBFKXX(u"申报失败：税额有误");
  ASSERT_TRUE(mgr_->UpdateObjectByWYSBH(dp.get()));
  dp->SetWYSBH(u"DP2");
  // The object already carries the new number, so the old one has to be passed separately to find
  // the row. UpdateObjectByWYSBH cannot do this, because it looks for the number the object holds
  // now.
  ASSERT_TRUE(mgr_->UpdateDeclareInfoByWYSBH(dp.get(), u"DP"));
  EXPECT_EQ(Count("ZDGXHL_SBB", "WYSBH = 'DP'"), 0);
  // The times and the feedback text from the first update must survive the renumbering.
  EXPECT_EQ(host_.QueryText("SELECT SBSJ || '|' || SBFKSJ || '|' || SBFKXX FROM ZDGXHL_SBB WHERE WYSBH = 'DP2'"),
            "2015-08-17 09:31:02|2015-08-18 09:31:02|申报失败：税额有误");
  IntfPtr<IZDGXHLHZDeclareInfos> again;
  ASSERT_TRUE(mgr_->LoadDeclareData(again));
  IntfPtr<IZDGXHLHZDeclareInfo> back;
  again->ItemByWYSBH(u"DP2", back);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetSBSJ(), sent);
  // The status text follows from the two stored flags: SBBZ 1 with SBFKBZ 4 reads as failed, while
  // a new declaration with 0 and 0 reads as not declared.
  EXPECT_EQ(back->GetBBZT(), u"申报失败");

  host_.FailNextStatementMatching("UPDATE ZDGXHL_SBB");
  EXPECT_FALSE(mgr_->UpdateObjectByWYSBH(back.get()));
  EXPECT_EQ(Error(), std::make_pair(1000002, std::string("执行数据库操作失败，请联系服务商。")));
}

// Each case pairs a piece of the SQL text with the operation that issues it, so rewording one of
// those queries means changing the matching text here too.
TEST_F(HZManager, RefusedQueriesReportTheDatabaseText) {
  struct Case {
    const char* match;
    std::function<bool()> run;
  } cases[] = {
      {"from ZDGXHL_SBB", [&] {
         IntfPtr<IZDGXHLHZDeclareInfos> infos;
         return mgr_->LoadDeclareData(infos);
       }},
      {"LEFT JOIN", [&] {
         IntfPtr<IZDGXHLTaxHZItems> items;
         return mgr_->LoadDetailData(items, nullptr, nullptr);
       }},
      {"GROUP BY ZGSWJGDM", [&] {
         IntfPtr<IZDGXHLHZDeclareInfos> infos;
         return mgr_->CreateDeclareData(infos, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.match);
    host_.FailNextStatementMatching(c.match);
    EXPECT_FALSE(c.run());
    // Code 1 is used when reading fails, in contrast to 1000002 for a refused insert, update or
    // deletion.
    EXPECT_EQ(Error(), std::make_pair(1, std::string("执行数据库操作失败，请联系服务商。")));
  }
}

// ---------------------------------------------------------------- service and later operations
TEST_F(HZManager, OperationsOfLaterIssuesAnswerNotAvailable) {
  IntfPtr<IZDGXHLHZDeclareInfos> infos = NewAs<IZDGXHLHZDeclareInfos, TZDGXHLHZDeclareInfos>();
  IntfPtr<IZDGXHLTaxHZItems> items = NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>();
  // The empty selection is refused with a message asking the user to choose declarations.
  EXPECT_FALSE(mgr_->Declare(infos.get(), nullptr));  // an empty selection is refused
  EXPECT_EQ(Error(), std::make_pair(1, std::string("申报失败。请选择待申报的申报表。")));
  EXPECT_FALSE(mgr_->FeedBack(infos.get(), nullptr));
  // Export and print are tested in tests/spreadsheet.
  EXPECT_EQ(mgr_->Initialize(), 0);
  EXPECT_TRUE(mgr_->FInitialized);
}

// Takes the path a client would take: find the class by interface identifier, create the object
// and ask it for the manager interface.
TEST(HZService, RegisteredFourthUnderItsInterfaceIdentifier) {
  ztest::TestHost host;
  const WideString name = u"{10E34BFF-9B7C-47D4-9EB8-F86F0A77A14D}";
  // The lookup takes a BSTR, which this test allocates and therefore frees itself. The error
  // string is freed as well; releasing a null BSTR does nothing.
  zplat::BSTR bname = zplat::SysAllocStringLen(name.data(), static_cast<std::uint32_t>(name.size()));
  zplat::BSTR error = nullptr;
  const TServiceClass* cls = GetServiceClass_50F165E61988(bname, &error);
  zplat::SysFreeString(error);
  zplat::SysFreeString(bname);
  ASSERT_NE(cls, nullptr);
  EXPECT_STREQ(cls->ClassName, "TZDGXHLTaxHZMgr");
  // Adopt takes over the reference that Create returns; adding another one here would keep the
  // object alive after the test.
  IntfPtr<IInterface> made = IntfPtr<IInterface>::Adopt(cls->Create());
  IntfPtr<IZDGXHLTaxHZMgr> mgr = made.As<IZDGXHLTaxHZMgr>();
  ASSERT_TRUE(mgr);
  EXPECT_TRUE(HZMgrOf(mgr.get()));
  // its start-up procedure runs after the company, tax and declaration managers'
  IntfPtr<INamedClassList> registry = GetServiceRegistry();
  ASSERT_TRUE(registry);
  std::vector<WideString> names;
  for (std::int32_t i = 0; i < registry->GetCount(); ++i) {
    WideString n;
    registry->GetName(i, n);
    names.push_back(n);
  }
  auto at = std::find(names.begin(), names.end(), name);
  ASSERT_NE(at, names.end());
  // Compares the position with the last index of the registry. A service registered after this one
  // would change the expectation.
  EXPECT_EQ(at - names.begin(), static_cast<std::ptrdiff_t>(names.size()) - 1);
}

}  // namespace
