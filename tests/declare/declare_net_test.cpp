// The declaration manager's network declaration against the reference host
// with the scripted network: what is sent, the state each outcome leaves in
// the record, the table and the summaries, and the failures that stop or
// skip declarations.
#include <gtest/gtest.h>

#include "f_ZDGXHLDeclareNet.h"
#include "net_test_data.h"

using namespace zdgxhl;
using namespace ntest;

namespace {

// Companies 11 and 12 at Pudong (summaries S1, S2), company 14 at Huangpu
// (S3): listing the month gives one temporary declaration per authority.
// The agent's registration is cached for Pudong only.
class DeclareNet : public ::testing::Test {
 protected:
  void SetUp() override {
    h.Company(11, kPudong, kPudongName, false);
    h.Company(12, kPudong, kPudongName, false);
    h.Company(14, kHuangpu, kHuangpuName, false);
    h.Summary("S1", 11, "", "1000");
    h.Summary("S2", 12, "", "500");
    h.Summary("S3", 14, "", "300");
    h.Registration(kPudongDJXH, kPudong, kPudongName);
  }
  IntfPtr<IZDGXHLDeclareInfos> Load() {
    IntfPtr<IZDGXHLDeclareInfos> infos;
    EXPECT_EQ(mgr->LoadDeclareInfos(infos, u"201507", nullptr), 0);
    return infos;
  }
  static IntfPtr<IZDGXHLDeclareInfo> At(IZDGXHLDeclareInfos* infos, int i) {
    IntfPtr<IZDGXHLDeclareInfo> info;
    infos->GetItems(i, info);
    return info;
  }
  // A list of the given declarations.
  IntfPtr<IZDGXHLDeclareInfos> ListOf(std::initializer_list<IZDGXHLDeclareInfo*> items) {
    IntfPtr<IZDGXHLDeclareInfos> list;
    mgr->NewDeclareInfos(list);
    for (IZDGXHLDeclareInfo* i : items) list->Add(i);
    return list;
  }
  // The declaration of a tax authority in a list.
  static IntfPtr<IZDGXHLDeclareInfo> Of(IZDGXHLDeclareInfos* infos, const std::string& swjgdm) {
    for (int i = 0; i < infos->GetCount(); ++i)
      if (U8(At(infos, i)->GetSWJGDM()) == swjgdm) return At(infos, i);
    ADD_FAILURE() << "no declaration of " << swjgdm;
    return {};
  }
  static std::pair<std::int32_t, std::string> RecordError(IZDGXHLDeclareInfo* info) {
    IntfPtr<IErrorInfo> e;
    info->ErrorInfo(e);
    return ErrorOf(e.get());
  }

  NetHost h;
  IntfPtr<TZDGXHLDeclareMgr> mgr = New<TZDGXHLDeclareMgr>();
};

TEST_F(DeclareNet, AcceptedExchangeLeavesTheDeclarationDeclaredAndItsSummariesAssigned) {
  IntfPtr<IZDGXHLDeclareInfos> all = Load();
  ASSERT_EQ(all->GetCount(), 2);
  IntfPtr<IZDGXHLDeclareInfo> pudong = Of(all.get(), kPudong);
  h.Net().PushResult(0, 0, W("申报数据已接收"));
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();

  EXPECT_EQ(mgr->Declare(ListOf({pudong.get()}).get(), view.get()), 0);

  const std::string wysbh = U8(pudong->GetWYSBH());
  EXPECT_EQ(wysbh, "SB0603_13101150000_20150817093015123_0_01");
  EXPECT_EQ(pudong->GetSBBZ(), 2);
  EXPECT_EQ(pudong->GetSBFKBZ(), 5);
  EXPECT_EQ(pudong->GetSBSJ(), ztest::TestHostOptions::DefaultNow());
  EXPECT_EQ(U8(pudong->GetFJXXItem()->GetDJXH()), kPudongDJXH);
  EXPECT_EQ(h.Text("SELECT WYSBH || '/' || WYID || '/' || SBBZ || '/' || SBFKBZ || '/' || SBFKXX || '/' || SBSJ || "
                   "'/' || SBLX || '/' || SBCS || '/' || SRE FROM ZDGXHLSBXXB"),
            wysbh + "/" + U8(pudong->GetWYID()) + "/2/5//" + kNow + "/0/1/1500.0");
  EXPECT_EQ(h.SummaryOwners(), U8(pudong->GetWYID()) + "," + U8(pudong->GetWYID()) + ",");
  EXPECT_EQ(h.caManager->GetCounter(), 1);
  // the network's answer reaches both error holders
  EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(0, std::string("申报数据已接收")));
  EXPECT_EQ(RecordError(pudong.get()), std::make_pair(0, std::string("申报数据已接收")));
  EXPECT_TRUE(h.Logged("申报结果:[0]"));
  EXPECT_TRUE(h.Logged("申报结果：申报数据已接收"));

