// The company download against the reference host: the request and its head,
// reply packages made with real zip and encryption, the failure table, the
// choice among several companies, the refresh of existing records.
#include <gtest/gtest.h>

#include "f_QYXXPackage.h"
#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_ZDGXHLQYXXImpl.h"
#include "reply_package.h"
#include "test_host.h"

using namespace zdgxhl;
using File = zhost::ScriptedNetManager::File;

namespace {

// The qyxx_jcxx.xml fixture answers with this same number and the DJXH below, so the stored record
// can be compared with what was asked.
constexpr char16_t kNumber[] = u"91310000132200821H";
constexpr char16_t kDjxh[] = u"10013101000000012345";

// The selection callback of the tests: picks the candidate at Pick (or none)
// and counts its calls.
struct Picker {
  // Counted from 0, so the default picks the second candidate; a negative value picks none.
  int Pick = 1;
  int Calls = 0;
  std::vector<WideString> Names;
  // A static function, since the event is a plain function pointer with an instance pointer beside
  // it. self is the Picker that Event put there.
  static void STDCALL Select(void* self, IKjywrInfoList* list, IntfPtr<IKjywrInfo>& selected) {
    Picker& p = *static_cast<Picker*>(self);
    ++p.Calls;
    // Emptied on each call, so after a repeated question Names holds the last list once, while
    // Calls keeps counting.
    p.Names.clear();
    for (std::int32_t i = 0; i < list->GetCount(); ++i) {
      IntfPtr<IKjywrInfo> info;
      list->GetItem(i, info);
      p.Names.push_back(info->GetKJYWRMC() + u"|" + info->GetSWJGMC() + u"|" + info->GetFRXM() + u"|" +
                        info->GetLXDH() + u"|" + info->GetJJLXMC());
    }
    // Cleared first, so that a negative Pick hands back null, meaning nothing was selected.
    selected.Reset();
    if (p.Pick >= 0) list->GetItem(p.Pick, selected);
  }
  // The event holds a bare pointer to this Picker, which must outlive the download it is given to.
  TSelectKjywrEvent Event() { return TSelectKjywrEvent{&Picker::Select, this}; }
};

class CompanyDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixed settings make the request predictable: this FileVersion is expected again in the
    // request head.
    Env().Config().KJYF = "202403";
    Env().Config().FileVersion = "2.1.7";
    scratch_ = std::filesystem::path(Env().Folders().Root) / "scratch";
    std::filesystem::create_directories(scratch_);
  }
  zhost::HostEnvironment& Env() { return host_.Env(); }
  zhost::ScriptedNetManager& Net() { return *Env().ScriptedNet(); }
  // The same key parameter the host is configured with; archives sealed with another could not be
  // opened by the download.
  WideString Crypt() { return W(Env().Config().CryptParam); }
  // The condition goes into the SQL as it stands; the default "1=1" counts the whole table.
  std::int64_t Rows(const std::string& where = "1=1") {
    return Env().Database().QueryInt("SELECT COUNT(*) FROM ZDGXHLQYXXB WHERE " + where, -1);
  }
  // Code and text of the manager's current error as one pair, so that a single comparison checks
  // both. Read it before the next operation, which may replace it.
  std::pair<std::int32_t, WideString> Error() {
    IntfPtr<IErrorInfo> e;
    mgr_->ErrorInfo(e);
    WideString text;
    e->GetErrorText(text);
    return {e->GetErrorCode(), text};
  }
  // "qyjbxx.zip": the entries zipped in order, then encrypted.
  File Archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The download has to undo these steps in reverse, decrypting before it unzips. The failure
    // table has a case for each step, with its own text.
    return {u"qyjbxx.zip", ztest::Sealed(ztest::ZipBytes(entries, scratch_), Crypt())};
  }
  File Head() { return {u"SB_HEAD.xml", ztest::Fixture("company/sb_head.xml")}; }
  // A reply with the head and the payload fixture inside the archive.
  void PushReply(const std::string& payloadFixture) {
    // Queues the reply, so it must come before the download that uses it. The head travels twice
    // here, once beside the archive and once inside it.
    Net().PushFiles({Head(), Archive({{"SB_HEAD.xml", ztest::Fixture("company/sb_head.xml")},
                                      {"qyxx.xml", ztest::Fixture("company/" + payloadFixture)}})});
  }
  // Reads the record back through the manager rather than from the reply. It uses EXPECT because
  // ASSERT cannot be used in a function that returns a value; callers therefore check the result
  // for null before using it.
  IntfPtr<IZDGXHLQYXXItem> OnlyCompany() {
    IntfPtr<IZDGXHLQYXXItems> items;
    EXPECT_EQ(mgr_->LoadObjects(items, nullptr, nullptr), 0);
    EXPECT_EQ(items->GetCount(), 1);
    IntfPtr<IZDGXHLQYXXItem> r;
    items->GetItems(0, r);
    return r;
  }

  // Declared before mgr_, so the host environment is there when the manager is created and is
  // destroyed after it.
  ztest::TestHost host_;
  IntfPtr<TZDGXHLQYXXMgr> mgr_ = New<TZDGXHLQYXXMgr>();
  std::filesystem::path scratch_;
};

