// The summary-data manager's network declaration: the same exchange as the
// declaration manager's, with only the declaration's status row changing
// (no insert, no summaries, nothing deleted) and the reasons in the
// manager's ErrorInfo.
#include <gtest/gtest.h>

#include "f_ZDGXHLTaxHZNet.h"
#include "net_test_data.h"

using namespace zdgxhl;
using namespace ntest;

namespace {

// The second field of each number is the tax authority's code, the same one SetUp gives the row.
// The timestamps differ in their last digit, which keeps the three numbers distinct; Status looks
// rows up by them.
constexpr char kPudongNumber[] = "SB0603_13101150000_20150817090000000_0_1";
constexpr char kHGTNumber[] = "SB0603_13100000000_20150817090000001_0_1";
constexpr char kHuangpuNumber[] = "SB0603_13101010000_20150817090000002_0_1";

// Summary-data items of 201507: two ordinary ones at Pudong, one at Huangpu,
// one stock-connect item; a declaration row for each group. The agent's
// registration is cached for Pudong and for the stock connect.
class HZDeclareNet : public ::testing::Test {
 protected:
  // Huangpu gets an item and a row but no registration, and
  // MissingRegistrationIsLoggedAndTheRunGoesOn depends on that gap.
  void SetUp() override {
    Item("HZ1", "913100000000000011", 0, kPudong, "1000");
    Item("HZ2", "913100000000000012", 0, kPudong, "500");
    Item("HZ3", "913100000000000014", 0, kHuangpu, "300");
    Item("HZ4", "913100000000000013", 1, kHGT, "800");
    Row(kPudongNumber, 0, kPudong);
    Row(kHGTNumber, 1, kHGT);
    Row(kHuangpuNumber, 0, kHuangpu);
    h.Registration(kPudongDJXH, kPudong, kPudongName);
    h.Registration(kHGTDJXH, kHGT, "国家税务总局上海市税务局");
  }
  // sre goes into the SQL unquoted, so the database does the arithmetic: "1000" gives a tax of
  // 1000 * 0.2 = 200. It must therefore be a numeric literal, while the text arguments pass
  // through Q.
  void Item(const std::string& hzbh, const std::string& nsrsbh, int sfhgt, const std::string& swjg,
            const std::string& sre) {
    h.host.Exec("INSERT INTO ZDGXHL_MXB (KJYWRID, HZBH, SSGSNSRSBH, SSGSMC, SFHGT, SFMXSB, QSRQ, ZZRQ, SDYF, SRE, "
                "MSSD, ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, YNSE, JMSE, YINGKJSE, YSBSE, SJYNSE, ZGSWJGDM, ZGSWJGMC) "
                "VALUES (1, " +
                Q(hzbh) + ", " + Q(nsrsbh) + ", " + Q("公司" + hzbh) + ", " + std::to_string(sfhgt) +
                ", 0, '2015-07-01 00:00:00', '2015-07-31 00:00:00', '201507', " + sre + ", 0, 0, 0, " + sre +
                ", 0.2, " + sre + " * 0.2, 0, " + sre + " * 0.2, 0, " + sre + " * 0.2, " + Q(swjg) + ", '')");
  }
  // SBSJ is left out of the insert, so a row has no declaration time until Declare writes one;
  // with both flags at 0, Status reads "0:0:".
  void Row(const std::string& wysbh, int sfhgt, const std::string& swjg) {
    h.host.Exec("INSERT INTO ZDGXHL_SBB (KJYWRID, WYSBH, SDYF, KJYF, SBBZ, SBFKBZ, SBFKXX, ZGSWJGDM, SFHGT) VALUES "
                "(1, " +
                Q(wysbh) + ", '201507', '201508', 0, 0, '', " + Q(swjg) + ", " + std::to_string(sfhgt) + ")");
  }
  // Built in memory rather than loaded, so number, period and authority must agree with what Row
  // stored for the same declaration. The status fields are not set here; the tests read them after
  // Declare.
  static IntfPtr<TZDGXHLHZDeclareInfo> Declaration(const std::string& wysbh, int sfhgt, const std::string& swjg) {
    IntfPtr<TZDGXHLHZDeclareInfo> d = New<TZDGXHLHZDeclareInfo>();
    d->FKJYWRID = 1;
    d->FWYSBH = W(wysbh);
    d->FSDYF = u"201507";
    d->FKJYF = u"201508";
    d->FSFHGT = sfhgt;
    d->FZGSWJGDM = W(swjg);
    return d;
  }
  // Takes raw pointers, so the caller's IntfPtr variables have to outlive the call. The temporary
  // list itself lives until the end of the statement that calls Declare.
  static IntfPtr<IZDGXHLHZDeclareInfos> ListOf(std::initializer_list<IZDGXHLHZDeclareInfo*> items) {
    IntfPtr<IZDGXHLHZDeclareInfos> list = NewAs<IZDGXHLHZDeclareInfos, TZDGXHLHZDeclareInfos>();
    for (IZDGXHLHZDeclareInfo* i : items) list->Add(i);
    return list;
  }
  // Joins both flags and the time, for example "2:5:2015-08-17 09:30:15". Without IFNULL a missing
  // time would turn the whole concatenation into NULL.
  std::string Status(const std::string& wysbh) {
    return h.Text("SELECT SBBZ || ':' || SBFKBZ || ':' || IFNULL(SBSJ, '') FROM ZDGXHL_SBB WHERE WYSBH = " +
                  Q(wysbh));
  }
  // Nothing of the declaration manager's tables changes.
  void ExpectDeclarationTablesUntouched() {
    // The 3 and 4 are the rows and items SetUp inserts, so they change with it. Only row counts
    // are compared, which leaves room for the status update of ZDGXHL_SBB.
    EXPECT_EQ(h.Rows("ZDGXHLSBXXB"), 0);
    EXPECT_EQ(h.Rows("ZDGXHLSBHZB"), 0);
    EXPECT_EQ(h.Rows("ZDGXHL_SBB"), 3);
    EXPECT_EQ(h.Rows("ZDGXHL_MXB"), 4);
  }