  // the request: service, head values in order, the one file
  ASSERT_EQ(h.Requests().size(), 1u);
  const auto& r = h.Requests()[0];
  EXPECT_EQ(r.ServiceCode, u"6012");
  EXPECT_EQ(HeadOf(r), (std::vector<std::string>{"JYWYSBH=" + wysbh, "FileName=" + wysbh + ".zip",
                                                 "Params=QSRQ=20150701;ZZRQ=20150731;BBLB=SB0603;sblxDm=0;"}));
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(U8(r.Files[0].Name), wysbh + ".xml");
  EXPECT_EQ(U8(r.LocalNames[0]), h.host.WorkDir() + wysbh + ".xml");
  EXPECT_EQ(r.Files[0].Bytes, ReadBytes(h.host.WorkDir() + "technic_file_KJSDSBGB.xml"));
  EXPECT_NE(r.Files[0].Bytes.find("<name>jywysbh</name>        <value>" + wysbh + "</value>"), std::string::npos);
  EXPECT_NE(r.Files[0].Bytes.find("<djxh>" + kPudongDJXH + "</djxh>"), std::string::npos);

  // progress: started, reset, finished; one item for the one declaration
  std::vector<std::string> ops;
  for (const auto& c : view->Calls())
    if (c.Op == "Start" || c.Op == "Reset" || c.Op == "SetCurrentItem" || c.Op == "AddItem" || c.Op == "Finish")
      ops.push_back(c.Op);
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 3),
            (std::vector<std::string>{"Start", "Reset", "SetCurrentItem"}));
  EXPECT_EQ(ops.back(), "Finish");
  EXPECT_EQ(U8(view->Texts().at(0)), "正在进行申报，请稍等");
  EXPECT_EQ(view->Count("AddItem"), 0);
}

// Every exchange result the bureau's transport reports as failed rolls the
// lock back; any other result counts as sent.
TEST_F(DeclareNet, ExchangeResultsDecideBetweenSentAndRolledBack) {
  for (std::int32_t code : {-1, 8001, 9001, 9002, 9999, 0, 1, 7001, 9003}) {
    SCOPED_TRACE(code);
    const bool sent = code != -1 && code != 8001 && code != 9001 && code != 9002 && code != 9999;
    h.host.Exec("DELETE FROM ZDGXHLSBXXB; UPDATE ZDGXHLSBHZB SET SBWYID = ''");
    IntfPtr<IZDGXHLDeclareInfo> pudong = Of(Load().get(), kPudong);
    h.Net().PushResult(code, 42, W("网络应答"));

    EXPECT_EQ(mgr->Declare(ListOf({pudong.get()}).get(), nullptr), 0);

    EXPECT_EQ(pudong->GetSBBZ(), sent ? 2 : 1);
    EXPECT_EQ(pudong->GetSBFKBZ(), sent ? 5 : 0);
    EXPECT_EQ(pudong->GetSBSJ(), ztest::TestHostOptions::DefaultNow());
    EXPECT_EQ(U8(pudong->GetSBFKXX()), "");
    EXPECT_EQ(h.Rows("ZDGXHLSBXXB"), sent ? 1 : 0);  // a failed first declaration is removed
    const std::string owner = sent ? U8(pudong->GetWYID()) : "";
    EXPECT_EQ(h.SummaryOwners(), owner + "," + owner + ",");
    EXPECT_EQ(RecordError(pudong.get()), std::make_pair(42, std::string("网络应答")));
    EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(42, std::string("网络应答")));
    EXPECT_EQ(h.caManager->GetCounter(), sent ? 1 : 0);
  }
}