TEST_F(CompanyDownload, RequestDocumentAndHeadAreTheDocumentedOnes) {
  PushReply("qyxx_jcxx.xml");
  ASSERT_EQ(mgr_->DownloadQYXX(kNumber, kDjxh, nullptr, {}), 0);
  ASSERT_EQ(Net().Requests().size(), 1u);
  const auto& req = Net().Requests()[0];
  EXPECT_EQ(req.ServiceCode, u"6002");
  ASSERT_EQ(req.Files.size(), 1u);
  EXPECT_EQ(req.Files[0].Bytes, ztest::Fixture("company/request_company_6002.xml"));
  WideString local = ExtractFileName(req.LocalNames[0]);
  // The local file's name starts with the service code and ends in .xml. The name sent keeps the
  // stem and changes the ending to .zip.
  EXPECT_EQ(local.substr(0, 4), u"6002");
  EXPECT_EQ(local.substr(local.size() - 4), u".xml");
  EXPECT_EQ(req.Files[0].Name, local.substr(0, local.size() - 4) + u".zip");

  // Checked with ASSERT because the loop below indexes ten entries.
  ASSERT_EQ(req.Head.size(), 10u);
  // Position counts as well as content: each entry is compared with the one at the same index. The
  // empty RequestTime is a placeholder the loop does not compare.
  const std::pair<WideString, WideString> want[] = {
      {u"KJYWRBM", kNumber},  {u"RequestFlag", u"N"},   {u"DJXH", kDjxh},
      {u"RequestTime", u""},  {u"AppValue", W(Env().Config().AppValue)},
      {u"FileVersion", u"2.1.7"}, {u"OptionA", u""},      {u"OptionB", u""},
      {u"OptionC", u""},      {u"ModeFlag", u"1"},
  };
  for (std::size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(U8(want[i].first));
    EXPECT_EQ(req.Head[i].first, want[i].first);
    // The time is asked for again here, so the check relies on GetNowText giving the same text now
    // as when the request was built.
    if (want[i].first == u"RequestTime")
      EXPECT_EQ(req.Head[i].second, Env().BaseFuncs().GetNowText());
    else
      EXPECT_EQ(req.Head[i].second, want[i].second);
  }
}