  // Declared before the manager so that the host exists when the manager is created and is
  // destroyed after it.
  NetHost h;
  IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
};

TEST_F(HZDeclareNet, AcceptedExchangesUpdateOnlyTheStatusRows) {
  IntfPtr<TZDGXHLHZDeclareInfo> pudong = Declaration(kPudongNumber, 0, kPudong);
  IntfPtr<TZDGXHLHZDeclareInfo> hgt = Declaration(kHGTNumber, 1, kHGT);
  h.Net().PushResult(0, 0, W("已接收"));
  h.Net().PushResult(0, 0, W("已接收"));
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();

  EXPECT_TRUE(mgr->Declare(ListOf({pudong.get(), hgt.get()}).get(), view.get()));

  EXPECT_EQ(Status(kPudongNumber), std::string("2:5:") + kNow);
  EXPECT_EQ(Status(kHGTNumber), std::string("2:5:") + kNow);
  EXPECT_EQ(Status(kHuangpuNumber), "0:0:");
  EXPECT_EQ(pudong->FSBBZ, 2);
  EXPECT_EQ(pudong->FSBFKBZ, 5);
  EXPECT_EQ(U8(pudong->FFJXXItem->GetDJXH()), kPudongDJXH);
  EXPECT_EQ(U8(hgt->FFJXXItem->GetDJXH()), kHGTDJXH);  // the stock-connect registration
  ExpectDeclarationTablesUntouched();
  EXPECT_EQ(h.caManager->GetCounter(), 2);
  EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(0, std::string("已接收")));

  ASSERT_EQ(h.Requests().size(), 2u);
  const auto& r = h.Requests()[0];
  EXPECT_EQ(r.ServiceCode, u"6012");
  // The vector comparison is order-sensitive. QSRQ and ZZRQ are the first and last day of the
  // period 201507.
  EXPECT_EQ(HeadOf(r), (std::vector<std::string>{"JYWYSBH=" + std::string(kPudongNumber),
                                                 "FileName=" + std::string(kPudongNumber) + ".zip",
                                                 "Params=QSRQ=20150701;ZZRQ=20150731;BBLB=SB0603;sblxDm=0;"}));
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(U8(r.Files[0].Name), std::string(kPudongNumber) + ".xml");
  EXPECT_NE(r.Files[0].Bytes.find("<djxh>" + kPudongDJXH + "</djxh>"), std::string::npos);
  EXPECT_NE(h.Requests()[1].Files.at(0).Bytes.find("<djxh>" + kHGTDJXH + "</djxh>"), std::string::npos);

  // started first, finished last (the report's loading uses the view too)
  EXPECT_EQ(view->Calls().front().Op, "Start");
  EXPECT_EQ(view->Calls().back().Op, "Finish");
  EXPECT_EQ(view->Count("AddItem"), 1);
}

