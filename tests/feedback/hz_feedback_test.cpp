// The summary-data manager's feedback: its request lists, the declaration
// feedback applied to the caller's summary-data declarations and their rows
// in ZDGXHL_SBB, the documents it passes over, and a failed package giving
// the caller's record back its values.
#include <gtest/gtest.h>

#include <tuple>

#include "f_ZDGXHLTaxHZFeedback.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "feedback_fixture.h"
#include "ui/ui_service.h"

using namespace zdgxhl;
using namespace fbtest;

namespace {

// Drives TZDGXHLTaxHZMgr through whole feedback runs and checks the result in both places that
// hold it: the caller's declaration object and its row in ZDGXHL_SBB. A test stores rows first,
// loads them into declaration objects, then runs FeedBack with the packages the scripted exchange
// is to deliver. Since a run may give a declaration a new number, later queries must use the
// number read back from the object. Reports and errors are read from the manager's error
// information, and a failed package must leave object and row as they were.
const std::string kHZNumber = "SB0603_13101150000_20150817093015123_0_1";
// Differs from kHZNumber in authority and counter. A row stored under it needs authority
// 13101010000 passed to Declared, because the default there is kPudong.
const std::string kHZOther = "SB0603_13101010000_20150817093015124_0_1";

// The host is declared before the manager, so it exists when the manager is created and is
// destroyed after the manager's reference has been released.
struct HZBench {
  ztest::TestHost host;
  IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();