TEST_F(CompanyDownload, NewCompanyFromEitherOrderOfTheArchive) {
  const std::string head = ztest::Fixture("company/sb_head.xml");
  const std::string data = ztest::Fixture("company/qyxx_jcxx.xml");
  // The same company in three shapes of reply. The order of the head and the archive, and of the
  // entries in the archive, must not matter, and an unpacked payload serves as well as a packed
  // one.
  struct Case {
    const char* what;
    std::vector<File> files;
  } cases[] = {
      {"head first", {Head(), Archive({{"SB_HEAD.xml", head}, {"qyxx.xml", data}})}},
      {"data first", {Archive({{"qyxx.xml", data}, {"SB_HEAD.xml", head}}), Head()}},
      {"plain payload, changes file ignored", {Head(), {u"qyxx.xml", data}, {u"QYXGXX.XML", ztest::Fixture("company/qyxgxx.xml")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With the table emptied, the record found afterwards can only come from this case's reply.
    ASSERT_TRUE(Env().Database().ExecScript("DELETE FROM ZDGXHLQYXXB"));
    Net().PushFiles(c.files);
    ASSERT_EQ(mgr_->DownloadQYXX(kNumber, kDjxh, nullptr, {}), 0) << U8(Error().second);
    IntfPtr<IZDGXHLQYXXItem> r = OnlyCompany();
    ASSERT_TRUE(r);
    // The record is tied to the KJYWRID of the host's configuration.
    EXPECT_EQ(r->GetKJYWRID(), Env().Config().KJYWRID);
    EXPECT_EQ(r->GetNSRSBH(), u"91310000132200821H");  // trimmed
    EXPECT_EQ(r->GetQYMC(), u"上海示例股份有限公司");
    EXPECT_EQ(r->GetZGSWJG(), u"13101010000");
    EXPECT_EQ(r->GetZGSWJGMC(), u"国家税务总局上海市黄浦区税务局");
    EXPECT_EQ(r->GetDJXH(), u"10013101000000012345");
    EXPECT_EQ(r->GetLXDZ(), u"上海市黄浦区中山东一路1号");
    EXPECT_EQ(r->GetLXDH(), u"021-63210000");
    EXPECT_EQ(r->GetYZBM(), u"200002");
    EXPECT_EQ(r->GetDZXX(), u"tax@example.cn");
    EXPECT_EQ(r->GetCWFZR(), u"李财务");
    EXPECT_EQ(r->GetFRDB(), u"张法人");
    EXPECT_EQ(r->GetHYDM(), u"66");
    EXPECT_EQ(r->GetHYMC(), u"货币金融服务（局端）");
    EXPECT_EQ(r->GetJJLX(), u"160");
    EXPECT_EQ(r->GetJJLXMC(), u"股份有限公司");
    EXPECT_EQ(r->GetBSRXM(), u"王办税");
    EXPECT_EQ(r->GetXSJGDM(), u"");
    EXPECT_EQ(r->GetDWLSGXDM(), u"10");
    EXPECT_EQ(r->GetZGSWSKFJDM(), u"13101010100");
    EXPECT_EQ(r->GetSSGLYDM(), u"13101010123");
    EXPECT_FALSE(r->GetSFHGT());
  }
}

TEST_F(CompanyDownload, RowWithoutJCXXAndIndustryNameFromTheHostTable) {
  PushReply("qyxx_row.xml");
  ASSERT_EQ(mgr_->DownloadQYXX(u"91440300279380000X", u"10014403000000067890", nullptr, {}), 0);
  IntfPtr<IZDGXHLQYXXItem> r = OnlyCompany();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetQYMC(), u"深圳样本科技股份有限公司");
  EXPECT_EQ(r->GetHYDM(), u"65");
  EXPECT_EQ(r->GetHYMC(), u"软件和信息技术服务业");
  EXPECT_EQ(r->GetSSGLYDM(), u"14403050456");
}

TEST_F(CompanyDownload, RefreshKeepsKeyAndFlagAndEmptiesXSJGDM) {
  // Every column set here has a part in the checks: the name and the phone are replaced, XSJGDM is
  // emptied, and SFHGT stays 1.
  ASSERT_TRUE(Env().Database().ExecScript(
      "INSERT INTO ZDGXHLQYXXB(KJYWRID, NSRSBH, QYMC, XSJGDM, LXDH, SFHGT) VALUES(" +
      std::to_string(Env().Config().KJYWRID) + ", '91310000132200821H', '旧名称', 'X9', '旧电话', 1)"));
  IntfPtr<IZDGXHLQYXXItem> r = OnlyCompany();
  ASSERT_TRUE(r);
  const std::int32_t qyid = r->GetQYID();
  // Changed on the object only, not in the table, to show that the refresh sets the configured
  // value again.
  r->SetKJYWRID(0);
  PushReply("qyxx_jcxx.xml");
  // Passing the loaded record makes this a refresh of it. The tests that pass null here expect a
  // new record.
  ASSERT_EQ(mgr_->DownloadQYXX(kNumber, kDjxh, r.get(), {}), 0);
  EXPECT_EQ(r->GetQYID(), qyid);
  EXPECT_TRUE(r->GetSFHGT());
  EXPECT_EQ(r->GetKJYWRID(), Env().Config().KJYWRID);
  EXPECT_EQ(r->GetXSJGDM(), u"");
  EXPECT_EQ(r->GetQYMC(), u"上海示例股份有限公司");
  // Still one row: the refresh updated the record and did not insert a second one.
  EXPECT_EQ(Rows(), 1);
  // With a key of 1 the text is "1/上海示例股份有限公司//021-63210000/1". The two slashes in a row are the
  // emptied XSJGDM. In standard SQL a null would make the whole concatenation null, so the column
  // holds an empty text.
  EXPECT_EQ(Env().Database().QueryText("SELECT QYID || '/' || QYMC || '/' || XSJGDM || '/' || LXDH || '/' || SFHGT "
                                       "FROM ZDGXHLQYXXB"),
            std::to_string(qyid) + "/上海示例股份有限公司//021-63210000/1");
}

TEST_F(CompanyDownload, ProgressOfTheDownload) {
  PushReply("qyxx_jcxx.xml");
  ASSERT_EQ(mgr_->DownloadQYXX(kNumber, kDjxh, nullptr, {}), 0);
  // No view was passed in, so the one examined is the first that the host's UI handed out. It
  // stays null when there was none, and the assertion below ends the test before it is used.
  IntfPtr<zhost::RecordingProgressView> view = Env().UI().Views().empty()
                                                   ? nullptr
                                                   : IntfPtr<zhost::RecordingProgressView>(
                                                         static_cast<zhost::RecordingProgressView*>(
                                                             Env().UI().Views().front().get()));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Texts(), (std::vector<WideString>{u"正在获取扣缴义务人信息", u"正在保存扣缴义务人信息",
                                                     u"成功保存扣缴义务人信息"}));
  std::vector<std::int32_t> positions;
  for (const auto& c : view->Calls())
    if (c.Op == "SetPosition") positions.push_back(c.Value);
  // Only the SetPosition calls are collected, in order, so a step left out, repeated or moved
  // would show.
  EXPECT_EQ(positions, (std::vector<std::int32_t>{0, 40, 50, 100}));
  EXPECT_EQ(view->Calls().back().Op, "Finish");
}

TEST_F(CompanyDownload, EveryFailureGivesItsCodeAndLeavesTheRegisterAlone) {
  // A row that no reply mentions. Each failure must leave it as the only one, which shows that
  // nothing was added, replaced or deleted.
  ASSERT_TRUE(Env().Database().ExecScript("INSERT INTO ZDGXHLQYXXB(KJYWRID, NSRSBH, QYMC) VALUES(" +
                                          std::to_string(Env().Config().KJYWRID) + ", 'OLD', '旧')"));
  const std::string head = ztest::Fixture("company/sb_head.xml");
  struct Case {
    const char* what;
    // What the scripted exchange gives back: two numbers, a text and the files. In the first case
    // the numbers differ, 9001 and 7001, and the second is the one the manager must report.
    zhost::ScriptedNetManager::Outcome outcome;
    std::int32_t code;
    WideString text;
  } cases[] = {
      {"exchange failed", {9001, 7001, u"连接税务局服务器失败", {}}, 7001, u"连接税务局服务器失败"},
      {"bureau code", {3, 3, u"局端返回错误", {}}, 3, u"局端返回错误"},
      {"no head", {0, 0, {}, {{u"qyxx.xml", ztest::Fixture("company/qyxx_jcxx.xml")}}}, 2001015,
       u"没有可处理的企业税务局信息。"},
      {"not decryptable", {0, 0, {}, {Head(), {u"qyjbxx.zip", "not sealed at all"}}}, 1, u"解析企业信息文件失败。"},
      {"not a zip", {0, 0, {}, {Head(), {u"QYJBXX.ZIP", ztest::Sealed("PK but not really", Crypt())}}}, 1,
       u"解压缩企业信息文件失败。"},
      {"no BTXX", {0, 0, {}, {Head(), {u"qyxx.xml", ztest::Fixture("company/qyxx_no_btxx.xml")}}}, 2001008,
       u"规则文件信息不正确：未找到扣缴义务人信息文件。"},
      {"no company node", {0, 0, {}, {Head(), {u"qyxx.xml", "<?xml version=\"1.0\"?><TAXML><X/></TAXML>"}}}, 2001008,
       u"规则文件信息不正确：未找到扣缴义务人信息文件。"},
      {"archive with the head only", {0, 0, {}, {Head(), Archive({{"SB_HEAD.xml", head}})}}, 2001008,
       u"规则文件信息不正确：未找到扣缴义务人信息文件。"},
      {"not XML", {0, 0, {}, {Head(), {u"qyxx.xml", "<TAXML><SB_KJYWRJBXX>"}}}, 1, u"解析企业信息文件失败。"},
      {"several, no callback", {0, 0, {}, {Head(), {u"qyxx.xml", ztest::Fixture("company/qyxx_two.xml")}}},
       2001019, u"系统异常，请联系服务提供商（40000-00000）！"},
  };
  // All cases run on one manager, so each error must also replace the one left by the case before.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Net().Push(c.outcome);
    EXPECT_EQ(mgr_->DownloadQYXX(kNumber, kDjxh, nullptr, {}), -1);
    EXPECT_EQ(Error(), std::make_pair(c.code, c.text));
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Rows("NSRSBH = 'OLD'"), 1);
    // A transaction left open by a failed download would carry over into the next case.
    EXPECT_EQ(Env().Database().TransactionDepth(), 0);
  }
  Picker none;
  // The callback runs but selects nothing. That gives 2001018, while having no callback at all
  // gives 2001019 in the table above.
  none.Pick = -1;
  Net().PushFiles({Head(), {u"qyxx.xml", ztest::Fixture("company/qyxx_two.xml")}});
  EXPECT_EQ(mgr_->DownloadQYXX(kNumber, kDjxh, nullptr, none.Event()), -1);
  EXPECT_EQ(Error(), std::make_pair(2001018, WideString(u"单位注册失败，请检查填写信息。")));
  EXPECT_EQ(Rows(), 1);

  // a raised failure: the operation's name in brackets and the message
  Env().Global().SetNetManager(nullptr);
  EXPECT_EQ(mgr_->DownloadQYXX(kNumber, kDjxh, nullptr, {}), -1);
  EXPECT_EQ(Error(), std::make_pair(kErrCaughtFailure, WideString(u"[TZDGXHLQYXXMgr.DoGetKjywrFile]宿主未提供网络服务。")));
  EXPECT_EQ(Rows(), 1);
}