TEST_F(DeclareNet, FailedAmendmentKeepsItsRowNotDeclared) {
  h.Store({.WYID = "201507000001", .WYSBH = "V1", .SBCS = 1, .SBBZ = 2, .SBFKBZ = 3});
  h.Store({.WYID = "201507000001", .WYSBH = "V2", .SBCS = 2, .SBLX = 1, .XZCS = 1, .SBBZ = 0, .SBFKBZ = 0});
  h.Summary("A1", 11, "201507000001", "700");
  IntfPtr<IZDGXHLDeclareInfos> all = Load();
  IntfPtr<IZDGXHLDeclareInfo> amendment = At(all.get(), 0);
  ASSERT_EQ(U8(amendment->GetWYSBH()), "V2");
  h.Net().PushResult(8001, 8001, W("身份验证失败"));

  EXPECT_EQ(mgr->Declare(ListOf({amendment.get()}).get(), nullptr), 0);

  EXPECT_EQ(h.Text("SELECT group_concat(WYSBH || ':' || SBBZ || ':' || SBFKBZ || ':' || SBFKXX, ',') FROM "
                   "(SELECT * FROM ZDGXHLSBXXB ORDER BY SBCS)"),
            "V1:2:3:申报成功,V2:1:0:");
  EXPECT_EQ(h.Text("SELECT SBSJ FROM ZDGXHLSBXXB WHERE WYSBH = 'V2'"), kNow);
  EXPECT_EQ(h.Text("SELECT SBWYID FROM ZDGXHLSBHZB WHERE WYID = 'A1'"), "201507000001");
  ASSERT_EQ(h.Requests().size(), 1u);
  EXPECT_EQ(HeadOf(h.Requests()[0]).at(2), "Params=QSRQ=20150701;ZZRQ=20150731;BBLB=SB0603;sblxDm=1;");
  EXPECT_EQ(RecordError(amendment.get()), std::make_pair(8001, std::string("身份验证失败")));
}

TEST_F(DeclareNet, MissingRegistrationSkipsThatDeclarationAndTheRunGoesOn) {
  // Huangpu first: its registration is not cached; Pudong's is.
  IntfPtr<IZDGXHLDeclareInfos> all = Load();
  IntfPtr<IZDGXHLDeclareInfo> pudong = Of(all.get(), kPudong), huangpu = Of(all.get(), kHuangpu);
  h.Net().PushResult(0);
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();

  EXPECT_EQ(mgr->Declare(ListOf({huangpu.get(), pudong.get()}).get(), view.get()), 0);

  EXPECT_FALSE(huangpu->GetFJXXItem());
  EXPECT_EQ(huangpu->GetSBBZ(), 1);
  EXPECT_EQ(huangpu->GetSBFKBZ(), 0);
  EXPECT_EQ(RecordError(huangpu.get()), std::make_pair(1, std::string(kMissingRegistrationText)));
  EXPECT_EQ(pudong->GetSBBZ(), 2);
  EXPECT_EQ(pudong->GetSBFKBZ(), 5);
  // only Pudong's row and summaries; the Huangpu summary is free again
  EXPECT_EQ(h.Text("SELECT group_concat(SWJGDM || ':' || SBBZ || ':' || SBFKBZ) FROM ZDGXHLSBXXB"), kPudong + ":2:5");
  EXPECT_EQ(h.SummaryOwners(), U8(pudong->GetWYID()) + "," + U8(pudong->GetWYID()) + ",");
  ASSERT_EQ(h.Requests().size(), 1u);
  EXPECT_EQ(HeadOf(h.Requests()[0]).at(0), "JYWYSBH=" + U8(pudong->GetWYSBH()));
  EXPECT_EQ(h.caManager->GetCounter(), 1);
  EXPECT_EQ(view->Count("AddItem"), 1);
  EXPECT_EQ(view->Count("SetCurrentItem"), 2);
}

TEST_F(DeclareNet, AmendmentWithoutRegistrationKeepsItsRowNotDeclared) {
  h.Store({.WYID = "201507000009", .WYSBH = "H2", .SBCS = 2, .SBLX = 1, .XZCS = 1, .SBBZ = 0, .SBFKBZ = 0,
           .SWJGDM = kHuangpu});
  h.Summary("H1", 14, "201507000009", "300");
  IntfPtr<IZDGXHLDeclareInfo> amendment = At(Load().get(), 0);
  ASSERT_EQ(U8(amendment->GetWYSBH()), "H2");

  EXPECT_EQ(mgr->Declare(ListOf({amendment.get()}).get(), nullptr), 0);

  EXPECT_EQ(h.Text("SELECT SBBZ || ':' || SBFKBZ || ':' || SBSJ FROM ZDGXHLSBXXB WHERE WYSBH = 'H2'"),
            std::string("1:0:") + kNow);
  EXPECT_EQ(h.Text("SELECT SBWYID FROM ZDGXHLSBHZB WHERE WYID = 'H1'"), "201507000009");
  EXPECT_EQ(RecordError(amendment.get()), std::make_pair(1, std::string(kMissingRegistrationText)));
  EXPECT_TRUE(h.Requests().empty());
}