TEST_F(HZDeclareNet, FailedExchangesRollTheStatusRowBackAndKeepIt) {
  for (std::int32_t code : {-1, 8001, 9001, 9002, 9999, 0, 7001}) {
    SCOPED_TRACE(code);
    // Of the codes in this list, 0 and 7001 count as sent and end at 2:5; the other five fall back
    // to 1:0 but keep the time.
    const bool sent = code == 0 || code == 7001;
    // All codes run on the same fixture, so the row must go back to its initial state, time
    // included; otherwise values left by the previous code could satisfy the check.
    h.host.Exec("UPDATE ZDGXHL_SBB SET SBBZ = 0, SBFKBZ = 0, SBSJ = NULL");
    IntfPtr<TZDGXHLHZDeclareInfo> pudong = Declaration(kPudongNumber, 0, kPudong);
    h.Net().PushResult(code, 77, W("应答"));

    // Declare still returns true when the exchange fails; the failure shows in the row and in
    // ErrorInfo.
    EXPECT_TRUE(mgr->Declare(ListOf({pudong.get()}).get(), nullptr));

    EXPECT_EQ(Status(kPudongNumber), std::string(sent ? "2:5:" : "1:0:") + kNow);
    EXPECT_EQ(pudong->FSBBZ, sent ? 2 : 1);
    // The code reported is the reply's second argument, 77, and not the exchange result itself.
    EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(77, std::string("应答")));
    ExpectDeclarationTablesUntouched();
  }
}

TEST_F(HZDeclareNet, MissingRegistrationIsLoggedAndTheRunGoesOn) {
  IntfPtr<TZDGXHLHZDeclareInfo> pudong = Declaration(kPudongNumber, 0, kPudong);
  IntfPtr<TZDGXHLHZDeclareInfo> huangpu = Declaration(kHuangpuNumber, 0, kHuangpu);
  // One reply is enough, as the declaration without a registration never reaches the network.
  h.Net().PushResult(0);

  EXPECT_TRUE(mgr->Declare(ListOf({pudong.get(), huangpu.get()}).get(), nullptr));

  EXPECT_EQ(Status(kPudongNumber), std::string("2:5:") + kNow);
  EXPECT_EQ(Status(kHuangpuNumber), std::string("1:0:") + kNow);
  EXPECT_FALSE(huangpu->FFJXXItem);
  EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(1, std::string(kMissingRegistrationText)));
  EXPECT_TRUE(h.Logged(std::string("TZDGXHLTaxHZMgr.NetDeclare 申报失败。") + kMissingRegistrationText));
  EXPECT_EQ(h.Requests().size(), 1u);
  ExpectDeclarationTablesUntouched();
}

TEST_F(HZDeclareNet, EmptySelectionIsShownAndSendsNothing) {
  // Unlike a failed exchange, an empty list makes Declare return false.
  EXPECT_FALSE(mgr->Declare(ListOf({}).get(), nullptr));
  EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(1, std::string("申报失败。请选择待申报的申报表。")));
  EXPECT_EQ(h.Messages(), std::vector<std::string>{"申报失败。请选择待申报的申报表。"});
  EXPECT_TRUE(h.Requests().empty());
}

TEST_F(HZDeclareNet, RefusedLockStopsTheRun) {
  IntfPtr<TZDGXHLHZDeclareInfo> pudong = Declaration(kPudongNumber, 0, kPudong);
  IntfPtr<TZDGXHLHZDeclareInfo> hgt = Declaration(kHGTNumber, 1, kHGT);
  // The first update of this table is the lock, so the run ends before any exchange and the reply
  // scripted below stays unused.
  h.host.FailNextStatementMatching("UPDATE ZDGXHL_SBB");
  h.Net().PushResult(0);
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();

  EXPECT_FALSE(mgr->Declare(ListOf({pudong.get(), hgt.get()}).get(), view.get()));

  EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(kErrCaughtFailure, std::string("申报失败。原因：锁定申报表出错。")));
  EXPECT_EQ(h.Messages(), std::vector<std::string>{"申报失败。原因：锁定申报表出错。"});
  EXPECT_TRUE(h.Requests().empty());
  EXPECT_EQ(Status(kPudongNumber), "0:0:");
  EXPECT_EQ(Status(kHGTNumber), "0:0:");
  EXPECT_EQ(pudong->FSBBZ, 0);  // the refused lock leaves nothing marked as declared
  EXPECT_EQ(pudong->FSBFKBZ, 0);
  EXPECT_EQ(hgt->FSBBZ, 0);
  EXPECT_EQ(view->Count("Finish"), 1);
}

}  // namespace