TEST_F(CompanyDownload, ReplyWithTheHeadOnlyFailsWithoutAText) {
  Net().PushFiles({Head()});
  EXPECT_EQ(mgr_->DownloadQYXX(kNumber, kDjxh, nullptr, {}), -1);
  // The call fails but the error is 0 with no text, so a caller has to go by the return value and
  // not by the error code.
  EXPECT_EQ(Error(), std::make_pair(0, WideString()));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(CompanyDownload, SeveralCompaniesWithoutCallbackAreLogged) {
  Net().PushFiles({Head(), {u"qyxx.xml", ztest::Fixture("company/qyxx_two.xml")}});
  // Clears what was logged before, so that errors[0] is the first error of this download.
  Env().Debug().ClearLines();
  EXPECT_EQ(mgr_->DownloadQYXX(kNumber, kDjxh, nullptr, {}), -1);
  auto errors = Env().Debug().Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], u"TDKDJManager.DoSaveKjywrInfos  换证时局端下发多条企业信息。");
}

TEST_F(CompanyDownload, TheChosenOfSeveralCompaniesIsStoredAfterConfirmation) {
  Picker picker;  // picks the second
  // One answer for each question, in order: Cancel leads back to the selection, OK accepts it.
  Env().UI().ScriptAnswers({kAnswerCancel, kAnswerOK});
  Net().PushFiles({Head(), {u"qyxx.xml", ztest::Fixture("company/qyxx_two.xml")}});
  ASSERT_EQ(mgr_->DownloadQYXX(u"91110000100000001A", u"10011105000000000002", nullptr, picker.Event()), 0)
      << U8(Error().second);
  EXPECT_EQ(picker.Calls, 2);  // answer 2 asks again
  // The two candidates agree in name, legal representative and company type; the tax authority and
  // the phone tell them apart.
  EXPECT_EQ(picker.Names, (std::vector<WideString>{
                              u"北京甲股份有限公司|国家税务总局北京市东城区税务局|甲法人|010-1|股份有限公司",
                              u"北京甲股份有限公司|国家税务总局北京市朝阳区税务局|甲法人|010-2|股份有限公司"}));
  const WideString question = u"您选择的单位为【北京甲股份有限公司】，主管税务机关为【国家税务总局北京市朝阳区税务局】，是否继续？";
  // The picker chooses the same candidate both times, so the same question is asked twice.
  EXPECT_EQ(Env().UI().Questions(), (std::vector<WideString>{question, question}));
  IntfPtr<IZDGXHLQYXXItem> r = OnlyCompany();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetDJXH(), u"10011105000000000002");
  EXPECT_EQ(r->GetZGSWJG(), u"11101050000");
  EXPECT_EQ(r->GetLXDH(), u"010-2");
}

