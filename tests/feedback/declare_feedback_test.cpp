// The declaration manager's feedback: the request of the exchange, one
// transaction per received package, and every kind of document a package
// brings, checked in the stored versions and in the report.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "f_ZDGXHLDeclareFeedback.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "feedback_fixture.h"
#include "ui/ui_service.h"

using namespace zdgxhl;
using namespace fbtest;

namespace {

// One test host with a declaration manager and the steps of a feedback run.
struct Bench {
  // The host is declared before the manager, so it is set up before the manager is created and is
  // destroyed after it. The manager therefore has a living host for its whole life.
  ztest::TestHost host;
  IntfPtr<TZDGXHLDeclareMgr> mgr = New<TZDGXHLDeclareMgr>();

  std::filesystem::path Scratch() const { return std::filesystem::path(host.Folder()) / "scratch"; }
  File Package(const std::string& name, const Entries& entries) {
    return {W(name), ztest::ZipBytes(entries, Scratch())};
  }
  // The file name is data for the manager: the part before the first underscore is the digest and
  // the rest names the declaration, whose number has underscores of its own. With the defaults the
  // package is called "d1_" plus kNumber plus ".zip", and an applied package leaves d1 in MD5BM.
  File PackageFor(const Entries& entries, const std::string& number = kNumber, const std::string& digest = "d1") {
    return Package(digest + "_" + number + ".zip", entries);
  }
  // The stored declarations with these numbers, in this order.
  IntfPtr<IZDGXHLDeclareInfos> Select(const std::vector<std::string>& numbers) {
    // Loads every declaration once with an empty filter, then picks by number, so the order of the
    // selection is the order of the argument and not that of the table. The request test relies on
    // this, because the last number names the transmitted file.
    IntfPtr<IZDGXHLDeclareInfos> all, selected;
    EXPECT_EQ(mgr->LoadDeclareInfos(all, u"", nullptr), 0);
    mgr->NewDeclareInfos(selected);
    for (const std::string& n : numbers) {
      IntfPtr<IZDGXHLDeclareInfo> info;
      all->ItemByWYSBH(W(n), info);
      EXPECT_TRUE(info) << n;
      // A number that is not stored has already failed the expectation above. Leaving it out keeps
      // a null entry from reaching the manager, and the test runs on with a shorter selection.
      if (info) selected->Add(info.get());
    }
    return selected;
  }
  // One exchange answering with the reply header and these packages.
  std::int32_t Feedback(std::vector<File> packages, const std::vector<std::string>& numbers = {kNumber}) {
    // The answer is queued before the call because the exchange takes place inside Feedback. Reply
    // puts the reply header in with the packages, so an empty list still makes a valid answer.
    host.Net().PushFiles(Reply(std::move(packages)));
    // Returns 0 when every package was applied and -1 as soon as one failed, even if others were
    // stored. The temporary selection lives until the end of this statement, so the raw pointer
    // stays valid through the call.
    return mgr->Feedback(Select(numbers).get(), nullptr);
  }
  // Error and Report read the same error information object of the manager: Error gives its code
  // and text, Report the text gathered over the packages of a run.
  std::pair<std::int32_t, std::string> Error() { return ErrorOf(mgr->FErrorInfo.get()); }
  std::string Report() { return ReportOf(mgr->FErrorInfo.get()); }
  // A package file in the work folder, for calling SaveHQFKXX directly.
  WideString PackageFile(const std::string& name, const Entries& entries) {
    const std::string path = host.WorkDir() + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is complete by the time its path is returned.
    std::ofstream(path, std::ios::binary) << ztest::ZipBytes(entries, Scratch());
    return W(path);
  }
};

class DeclareFeedback : public ::testing::Test {
 protected:
  Bench b_;
  // A short name for the host inside b_. Members are initialised in the order of declaration, so
  // b_ has to stay above this reference.
  ztest::TestHost& host_ = b_.host;
};

// ---------------------------------------------------------------- the exchange
TEST_F(DeclareFeedback, RequestCarriesTheThreeListsTheDocumentAndTravelsUnderTheLastNumber) {
  // The three numbers differ only in the last digit of their third field, so a list in the wrong
  // order or a file named after the wrong declaration shows up in the comparisons below.
  const std::string a = "SB0603_13101150000_20150817093015001_0_01";
  const std::string bb = "SB0603_13101150000_20150817093015002_0_01";
  const std::string c = "SB0603_13101150000_20150817093015003_0_01";
  // This version and the third are stored without a digest and go out as 123, while the second
  // sends its own m2. Likewise the first two have no batch number and go out as N, while the third
  // sends p3.
  Store(host_, {.WYID = "201507000001", .WYSBH = a});
  Store(host_, {.WYID = "201507000002", .WYSBH = bb, .MD5BM = "m2"});
  Store(host_, {.WYID = "201507000003", .WYSBH = c, .SBFKBZ = 3, .ZFFKBZ = 2, .ZFPCH = "p3"});
  // Leaves an old error behind on purpose: the check for code 0 and empty text after the run then
  // proves that Feedback clears it, and not merely that nothing was set.
  b_.mgr->FErrorInfo->SetError(5, u"earlier");

  EXPECT_EQ(b_.Feedback({}, {a, bb, c}), 0);  // only the reply header came

  EXPECT_EQ(b_.Error(), std::make_pair(0, std::string()));  // cleared, no report
  ASSERT_EQ(host_.Net().Requests().size(), 1u);
  const auto& r = host_.Net().Requests()[0];
  EXPECT_EQ(U8(r.ServiceCode), "6022");
  // The three lists run in parallel: position i of each belongs to the same declaration, so the
  // placeholders 123 and N keep the positions aligned where a value is missing. The vector
  // comparison also fixes the order of the head entries.
  const std::vector<zhost::HttpHead::Value> head{
      {u"JYWYSBH", W(a + "," + bb + "," + c)}, {u"MD5BM", u"123,m2,123"}, {u"ZFPCH", u"N,N,p3"}};
  EXPECT_EQ(r.Head, head);
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(U8(r.Files[0].Name), c + ".zip");
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB>  <QQIDFK>    <BTXX KJYWRBM=\"91310000132206339K\" "
      "KJYWRMC=\"中国证券登记结算有限责任公司上海分公司\" SWDJZH=\"91310000132206339K\" FFYF=\"201507\" "
      "QQRQ=\"2015-08-17\" WJLX=\"20\" FILEVERSION=\"1.02\" />    <QQID></QQID>    <SLID></SLID>    "
      "<SBLX></SBLX>    <SBCS></SBCS>  </QQIDFK></DZSBB>";
  // The document declares GBK, so the expected text is converted first and the comparison is made
  // on bytes. A document sent in another encoding would fail here even if its characters were
  // right.
  EXPECT_EQ(r.Files[0].Bytes, ToAnsi(W(expected)));
  ASSERT_EQ(r.LocalNames.size(), 1u);
  const std::string local = U8(r.LocalNames[0]);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // next line tests the ending; what stands between the two is left unchecked.
  EXPECT_EQ(local.rfind(host_.WorkDir() + "Request_6022_", 0), 0u) << local;
  EXPECT_EQ(local.substr(local.size() - 4), ".xml");
}

TEST_F(DeclareFeedback, OneDeclarationGivesListsWithoutCommas) {
  Store(host_, {.MD5BM = "9f"});
  EXPECT_EQ(b_.Feedback({}), 0);
  const std::vector<zhost::HttpHead::Value> head{{u"JYWYSBH", W(kNumber)}, {u"MD5BM", u"9f"}, {u"ZFPCH", u"N"}};
  EXPECT_EQ(host_.Net().Requests().at(0).Head, head);
}

// An empty list and a null list both end with -1 before anything is sent. The progress view still
// gets one Start and one Finish, so the early return must not skip the closing call, and the
// message appears both as the error text and among the host's messages.
TEST_F(DeclareFeedback, EmptySelectionSendsNothing) {
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
  IntfPtr<IZDGXHLDeclareInfos> none;
  b_.mgr->NewDeclareInfos(none);
  EXPECT_EQ(b_.mgr->Feedback(none.get(), view.get()), -1);
  EXPECT_EQ(b_.Error(), std::make_pair(1, std::string("请选择待反馈的报表！")));
  EXPECT_TRUE(host_.Net().Requests().empty());
  EXPECT_EQ(view->Count("Start"), 1);
  EXPECT_EQ(view->Count("Finish"), 1);
  bool shown = false;
  for (const WideString& m : host_.Debug().Messages()) shown = shown || U8(m) == "请选择待反馈的报表！";
  EXPECT_TRUE(shown);
  EXPECT_EQ(b_.mgr->Feedback(nullptr, nullptr), -1);
}

TEST_F(DeclareFeedback, FailedExchangeEndsBeforeAnyPackage) {
  Store(host_, {});
  zhost::ScriptedNetManager::Outcome o;
  o.Result = 9002;
  o.ErrorCode = 9002;
  o.ErrorText = u"业务数据不正确";
  // The failed answer carries a package that would be accepted if it were read. SBFKBZ staying at
  // 5 therefore shows that the manager stopped at the failed exchange and did not go on to the
  // files.
  o.Files = Reply({b_.PackageFor({{"01_sbfk.xml", Sbfk("1")}})});
  host_.Net().Push(o);
  EXPECT_EQ(b_.mgr->Feedback(b_.Select({kNumber}).get(), nullptr), -1);
  EXPECT_EQ(b_.Error(), std::make_pair(9002, std::string("业务数据不正确")));  // no report
  EXPECT_EQ(ReadRow(host_).SBFKBZ, 5);
}

TEST_F(DeclareFeedback, FailedPackageIsRolledBackWhileTheOthersStay) {
  const std::string other = "SB0603_13101150000_20150817093015999_0_01";
  Store(host_, {});
  Store(host_, {.WYID = "201507000002", .WYSBH = other});
  // The second package is named after the other declaration while its document carries kNumber.
  // The file name selects the declaration and the document must then agree with it, so this
  // package fails on the mismatch.
  const std::int32_t result =
      b_.Feedback({b_.PackageFor({{"01_sbfk.xml", Sbfk("1")}}),
                   b_.PackageFor({{"01_sbfk.xml", Sbfk("1", kNumber)}}, other)},  // names the wrong number
                  {kNumber, other});
  EXPECT_EQ(result, -1);
  EXPECT_EQ(ReadRow(host_).SBFKBZ, 3);
  EXPECT_EQ(ReadRow(host_, "201507000002").SBFKBZ, 5);
  // The report holds one block per package in the order received, each closed by kBlockEnd. The
  // failed package keeps its heading and section title, with the reason in place of the bureau's
  // text.
  EXPECT_EQ(b_.Report(), kReportStart + DeclareHeading() + Section("申报反馈信息如下：") +
                             "所得月份：2015年07月\r\n申报反馈信息：申报成功\r\n" + kBlockEnd +
                             DeclareHeading("201507000002") + Section("申报反馈信息如下：") +
                             "校验出错，反馈和本地WYSBH不匹配。" + kBlockEnd);
}

// A package the database did not keep says so in its own block; the next
// package is still applied and reported.
TEST(DeclareFeedbackStore, PackageTheDatabaseDidNotKeepSaysSoInItsBlock) {
  const std::string other = "SB0603_13101150000_20150817093015999_0_01";
  const std::string accepted = "所得月份：2015年07月\r\n申报反馈信息：申报成功\r\n";
  const std::string second = DeclareHeading("201507000002") + Section("申报反馈信息如下：") + accepted + kBlockEnd;
  struct Case {
    const char* Refused;
    std::string FirstBlock;
  };
  // The two refusals strike at different moments. COMMIT fails after the document was processed,
  // so the block already holds the accepted text and gets the warning appended. BEGIN fails before
  // the package is opened, so the block has no declaration heading and can only name the file.
  const Case cases[] = {
      {"COMMIT", DeclareHeading() + Section("申报反馈信息如下：") + accepted + "\r\n" +
                     "本地保存失败：以上反馈信息未能存入数据库，请重新获取反馈。" + kBlockEnd},
      {"BEGIN", "\r\n反馈文件[%NAME%]未处理：数据库事务未能开始，请重新获取反馈。" + kBlockEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Refused);
    Bench b;
    Store(b.host, {});
    Store(b.host, {.WYID = "201507000002", .WYSBH = other});
    // Armed after both versions are stored, so the refusal meets the first package of the run and
    // not the preparation. It works once, which is why the second package can still be committed.
    b.host.FailNextStatementMatching(c.Refused);
    File first = b.PackageFor({{"01_sbfk.xml", Sbfk("1")}});
    const std::int32_t result =
        b.Feedback({first, b.PackageFor({{"01_sbfk.xml", Sbfk("1", other)}}, other)}, {kNumber, other});
    EXPECT_EQ(result, -1);
    EXPECT_NE(ReadRow(b.host).SBFKBZ, 3) << "the refused package's change was kept";
    EXPECT_EQ(ReadRow(b.host, "201507000002").SBFKBZ, 3);
    std::string block = c.FirstBlock;
    // Only the BEGIN text contains the placeholder. Its six characters are replaced by the real
    // file name; for COMMIT the search finds nothing and the block stays as written.
    if (auto at = block.find("%NAME%"); at != std::string::npos) block.replace(at, 6, U8(first.Name));
    EXPECT_EQ(b.Report(), kReportStart + block + second);
  }
}

TEST_F(DeclareFeedback, ReportOfAnAcceptedDeclarationAndTheDigestOfThePackageName) {
  const std::string number = "SB0603_13100000000_20150817093015123_0_01";
  Store(host_, {.WYSBH = number, .SWJGDM = "13100000000", .SWJGMC = "国家税务总局上海市税务局"});
  EXPECT_EQ(b_.Feedback({b_.PackageFor({{"01_sbfk.xml", Sbfk("1", number)}}, number, "abc")}, {number}), 0);
  const Row row = ReadRow(host_);
  EXPECT_EQ(row.MD5BM, "abc");
  EXPECT_EQ(row.SBFKBZ, 3);
  EXPECT_EQ(b_.Report(), kReportStart + DeclareHeading(kWYID, "国家税务总局上海市税务局") +
                             Section("申报反馈信息如下：") + "所得月份：2015年07月\r\n申报反馈信息：申报成功\r\n" +
                             kBlockEnd);
}

// The character in the middle takes four bytes in UTF-8 and two units in UTF-16, yet becomes a
// single question mark in the report. The text after it survives and the acceptance is still
// stored, so a text that cannot be converted does not cost the package.
TEST_F(DeclareFeedback, ReportKeepsABureauTextGBKCannotHold) {
  Store(host_, {});
  ASSERT_EQ(b_.Feedback({b_.PackageFor({{"01_sbfk.xml", SbfkDoc({{.fkxx = "成功\xF0\x9F\x98\x80了"}})}})}), 0);
  EXPECT_TRUE(Contains(b_.Report(), "申报反馈信息：成功?了\r\n")) << b_.Report();
  EXPECT_EQ(ReadRow(host_).SBFKBZ, 3);
}

// ---------------------------------------------------------------- declaration feedback by success code
struct OutcomeCase {
  std::string Name{};
  // Stored is the version before the run and Record is the bureau's answer to it. Apart from the
  // tax rule switch, the fields that follow are expectations.
  Version Stored{};
  SbfkRecord Record{};
  bool SmallTaxRule = true;
  // When set, the declaration must be gone altogether, and the expected column values further down
  // are not looked at.
  bool Removed = false;
  int SBBZ = 0, SBFKBZ = 0, KKFKBZ = 0, SBLX = 0;
  bool Renumbered = false;
  // The defaults describe an answer that was stored: the digest from the package name, the current
  // time, the voucher the record carries by default and the success text. A case names only what
  // differs from that.
  std::string MD5BM = "d1", SBFKSJ = kNow, YZPZXH = "Y0", SBFKXX = "申报成功";
  bool Notified = false;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name in
// failure messages instead of a dump of the object's bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.Name; }

class DeclarationOutcome : public ::testing::TestWithParam<OutcomeCase> {};

// A second version (SBCS 2) of type SBLX 1. IsStored takes SBCS 2 as the sign to store the
// accepted first version before it.
const Version kAmendment{.SBCS = 2, .SBLX = 1, .XZCS = 1};

std::vector<OutcomeCase> OutcomeCases() {
  // Code 0 removes a first declaration but keeps an amendment under a new number; code 7 keeps
  // both and renumbers them. A missing or non-numeric code is handled like 0, whereas the unknown
  // number 9 leaves the row untouched. The small tax rule includes its limit: 1.00 gives KKFKBZ 3,
  // 1.01 leaves it at 0, and with the rule switched off even 0.50 leaves it at 0.
  return {
      {.Name = "RefusedFirstDeclarationIsRemoved", .Record = {.sfcg = "0"}, .Removed = true},
      {.Name = "RefusedAmendmentStaysRenumbered", .Stored = kAmendment, .Record = {.sfcg = "0", .fkxx = "拒绝"},
       .SBBZ = 1, .SBFKBZ = 4, .SBLX = 1, .Renumbered = true, .SBFKXX = "拒绝"},
      {.Name = "Code7KeepsAFirstDeclarationRenumbered", .Record = {.sfcg = "7", .fkxx = "拒绝"}, .SBBZ = 1,
       .SBFKBZ = 4, .Renumbered = true, .SBFKXX = "拒绝"},
      {.Name = "Code7OnAnAmendment", .Stored = kAmendment, .Record = {.sfcg = "7", .fkxx = "拒绝"}, .SBBZ = 1,
       .SBFKBZ = 4, .SBLX = 1, .Renumbered = true, .SBFKXX = "拒绝"},
      {.Name = "AcceptedAtOneYuanNeedsNoDeduction", .Stored = {.SJYNSE = "1.00"},
       .Record = {.sfcg = "1", .yzpzxh = "Y123"}, .SBBZ = 2, .SBFKBZ = 3, .KKFKBZ = 3, .YZPZXH = "Y123",
       .Notified = true},
      {.Name = "AcceptedAboveOneYuanAwaitsDeduction", .Stored = {.SJYNSE = "1.01"}, .Record = {.sfcg = "1"},
       .SBBZ = 2, .SBFKBZ = 3, .Notified = true},
      {.Name = "AcceptedWithoutTheSmallTaxRule", .Stored = {.SJYNSE = "0.50"}, .Record = {.sfcg = "1"},
       .SmallTaxRule = false, .SBBZ = 2, .SBFKBZ = 3, .Notified = true},
      {.Name = "AcceptedWithEmptyVoucherKeepsTheVoucher", .Record = {.sfcg = "1", .yzpzxh = ""}, .SBBZ = 2,
       .SBFKBZ = 3, .Notified = true},
      {.Name = "StillProcessing", .Stored = {.SBFKBZ = 0}, .Record = {.sfcg = "2", .fkxx = "处理中"}, .SBBZ = 2,
       .SBFKBZ = 5, .SBFKXX = "处理中"},
      {.Name = "AcceptedWithoutDeduction", .Record = {.sfcg = "3"}, .SBBZ = 2, .SBFKBZ = 3, .KKFKBZ = 3},
      {.Name = "VoidedKeepsTimeAndDigest",
       .Stored = {.SBCS = 2, .SBLX = 1, .XZCS = 1, .KKFKBZ = 1, .MD5BM = "m0", .SBFKSJ = "2015-08-16 11:00:00"},
       .Record = {.sfcg = "6", .fkxx = "已作废"}, .SBBZ = 3, .SBFKBZ = 6, .MD5BM = "m0",
       .SBFKSJ = "2015-08-16 11:00:00", .SBFKXX = "已作废"},
      {.Name = "MissingCodeCountsAsRefused", .Record = {.sfcg = std::nullopt}, .Removed = true},
      {.Name = "TextCodeCountsAsRefused", .Stored = kAmendment, .Record = {.sfcg = "x", .fkxx = "拒绝"}, .SBBZ = 1,
       .SBFKBZ = 4, .SBLX = 1, .Renumbered = true, .SBFKXX = "拒绝"},
      {.Name = "UnknownCodeChangesNothing", .Record = {.sfcg = "9", .fkxx = "?"}, .SBBZ = 2, .SBFKBZ = 5,
       .MD5BM = "", .SBFKSJ = kNever, .SBFKXX = ""},
  };
}

TEST_P(DeclarationOutcome, IsStored) {
  const OutcomeCase& c = GetParam();
  Bench b;
  b.host.Config().SmallTaxNoDeduction = c.SmallTaxRule;
  if (c.Stored.SBCS == 2)  // the accepted version the amendment corrects
    Store(b.host, {.WYSBH = "SB0603_13101150000_20150801000000000_0_01", .SBBZ = 2, .SBFKBZ = 3});
  Store(b.host, c.Stored);
  // The company has to be in the register, because the save that releases the summaries passes
  // over a summary whose company is unknown. Without it the cases that remove the declaration
  // would fail.
  Company(b.host);
  Summary(b.host, "H1", kWYID);
  Summary(b.host, "H2", kWYID);

  ASSERT_EQ(b.Feedback({b.PackageFor({{"01_sbfk.xml", SbfkDoc({c.Record})}})}), 0) << b.Report();

  const Row row = ReadRow(b.host, kWYID, c.Stored.SBCS);
  if (c.Removed) {
    EXPECT_EQ(b.host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE WYID = " + Q(kWYID)), 0);
    EXPECT_EQ(b.host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE SBWYID = ''"), 2);  // free again
  } else {
    ASSERT_TRUE(row.Found);
    EXPECT_EQ(row.SBBZ, c.SBBZ);
    EXPECT_EQ(row.SBFKBZ, c.SBFKBZ);
    EXPECT_EQ(row.KKFKBZ, c.KKFKBZ);
    EXPECT_EQ(row.SBLX, c.SBLX);
    EXPECT_EQ(row.MD5BM, c.MD5BM);
    EXPECT_EQ(row.SBFKSJ, c.SBFKSJ);
    EXPECT_EQ(row.YZPZXH, c.YZPZXH);
    EXPECT_EQ(row.SBFKXX, c.SBFKXX);
    // Splits the numbers at the underscores: SB0603_13101150000_20150817093015001_0_01 gives five
    // fields, of which the third is the time stamp. Renumbering may change that field and no
    // other, so the bureau's code and the two closing fields must survive.
    const std::vector<std::string> before = Fields(c.Stored.WYSBH), after = Fields(row.WYSBH);
    ASSERT_EQ(after.size(), 5u) << row.WYSBH;
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(after[i], before[i]);
    EXPECT_EQ(after[2] != before[2], c.Renumbered) << row.WYSBH;
    // A declaration that stays must keep both summaries, even when it was refused and renumbered:
    // they refer to it by WYID, which does not change with the number.
    EXPECT_EQ(b.host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE SBWYID = " + Q(kWYID)), 2);
  }
  // Only codes that accept the declaration with a possible deduction are passed on to the taxpayer
  // register. Code 3 also ends in SBFKBZ 3 but must not notify it.
  const auto& declared = b.host.Env().TaxNsr().Declarations();
  EXPECT_EQ(declared.size(), c.Notified ? 1u : 0u);
  if (c.Notified) {
    EXPECT_EQ(U8(declared[0].WYSBH), kNumber);
    EXPECT_EQ(declared[0].A, 0);
    EXPECT_EQ(declared[0].B, 0);
    EXPECT_EQ(b.host.Env().CZY().Flags(), std::vector<std::int32_t>{0});
    EXPECT_EQ(b.host.Env().CZY().RefreshCount(), 1);
  }
  // The bureau's text is reported for every code, including the cases where the declaration was
  // removed or nothing was stored.
  EXPECT_TRUE(Contains(b.Report(), "所得月份：2015年07月\r\n申报反馈信息：" + c.Record.fkxx + "\r\n"));
}

// The case's name becomes part of the test's name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryCode, DeclarationOutcome, ::testing::ValuesIn(OutcomeCases()),
                         [](const auto& info) { return info.param.Name; });

// The income manager's batch save passes over a summary it cannot store (a
// refused statement, a company no longer in the register): the declaration
// must then stay, or the summary would point at nothing.
TEST(DeclareFeedbackCases, RefusedFirstDeclarationStaysWhenASummaryCannotBeReleased) {
  for (bool companyGone : {false, true}) {
    SCOPED_TRACE(companyGone);
    Bench b;
    Store(b.host, {});
    if (!companyGone) Company(b.host);
    Summary(b.host, "H1", kWYID);
    Summary(b.host, "H2", kWYID);
    // Armed after the summaries are inserted and good for one statement, so one of the two updates
    // is refused and the other can go through. The count of 2 below then shows that the successful
    // release was rolled back as well.
    if (!companyGone) b.host.FailNextStatementMatching("UPDATE ZDGXHLSBHZB");
    EXPECT_EQ(b.Feedback({b.PackageFor({{"01_sbfk.xml", Sbfk("0")}})}), -1);
    EXPECT_TRUE(ReadRow(b.host).Found);
    EXPECT_EQ(b.host.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE SBWYID = " + Q(kWYID)), 2);
    EXPECT_TRUE(Contains(b.Report(), Section("申报反馈信息如下：") + "所得月份：2015年07月\r\n" + kBlockEnd));
  }
}

// ---------------------------------------------------------------- records of another number
TEST(DeclareFeedbackCases, WithdrawnOrForeignNumberFailsThePackageAndStoresNothing) {
  const std::string withdrawn = "SB0603_13101150000_20150801000000000_0_01";
  for (bool inLog : {true, false}) {
    SCOPED_TRACE(inLog);
    Bench b;
    Store(b.host, {});
    // The log row links the withdrawn number to the one that replaced it, kNumber. With the row
    // present the manager can tell the user that the package was withdrawn; without it the number
    // is simply foreign and the general mismatch text appears.
    if (inLog) b.host.Exec("INSERT INTO SBCXRZB (KJYWRID, CXQWYSBH, CXHWYSBH) VALUES (1, " + Q(withdrawn) + ", " +
                           Q(kNumber) + ")");
    // The order matters: the deduction document and the first declaration record both match and
    // are applied before the second record fails. Nothing of them may remain, so the checks below
    // cover the fields that each of them had changed.
    EXPECT_EQ(b.Feedback({b.PackageFor({{"01_kkfk.xml", KkfkDoc("1", "200", "200")},
                                        {"02_sbfk.xml", SbfkDoc({{}, {.jywysbh = withdrawn}})}})}),
              -1);
    const Row row = ReadRow(b.host);
    EXPECT_EQ(row.SBFKBZ, 5);  // the first record's change went with the package
    EXPECT_EQ(row.KKFKBZ, 0);
    EXPECT_EQ(row.SBFKSJ, kNever);
    const std::string text = inLog ? "该介质包已经申报作废，您可以在局端作废后使用最新的介质包进行申报。"
                                   : "校验出错，反馈和本地WYSBH不匹配。";
    // The rollback covers the database and not the report: the first record's success text stays
    // in the block, followed by the reason that undid it.
    EXPECT_TRUE(Contains(b.Report(), Section("申报反馈信息如下：") + "所得月份：2015年07月\r\n申报反馈信息：申报成功\r\n" +
                                         text + kBlockEnd))
        << b.Report();
  }
}

TEST_F(DeclareFeedback, RefusedWithdrawalLookUpFailsWithTheDatabaseError) {
  Store(host_, {});
  // SaveHQFKXX is called directly because Feedback puts its report into the same error
  // information, which would hide the database error checked below.
  const WideString file =
      b_.PackageFile("d1_" + kNumber + ".zip", {{"01_sbfk.xml", Sbfk("1", "SB0603_X_1_0_01")}});
  host_.FailNextStatementMatching("SBCXRZB");
  WideString report;
  EXPECT_FALSE(SaveHQFKXX(*b_.mgr, file, report, nullptr));
  EXPECT_EQ(b_.Error(), std::make_pair(kErrDatabase, std::string("执行数据库操作失败，请联系服务商。")));
  EXPECT_EQ(U8(report), DeclareHeading() + Section("申报反馈信息如下：") + kBlockEnd);
  // the refused statement is logged once, under the handler
  std::size_t logged = 0;
  // Adds 1 for each line that matches exactly, so the test notices a refusal that is logged a
  // second time on its way up as well as one that is not logged at all.
  for (const std::string& l : host_.ErrorLines())
    logged += l == "[TZDGXHLDeclareMgr.SaveSBFKXX]SELECT * FROM SBCXRZB WHERE CXQWYSBH='SB0603_X_1_0_01'";
  EXPECT_EQ(logged, 1u);
}

// ---------------------------------------------------------------- which declaration
TEST_F(DeclareFeedback, PackageNameWithoutNumberMatchesNoDeclaration) {
  Store(host_, {});
  // This declaration belongs to agent 2. The third file name below carries its number, so the name
  // is well formed and the row exists, and the lookup must still find nothing because the agent
  // differs.
  Store(host_, {.WYID = "201507000009", .WYSBH = "SB0603_13101150000_20150817093015888_0_01", .Agent = 2});
  for (const std::string name : {"nodigest.zip", "abc_.zip", "abc_SB0603_13101150000_20150817093015888_0_01.zip"}) {
    SCOPED_TRACE(name);
    const WideString file = b_.PackageFile(name, {{"01_sbfk.xml", Sbfk("1")}});
    WideString report;
    EXPECT_FALSE(SaveHQFKXX(*b_.mgr, file, report, nullptr));
    // The failure comes before a heading could be written, so the report is empty and the reason
    // is found only in the error information, under the handler's name.
    EXPECT_TRUE(report.empty());
    auto [code, text] = b_.Error();
    EXPECT_EQ(code, kErrCaughtFailure);
    EXPECT_EQ(text.rfind("[TZDGXHLDeclareMgr.SaveHQFKXX]", 0), 0u) << text;
  }
  EXPECT_EQ(ReadRow(host_).SBFKBZ, 5);
}

// ---------------------------------------------------------------- tax-deduction feedback
TEST(DeclareDeductionFeedback, StoresTheFlagTheResultCodeStandsFor) {
  struct Case {
    std::string Sfcg;
    int KKFKBZ;
    bool Understood;
  };
  // The bureau's code and the stored flag are different scales: code 0 becomes flag 2, while 1, 3,
  // 4 and 5 keep their value. Code 2 is therefore not understood although a flag 2 exists, and
  // must not be stored as it stands.
  for (const Case& c : {Case{"1", 1, true}, Case{"0", 2, true}, Case{"3", 3, true}, Case{"4", 4, true},
                        Case{"5", 5, true}, Case{"2", 0, false}, Case{"9", 0, false}, Case{"", 0, false},
                        Case{"x", 0, false}}) {
    SCOPED_TRACE("sfcg " + c.Sfcg);
    Bench b;
    Store(b.host, {.SBFKBZ = 3});
    ASSERT_EQ(b.Feedback({b.PackageFor({{"02_kkfk.xml", KkfkDoc(c.Sfcg, "88.5", "80.123456", "已扣")}})}), 0);
    const Row row = ReadRow(b.host);
    EXPECT_EQ(row.KKFKBZ, c.KKFKBZ);
    // Amount, text and time are stored for every code, also for one that is not understood; only
    // the flag then keeps its old value, and the report gets an extra line naming the code.
    EXPECT_EQ(row.SJYNSE, "88.50");
    EXPECT_EQ(row.KKFKXX, "已扣");
    EXPECT_EQ(row.SBFKSJ, kNow);
    const std::string unknown = "扣款结果代码[" + c.Sfcg + "]无法识别，扣款状态未更改。\r\n";
    EXPECT_EQ(b.Report(), kReportStart + DeclareHeading() + Section("扣款反馈信息如下：") +
                              "所得月份：2015年07月\r\n" + (c.Understood ? "" : unknown) + "已扣\r\n" + kBlockEnd);
  }
  EXPECT_EQ(DeductionFlagOf(u" 1 "), 1);
  EXPECT_EQ(DeductionFlagOf(u"-1"), std::nullopt);
}

TEST_F(DeclareFeedback, DeductionFeedbackForAnotherNumberFails) {
  Store(host_, {.SBFKBZ = 3});
  EXPECT_EQ(b_.Feedback({b_.PackageFor({{"02_kkfk.xml", KkfkDoc("1", "1", "1", "x", "SB0603_Y_2_0_01")}})}), -1);
  EXPECT_EQ(ReadRow(host_).KKFKBZ, 0);
  EXPECT_TRUE(Contains(b_.Report(), Section("扣款反馈信息如下：") + "校验出错，反馈和本地WYSBH不匹配。" + kBlockEnd));
}

TEST_F(DeclareFeedback, PackageIsAppliedCompletelyOrNotAtAll) {
  Store(host_, {});
  // The declaration document comes first in the package and is already applied when this refusal
  // strikes. Its status, digest and time have to disappear together with the deduction.
  host_.FailNextStatementMatching("UPDATE ZDGXHLSBXXB SET WYID =");  // the deduction's store
  EXPECT_EQ(b_.Feedback({b_.PackageFor(
                {{"01_sbfk.xml", Sbfk("1")}, {"02_kkfk.xml", KkfkDoc("1", "200", "200")}})}),
            -1);
  const Row row = ReadRow(host_);
  EXPECT_EQ(row.SBFKBZ, 5);
  EXPECT_EQ(row.KKFKBZ, 0);
  EXPECT_EQ(row.MD5BM, "");
  EXPECT_EQ(row.SBFKSJ, kNever);
  // The same package applies once the database takes it.
  EXPECT_EQ(b_.Feedback({b_.PackageFor(
                {{"01_sbfk.xml", Sbfk("1")}, {"02_kkfk.xml", KkfkDoc("1", "200", "200")}})}),
            0);
  EXPECT_EQ(ReadRow(host_).KKFKBZ, 1);
}

// ---------------------------------------------------------------- feedback summary
TEST_F(DeclareFeedback, FeedbackSummaryReportsAmountsDueDeductedAndOpen) {
  // The open amount does not go below zero: 100 due and 120 deducted is reported as 0.00 open, not
  // as -20.00.
  Store(host_, {.SBFKBZ = 3});
  ASSERT_EQ(b_.Feedback({b_.PackageFor(
                {{"02_kkfk.xml", KkfkDoc("1", "100", "120", "已扣")}, {"05_fkxx.xml", FkxxDoc(kNumber)}})}),
            0);
  EXPECT_TRUE(Contains(b_.Report(), "已扣\r\n\r\n所得月份：2015年07月\r\n申报结果：申报成功\r\n"
                                    "扣款结果：应扣款金额：100.00，已扣款金额：120.00，未扣款金额：0.00\r\n" +
                                        kBlockEnd))
      << b_.Report();

  // The second package has no deduction document. The amount due is still 100.00, taken from what
  // the first package stored, but the deducted amount starts again at 0.00, so 100.00 is reported
  // as open.
  ASSERT_EQ(b_.Feedback({b_.PackageFor({{"05_fkxx.xml", FkxxDoc(kNumber)}})}), 0);
  EXPECT_TRUE(Contains(b_.Report(), "扣款结果：应扣款金额：100.00，已扣款金额：0.00，未扣款金额：100.00\r\n"));
}

TEST_F(DeclareFeedback, FeedbackSummaryForAnUnknownNumberReplacesThePackagesText) {
  Store(host_, {});
  // The mismatch replaces the text of the whole package, yet the result is 0 and the transaction
  // is kept. The summary document only reports, so it must not undo the declaration document
  // before it.
  ASSERT_EQ(b_.Feedback({b_.PackageFor(
                {{"01_sbfk.xml", Sbfk("1")}, {"05_fkxx.xml", FkxxDoc("SB0603_13101150000_1_0_01")}})}),
            0);
  EXPECT_EQ(b_.Report(),
            kReportStart + DeclareHeading() + "本地校验信息：局端反馈信息与本次申报信息不符，请联系服务商！" + kBlockEnd);
  EXPECT_EQ(ReadRow(host_).SBFKBZ, 3);  // what the package changed is stored all the same
}

// The bureau's summary names the number the declaration was sent under,
// which the refusal in the same package removed or renumbered.
TEST(DeclareFeedbackCases, FeedbackSummaryOfADeclarationThisPackageRefused) {
  for (bool amendment : {false, true}) {
    SCOPED_TRACE(amendment);
    Bench b;
    if (amendment) Store(b.host, {.WYSBH = "SB0603_13101150000_20150801000000000_0_01", .SBFKBZ = 3});
    Store(b.host, amendment ? kAmendment : Version{});
    Company(b.host);
    Summary(b.host, "H1", kWYID);
    ASSERT_EQ(b.Feedback({b.PackageFor({{"01_sbfk.xml", SbfkDoc({{.sfcg = "0", .fkxx = "拒绝"}})},
                                        {"05_fkxx.xml", FkxxDoc(kNumber)}})}),
              0);
    const std::string refused = Section("申报反馈信息如下：") + "所得月份：2015年07月\r\n申报反馈信息：拒绝\r\n";
    // A refused amendment still exists under its new number, so its summary can be written: 200.00
    // due, 0.00 deducted, 200.00 open. A refused first declaration is gone, and the summary adds
    // nothing instead of reporting a foreign number.
    const std::string summary = amendment ? "\r\n所得月份：2015年07月\r\n申报结果：申报失败\r\n"
                                            "扣款结果：应扣款金额：200.00，已扣款金额：0.00，未扣款金额：200.00\r\n"
                                          : "";
    EXPECT_EQ(b.Report(), kReportStart + DeclareHeading() + refused + summary + kBlockEnd);
  }
}

// ---------------------------------------------------------------- invalidation feedback
TEST(DeclareFeedbackCases, InvalidationFeedbackStoresTheBureausCode) {
  for (const std::string sfcg : {"1", "0"}) {
    SCOPED_TRACE(sfcg);
    Bench b;
    // ZFFKBZ 2 marks an invalidation whose answer is awaited, and p1 is the batch it was sent in.
    // Both are needed for the document to be taken; the bureau's 1 or 0 then replaces the 2
    // unchanged.
    Store(b.host, {.SBFKBZ = 3, .ZFFKBZ = 2, .ZFPCH = "p1"});
    ASSERT_EQ(b.Feedback({b.PackageFor({{"03_zffk.xml", ZffkDoc(sfcg, "p1", "作废结果")}})}), 0);
    const Row row = ReadRow(b.host);
    EXPECT_EQ(row.ZFFKBZ, std::stoi(sfcg));
    EXPECT_EQ(row.ZFFKXX, "作废结果");
    EXPECT_EQ(row.SBFKSJ, kNow);
    EXPECT_EQ(b.Report(), kReportStart + DeclareHeading() + Section("作废反馈信息如下：") +
                              "所得月份：2015年07月\r\n作废反馈信息：作废结果\r\n" + kBlockEnd);
  }
}

// The three packages fail one after the other: wrong batch, right batch with a wrong number, and a
// code that is not an integer. Each must leave ZFFKBZ at 2, or the next one would no longer meet
// an awaited invalidation.
TEST_F(DeclareFeedback, InvalidationFeedbackOfAnotherBatchFails) {
  Store(host_, {.SBFKBZ = 3, .ZFFKBZ = 2, .ZFPCH = "p1"});
  EXPECT_EQ(b_.Feedback({b_.PackageFor({{"03_zffk.xml", ZffkDoc("1", "p0")}})}), -1);
  EXPECT_EQ(ReadRow(host_).ZFFKBZ, 2);
  EXPECT_TRUE(Contains(b_.Report(), Section("作废反馈信息如下：") + "校验出错，反馈和本地ZFPCH不匹配。" + kBlockEnd));
  EXPECT_EQ(b_.Feedback({b_.PackageFor({{"03_zffk.xml", ZffkDoc("1", "p1", "x", "SB0603_Z_1_0_01")}})}), -1);
  EXPECT_TRUE(Contains(b_.Report(), Section("作废反馈信息如下：") + "校验出错，反馈和本地WYSBH不匹配。" + kBlockEnd));
  EXPECT_EQ(b_.Feedback({b_.PackageFor({{"03_zffk.xml", ZffkDoc("yes", "p1")}})}), -1);  // not an integer
  EXPECT_EQ(ReadRow(host_).ZFFKBZ, 2);
  bool logged = false;
  for (const std::string& line : host_.ErrorLines())
    logged = logged || line.rfind("[TZDGXHLDeclareMgr.SaveHQFKXX]", 0) == 0;
  EXPECT_TRUE(logged);
}

TEST_F(DeclareFeedback, AwaitedInvalidationWithoutAnswerFailsItAndHidesTheOtherTexts) {
  Store(host_, {.SBFKBZ = 3, .ZFFKBZ = 2, .ZFPCH = "p1"});
  // The package answers the declaration and the deduction but has no invalidation document. The
  // manager takes this as a failed invalidation and sets ZFFKBZ from 2 to 0, while the result
  // stays 0 because the package itself was applied.
  ASSERT_EQ(b_.Feedback({b_.PackageFor(
                {{"01_sbfk.xml", Sbfk("1")}, {"02_kkfk.xml", KkfkDoc("1", "200", "200")}})}),
            0);
  const Row row = ReadRow(host_);
  EXPECT_EQ(row.ZFFKBZ, 0);
  EXPECT_EQ(row.KKFKBZ, 1);  // the other documents' changes are stored
  EXPECT_EQ(row.MD5BM, "d1");
  EXPECT_EQ(b_.Report(), kReportStart + DeclareHeading() + Section("作废反馈信息如下：") +
                             "作废反馈信息：由于网络原因，税局尚未收到您的作废请求，本次作废失败。" + kBlockEnd);
}

TEST_F(DeclareFeedback, InvalidationFeedbackIsIgnoredWhenNoneIsAwaited) {
  Store(host_, {.SBFKBZ = 3});
  ASSERT_EQ(b_.Feedback({b_.PackageFor({{"03_zffk.xml", ZffkDoc("1", "")}})}), 0);
  // The default -2 means that no invalidation was requested. The document is skipped without an
  // error, and the block consists of the heading alone.
  EXPECT_EQ(ReadRow(host_).ZFFKBZ, -2);
  EXPECT_EQ(b_.Report(), kReportStart + DeclareHeading() + kBlockEnd);
}

// ---------------------------------------------------------------- foreign persons
TEST_F(DeclareFeedback, ForeignPersonsAreCountedAndUpdated) {
  Store(host_, {.SBFKBZ = 3});
  host_.Env().TaxNsr().RefuseUpdate(u"06", u"E2", 5);
  // The count covers every entry in the body: two persons and the bz element make 3. E2 is refused
  // by the register and bz is no person, so 1 is updated. The first number is escaped twice: the
  // XML parser turns it into "E1&amp;2" and a second unescape into "E1&2".
  const std::string doc =
      ZrrxxDoc(kAgentNSRSBH, {{"208", "E1&amp;amp;2", "N1"}, {"208", "E2", "N2"}}, "<bz>note</bz>");
  ASSERT_EQ(b_.Feedback({b_.PackageFor({{"04_zrrxx.xml", doc}})}), 0);
  EXPECT_EQ(b_.Report(), kReportStart + DeclareHeading() + "\r\n" + Section("更新纳税人识别号结果如下：") +
                             "一共3个人，成功更新1个人。\r\n" + kBlockEnd);
  // Type 208 in the bureau's file is looked up as type 06 in the host's register, so a lookup
  // under the file's own code would miss the person.
  EXPECT_EQ(U8(host_.Env().TaxNsr().NSRSBHOf(u"06", u"E1&2")), "N1");
}

TEST(DeclareFeedbackCases, ForeignPersonFilesThatAreRejected) {
  struct Case {
    std::string Doc, Text;
    bool Ok;
  };
  // Only the first case passes: an empty list is valid and reports 0 of 0. The others fail on
  // another agent's number, a missing body, a wrong root, a person without a new number, and a
  // title without the agent's number.
  const Case cases[] = {
      {ZrrxxDoc(kAgentNSRSBH, {}), "一共0个人，成功更新0个人。", true},
      {ZrrxxDoc("91310000000000000X", {{"208", "E1", "N1"}}), "该文件不属于当前扣缴义务人！", false},
      {kXmlDecl + "<taxML><zrrxx><zrrxxtitle><kjywrsbh>" + kAgentNSRSBH + "</kjywrsbh></zrrxxtitle></zrrxx></taxML>",
       "XML文件格式不正确！", false},
      {kXmlDecl + "<other><zrrxx/></other>", "XML文件格式不正确！", false},
      {ZrrxxDoc(kAgentNSRSBH, {}, "<zrrxxmx><zzlxDm>208</zzlxDm><zzhm>E1</zzhm></zrrxxmx>"), "处理外籍更新文件出错！",
       false},
      {kXmlDecl + "<taxML><zrrxx><zrrxxtitle/><zrrxxbody/></zrrxx></taxML>", "处理外籍更新文件出错！", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Bench b;
    Store(b.host, {});
    // The declaration document is applied before the foreign persons are read, so SBFKBZ shows the
    // rollback: 3 when the second document is fine, 5 when it fails.
    EXPECT_EQ(b.Feedback({b.PackageFor({{"01_sbfk.xml", Sbfk("1")}, {"04_zrrxx.xml", c.Doc}})}), c.Ok ? 0 : -1);
    EXPECT_TRUE(Contains(b.Report(), Section("更新纳税人识别号结果如下：") + c.Text + "\r\n" + kBlockEnd));
    EXPECT_EQ(ReadRow(b.host).SBFKBZ, c.Ok ? 3 : 5);
  }
}

// ---------------------------------------------------------------- unpacking and documents
TEST_F(DeclareFeedback, UnknownKindsArePassedOverAndBrokenDocumentsFailThePackage) {
  Store(host_, {});
  ASSERT_EQ(b_.Feedback({b_.PackageFor(
                {{"00_other.xml", kXmlDecl + "<taxML><qtxx><a>1</a></qtxx></taxML>"}, {"01_sbfk.xml", Sbfk("2")}})}),
            0);
  EXPECT_EQ(ReadRow(host_).SBFKSJ, kNow);
  // The first two documents fail before their kind is known, so the block has only the general
  // message. The third is recognised by its sbfkbody and fails inside that handler, which is why
  // the section title comes first.
  for (const std::string& doc : {kXmlDecl + "<taxML/>", std::string("not xml"), kXmlDecl + "<taxML><sbfkbody/></taxML>"}) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(b_.Feedback({b_.PackageFor({{"01_sbfk.xml", doc}})}), -1);
    const std::string text = doc.find("sbfkbody") != std::string::npos
                                 ? Section("申报反馈信息如下：") + "处理申报反馈信息出错！具体信息：申报反馈文件非法！"
                                 : std::string("处理反馈信息出错！具体信息：申报反馈文件非法！");
    EXPECT_EQ(b_.Report(), kReportStart + DeclareHeading() + text + kBlockEnd);
  }
}

TEST_F(DeclareFeedback, PackagesThatCannotBeUnpacked) {
  Store(host_, {});
  const std::filesystem::path work = host_.WorkDir();
  struct Case {
    std::string Bytes, Text;
  };
  const Case cases[] = {{"not a zip", "解析反馈文件失败。原因：解压缩失败。"},
                        {EmptyZip(), "解析反馈文件失败。原因：反馈文为空。"},
                        {ZipWithParentEntry(b_.Scratch()), "解析反馈文件失败。原因：解压缩失败。"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // The bytes are handed over as they are, since PackageFor would wrap them in a valid zip. The
    // name still carries the digest and number, so the heading can be written before unpacking
    // fails.
    EXPECT_EQ(b_.Feedback({{W("d1_" + kNumber + ".zip"), c.Bytes}}), -1);
    EXPECT_EQ(b_.Report(), kReportStart + DeclareHeading() + c.Text + kBlockEnd);
  }
  EXPECT_FALSE(std::filesystem::exists(work / "x"));
  EXPECT_EQ(ReadRow(host_).SBFKBZ, 5);
  int shown = 0;
  for (const WideString& m : host_.Debug().Messages()) shown += U8(m).rfind("解析反馈文件失败。", 0) == 0;
  EXPECT_EQ(shown, 3);
}

// The host's base functions with an unpacker that also lists a file outside
// the folder it was given (as a faulty or hostile unpacker might).
class LeakingUnpacker : public TInterfacedImpl<IBaseFuncs> {
 public:
  // leak: the name listed besides the package's files, given the folder
  // (it may also plant a link there).
  using Leak = std::function<WideString(const WideString& folder)>;
  LeakingUnpacker(IntfPtr<IBaseFuncs> base, Leak leak) : base_(std::move(base)), leak_(std::move(leak)) {}
  bool STDCALL ZipFiles(const WideString& f, const WideString& z) override { return base_->ZipFiles(f, z); }
  // Unpacks with the real function first and passes its failure on. Only then is the extra name
  // asked for, so that a link can be planted next to the unpacked files; it is added in the form
  // of the list, one name per line ending in CR LF.
  bool STDCALL UnzipFile(const WideString& a, const WideString& d, WideString& names) override {
    if (!base_->UnzipFile(a, d, names)) return false;
    names += leak_(d) + u"\r\n";
    return true;
  }
  // This and the remaining methods pass straight through to the original object, so the list of
  // unpacked names is the only thing that differs from a normal run.
  bool STDCALL DecryptFile(const WideString& s, const WideString& t, std::int32_t m, const WideString& p) override {
    return base_->DecryptFile(s, t, m, p);
  }
  bool STDCALL EncryptFile(const WideString& s, const WideString& t, std::int32_t m, const WideString& p) override {
    return base_->EncryptFile(s, t, m, p);
  }
  WideString STDCALL NewUniqueId() override { return base_->NewUniqueId(); }
  WideString STDCALL NewUniqueName() override { return base_->NewUniqueName(); }
  WideString STDCALL NewTempFileName(const WideString& e) override { return base_->NewTempFileName(e); }
  WideString STDCALL GetNowText() override { return base_->GetNowText(); }
  WideString STDCALL GetRequestDate() override { return base_->GetRequestDate(); }
  TDate STDCALL FirstDayOfMonth(const WideString& m) override { return base_->FirstDayOfMonth(m); }
  TDate STDCALL LastDayOfMonth(const WideString& m) override { return base_->LastDayOfMonth(m); }
  std::int32_t STDCALL BoolToInt(bool v) override { return base_->BoolToInt(v); }
  WideString STDCALL BoolToText(bool v) override { return base_->BoolToText(v); }
  bool STDCALL TextToBool(const WideString& t) override { return base_->TextToBool(t); }
  bool STDCALL IsNumeric(const WideString& t) override { return base_->IsNumeric(t); }
  WideString STDCALL FormatNumber(double v, std::int32_t d) override { return base_->FormatNumber(v, d); }
  WideString STDCALL XmlEscape(const WideString& t) override { return base_->XmlEscape(t); }
  WideString STDCALL XmlUnescape(const WideString& t) override { return base_->XmlUnescape(t); }
  WideString STDCALL ExtractField(const WideString& t, std::int32_t i, char16_t c) override {
    return base_->ExtractField(t, i, c);
  }
  void STDCALL SetParamValue(WideString& p, const WideString& n, const WideString& v) override {
    base_->SetParamValue(p, n, v);
  }
  void STDCALL CreateDataSet(IntfPtr<IDataSet>& d) override { base_->CreateDataSet(d); }

 private:
  IntfPtr<IBaseFuncs> base_;
  Leak leak_;
};

TEST_F(DeclareFeedback, FileListedOutsideTheUnpackFolderFailsThePackage) {
  Store(host_, {});
  const std::string outside = host_.WorkDir() + "outside.xml";
  // The file outside is a valid acceptance for the same declaration. If the manager read it,
  // SBFKBZ would become 3, so the value 5 at the end proves that it was not applied.
  std::ofstream(outside, std::ios::binary) << Sbfk("1");
  IntfPtr<IBaseFuncs> original;
  host_.Global().GetBaseFuncs(original);
  host_.Global().SetBaseFuncs(New<LeakingUnpacker>(original, [&](const WideString&) { return W(outside); }));
  const std::int32_t result = b_.Feedback({b_.PackageFor({{"05_fkxx.xml", FkxxDoc(kNumber)}})});
  // The original functions are put back before the first check, so a failing expectation cannot
  // leave the altered unpacker in place for the rest of the test.
  host_.Global().SetBaseFuncs(original);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(b_.Report(), kReportStart + DeclareHeading() + "解析反馈文件失败。原因：解压缩失败。" + kBlockEnd);
  EXPECT_EQ(ReadRow(host_).SBFKBZ, 5);
}

// A name inside the folder that still leads out of it: ".." climbing out, a
// link to a file outside, a file below a linked folder. The package fails
// before any document is read; a plain name below the folder is applied.
struct UnpackLeakCase {
  const char* What;
  // The folder arrives with its trailing separator, so a case can append a name directly. Every
  // result begins with the folder's own path, so comparing prefixes is not enough to tell the
  // cases apart.
  std::function<std::string(const std::string& folder, const std::string& outside)> Leak;
  bool Applied;
};

class UnpackLeak : public DeclareFeedback, public ::testing::WithParamInterface<UnpackLeakCase> {};

TEST_P(UnpackLeak, NameInsideTheUnpackFolderLeadingOutOfItFailsThePackage) {
  const UnpackLeakCase& c = GetParam();
  Store(host_, {});
  // WorkDir ends in a separator, so the first parent_path only removes that and the second moves
  // up one level: "/a/work/" gives "/a/work", then "/a", and the file is "/a/outside.xml".
  const std::string outside =
      std::filesystem::path(host_.WorkDir()).parent_path().parent_path().string() + "/outside.xml";
  std::ofstream(outside, std::ios::binary) << Sbfk("1");
  IntfPtr<IBaseFuncs> original;
  host_.Global().GetBaseFuncs(original);
  host_.Global().SetBaseFuncs(
      New<LeakingUnpacker>(original, [&](const WideString& folder) { return W(c.Leak(U8(folder), outside)); }));
  const std::int32_t result = b_.Feedback({b_.PackageFor({{"05_fkxx.xml", FkxxDoc(kNumber)}})});
  host_.Global().SetBaseFuncs(original);
  if (c.Applied) {
    EXPECT_EQ(result, 0) << b_.Report() << b_.Error().second;
    // The same document is now listed twice, once under its plain name and once by way of "./".
    // The longer spelling must be accepted as lying inside the folder.
    EXPECT_EQ(b_.Report().find("解压缩失败"), std::string::npos) << b_.Report();
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(b_.Report(), kReportStart + DeclareHeading() + "解析反馈文件失败。原因：解压缩失败。" + kBlockEnd);
    EXPECT_EQ(ReadRow(host_).SBFKBZ, 5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    DeclareFeedback, UnpackLeak,
    ::testing::Values(
        UnpackLeakCase{"UpAndOutByName",
                       [](const std::string& d, const std::string&) { return d + "../outside.xml"; }, false},
        UnpackLeakCase{"DownUpAndOutByName",
                       [](const std::string& d, const std::string&) { return d + "x/../../outside.xml"; }, false},
        UnpackLeakCase{"LinkToAFileOutside",
                       [](const std::string& d, const std::string& outside) {
                         // The link itself lies in the folder and its name has no "..", so only
                         // resolving it reveals the target outside.
                         std::filesystem::create_symlink(outside, d + "link.xml");
                         return d + "link.xml";
                       },
                       false},
        UnpackLeakCase{"FileBelowALinkedFolder",
                       [](const std::string& d, const std::string& outside) {
                         // Here the last part of the name is an ordinary file and the link is the
                         // directory above it. A check of the final entry alone would see nothing
                         // unusual, so the whole path has to be resolved.
                         std::filesystem::create_directory_symlink(std::filesystem::path(outside).parent_path(),
                                                                   d + "up");
                         return d + "up/outside.xml";
                       },
                       false},
        UnpackLeakCase{"OwnFileByALongerName",
                       [](const std::string& d, const std::string&) { return d + "./05_fkxx.xml"; }, true}),
    [](const ::testing::TestParamInfo<UnpackLeakCase>& info) { return std::string(info.param.What); });

}  // namespace