TEST_F(DeclareNet, RegistrationMissingFromTheHostGivesTheSupplementaryManagersText) {
  h.host.Config().Registrations.clear();  // no registration number at all
  IntfPtr<IZDGXHLDeclareInfo> pudong = Of(Load().get(), kPudong);

  EXPECT_EQ(mgr->Declare(ListOf({pudong.get()}).get(), nullptr), 0);

  EXPECT_EQ(RecordError(pudong.get()), std::make_pair(1, std::string(kMissingRegistrationText)));
  EXPECT_EQ(pudong->GetSBBZ(), 1);
  EXPECT_EQ(h.Rows("ZDGXHLSBXXB"), 0);
  EXPECT_TRUE(h.Requests().empty());
}

TEST_F(DeclareNet, FailedExchangeRollsBackAndTheNextDeclarationIsStillSent) {
  h.Registration(kHuangpuDJXH, kHuangpu, kHuangpuName);
  IntfPtr<IZDGXHLDeclareInfos> all = Load();
  IntfPtr<IZDGXHLDeclareInfo> pudong = Of(all.get(), kPudong), huangpu = Of(all.get(), kHuangpu);
  h.Net().PushResult(8001, 8001, W("通道密码错误"));
  h.Net().PushResult(0);

  EXPECT_EQ(mgr->Declare(ListOf({pudong.get(), huangpu.get()}).get(), nullptr), 0);

  EXPECT_EQ(pudong->GetSBBZ(), 1);
  EXPECT_EQ(huangpu->GetSBBZ(), 2);
  EXPECT_EQ(h.Text("SELECT group_concat(SWJGDM) FROM ZDGXHLSBXXB"), kHuangpu);
  EXPECT_EQ(h.SummaryOwners(), ",," + U8(huangpu->GetWYID()));
  EXPECT_EQ(RecordError(pudong.get()), std::make_pair(8001, std::string("通道密码错误")));
  EXPECT_EQ(h.Requests().size(), 2u);
  EXPECT_EQ(h.caManager->GetCounter(), 1);
}

TEST_F(DeclareNet, PackageThatCannotBeBuiltRollsBackWithTheReasonOnTheRecord) {
  // an amendment without summaries has nothing to report
  h.Store({.WYID = "201507000005", .WYSBH = "E1", .SBCS = 2, .SBLX = 1, .XZCS = 1, .SBBZ = 0, .SBFKBZ = 0});
  IntfPtr<IZDGXHLDeclareInfo> empty = At(Load().get(), 0);
  ASSERT_EQ(U8(empty->GetWYSBH()), "E1");

  EXPECT_EQ(mgr->Declare(ListOf({empty.get()}).get(), nullptr), 0);

  EXPECT_TRUE(h.Requests().empty());
  EXPECT_EQ(empty->GetSBBZ(), 1);
  EXPECT_EQ(h.Text("SELECT SBBZ || ':' || SBFKBZ FROM ZDGXHLSBXXB WHERE WYSBH = 'E1'"), "1:0");
  const auto mgrError = ErrorOf(mgr->FErrorInfo.get());
  EXPECT_NE(mgrError.first, 0);
  EXPECT_FALSE(mgrError.second.empty());
  EXPECT_EQ(RecordError(empty.get()), mgrError);
}

TEST_F(DeclareNet, EmptySelectionSendsNothing) {
  IntfPtr<IZDGXHLDeclareInfos> none;
  mgr->NewDeclareInfos(none);
  for (IZDGXHLDeclareInfos* list : {none.get(), static_cast<IZDGXHLDeclareInfos*>(nullptr)}) {
    EXPECT_EQ(mgr->Declare(list, nullptr), -1);
    EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(1, std::string("申报失败。请选择待申报的申报表。")));
  }
  EXPECT_TRUE(h.Logged("申报失败。请选择待申报的申报表。"));
  EXPECT_TRUE(h.Requests().empty());
  EXPECT_EQ(h.caManager->SetCount(), 0);
}