  // Registers the agent at the two authorities that appear in kHZNumber and kHZOther. The update
  // time 09:00:00 is about half an hour before the host's clock.
  HZBench() {
    // The agent's registration details, fresh at the host's clock.
    for (auto [code, name, djxh] : {std::tuple{kPudong, kPudongName, "10113101150000012345"},
                                    std::tuple{std::string("13101010000"), std::string("国家税务总局上海市黄浦区税务局"),
                                               "10113101010000067890"}})
      host.Exec("INSERT INTO ZDGXHLFJXXB (KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, DJXH, GXSJ) VALUES (1, " +
                Q(kAgentNSRSBH) + ", '中国证券登记结算有限责任公司上海分公司', " + Q(code) + ", " + Q(name) + ", " +
                Q(djxh) + ", '2015-08-17 09:00:00')");
  }
  // Stores a declared row with SBBZ 2 and an empty feedback text. Call it before Load, which takes
  // its declarations from the stored rows.
  void Declared(const std::string& number, const std::string& authority = kPudong, int sbfkbz = 0) {
    host.Exec("INSERT INTO ZDGXHL_SBB (KJYWRID, WYSBH, SDYF, KJYF, SBBZ, SBSJ, SBFKBZ, SBFKXX, ZGSWJGDM, SFHGT) "
              "VALUES (1, " + Q(number) + ", '201507', '201508', 2, '2015-08-16 10:00:00', " +
              std::to_string(sbfkbz) + ", '', " + Q(authority) + ", 0)");
  }
  // Uses EXPECT because a fatal ASSERT returns without a value and so cannot stand in a function
  // that returns one.
  IntfPtr<IZDGXHLHZDeclareInfos> Load() {
    IntfPtr<IZDGXHLHZDeclareInfos> infos;
    EXPECT_TRUE(mgr->LoadDeclareData(infos));
    return infos;
  }
  // The declaration's number is carried by the package's file name, after the d1_ prefix; the
  // documents inside may name a different one. The scratch folder lies below the host's own
  // folder.
  File PackageFor(const Entries& entries, const std::string& number = kHZNumber) {
    return {W("d1_" + number + ".zip"),
            ztest::ZipBytes(entries, std::filesystem::path(host.Folder()) / "scratch")};
  }
  // The reply is queued before the manager runs, so every call brings the answer for its own
  // exchange. No progress view is passed.
  bool FeedBack(IZDGXHLHZDeclareInfos* infos, std::vector<File> packages) {
    host.Net().PushFiles(Reply(std::move(packages)));
    return mgr->FeedBack(infos, nullptr);
  }
  std::pair<std::int32_t, std::string> Error() { return ErrorOf(mgr->FErrorInfo.get()); }
  std::string Report() { return ReportOf(mgr->FErrorInfo.get()); }
  std::int64_t Rows(const std::string& number) {
    return host.QueryInt("SELECT COUNT(*) FROM ZDGXHL_SBB WHERE WYSBH = " + Q(number));
  }
  // Finds the row by number, so after a renumbering the new number has to be passed.
  int Column(const std::string& column, const std::string& number) {
    return static_cast<int>(host.QueryInt("SELECT " + column + " FROM ZDGXHL_SBB WHERE WYSBH = " + Q(number)));
  }
  std::string Text(const std::string& column, const std::string& number) {
    return host.QueryText("SELECT " + column + " FROM ZDGXHL_SBB WHERE WYSBH = " + Q(number));
  }
};

// The loaded declarations with these numbers, in this order.
IntfPtr<IZDGXHLHZDeclareInfos> Select(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* all,
                                      const std::vector<std::string>& numbers) {
  // The manager makes the empty list. The order of the numbers is kept, and the request test
  // relies on it for its comma-separated lists.
  IntfPtr<IZDGXHLHZDeclareInfos> selected;
  mgr.NewHZDeclareInfos(selected);
  for (const std::string& n : numbers) {
    IntfPtr<IZDGXHLHZDeclareInfo> info;
    all->ItemByWYSBH(W(n), info);
    EXPECT_TRUE(info) << n;
    // A missing number has already been recorded as a failure; the check keeps the loop from
    // adding a null record.
    if (info) selected->Add(info.get());
  }
  return selected;
}

IntfPtr<IZDGXHLHZDeclareInfo> At(IZDGXHLHZDeclareInfos* infos, std::int32_t i) {
  IntfPtr<IZDGXHLHZDeclareInfo> info;
  infos->GetItems(i, info);
  return info;
}

// Differs from DeclareHeading in that the declaration number stands where the WYID does there, and
// in the title line.
std::string HZHeading(const std::string& number = kHZNumber, const std::string& authority = kPudongName) {
  return "\r\n申报编号[" + number + "],主管税务机关[" + authority + "]\r\n\r\n【上市公司股息红利报表申报确认】\r\n";
}

TEST(HZFeedback, RequestListsCarryNoDigestsAndNoBatches) {
  HZBench b;
  b.Declared(kHZNumber);
  b.Declared(kHZOther, "13101010000");
  // The loaded list is a temporary that lives until the end of this statement, long enough for
  // Select to pick from it.
  IntfPtr<IZDGXHLHZDeclareInfos> infos = Select(*b.mgr, b.Load().get(), {kHZNumber, kHZOther});
  // Leaves an old error behind, so that code 0 with empty text below proves the run cleared it.
  b.mgr->FErrorInfo->SetError(5, u"earlier");
  // A reply with the header alone is a success: having no feedback yet is not an error.
  EXPECT_TRUE(b.FeedBack(infos.get(), {}));
  EXPECT_EQ(b.Error(), std::make_pair(0, std::string()));
  ASSERT_EQ(b.host.Net().Requests().size(), 1u);
  const auto& r = b.host.Net().Requests()[0];
  EXPECT_EQ(U8(r.ServiceCode), "6022");
  // MD5BM repeats 123 once per number, so its list has as many parts as JYWYSBH, while ZFPCH is
  // empty.
  const std::vector<zhost::HttpHead::Value> head{
      {u"JYWYSBH", W(kHZNumber + "," + kHZOther)}, {u"MD5BM", u"123,123"}, {u"ZFPCH", u""}};
  EXPECT_EQ(r.Head, head);
  ASSERT_EQ(r.Files.size(), 1u);
  // The one request file takes its name from the last number selected, not the first.
  EXPECT_EQ(U8(r.Files[0].Name), kHZOther + ".zip");
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(r.Files[0].Bytes.rfind("<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB>  <QQIDFK>    <BTXX ", 0), 0u);
}

TEST(HZFeedback, EmptySelectionStartsNothingAndSendsNothing) {
  HZBench b;
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
  IntfPtr<IZDGXHLHZDeclareInfos> none;
  b.mgr->NewHZDeclareInfos(none);
  // Calls the manager directly, because the bench's helper would queue a reply and pass no view.
  // The view is needed to show that progress was never started.
  EXPECT_FALSE(b.mgr->FeedBack(none.get(), view.get()));
  EXPECT_EQ(b.Error(), std::make_pair(1, std::string("请选择待反馈的报表！")));
  EXPECT_TRUE(b.host.Net().Requests().empty());
  EXPECT_EQ(view->Count("Start"), 0);
}

// One feedback code and what must hold after it: the two stored states, whether the number
// changes, whether the declaration is notified and whether the feedback time is set.
struct HZCase {
  std::string Sfcg;
  int SBBZ, SBFKBZ;
  bool Renumbered, Notified, FeedbackTime;
};

TEST(HZFeedback, DeclarationFeedbackByCode) {
  // Codes 0, 7 and the empty one end alike: SBBZ falls back to 1, SBFKBZ becomes 4 and the number
  // changes. Codes 1 and 3 reach the same states, but 1 alone notifies. Code 9 leaves the states
  // as stored and sets no time.
  const HZCase cases[] = {
      {"0", 1, 4, true, false, true},  {"7", 1, 4, true, false, true},  {"1", 2, 3, false, true, true},
      {"2", 2, 5, false, false, true}, {"3", 2, 3, false, false, true}, {"6", 1, 6, true, false, true},
      {"9", 2, 0, false, false, false}, {"", 1, 4, true, false, true},
  };
  for (const HZCase& c : cases) {
    SCOPED_TRACE("sfcg " + c.Sfcg);
    // A new host and manager for each case keep rows, messages and notifications from one code out
    // of the next.
    HZBench b;
    b.Declared(kHZNumber);
    IntfPtr<IZDGXHLHZDeclareInfos> infos = b.Load();
    // The record names another number: the summary-data feedback does not check it.
    ASSERT_TRUE(b.FeedBack(infos.get(), {b.PackageFor({{"01_sbfk.xml", Sbfk(c.Sfcg, "SB0603_X_1_0_1")}})}))
        << b.Report();
    IntfPtr<IZDGXHLHZDeclareInfo> d = At(infos.get(), 0);
    // Read from the object after the run; this may be the old or the new number, and the queries
    // below depend on it.
    const std::string now = U8(d->GetWYSBH());
    EXPECT_EQ(now != kHZNumber, c.Renumbered) << now;
    const std::vector<std::string> before = Fields(kHZNumber), after = Fields(now);
    ASSERT_EQ(after.size(), 5u);
    // Index 2, the counter, is left out: it is the one field a renumbering may change. The size
    // check above makes these indexes valid.
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(after[i], before[i]);
    ASSERT_EQ(b.Rows(now), 1);  // the row found by the old number carries the new one
    if (c.Renumbered) {
      EXPECT_EQ(b.Rows(kHZNumber), 0);
    }
    EXPECT_EQ(b.Column("SBBZ", now), c.SBBZ);
    EXPECT_EQ(b.Column("SBFKBZ", now), c.SBFKBZ);
    EXPECT_EQ(d->GetSBBZ(), c.SBBZ);
    EXPECT_EQ(d->GetSBFKBZ(), c.SBFKBZ);
    // Compares with the host's clock as stored, so the time must come from this run.
    EXPECT_EQ(b.Text("SBFKSJ", now) == kNow, c.FeedbackTime);
    EXPECT_EQ(b.host.Env().TaxNsr().Declarations().size(), c.Notified ? 1u : 0u);
    bool shown = false;
    for (const WideString& m : b.host.Debug().Messages()) {
      // The message names both numbers and belongs to code 6 alone; codes 0, 7 and the empty one
      // renumber without it.
      shown = shown || U8(m) == "当前申报记录已作废，原WYSBH[" + kHZNumber + "]已改为新WYSBH[" + now + "]";
    }
    EXPECT_EQ(shown, c.Sfcg == "6");
  }
}

TEST(HZFeedback, ReportPassesOverDeductionAndInvalidationAndShowsNoDeductionLine) {
  HZBench b;
  b.Declared(kHZNumber);
  IntfPtr<IZDGXHLHZDeclareInfos> infos = b.Load();
  ASSERT_TRUE(b.FeedBack(infos.get(), {b.PackageFor({{"01_sbfk.xml", Sbfk("1")},
                                                     {"02_kkfk.xml", KkfkDoc("1", "1", "1")},
                                                     {"03_zffk.xml", ZffkDoc("1", "p")},
                                                     {"05_fkxx.xml", FkxxDoc(kHZNumber)}})}));
  // The deduction and invalidation documents add nothing to the text. Declaration feedback gives
  // the first paragraph and the feedback summary the second, under one section heading.
  EXPECT_EQ(b.Report(), kReportStart + HZHeading() + Section("申报反馈信息如下：") +
                            "所得月份：2015年07月\r\n申报反馈信息：申报成功\r\n\r\n所得月份：2015年07月\r\n"
                            "申报结果：申报成功\r\n" +
                            kBlockEnd);
  // A feedback summary naming another declaration puts a mismatch line in the report, yet the run
  // still returns true.
  ASSERT_TRUE(b.FeedBack(infos.get(), {b.PackageFor({{"05_fkxx.xml", FkxxDoc(kHZOther)}})}));
  EXPECT_EQ(b.Report(),
            kReportStart + HZHeading() + "本地校验信息：局端反馈信息与本次申报信息不符，请联系服务商！" + kBlockEnd);
}

TEST(HZFeedback, FeedbackSummaryFollowsTheDeclarationThisPackageRenumbered) {
  HZBench b;
  b.Declared(kHZNumber);
  IntfPtr<IZDGXHLHZDeclareInfos> infos = b.Load();
  // Code 0 gives the declaration a new number before the second document is read. That document
  // still carries the old number and must be matched all the same; the heading shows the old
  // number too.
  ASSERT_TRUE(b.FeedBack(infos.get(), {b.PackageFor({{"01_sbfk.xml", SbfkDoc({{.sfcg = "0", .fkxx = "拒绝"}})},
                                                     {"05_fkxx.xml", FkxxDoc(kHZNumber)}})}));
  EXPECT_EQ(b.Report(), kReportStart + HZHeading() + Section("申报反馈信息如下：") +
                            "所得月份：2015年07月\r\n申报反馈信息：拒绝\r\n\r\n所得月份：2015年07月\r\n"
                            "申报结果：申报失败\r\n" +
                            kBlockEnd);
}

TEST(HZFeedback, FailedPackageGivesTheCallersRecordItsValuesBack) {
  HZBench b;
  b.Declared(kHZNumber);
  IntfPtr<IZDGXHLHZDeclareInfos> infos = b.Load();
  // The title names an agent other than kAgentNSRSBH, which is what makes this document fail; it
  // needs no persons.
  const std::string foreignAgent = ZrrxxDoc("91310000000000000X", {});
  // The first document alone would be applied and would renumber the declaration. The failure of
  // the later one has to undo it, in the object and in the row.
  EXPECT_FALSE(b.FeedBack(infos.get(), {b.PackageFor({{"01_sbfk.xml", Sbfk("0")}, {"04_zrrxx.xml", foreignAgent}})}));
  IntfPtr<IZDGXHLHZDeclareInfo> d = At(infos.get(), 0);
  EXPECT_EQ(U8(d->GetWYSBH()), kHZNumber);
  EXPECT_EQ(d->GetSBBZ(), 2);
  EXPECT_EQ(d->GetSBFKBZ(), 0);
  EXPECT_EQ(b.Column("SBFKBZ", kHZNumber), 0);
  EXPECT_TRUE(Contains(b.Report(), "\r\n" + Section("更新纳税人识别号结果如下：") + "该文件不属于当前扣缴义务人！\r\n" +
                                       kBlockEnd));

  // Fails the database write itself, after code 6 would have changed number and states. The object
  // fetched before this run must still show the old values.
  b.host.FailNextStatementMatching("UPDATE ZDGXHL_SBB");
  EXPECT_FALSE(b.FeedBack(infos.get(), {b.PackageFor({{"01_sbfk.xml", Sbfk("6")}})}));
  EXPECT_EQ(U8(d->GetWYSBH()), kHZNumber);
  EXPECT_EQ(d->GetSBFKBZ(), 0);
  EXPECT_EQ(b.Rows(kHZNumber), 1);

  // Once applied, the next feedback asks with the new number.
  ASSERT_TRUE(b.FeedBack(infos.get(), {b.PackageFor({{"01_sbfk.xml", Sbfk("0")}})}));
  // The same object now holds the new number, which shows that the two failures did not spoil it
  // for a later success.
  const WideString renumbered = d->GetWYSBH();
  EXPECT_NE(U8(renumbered), kHZNumber);
  EXPECT_TRUE(b.FeedBack(infos.get(), {}));
  // The first head entry is JYWYSBH, and back() is the request just sent.
  EXPECT_EQ(b.host.Net().Requests().back().Head.at(0).second, renumbered);
}

TEST(HZFeedback, PackageOfANumberNotSelectedFails) {
  HZBench b;
  b.Declared(kHZNumber);
  b.Declared(kHZOther, "13101010000");
  // Both declarations are stored, but only one is in the list given to the run, so the package's
  // number exists in the database and not in the selection.
  IntfPtr<IZDGXHLHZDeclareInfos> first = Select(*b.mgr, b.Load().get(), {kHZNumber});
  EXPECT_FALSE(b.FeedBack(first.get(), {b.PackageFor({{"01_sbfk.xml", Sbfk("1")}}, kHZOther)}));
  auto [code, text] = b.Error();
  EXPECT_EQ(code, kErrCaughtFailure);
  // The message starts with the method that caught the failure; the rest of the text is left open
  // and printed on a mismatch.
  EXPECT_EQ(text.rfind("[TZDGXHLTaxHZMgr.SaveHQFKXX]", 0), 0u) << text;
  EXPECT_EQ(b.Column("SBFKBZ", kHZOther), 0);
}

}  // namespace