// Candidates that share name and tax authority are told apart by their
// position; a child of the document element that is not a company does not
// count as one.
TEST_F(CompanyDownload, ChosenCandidateIsTheOneStoredAndOnlyCompaniesCount) {
  // Builds one company node. Number and names are the same for all, so candidates differ only in
  // the three values passed in.
  auto company = [](const std::string& swjg, const std::string& djxh, const std::string& lxdh) {
    return "<SB_KJYWRJBXX><BTXX WJLX=\"25\"/><JCXX><ROW NSRBM_NEW=\"91110000100000001A\" "
           "KJYWRMC=\"北京甲股份有限公司\" SB_KJYWRJBXX_SWJGBM=\"" + swjg +
           "\" SB_KJYWRJBXX_SWJGMC=\"国家税务总局北京市朝阳区税务局\" DJXH=\"" + djxh + "\" FRXM=\"甲法人\" LXDH=\"" +
           lxdh + "\" JJLXMC=\"股份有限公司\" HY=\"67\" HYMC=\"资本市场服务\"/></JCXX></SB_KJYWRJBXX>";
  };
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TAXML>";
  struct Case {
    const char* Name;
    std::string Payload;
    // Counted among the companies only. In the third-after-a-note case Pick is 2: counting the
    // note as well would select the company ending in B, while C is expected.
    int Pick;
    // A single company needs no choice, so the last case expects 0 calls and its Pick is not used.
    int Calls;
    const char16_t* DJXH;
  } cases[] = {
      {"second of two alike",
       decl + company("11101050000", "10011105000000000001", "010-1") +
           company("11101050000", "10011105000000000002", "010-2") + "</TAXML>",
       1, 1, u"10011105000000000002"},
      {"third, after a note", decl + "<NOTE>x</NOTE>" + company("11101050000", "1001110500000000000A", "010-1") +
                                   company("11101050000", "1001110500000000000B", "010-2") +
                                   company("11101050000", "1001110500000000000C", "010-3") + "</TAXML>",
       2, 1, u"1001110500000000000C"},
      {"one company beside another element",
       decl + company("11101050000", "10011105000000000009", "010-9") + "<NOTE>x</NOTE></TAXML>", 0, 0,
       u"10011105000000000009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Env().Database().ExecScript("DELETE FROM ZDGXHLQYXXB");
    Picker picker;
    picker.Pick = c.Pick;
    Env().UI().ScriptAnswers({kAnswerOK});
    Net().PushFiles({Head(), {u"qyxx.xml", c.Payload}});
    ASSERT_EQ(mgr_->DownloadQYXX(u"91110000100000001A", c.DJXH, nullptr, picker.Event()), 0) << U8(Error().second);
    EXPECT_EQ(picker.Calls, c.Calls);
    IntfPtr<IZDGXHLQYXXItem> r = OnlyCompany();
    ASSERT_TRUE(r);
    // The DJXH differs between the candidates of a case, so it shows which of them was stored.
    EXPECT_EQ(r->GetDJXH(), c.DJXH);
  }
}

TEST_F(CompanyDownload, RefusedStoreIsRolledBack) {
  PushReply("qyxx_jcxx.xml");
  // The download succeeds up to the insert, so the failure falls inside the saving step.
  host_.FailNextStatementMatching("INSERT INTO ZDGXHLQYXXB");
  Env().Debug().ClearLines();
  EXPECT_EQ(mgr_->DownloadQYXX(kNumber, kDjxh, nullptr, {}), -1);
  EXPECT_EQ(Error(), std::make_pair(kErrDatabase, WideString(kDatabaseFailureText)));
  EXPECT_EQ(Rows(), 0);
  // Together with the empty table this shows that the transaction was ended and not just
  // abandoned.
  EXPECT_EQ(Env().Database().TransactionDepth(), 0);
  auto errors = Env().Debug().Errors();
  ASSERT_FALSE(errors.empty());
  // The log puts the name of the failing method in brackets before the text; the error given to
  // the caller carries the text alone.
  EXPECT_EQ(errors.back(), u"[TZDGXHLQYXXMgr.DoSaveKjywrInfos]" + WideString(kDatabaseFailureText));
}

TEST_F(CompanyDownload, UpdateRefreshesEveryRecordWithItsProgress) {
  IntfPtr<IZDGXHLQYXXItems> items;
  mgr_->NewItems(items);
  for (const char16_t* n : {u"A", u"B", u"C"}) {
    IntfPtr<IZDGXHLQYXXItem> r;
    mgr_->NewItem(r);
    r->SetNSRSBH(n);
    // Gives DA, DB and DC, so that each request can be matched to its record further down.
    r->SetDJXH(WideString(u"D") + n);
    items->Add(r.get());
  }
  // the second refresh fails; the others go on
  PushReply("qyxx_jcxx.xml");
  // Replies are used in the order queued, so this failure meets record B.
  Net().PushResult(9999, 9999, u"超时");
  PushReply("qyxx_row.xml");
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
  ASSERT_EQ(mgr_->UpdateQYXX(items.get(), view.get()), 0);
  std::vector<std::int32_t> positions;
  for (const auto& c : view->Calls())
    if (c.Op == "SetPosition") positions.push_back(c.Value);
  // The values fit a whole-number step: 100 / 3 gives 33, then 33, 66 and 99. The bar therefore
  // ends at 99, and Finish closes it.
  EXPECT_EQ(positions, (std::vector<std::int32_t>{33, 66, 99}));
  EXPECT_EQ(view->Texts(), (std::vector<WideString>{u"正在更新企业信息"}));
  EXPECT_EQ(view->Calls().back().Op, "Finish");
  ASSERT_EQ(Net().Requests().size(), 3u);
  // Entry 0 of the head is the number and entry 2 the DJXH, in the order the request test lays
  // down.
  EXPECT_EQ(Net().Requests()[1].Head[0].second, u"B");
  EXPECT_EQ(Net().Requests()[2].Head[2].second, u"DC");
  IntfPtr<IZDGXHLQYXXItem> third;
  items->GetItems(2, third);
  // The third record took the data of the third reply, so the failure in between neither stopped
  // the run nor shifted the replies.
  EXPECT_EQ(third->GetQYMC(), u"深圳样本科技股份有限公司");

  // A null list and an empty one both fail with code 1 but with different texts; here neither is
  // treated as an update with nothing to do.
  EXPECT_EQ(mgr_->UpdateQYXX(nullptr, nullptr), -1);
  EXPECT_EQ(Error(), std::make_pair(1, WideString(u"数据集为空")));
  IntfPtr<IZDGXHLQYXXItems> empty;
  mgr_->NewItems(empty);
  EXPECT_EQ(mgr_->UpdateQYXX(empty.get(), nullptr), -1);
  EXPECT_EQ(Error(), std::make_pair(1, WideString(u"企业列表没有数据。")));
}

}  // namespace