TEST_F(DeclareNet, RefusedLockStopsTheRun) {
  h.Registration(kHuangpuDJXH, kHuangpu, kHuangpuName);
  IntfPtr<IZDGXHLDeclareInfos> all = Load();
  IntfPtr<IZDGXHLDeclareInfo> pudong = Of(all.get(), kPudong), huangpu = Of(all.get(), kHuangpu);
  h.host.FailNextStatementMatching("INSERT INTO ZDGXHLSBXXB");
  h.Net().PushResult(0);
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();

  EXPECT_EQ(mgr->Declare(ListOf({pudong.get(), huangpu.get()}).get(), view.get()), -1);

  EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(kErrCaughtFailure, std::string("申报失败。原因：锁定申报表出错。")));
  EXPECT_EQ(h.Messages(), std::vector<std::string>{"申报失败。原因：锁定申报表出错。"});
  EXPECT_TRUE(h.Requests().empty());
  EXPECT_EQ(h.Rows("ZDGXHLSBXXB"), 0);
  EXPECT_EQ(h.SummaryOwners(), ",,");
  EXPECT_NE(pudong->GetSBBZ(), 2);  // nothing stays marked as declared
  EXPECT_EQ(huangpu->GetSBBZ(), 0);  // never reached
  EXPECT_EQ(view->Count("Finish"), 1);
}

// The look-up of the stored row fails inside the lock of a declaration
// declared again: the lock's frame logs the failure once, the status it wrote
// is rolled back, and the run stops with the lock's message.
TEST_F(DeclareNet, FailureInsideTheLockIsLoggedOnceUnderTheLock) {
  h.Store({.WYID = "201507000003", .WYSBH = "SB0603_13101150000_20150801000000000_0_01", .SBBZ = 1, .SBFKBZ = 4});
  h.Summary("R1", 11, "201507000003", "900");
  IntfPtr<IZDGXHLDeclareInfo> refused = At(Load().get(), 0);
  ASSERT_EQ(U8(refused->GetWYID()), "201507000003");
  h.host.FailNextStatementMatching("SELECT COUNT(*) AS N FROM ZDGXHLSBXXB WHERE WYSBH");
  h.Net().PushResult(0);

  EXPECT_EQ(mgr->Declare(ListOf({refused.get()}).get(), nullptr), -1);

  EXPECT_EQ(ErrorOf(mgr->FErrorInfo.get()), std::make_pair(kErrCaughtFailure, std::string("申报失败。原因：锁定申报表出错。")));
  std::size_t caught = 0;
  for (const std::string& l : h.host.ErrorLines())
    caught += l == "[TZDGXHLDeclareMgr.LockSBB]执行数据库操作失败，请联系服务商。";
  EXPECT_EQ(caught, 1u);
  EXPECT_TRUE(h.Requests().empty());
  EXPECT_EQ(h.Text("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE SBBZ = 2"), "0");
  EXPECT_NE(refused->GetSBBZ(), 2);
}

// The lock's first write, the status update, is refused: nothing was stored,
// and the record is given back its values of before the lock.
TEST_F(DeclareNet, RefusedStatusUpdateLeavesTheRecordAsItWas) {
  IntfPtr<IZDGXHLDeclareInfos> all = Load();
  IntfPtr<IZDGXHLDeclareInfo> pudong = Of(all.get(), kPudong);
  pudong->SetSBFKXX(u"old");
  h.host.FailNextStatementMatching("UPDATE ZDGXHLSBXXB SET WYID =");
  h.Net().PushResult(0);

  EXPECT_EQ(mgr->Declare(ListOf({pudong.get()}).get(), nullptr), -1);

  EXPECT_TRUE(h.Requests().empty());
  EXPECT_EQ(h.Rows("ZDGXHLSBXXB"), 0);
  EXPECT_EQ(h.SummaryOwners(), ",,");
  EXPECT_EQ(pudong->GetSBBZ(), 0);
  EXPECT_EQ(pudong->GetSBFKBZ(), 0);
  EXPECT_EQ(U8(pudong->GetSBFKXX()), "old");
}

