// Writing declaration versions: the insert with its 33 columns, the targeted
// updates, deletion, the batch save and its report, recomputing totals from
// details, refused statements, and the manager's registration.
#include <gtest/gtest.h>

#include "declare_test_data.h"
#include "f_DateUtils.h"
#include "f_SaveTypes.h"
#include "f_ServiceLibrary.h"
#include "ui/ui_service.h"

using namespace zdgxhl;
using namespace dtest;

namespace {

// After a batch save the error text is not a message but the path of a report file. This checks
// the code and the file ending, then returns the raw bytes, so that callers can compare the GBK
// encoding itself.
std::string ReportBytes(IErrorInfo* error) {
  EXPECT_EQ(error->GetErrorCode(), kErrReportFile);
  WideString file;
  error->GetErrorText(file);
  EXPECT_GE(file.size(), 5u);
  EXPECT_EQ(file.substr(file.size() - 5), u".~tmp");
  AnsiString bytes;
  LoadTextFromFile(file, bytes);
  return bytes;
}

// Keeps overwriting the result, so the latest match wins; no match gives an empty string. Calling
// rfind with position 0 looks at the start of the text alone, which makes it a prefix test.
std::string LastStatementStartingWith(ztest::TestHost& host, const std::string& head) {
  std::string found;
  for (const std::string& s : host.Statements())
    if (s.rfind(head, 0) == 0) found = s;
  return found;
}

TEST(DeclareSave, InsertRenumbersAndWritesTheColumnsInOrder) {
  ztest::TestHost host;
  auto mgr = NewMgr();
  IntfPtr<IZDGXHLDeclareInfo> info;
  mgr->NewDeclareInfo(info);
  // A number that is already set must be replaced by one from the clock, and the empty WYID below
  // must be filled with the first number of the month.
  info->SetWYSBH(u"SB0603_13101150000_20150101000000000_0_01");
  info->SetWYID(u"");
  info->SetSWJGDM(W(kPudong));
  info->SetSWJGMC(W(kPudongName));
  info->SetSFHGT(true);
  info->SetQYSL(3);
  // Amounts are written with two decimals and a half is rounded up: 12.345 becomes 12.35 in the
  // statement, and 2.469 becomes 2.47.
  info->SetSRE(Currency::FromRaw(123450));  // 12.345
  info->SetYNSE(Currency::FromRaw(24690));
  // The quote must be doubled in the statement and come back single from the database.
  info->SetBZ(u"O'Brien的备注");
  info->SetSBBZ(2);
  info->SetSBFKBZ(5);
  // These two are set although the insert does not write them; the query further down finds both
  // columns empty.
  info->SetZFPCH(u"P1");
  info->SetMD5BM(u"M1");
  ASSERT_TRUE(mgr->SaveObject_Insert(info.get()));

  EXPECT_EQ(U8(info->GetWYSBH()), "SB0603_13101150000_20150817093015123_0_01");
  EXPECT_EQ(U8(info->GetWYID()), "201507000001");
  // Compares the whole statement, because a column and its value could otherwise change places
  // unnoticed. The three unset dates appear as 1899-12-30, and SFMXSB is 1 because the new record
  // has no summaries.
  EXPECT_EQ(LastStatementStartingWith(host, "INSERT INTO ZDGXHLSBXXB"),
            "INSERT INTO ZDGXHLSBXXB (KJYWRID, WYSBH, YZPZXH, SWJGDM, SWJGMC, SFHGT, WYID, QYSL, SDYF, KJYF, SRE, "
            "MSSD, ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, YNSE, SJYNSE, BZ, SFMXSB, SBLX, SBCS, XZCS, SBBZ, SBSJ, SBFKBZ, "
            "SBFKSJ, SBFKXX, KKFKBZ, KKFKXX, ZFSJ, ZFFKBZ, ZFFKXX) VALUES (1, "
            "'SB0603_13101150000_20150817093015123_0_01', '', '13101150000', '国家税务总局上海市浦东新区税务局', 1, "
            "'201507000001', 3, '201507', '201508', 12.35, 0.00, 0.00, 0.00, 0.00, 20.00, 2.47, 0.00, "
            "'O''Brien的备注', 1, 0, 1, 0, 2, '1899-12-30 00:00:00', 5, '1899-12-30 00:00:00', '', 0, '', "
            "'1899-12-30 00:00:00', -2, '')");
  const std::string where = " FROM ZDGXHLSBXXB WHERE WYSBH = 'SB0603_13101150000_20150817093015123_0_01'";
  EXPECT_EQ(host.QueryText("SELECT SBSJ" + where), "1899-12-30 00:00:00");
  EXPECT_EQ(host.QueryText("SELECT SBFKSJ" + where), "1899-12-30 00:00:00");
  EXPECT_EQ(host.QueryText("SELECT ZFSJ" + where), "1899-12-30 00:00:00");
  EXPECT_EQ(host.QueryText("SELECT BZ" + where), "O'Brien的备注");
  EXPECT_EQ(host.QueryText("SELECT ZFPCH || '/' || MD5BM" + where), "/");  // not written by the insert
  EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB"), 1);
}

// The second insert does not collide with the first row: it draws a fresh WYSBH and adds a second
// version under the same WYID.
TEST(DeclareSave, InsertOfAStoredNumberStoresAFreshOne) {
  ztest::TestHost host;
  auto mgr = NewMgr();
  IntfPtr<IZDGXHLDeclareInfo> info;
  mgr->NewDeclareInfo(info);
  info->SetSWJGDM(W(kPudong));
  ASSERT_TRUE(mgr->SaveObject_Insert(info.get()));
  const WideString first = info->GetWYSBH();
  const WideString wyid = info->GetWYID();  // the unique id of the new record is kept
  info->SetSBCS(2);
  ASSERT_TRUE(mgr->SaveObject_Insert(info.get()));
  EXPECT_NE(info->GetWYSBH(), first);
  // The clock stands still, so the stamp moves from 123 to 124, and SBCS 2 gives the ending "_02".
  EXPECT_EQ(U8(info->GetWYSBH()), "SB0603_13101150000_20150817093015124_0_02");
  EXPECT_EQ(info->GetWYID(), wyid);
  EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE WYSBH = '" + U8(info->GetWYSBH()) + "'"), 1);
}

// A WYID that is not the month and six digits (the host's 32-digit unique id
// a new record starts with, or one another program stored) neither steers the
// numbering nor is stored for a new declaration.
TEST(DeclareSave, NumberingReadsOnlyMonthNumbersAndStoresNoOther) {
  // In the third case just 201507000007 counts, so the next number is 8. The 32-digit id sorts
  // above it as text, and the 13-digit one starts with the right month; a plain maximum would pick
  // up either.
  struct Case {
    const char* Name;
    std::vector<std::string> Stored;
    std::vector<std::string> Expected;
  } cases[] = {
      {"none stored", {}, {"201507000001", "201507000002"}},
      {"a host id stored", {"F1E2D3C4B5A69788796A5B4C3D2E1F00"}, {"201507000001", "201507000002"}},
      {"host id beside a number", {"201507000007", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "2015070000071"},
       {"201507000008", "201507000009"}},
      {"another month's number", {"201508000004"}, {"201507000001", "201507000002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ztest::TestHost host;
    // Gives each stored row its own WYSBH, starting with OLD, which lets the last query leave
    // these rows out.
    int n = 0;
    for (const std::string& wyid : c.Stored) Store(host, {.WYID = wyid, .WYSBH = "OLD" + std::to_string(++n)});
    auto mgr = NewMgr();
    std::vector<std::string> got;
    for (int i = 0; i < 2; ++i) {
      IntfPtr<IZDGXHLDeclareInfo> info;
      // The WYID is not cleared here, so the insert itself has to notice that the host's id is not
      // a month number and replace it.
      mgr->NewDeclareInfo(info);
      info->SetSWJGDM(W(kPudong));
      ASSERT_TRUE(mgr->SaveObject_Insert(info.get()));
      got.push_back(U8(info->GetWYID()));
    }
    EXPECT_EQ(got, c.Expected);
    // Checks the rows themselves, not just the records in memory: each new WYID must have 12
    // characters and be 201507 followed by six digits.
    EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE WYSBH NOT LIKE 'OLD%' AND (LENGTH(WYID) <> 12 "
                            "OR WYID NOT GLOB '201507[0-9][0-9][0-9][0-9][0-9][0-9]')"),
              0);
  }
}

// Declaration W of agent 1 in versions 1 and 2, and agent 2's W.
class DeclareVersions : public ::testing::Test {
 protected:
  void SetUp() override {
    Store(host, {.WYID = "201507000005", .WYSBH = "V1", .SBCS = 1, .SRE = "10"});
    Store(host, {.WYID = "201507000005", .WYSBH = "V2", .SBCS = 2, .SBLX = 1, .XZCS = 1, .SRE = "20"});
    Store(host, {.WYID = "201507000005", .WYSBH = "B2", .SBCS = 2, .Agent = 2});
    // Has no condition, so the three rows start from the same values, and any later difference
    // comes from the update under test.
    host.Exec("UPDATE ZDGXHLSBXXB SET ZFPCH = 'ZP0', MD5BM = 'MD0', QYSL = 1");
    mgr = NewMgr();
    mgr->GetDeclareInfoByWYID(u"201507000005", info);
    ASSERT_TRUE(info);
    ASSERT_EQ(U8(info->GetWYSBH()), "V2");
    // From here on the record differs from its row in columns that some updates write and others
    // must leave alone. Each update is recognised by which of these values reach the row.
    info->SetSFHGT(true);
    info->SetSWJGDM(u"X");
    info->SetQYSL(9);
    info->SetSBBZ(3);
    info->SetSBFKSJ(EncodeDateTime(2015, 8, 20, 14, 5, 6));
    info->SetZFPCH(u"ZP1");
    info->SetMD5BM(u"MD1");
  }
  // Joins the observed columns into one text for comparison. Joining with NULL gives NULL in SQL,
  // so an unset date is shown as "-" to keep the rest readable.
  std::string Row(const std::string& wysbh) {
    return host.QueryText("SELECT SWJGDM || '|' || QYSL || '|' || SFHGT || '|' || SBBZ || '|' || ZFPCH || '|' || "
                          "MD5BM || '|' || IFNULL(SBFKSJ, '-') FROM ZDGXHLSBXXB WHERE WYSBH = '" +
                          wysbh + "'");
  }
  ztest::TestHost host;
  IntfPtr<TZDGXHLDeclareMgr> mgr;
  IntfPtr<IZDGXHLDeclareInfo> info;
};

TEST_F(DeclareVersions, EachUpdateWritesItsOwnColumnsOfItsOwnRows) {
  const std::string untouched = "13101150000|1|0|0|ZP0|MD0|-";
  EXPECT_EQ(Row("V2"), untouched);

  ASSERT_TRUE(mgr->SaveObject_Update(info.get()));  // SFHGT, ZFPCH, MD5BM not written
  EXPECT_EQ(Row("V2"), "X|9|0|3|ZP0|MD0|2015-08-20 14:05:06");
  EXPECT_EQ(Row("V1"), untouched);

  // Puts the columns that the first update wrote back to their starting values; without this the
  // next check could not tell old changes from new ones.
  host.Exec("UPDATE ZDGXHLSBXXB SET SWJGDM = '13101150000', QYSL = 1, SBBZ = 0, SBFKSJ = NULL");
  ASSERT_TRUE(mgr->UpdateObjectByWYSBH(info.get()));  // KJYWRID, SWJGDM, SWJGMC, SFHGT, QYSL not written
  EXPECT_EQ(Row("V2"), "13101150000|1|0|3|ZP1|MD1|2015-08-20 14:05:06");
  EXPECT_EQ(Row("V1"), untouched);

  host.Exec("UPDATE ZDGXHLSBXXB SET SBBZ = 0, ZFPCH = 'ZP0', MD5BM = 'MD0', SBFKSJ = NULL");
  // Writes SWJGDM, which the update by WYSBH leaves alone, but neither QYSL nor SFHGT. V1 differs
  // from the target in SBCS and B2 in the agent, so together they show that both are part of the
  // condition.
  ASSERT_TRUE(mgr->UpdateObjectByZHID(info.get(), true));  // the agent's row of this SBCS only
  EXPECT_EQ(Row("V2"), "X|1|0|3|ZP1|MD1|2015-08-20 14:05:06");
  EXPECT_EQ(Row("V1"), untouched);
  EXPECT_EQ(Row("B2"), untouched);
}

// The record passed in is version 2, but version 1 goes as well, since deletion is by WYID and
// agent.
TEST_F(DeclareVersions, DeleteRemovesEveryVersionOfTheAgentsDeclaration) {
  Summary(host, "H1", 11, "201507000005", "201507", "20");
  ASSERT_TRUE(mgr->SaveObject_Delete(info.get()));
  EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE KJYWRID = 1"), 0);
  EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE KJYWRID = 2"), 1);  // same WYID, other agent
  // Deleting the declaration leaves the summary's link to it in place; this operation does not
  // release summaries.
  EXPECT_EQ(host.QueryText("SELECT SBWYID FROM ZDGXHLSBHZB WHERE WYID = 'H1'"), "201507000005");
}

// When the database refuses a statement, these five operations return false and log it but leave
// the manager's error as it was, so reporting is up to the caller.
TEST_F(DeclareVersions, RefusedStatementIsLoggedAndLeavesErrorInfoAlone) {
  const struct {
    const char* Name;
    const char* Match;
    std::function<bool()> Run;
  } cases[] = {
      {"SaveObject_Insert", "INSERT INTO ZDGXHLSBXXB", [&] { return mgr->SaveObject_Insert(info.get()); }},
      {"SaveObject_Update", "UPDATE ZDGXHLSBXXB SET KJYWRID", [&] { return mgr->SaveObject_Update(info.get()); }},
      {"SaveObject_Delete", "DELETE FROM ZDGXHLSBXXB", [&] { return mgr->SaveObject_Delete(info.get()); }},
      {"UpdateObjectByWYSBH", "UPDATE ZDGXHLSBXXB SET WYID",
       [&] { return mgr->UpdateObjectByWYSBH(info.get()); }},
      {"UpdateObjectByZHID", "UPDATE ZDGXHLSBXXB SET WYSBH",
       [&] { return mgr->UpdateObjectByZHID(info.get(), true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A made-up error that none of the operations would set; if one of them cleared or replaced
    // it, the two checks below would fail.
    mgr->FErrorInfo->SetError(77, u"sentinel");
    host.Debug().ClearLines();
    host.FailNextStatementMatching(c.Match);
    EXPECT_FALSE(c.Run());
    EXPECT_EQ(ErrorCode(mgr->FErrorInfo.get()), 77);
    EXPECT_EQ(ErrorText(mgr->FErrorInfo.get()), "sentinel");
    EXPECT_TRUE(AnyErrorLineStartsWith(host, std::string("[TZDGXHLDeclareMgr.") + c.Name + "]" + c.Match));
  }
  // Removes any remaining fault so that it cannot hit the count. Three rows means that neither the
  // insert nor the delete took effect: they would have left four or one.
  host.Faults().ClearFaults();
  EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB"), 3);
}

// The other kind of failure: an exception inside the operation, here for a missing record, does
// replace the manager's error, unlike a refused statement. The log line adds the statement after
// "SQL=".
TEST(DeclareSave, FailureInsideAStatementOperationIsSetAndLoggedWithTheStatement) {
  ztest::TestHost host;
  auto mgr = NewMgr();
  EXPECT_FALSE(mgr->SaveObject_Insert(nullptr));
  EXPECT_EQ(ErrorCode(mgr->FErrorInfo.get()), kErrCaughtFailure);
  EXPECT_EQ(ErrorText(mgr->FErrorInfo.get()), "[TZDGXHLDeclareMgr.SaveObject_Insert]申报信息为空。");
  EXPECT_TRUE(AnyErrorLineStartsWith(host, "[TZDGXHLDeclareMgr.SaveObject_Insert]申报信息为空。,SQL="));
}

// ---------------------------------------------------------------- batch save
IntfPtr<IZDGXHLDeclareInfos> Batch(TZDGXHLDeclareMgr& mgr, int n) {
  IntfPtr<IZDGXHLDeclareInfos> infos;
  mgr.NewDeclareInfos(infos);
  for (int i = 0; i < n; ++i) {
    IntfPtr<IZDGXHLDeclareInfo> info;
    mgr.NewDeclareInfo(info);
    info->SetSWJGDM(W(kPudong));
    // Left empty so that the insert gives each record its own number for the month.
    info->SetWYID(u"");
    infos->Add(info.get());
  }
  return infos;
}

TEST(DeclareSave, BatchReportsInGBK) {
  ztest::TestHost host;
  auto mgr = NewMgr();
  IntfPtr<IZDGXHLDeclareInfos> infos = Batch(*mgr, 2);

  // two inserts, one refused
  host.FailNextStatementMatching("INSERT INTO ZDGXHLSBXXB");
  // The result is 0 although one insert was refused: a single failure does not stop the batch, and
  // the outcome is told by the report.
  ASSERT_EQ(mgr->SaveDeclareInfos(infos.get(), kSaveTypeInsert, nullptr), 0);
  EXPECT_EQ(ReportBytes(mgr->FErrorInfo.get()), zplat::Utf8ToGbk("共处理2条记录，其中：新增成功1条，新增失败1条。"));
  EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB"), 1);

  // one update that succeeds, with the view's texts
  IntfPtr<IZDGXHLDeclareInfos> one;
  mgr->NewDeclareInfos(one);
  IntfPtr<IZDGXHLDeclareInfo> stored;
  infos->GetItems(1, stored);  // the first insert was the refused one
  // Makes sure that this record is the one with a row; updating the refused one would change
  // nothing.
  ASSERT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE WYSBH = '" + U8(stored->GetWYSBH()) + "'"), 1);
  stored->SetBZ(u"改");
  one->Add(stored.get());
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
  ASSERT_EQ(mgr->SaveDeclareInfos(one.get(), kSaveTypeUpdate, view.get()), 0);
  // The report has no clause for failures, as there were none: outcomes with a count of zero are
  // left out.
  EXPECT_EQ(ReportBytes(mgr->FErrorInfo.get()), zplat::Utf8ToGbk("共处理1条记录，其中：更新成功1条。"));
  EXPECT_EQ(host.QueryText("SELECT BZ FROM ZDGXHLSBXXB"), "改");
  ASSERT_EQ(view->Texts().size(), 1u);
  EXPECT_EQ(U8(view->Texts()[0]), "正在更新[1/1]");
  EXPECT_EQ(view->Count("Finish"), 1);
  // The batch must close the transaction it opened.
  EXPECT_EQ(host.Db().TransactionDepth(), 0);

  // any other save type processes nothing
  ASSERT_EQ(mgr->SaveDeclareInfos(infos.get(), u"SAVETYPE=insert;", nullptr), 0);
  // Both records are counted as handled, but no outcome follows because no statement was run for
  // them.
  EXPECT_EQ(ReportBytes(mgr->FErrorInfo.get()), zplat::Utf8ToGbk("共处理2条记录，其中。"));
  EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB"), 1);

  ASSERT_EQ(mgr->SaveDeclareInfos(one.get(), kSaveTypeDelete, nullptr), 0);
  EXPECT_EQ(ReportBytes(mgr->FErrorInfo.get()), zplat::Utf8ToGbk("共处理1条记录，其中：删除成功1条。"));
  EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB"), 0);
}

// A missing list and an empty one are told apart. The first gives -1 and sets no error; the second
// counts as success, with a message that there is nothing to process.
TEST(DeclareSave, BatchWithoutRecords) {
  ztest::TestHost host;
  auto mgr = NewMgr();
  EXPECT_EQ(mgr->SaveDeclareInfos(nullptr, kSaveTypeInsert, nullptr), -1);
  EXPECT_EQ(ErrorCode(mgr->FErrorInfo.get()), 0);
  IntfPtr<IZDGXHLDeclareInfos> empty = Batch(*mgr, 0);
  EXPECT_EQ(mgr->SaveDeclareInfos(empty.get(), kSaveTypeInsert, nullptr), 0);
  EXPECT_EQ(ErrorCode(mgr->FErrorInfo.get()), kErrMessage);
  EXPECT_EQ(ErrorText(mgr->FErrorInfo.get()), "没有可处理的数据。");
}

TEST(DeclareSave, RefusedCommitIsNoSuccess) {
  ztest::TestHost host;
  auto mgr = NewMgr();
  IntfPtr<IZDGXHLDeclareInfos> infos = Batch(*mgr, 1);
  // The insert itself goes through and the commit is refused. The batch must then report failure,
  // leave no row behind and not keep the transaction open.
  host.FailNextStatementMatching("COMMIT");
  EXPECT_EQ(mgr->SaveDeclareInfos(infos.get(), kSaveTypeInsert, nullptr), -1);
  EXPECT_EQ(ErrorCode(mgr->FErrorInfo.get()), kErrDatabase);
  EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB"), 0);
  EXPECT_EQ(host.Db().TransactionDepth(), 0);
}

// ---------------------------------------------------------------- recomputing
TEST_F(DeclareVersions, UpdateStatusSumsTheDetailsOfTheDeclaration) {
  // M1 and M2 add up to 123.45. M3 belongs to another declaration and M4 to another agent, so a
  // missing condition would add 5 or 1000.
  Detail(host, "M1", "H1", "201507000005", "100");
  Detail(host, "M2", "H1", "201507000005", "23.45");
  Detail(host, "M3", "H2", "201507000006", "5");
  Detail(host, "M4", "H9", "201507000005", "1000", 2);  // another agent's
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
  ASSERT_EQ(mgr->UpdateStatus(info.get(), view.get()), 0);
  EXPECT_EQ(info->GetSRE(), Currency::FromRaw(1234500));
  // 20 percent of 123.45 is 24.69, or 246900 raw.
  EXPECT_EQ(info->GetYNSE(), Currency::FromRaw(246900));
  EXPECT_EQ(host.QueryText("SELECT SRE FROM ZDGXHLSBXXB WHERE WYSBH = 'V2'"), "123.45");
  EXPECT_EQ(host.QueryText("SELECT YNSE FROM ZDGXHLSBXXB WHERE WYSBH = 'V2'"), "24.69");
  // Just the version passed in is rewritten; the older one keeps its own total.
  EXPECT_EQ(host.QueryText("SELECT SRE FROM ZDGXHLSBXXB WHERE WYSBH = 'V1'"), "10");
  ASSERT_EQ(view->Texts().size(), 1u);
  EXPECT_EQ(U8(view->Texts()[0]), "正在加载数据[1/1]");
  EXPECT_EQ(view->Count("Finish"), 1);
}

// No details means a sum of zero, and that zero must replace the 20 in both the record and the row
// instead of being taken as nothing to do.
TEST_F(DeclareVersions, UpdateStatusWithoutDetailsStoresZero) {
  info->SetSRE(Currency::FromInt(20));
  ASSERT_EQ(mgr->UpdateStatus(info.get(), nullptr), 0);
  EXPECT_EQ(info->GetSRE(), Currency());
  EXPECT_EQ(host.QueryText("SELECT SRE FROM ZDGXHLSBXXB WHERE WYSBH = 'V2'"), "0");
  EXPECT_EQ(mgr->UpdateStatus(nullptr, nullptr), -1);

  // Unlike the single save operations, a refused select here does set the manager's error.
  host.FailNextStatementMatching("FROM ZDGXHLSBMXB");
  EXPECT_EQ(mgr->UpdateStatus(info.get(), nullptr), -1);
  EXPECT_EQ(ErrorCode(mgr->FErrorInfo.get()), kErrDatabase);
}

// An amendment's totals come from its summaries. With none assigned, amount and company count drop
// to zero, in the record and in the row.
TEST_F(DeclareVersions, AmendmentWithoutSummariesGetsZeroTotals) {
  info->SetSRE(Currency::FromInt(20));
  info->SetQYSL(4);
  ASSERT_TRUE(mgr->UpdateSBZBSummaryInfo(info.get()));
  EXPECT_EQ(info->GetSRE(), Currency());
  EXPECT_EQ(info->GetQYSL(), 0);
  EXPECT_EQ(host.QueryText("SELECT SRE FROM ZDGXHLSBXXB WHERE WYSBH = 'V2'"), "0");
  EXPECT_EQ(host.QueryInt("SELECT QYSL FROM ZDGXHLSBXXB WHERE WYSBH = 'V2'"), 0);

  // Without a WYID there is nothing to select the summaries by, so the call is refused.
  info->SetWYID(u"");
  EXPECT_FALSE(mgr->UpdateSBZBSummaryInfo(info.get()));
}

// ---------------------------------------------------------------- service
TEST(DeclareService, RegisteredUnderItsInterfaceIdentifier) {
  ztest::TestHost host;
  const WideString name = u"{C80ED850-A574-4EE2-B84B-EEB2459A828C}";
  zplat::BSTR bname = zplat::SysAllocStringLen(name.data(), static_cast<std::uint32_t>(name.size()));
  zplat::BSTR error = nullptr;
  const TServiceClass* cls = GetServiceClass_50F165E61988(bname, &error);
  // Both strings are released before the assertion, because a failing ASSERT leaves the test at
  // once. Freeing a null BSTR is allowed, so no check is needed when there was no error.
  zplat::SysFreeString(error);
  zplat::SysFreeString(bname);
  ASSERT_NE(cls, nullptr);
  EXPECT_STREQ(cls->ClassName, "TZDGXHLDeclareMgr");
  // Creates the service through the registered class, as a host would, and then asks for the
  // interface. This shows that the registration leads to a working object and not just to a
  // matching name.
  IntfPtr<IInterface> made = IntfPtr<IInterface>::Adopt(cls->Create());
  IntfPtr<IZDGXHLDeclareMgr> mgr = made.As<IZDGXHLDeclareMgr>();
  ASSERT_TRUE(mgr);

  // the service's own operations answer (an empty selection is refused)
  IntfPtr<IZDGXHLDeclareInfos> infos;
  mgr->NewDeclareInfos(infos);
  EXPECT_EQ(mgr->Declare(infos.get(), nullptr), -1);
  IntfPtr<IErrorInfo> err;
  mgr->ErrorInfo(err);
  EXPECT_EQ(err->GetErrorCode(), kErrMessage);
  EXPECT_EQ(ErrorText(err.get()), "申报失败。请选择待申报的申报表。");
}

}  // namespace
