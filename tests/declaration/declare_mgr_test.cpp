// The declaration manager: numbering (WYSBH, WYID), listing the stored and
// temporary declarations, look-up by WYID, copying rows into records.
#include <gtest/gtest.h>

#include "declare_test_data.h"
#include "f_DateUtils.h"
#include "ui/ui_service.h"

using namespace zdgxhl;
using namespace dtest;

namespace {

// Turns the out-parameter call into an expression. The tests assert the list's count first, so the
// index they pass is in range.
IntfPtr<IZDGXHLDeclareInfo> InfoAt(IZDGXHLDeclareInfos* infos, std::int32_t i) {
  IntfPtr<IZDGXHLDeclareInfo> info;
  infos->GetItems(i, info);
  return info;
}

// ---------------------------------------------------------------- WYSBH
TEST(DeclareNumbering, WYSBHFormAndCounterWithinOneMillisecond) {
  // The number is built from a fixed prefix, SWJGDM, a time stamp down to the millisecond, SBLX
  // and SBCS. With the clock standing still the stamps must still differ, so each call moves one
  // millisecond past the last: 123, 124, 125.
  ztest::TestHost host;  // clock fixed at 2015-08-17 09:30:15.123
  auto mgr = NewMgr();
  IntfPtr<IZDGXHLDeclareInfo> info;
  mgr->NewDeclareInfo(info);
  info->SetSWJGDM(u"13101150000");
  WideString first, second, third;
  mgr->NewWYSBH(info.get(), first);
  mgr->NewWYSBH(info.get(), second);
  // Changes the last two parts for the third number: SBLX 1 and SBCS 12 give "_1_12", where SBCS 1
  // was padded to "_01".
  info->SetSBLX(1);
  info->SetSBCS(12);
  mgr->NewWYSBH(info.get(), third);
  EXPECT_EQ(U8(first), "SB0603_13101150000_20150817093015123_0_01");
  EXPECT_EQ(U8(second), "SB0603_13101150000_20150817093015124_0_01");
  EXPECT_EQ(U8(third), "SB0603_13101150000_20150817093015125_1_12");
}

// Once the clock is ahead of the last stamp the clock is used again: the second number ends in
// 093100005, not in the previous stamp plus one, 093015124.
TEST(DeclareNumbering, WYSBHFollowsTheClockOnceItPassesTheCounter) {
  ztest::TestHost host;
  auto mgr = NewMgr();
  IntfPtr<IZDGXHLDeclareInfo> info;
  mgr->NewDeclareInfo(info);
  info->SetSWJGDM(u"13101010000");
  WideString a, b;
  mgr->NewWYSBH(info.get(), a);
  zplat::SetFixedNow(EncodeDateTime(2015, 8, 17, 9, 31, 0, 5));
  mgr->NewWYSBH(info.get(), b);
  EXPECT_EQ(U8(a), "SB0603_13101010000_20150817093015123_0_01");
  EXPECT_EQ(U8(b), "SB0603_13101010000_20150817093100005_0_01");
}

// ---------------------------------------------------------------- WYID
TEST(DeclareNumbering, WYIDContinuesFromTheStoredMaximumAndStartsNewMonths) {
  // Agent 1's highest number for 201507 is 7, so the next is 8. The higher 20 belongs to agent 2
  // and 30 to June, and neither may count.
  ztest::TestHost host;
  Store(host, {.WYID = "201507000003", .WYSBH = "N3"});
  Store(host, {.WYID = "201507000007", .WYSBH = "N7"});
  Store(host, {.WYID = "201507000020", .WYSBH = "OTHER", .Agent = 2});  // another agent's numbering
  Store(host, {.WYID = "201506000030", .WYSBH = "N30", .SDYF = "201506"});
  auto mgr = NewMgr();
  WideString wyid;
  ASSERT_TRUE(mgr->NewWYID(u"201507", wyid));
  EXPECT_EQ(U8(wyid), "201507000008");
  // Clears the recorded statements so that the emptiness check below covers the second call alone.
  host.Faults().ClearStatements();
  ASSERT_TRUE(mgr->NewWYID(u"201507", wyid));
  EXPECT_EQ(U8(wyid), "201507000009");
  EXPECT_TRUE(host.Statements().empty());  // the cache serves the same month
  // A new month must not carry on from the cached 9. No number is stored for 201508, so counting
  // starts at 1.
  ASSERT_TRUE(mgr->NewWYID(u"201508", wyid));
  EXPECT_EQ(U8(wyid), "201508000001");
  ASSERT_TRUE(mgr->NewWYID(u"201508", wyid));
  EXPECT_EQ(U8(wyid), "201508000002");
}

// A refused query leaves the caller's text as it was. It must not leave a false maximum in the
// cache either: the next call succeeds and gives number 1.
TEST(DeclareNumbering, RefusedMaximumLeavesTheWYIDAndSetsTheDatabaseError) {
  ztest::TestHost host;
  auto mgr = NewMgr();
  host.FailNextStatementMatching("MAX(WYID)");
  WideString wyid = u"unchanged";
  EXPECT_FALSE(mgr->NewWYID(u"201507", wyid));
  EXPECT_EQ(wyid, u"unchanged");
  EXPECT_EQ(ErrorCode(mgr->FErrorInfo.get()), kErrDatabase);
  EXPECT_EQ(ErrorText(mgr->FErrorInfo.get()), "执行数据库操作失败，请联系服务商。");
  ASSERT_TRUE(mgr->NewWYID(u"201507", wyid));
  EXPECT_EQ(U8(wyid), "201507000001");
}

// ---------------------------------------------------------------- loading
// Companies: 11 and 12 at Pudong, 13 at Pudong with stock connect, 14 at
// Huangpu. Declaration 201507000001 has versions 1 and 2 (an amendment whose
// stored totals are stale); 201506000001 is of the month before.
class DeclareLoad : public ::testing::Test {
 protected:
  // The amounts are chosen so that each wrong selection gives a different sum: another month's
  // summary adds 7, another agent's adds 1000, and the stock connect company's adds 10.
  void SetUp() override {
    Company(host, 11, kPudong, kPudongName, false);
    Company(host, 12, kPudong, kPudongName, false);
    Company(host, 13, kPudong, kPudongName, true);
    Company(host, 14, kHuangpu, kHuangpuName, false);
    Company(host, 21, kPudong, kPudongName, false, 2);
    Store(host, {.WYID = "201507000001", .WYSBH = "V1", .SBCS = 1, .SRE = "300", .SBBZ = 2, .SBFKBZ = 3});
    // The stored 999 matches no sum of summaries, so a load that merely copied the row would be
    // noticed.
    Store(host, {.WYID = "201507000001", .WYSBH = "V2", .SBCS = 2, .SBLX = 1, .XZCS = 1, .SRE = "999"});
    Store(host, {.WYID = "201506000001", .WYSBH = "J1", .SDYF = "201506", .SRE = "70"});
    Store(host, {.WYID = "201507000001", .WYSBH = "B3", .SBCS = 3, .Agent = 2});  // not agent 1's version 3
    // the amendment's summaries
    Summary(host, "A1", 11, "201507000001", "201507", "120");
    Summary(host, "A2", 12, "201507000001", "201507", "80.25");
    Summary(host, "A3", 12, "201507000001", "201507", "0.5");
    // unassigned summaries
    Summary(host, "U1", 11, "", "201507", "100");
    Summary(host, "U2", 11, "", "201507", "50");
    Summary(host, "U3", 12, "", "201507", "25.5");
    Summary(host, "U4", 13, "", "201507", "10");
    Summary(host, "U5", 14, "", "201506", "7");
    Summary(host, "U6", 21, "", "201507", "1000", 2);  // another agent's
  }
  ztest::TestHost host;
};

// Expects three entries in a fixed order: version 2 of the stored declaration, then the Pudong
// group without stock connect, then the one with it.
TEST_F(DeclareLoad, MonthListsLatestVersionsThenOneTemporaryPerGroup) {
  auto mgr = NewMgr();
  IntfPtr<IZDGXHLDeclareInfos> infos;
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
  ASSERT_EQ(mgr->LoadDeclareInfos(infos, u"201507", view.get()), 0);
  ASSERT_TRUE(infos);
  ASSERT_EQ(infos->GetCount(), 3);

  IntfPtr<IZDGXHLDeclareInfo> stored = InfoAt(infos.get(), 0);
  EXPECT_EQ(U8(stored->GetWYID()), "201507000001");
  EXPECT_EQ(stored->GetSBCS(), 2);
  EXPECT_EQ(U8(stored->GetWYSBH()), "V2");
  EXPECT_FALSE(stored->GetIsTemp());
  // the amendment's totals come from its summaries, in the record and the row
  EXPECT_EQ(stored->GetSRE(), Currency::FromRaw(2007500));
  // Raw amounts carry four decimals. The summaries add up to 120 + 80.25 + 0.5 = 200.75, and 20
  // percent of that is 40.15, or 401500 raw.
  EXPECT_EQ(stored->GetYNSE(), Currency::FromRaw(401500));
  // Three summaries but two companies, because A2 and A3 both belong to company 12: companies are
  // counted once each.
  EXPECT_EQ(stored->GetQYSL(), 2);
  // Loading also writes to the database: the recomputed total replaces the stale 999 in V2, while
  // the superseded V1 keeps its 300.
  EXPECT_EQ(host.QueryText("SELECT SRE FROM ZDGXHLSBXXB WHERE WYSBH = 'V2'"), "200.75");
  EXPECT_EQ(host.QueryText("SELECT SRE FROM ZDGXHLSBXXB WHERE WYSBH = 'V1'"), "300");

  IntfPtr<IZDGXHLDeclareInfo> plain = InfoAt(infos.get(), 1);
  EXPECT_TRUE(plain->GetIsTemp());
  EXPECT_EQ(U8(plain->GetSWJGDM()), kPudong);
  EXPECT_EQ(U8(plain->GetSWJGMC()), kPudongName);
  EXPECT_FALSE(plain->GetSFHGT());
  EXPECT_EQ(plain->GetQYSL(), 2);  // companies 11 and 12, 11 twice
  // U1, U2 and U3 give 100 + 50 + 25.5 = 175.5. U4 falls into the stock connect group, U5 into
  // another month and U6 to another agent.
  EXPECT_EQ(plain->GetSRE(), Currency::FromRaw(1755000));
  EXPECT_EQ(plain->GetYNSSDE(), Currency::FromRaw(1755000));
  // 20 percent of 175.5 is 35.1, or 351000 raw.
  EXPECT_EQ(plain->GetSJYNSE(), Currency::FromRaw(351000));
  // Temporary entries are numbered after the stored maximum, 201507000001, so the two groups take
  // 2 and 3 in list order.
  EXPECT_EQ(U8(plain->GetWYID()), "201507000002");
  EXPECT_EQ(plain->GetSBCS(), 1);
  EXPECT_EQ(U8(plain->GetSDYF()), "201507");
  EXPECT_EQ(U8(plain->GetKJYF()), "201508");
  EXPECT_EQ(plain->GetSL(), Currency::FromInt(20));
  EXPECT_EQ(U8(plain->GetBBZT()), "未申报");

  IntfPtr<IZDGXHLDeclareInfo> hgt = InfoAt(infos.get(), 2);
  EXPECT_TRUE(hgt->GetIsTemp());
  EXPECT_TRUE(hgt->GetSFHGT());
  EXPECT_EQ(hgt->GetQYSL(), 1);
  EXPECT_EQ(hgt->GetSRE(), Currency::FromInt(10));
  EXPECT_EQ(U8(hgt->GetWYID()), "201507000003");

  const std::vector<WideString> texts = view->Texts();
  ASSERT_EQ(texts.size(), 1u);
  // Three entries are listed but the progress total is 1, matching the single stored declaration:
  // the temporary groups add no steps.
  EXPECT_EQ(U8(texts[0]), "正在加载数据[1/1]");
  EXPECT_EQ(view->Max(), 1);
  EXPECT_EQ(view->Count("Finish"), 1);
}

TEST_F(DeclareLoad, EmptyMonthListsEveryMonth) {
  auto mgr = NewMgr();
  IntfPtr<TZDGXHLDeclareInfos> given = New<TZDGXHLDeclareInfos>();
  given->Add(New<TZDGXHLDeclareInfo>().get());  // a given list is cleared
  IntfPtr<IZDGXHLDeclareInfos> infos(given.get());
  ASSERT_EQ(mgr->LoadDeclareInfos(infos, u"", nullptr), 0);
  // The caller's list object is filled and handed back, not replaced by a new one.
  EXPECT_EQ(infos.get(), static_cast<IZDGXHLDeclareInfos*>(given.get()));
  // Two stored declarations, each in its latest version for agent 1, plus three temporary groups.
  // The record put in beforehand would have made it six.
  ASSERT_EQ(infos->GetCount(), 5);

  EXPECT_EQ(U8(InfoAt(infos.get(), 0)->GetWYID()), "201506000001");
  EXPECT_EQ(U8(InfoAt(infos.get(), 1)->GetWYID()), "201507000001");
  EXPECT_EQ(InfoAt(infos.get(), 1)->GetSBCS(), 2);

  // temporaries ordered by authority: Huangpu (201506's summary) first
  IntfPtr<IZDGXHLDeclareInfo> huangpu = InfoAt(infos.get(), 2);
  EXPECT_TRUE(huangpu->GetIsTemp());
  EXPECT_EQ(U8(huangpu->GetSWJGDM()), kHuangpu);
  EXPECT_EQ(huangpu->GetSRE(), Currency::FromInt(7));
  EXPECT_EQ(huangpu->GetQYSL(), 1);
  // This group comes from a June summary but is numbered in 201507, the month before the fixed
  // clock. After the stored 201507000001 the three groups take 2, 3 and 4.
  EXPECT_EQ(U8(huangpu->GetWYID()), "201507000002");
  EXPECT_EQ(InfoAt(infos.get(), 3)->GetSRE(), Currency::FromRaw(1755000));
  EXPECT_EQ(U8(InfoAt(infos.get(), 3)->GetWYID()), "201507000003");
  EXPECT_TRUE(InfoAt(infos.get(), 4)->GetSFHGT());
  EXPECT_EQ(U8(InfoAt(infos.get(), 4)->GetWYID()), "201507000004");
}

TEST_F(DeclareLoad, AnotherMonthListsOnlyItsOwnData) {
  auto mgr = NewMgr();
  IntfPtr<IZDGXHLDeclareInfos> infos;
  ASSERT_EQ(mgr->LoadDeclareInfos(infos, u"201506", nullptr), 0);
  ASSERT_EQ(infos->GetCount(), 2);
  EXPECT_EQ(U8(InfoAt(infos.get(), 0)->GetWYID()), "201506000001");
  EXPECT_EQ(U8(InfoAt(infos.get(), 1)->GetSWJGDM()), kHuangpu);

  // Reuses the list that still holds June's two entries. A month without data is a success with an
  // empty list, not an error.
  ASSERT_EQ(mgr->LoadDeclareInfos(infos, u"201509", nullptr), 0);
  EXPECT_EQ(infos->GetCount(), 0);
}

// Missing values are read as zero or empty text and do not stop the load. A date of 0.0 is the one
// the insert writes as 1899-12-30 00:00:00.
TEST_F(DeclareLoad, RowsWithNullDatesLoadAsZeroDates) {
  auto mgr = NewMgr();
  host.Exec("UPDATE ZDGXHLSBXXB SET SBFKXX = NULL, QYSL = NULL WHERE WYSBH = 'J1'");
  IntfPtr<IZDGXHLDeclareInfo> info;
  mgr->GetDeclareInfoByWYID(u"201506000001", info);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetSBSJ(), 0.0);
  EXPECT_EQ(info->GetZFSJ(), 0.0);
  EXPECT_EQ(info->GetQYSL(), 0);
  EXPECT_TRUE(info->GetSBFKXX().empty());
}