TEST_F(DeclareNet, DeclarationsAlreadySentStaySentWhenALaterLockFails) {
  h.Registration(kHuangpuDJXH, kHuangpu, kHuangpuName);
  IntfPtr<IZDGXHLDeclareInfos> all = Load();
  IntfPtr<IZDGXHLDeclareInfo> pudong = Of(all.get(), kPudong), huangpu = Of(all.get(), kHuangpu);
  h.Net().PushResult(0);
  h.Net().PushResult(0);
  // the second lock's insert (the Huangpu row) is refused
  h.host.FailNextStatementMatching("'" + kHuangpu + "', '" + kHuangpuName + "'");

  EXPECT_EQ(mgr->Declare(ListOf({pudong.get(), huangpu.get()}).get(), nullptr), -1);

  EXPECT_EQ(pudong->GetSBBZ(), 2);
  EXPECT_EQ(h.Text("SELECT group_concat(SWJGDM || ':' || SBBZ) FROM ZDGXHLSBXXB"), kPudong + ":2");
  EXPECT_EQ(h.Requests().size(), 1u);
  EXPECT_NE(huangpu->GetSBBZ(), 2);
}

// A stored normal declaration that is declared again (kept after a refusal,
// SBBZ 1) is updated in place: no second row of the same version.
TEST_F(DeclareNet, StoredNormalDeclarationDeclaredAgainKeepsOneRow) {
  h.Store({.WYID = "201507000003", .WYSBH = "SB0603_13101150000_20150801000000000_0_01", .SBBZ = 1, .SBFKBZ = 4});
  h.Summary("R1", 11, "201507000003", "900");
  IntfPtr<IZDGXHLDeclareInfo> refused = At(Load().get(), 0);
  ASSERT_EQ(U8(refused->GetWYID()), "201507000003");
  h.Net().PushResult(0);

  EXPECT_EQ(mgr->Declare(ListOf({refused.get()}).get(), nullptr), 0);

  EXPECT_EQ(h.Text("SELECT group_concat(WYSBH || ':' || SBBZ || ':' || SBFKBZ) FROM ZDGXHLSBXXB"),
            "SB0603_13101150000_20150801000000000_0_01:2:5");
  EXPECT_EQ(HeadOf(h.Requests().at(0)).at(0), "JYWYSBH=SB0603_13101150000_20150801000000000_0_01");
  EXPECT_EQ(h.Text("SELECT SBWYID FROM ZDGXHLSBHZB WHERE WYID = 'R1'"), "201507000003");
}

// A stock-connect declaration of a company at Pudong is sent under the
// stock-connect registration, not under the registration of the company's
// authority; an ordinary one under its authority's.
TEST_F(DeclareNet, StockConnectDeclarationIsSentUnderTheStockConnectRegistration) {
  h.Company(13, kPudong, kPudongName, true);
  h.Summary("S4", 13, "", "700");
  h.Registration(kHGTDJXH, kHGT, "国家税务总局上海市税务局");
  IntfPtr<IZDGXHLDeclareInfos> all = Load();
  IntfPtr<IZDGXHLDeclareInfo> hgt, pudong;
  for (int i = 0; i < all->GetCount(); ++i) {
    IntfPtr<IZDGXHLDeclareInfo> d = At(all.get(), i);
    if (d->GetSFHGT()) hgt = d;
    else if (U8(d->GetSWJGDM()) == kPudong) pudong = d;
  }
  ASSERT_TRUE(hgt && pudong);
  h.Net().PushResult(0);
  h.Net().PushResult(0);
  EXPECT_EQ(mgr->Declare(ListOf({hgt.get(), pudong.get()}).get(), nullptr), 0);
  ASSERT_TRUE(hgt->GetFJXXItem());
  EXPECT_EQ(U8(hgt->GetFJXXItem()->GetDJXH()), kHGTDJXH);
  EXPECT_EQ(U8(pudong->GetFJXXItem()->GetDJXH()), kPudongDJXH);
  ASSERT_EQ(h.Requests().size(), 2u);
  EXPECT_NE(h.Requests()[0].Files.at(0).Bytes.find("<djxh>" + kHGTDJXH + "</djxh>"), std::string::npos);
  EXPECT_EQ(h.Requests()[0].Files.at(0).Bytes.find("<djxh>" + kPudongDJXH + "</djxh>"), std::string::npos);
  EXPECT_NE(h.Requests()[1].Files.at(0).Bytes.find("<djxh>" + kPudongDJXH + "</djxh>"), std::string::npos);
}