// Three rows carry this WYID, with SBCS 1, 2 and 3. The third belongs to agent 2, so the answer is
// version 2.
TEST_F(DeclareLoad, GetDeclareInfoByWYIDGivesTheLatestVersion) {
  auto mgr = NewMgr();
  IntfPtr<IZDGXHLDeclareInfo> info;
  mgr->GetDeclareInfoByWYID(u"201507000001", info);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetSBCS(), 2);
  EXPECT_EQ(U8(info->GetWYSBH()), "V2");
  EXPECT_EQ(info->GetKJYWRID(), 1);
  EXPECT_FALSE(info->GetIsTemp());

  // A WYID that is not found empties the pointer left from the call before and sets no error. That
  // is how a caller tells it from a refused select, which also gives an empty pointer but sets
  // kErrDatabase.
  mgr->GetDeclareInfoByWYID(u"201507000099", info);
  EXPECT_FALSE(info);
  EXPECT_EQ(ErrorCode(mgr->FErrorInfo.get()), 0);
}

// A load runs one select for the stored declarations and one for the temporary groups; a refusal
// of either makes the whole load fail with -1.
TEST_F(DeclareLoad, RefusedSelectGivesTheDatabaseError) {
  const struct {
    const char* Match;
    bool Temporary;
  } cases[] = {{"SELECT A.*", false}, {"LEFT JOIN ZDGXHLQYXXB", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Match);
    // A fresh manager for each case, so that the error expected here cannot be left over from the
    // case before.
    auto mgr = NewMgr();
    host.Debug().ClearLines();
    host.FailNextStatementMatching(c.Match);
    IntfPtr<IZDGXHLDeclareInfos> infos;
    EXPECT_EQ(mgr->LoadDeclareInfos(infos, u"201507", nullptr), -1);
    EXPECT_EQ(ErrorCode(mgr->FErrorInfo.get()), kErrDatabase);
    EXPECT_EQ(ErrorText(mgr->FErrorInfo.get()), "执行数据库操作失败，请联系服务商。");
    EXPECT_TRUE(AnyErrorLineStartsWith(host, std::string("[TZDGXHLDeclareMgr.LoadDeclareInfos]SELECT ")));
  }

  auto mgr = NewMgr();
  host.FailNextStatementMatching("SELECT A.*");
  IntfPtr<IZDGXHLDeclareInfo> info;
  mgr->GetDeclareInfoByWYID(u"201507000001", info);
  EXPECT_FALSE(info);
  EXPECT_EQ(ErrorCode(mgr->FErrorInfo.get()), kErrDatabase);
}

// The select itself succeeds and the failure comes while a row is copied into a record, hence
// kErrCaughtFailure and not kErrDatabase. The message names the property and the value it could
// not read.
TEST_F(DeclareLoad, UnreadableRowStopsTheLoadWithTheAssignmentMessage) {
  host.Exec("UPDATE ZDGXHLSBXXB SET SBBZ = 'x' WHERE WYSBH = 'J1'");
  auto mgr = NewMgr();
  IntfPtr<IZDGXHLDeclareInfos> infos;
  // The month is left empty because the damaged row J1 belongs to 201506; a load of 201507 alone
  // would not reach it.
  EXPECT_EQ(mgr->LoadDeclareInfos(infos, u"", nullptr), -1);
  EXPECT_EQ(ErrorCode(mgr->FErrorInfo.get()), kErrCaughtFailure);
  EXPECT_EQ(ErrorText(mgr->FErrorInfo.get()),
            "[TZDGXHLDeclareMgr.GetItemByDBQuery]给[TZDGXHLDeclareInfo.SBBZ]属性赋值异常，[x]不是正确的整型数据格式。");
}

}  // namespace