// The lines that say a declaration's summaries were not all (re)assigned.
std::size_t AssignmentLogLines(NetHost& h) {
  std::size_t n = 0;
  for (const std::string& l : h.host.ErrorLines())
    n += l.rfind("[TZDGXHLDeclareMgr.AssignSummaries]申报表[", 0) == 0 &&
         l.find("]的汇总数据未能全部保存申报关联。") != std::string::npos;
  return n;
}

// A summary whose assignment the database refused fails the lock: nothing is
// sent, the row is gone and both summaries are free (listed again as one
// temporary declaration of 1500, never declared twice).
TEST_F(DeclareNet, RefusedAssignmentOfOneSummaryFailsTheLockAndSendsNothing) {
  IntfPtr<IZDGXHLDeclareInfo> pudong = Of(Load().get(), kPudong);
  h.Net().PushResult(0);
  h.host.FailNextStatementMatching("WHERE WYID = 'S2'");

  EXPECT_EQ(mgr->Declare(ListOf({pudong.get()}).get(), nullptr), -1);

  EXPECT_TRUE(h.Requests().empty()) << "a declaration went out with a summary not bound to it";
  EXPECT_EQ(h.Rows("ZDGXHLSBXXB"), 0);
  EXPECT_EQ(h.SummaryOwners(), ",,");
  EXPECT_EQ(AssignmentLogLines(h), 1u);
  IntfPtr<IZDGXHLDeclareInfo> again = Of(Load().get(), kPudong);
  EXPECT_EQ(again->GetSRE(), Currency::FromInt(1500));
}

// The release of a summary refused while a lock is undone: the row stays
// (rolled back, so listed and declarable again) together with the summaries
// still bound to it; no summary is left bound to a row that is gone.
TEST_F(DeclareNet, RefusedReleaseKeepsTheRowItsSummariesAreBoundTo) {
  IntfPtr<IZDGXHLDeclareInfo> pudong = Of(Load().get(), kPudong);
  ASSERT_TRUE(LockSBB(*mgr, pudong.get(), kLockProcessingCode));
  const std::string wyid = U8(pudong->GetWYID());
  h.host.FailNextStatementMatching("WHERE WYID = 'S2'");

  EXPECT_FALSE(UnlockSBB(*mgr, pudong.get()));
  EXPECT_EQ(AssignmentLogLines(h), 1u);

  EXPECT_EQ(h.Text("SELECT WYID || ':' || SBBZ FROM ZDGXHLSBXXB"), wyid + ":1");
  const std::int64_t bound = h.Rows("ZDGXHLSBHZB", "SBWYID <> ''");
  EXPECT_EQ(h.Rows("ZDGXHLSBHZB", "SBWYID <> '' AND SBWYID NOT IN (SELECT WYID FROM ZDGXHLSBXXB)"), 0);
  EXPECT_GE(bound, 1);
  // the kept row is listed again, with its summaries
  IntfPtr<IZDGXHLDeclareInfos> all = Load();
  std::int64_t listed = 0;
  for (int i = 0; i < all->GetCount(); ++i)
    if (U8(At(all.get(), i)->GetWYID()) == wyid) ++listed;
  EXPECT_EQ(listed, 1);
}

TEST_F(DeclareNet, LockAndUnlockDirectly) {
  IntfPtr<IZDGXHLDeclareInfo> pudong = Of(Load().get(), kPudong);
  pudong->SetSBFKXX(u"old");
  ASSERT_TRUE(LockSBB(*mgr, pudong.get(), 0));  // a code other than 7001 leaves SBFKBZ
  EXPECT_EQ(pudong->GetSBFKBZ(), 0);
  EXPECT_EQ(U8(pudong->GetSBFKXX()), "");
  EXPECT_EQ(h.Text("SELECT SBBZ || ':' || SBFKBZ FROM ZDGXHLSBXXB"), "2:0");
  EXPECT_EQ(h.SummaryOwners(), U8(pudong->GetWYID()) + "," + U8(pudong->GetWYID()) + ",");
  ASSERT_TRUE(UnlockSBB(*mgr, pudong.get()));
  EXPECT_EQ(h.Rows("ZDGXHLSBXXB"), 0);
  EXPECT_EQ(h.SummaryOwners(), ",,");
}

}  // namespace
