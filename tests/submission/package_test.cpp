// The report package of both managers: the transmission envelope in both
// modes against the hand-written goldens, the Base64 zip of the business
// files, the parameter string, the copy that is sent, the password and the
// failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "f_TaxMLEnvelope.h"
#include "f_ZDGXHLDeclarePackage.h"
#include "f_ZDGXHLTaxHZPackage.h"
#include "files/base_funcs.h"
#include "submission_test_data.h"

using namespace zdgxhl;
using namespace stest;

namespace {

using A = SubmissionHost::Amounts;

const std::string kReport = "TaxMLBd_BDA0610135_v1.1.xml";
const std::string kCertificate = "TaxMLBw_GSGL_SB_010_Request_V1.0.xml";
const std::string kEnvelope = "technic_file_KJSDSBGB.xml";

// Sets no rate, unlike the helper of the same name in the certificate test, so SL keeps the
// default of Amounts.
A Amt(const std::string& sre, const std::string& ynse) {
  A a;
  a.SRE = a.YNSSDE = sre;
  a.YNSE = a.SJYNSE = ynse;
  return a;
}

void TwoSummaries(SubmissionHost& h) {
  h.StandardCompanies();
  // The ampersand in the name sends a character that needs escaping in XML through the whole
  // package.
  h.Summary("HZ0001", 1, kDeclWYID, "201507", Amt("10000", "2000"), "首期&分红");
  h.Summary("HZ0002", 2, kDeclWYID, "201507", Amt("1234.5", "246.9"));
}

// The manager comes without a declaration. GenerateReportFile is given one as an argument, but a
// test that starts with GenerateTechnicFile has to set FDeclareInfo itself.
IntfPtr<TZDGXHLDeclareMgr> NewMgr() { return New<TZDGXHLDeclareMgr>(); }

// The Base64 text between the inner CDATA markers of ywbw.
std::string YwbwOf(const std::string& envelope) {
  // The inner CDATA section lies inside an outer one, which cannot contain its own end marker. The
  // inner end is therefore split: "]]" is content, "]]>" closes the outer section, a new one
  // opens, and its first character is the missing ">".
  const std::string open = "<ywbw><![CDATA[", close = "]]]]><![CDATA[></ywbw>";
  const std::size_t a = envelope.find(open), b = envelope.find(close);
  // Missing or reversed markers give an empty string, so a malformed envelope shows up in the
  // caller's checks and not as an exception from substr.
  if (a == std::string::npos || b == std::string::npos || b < a) return {};
  return envelope.substr(a + open.size(), b - a - open.size());
}

// Unpacks the Base64 zip and returns the entries' bytes by bare name.
std::vector<std::pair<std::string, std::string>> Unpack(SubmissionHost& h, const std::string& base64) {
  std::string zip;
  // EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns one.
  EXPECT_TRUE(Base64Decode(base64, zip)) << "not standard Base64";
  const std::string zipPath = h.Work("check.zip"), dir = h.Work("check/");
  WriteBytes(zipPath, zip);
  std::vector<std::string> extracted;
  EXPECT_TRUE(zhost::UnzipToFolder(zipPath, dir, extracted));
  std::vector<std::pair<std::string, std::string>> r;
  // Entries keep the order in which they were extracted. The tests index them and so rely on the
  // zip holding the files in the order of FBusinessFiles.
  for (const std::string& f : extracted) r.emplace_back(std::filesystem::path(f).filename().string(), ReadBytes(f));
  return r;
}

// Runs the whole path: the two business files are written and listed, zipped, encoded into the
// envelope, and the envelope is copied to a file named after the declaration's number. The checks
// follow the same chain backwards, from the copy to the zip entries.
TEST(ReportPackage, DeclarationPackageEnvelopeParamsAndCopy) {
  SubmissionHost h;
  TwoSummaries(h);
  IntfPtr<TZDGXHLDeclareMgr> mgr = NewMgr();
  IntfPtr<TZDGXHLDeclareInfo> info = SubmissionHost::Declaration(kDeclWYID, kPudong, false);
  WideString reportFile, params;
  ASSERT_EQ(GenerateReportFile(*mgr, info.get(), reportFile, nullptr, params), 0)
      << SubmissionHost::ErrorText(mgr->FErrorInfo.get());

  // The period covers the whole month of the declaration, from its first to its last day, and
  // sblxDm repeats the declaration type.
  EXPECT_EQ(U8(params), "QSRQ=20150701;ZZRQ=20150731;BBLB=SB0603;sblxDm=0;");
  EXPECT_EQ(U8(reportFile), h.Work(std::string(kDeclWYSBH) + ".xml"));
  EXPECT_EQ(SubmissionHost::Files(mgr->FBusinessFiles.get()),
            (std::vector<std::string>{h.Work(kReport), h.Work(kCertificate)}));

  const std::string envelope = ReadBytes(h.Work(kEnvelope));
  const std::string base64 = YwbwOf(envelope);
  ASSERT_FALSE(base64.empty());
  // The golden has a placeholder where the Base64 text belongs, and the text just produced is put
  // in before comparing. This line therefore proves everything around the zip, and the unpacked
  // entries below prove its content.
  EXPECT_TRUE(SameBytes(envelope, ReplaceFirst(Golden("technic_declare.xml"), "@BASE64@", base64)));
  EXPECT_EQ(ReadBytes(U8(reportFile)), envelope) << "the file to send is the envelope's copy";
  // the zip under the envelope's stamp, and inside it exactly the two business files
  EXPECT_TRUE(std::filesystem::exists(h.Work("20150817093015123_KJSDSBGB.zip")));
  const auto entries = Unpack(h, base64);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, kReport);
  EXPECT_TRUE(SameBytes(entries[0].second, ReadBytes(h.Work(kReport))));
  EXPECT_EQ(entries[1].first, kCertificate);
  EXPECT_TRUE(SameBytes(entries[1].second, ReadBytes(h.Work(kCertificate))));
  // the sequence seed is the first fresh id, tran_seq the second
  EXPECT_EQ(h.taxML->seeds, std::vector<std::string>{"UID-0001"});
}

// The declaration type must arrive in three places: the parameter string, the envelope and the
// report file itself. Each is checked, since a type 1 declaration with one of them left at 0 would
// contradict itself.
TEST(ReportPackage, AmendmentCarriesItsDeclarationTypeAndVoucherNumber) {
  SubmissionHost h;
  TwoSummaries(h);
  IntfPtr<TZDGXHLDeclareMgr> mgr = NewMgr();
  IntfPtr<TZDGXHLDeclareInfo> info = SubmissionHost::Declaration(kDeclWYID, kPudong, false, 1);
  // Set on the declaration after it is built; the envelope must repeat it in yzpzxh.
  info->FYZPZXH = u"10013115000012345678";
  WideString reportFile, params;
  ASSERT_EQ(GenerateReportFile(*mgr, info.get(), reportFile, nullptr, params), 0)
      << SubmissionHost::ErrorText(mgr->FErrorInfo.get());
  EXPECT_EQ(U8(params), "QSRQ=20150701;ZZRQ=20150731;BBLB=SB0603;sblxDm=1;");
  const std::string envelope = ReadBytes(U8(reportFile));
  EXPECT_NE(envelope.find("<sblxDm>1</sblxDm><ywbw>"), std::string::npos);
  EXPECT_NE(envelope.find("<yzpzxh>10013115000012345678</yzpzxh>"), std::string::npos);
  EXPECT_NE(ReadBytes(h.Work(kReport)).find("<sblxDm>1</sblxDm>"), std::string::npos);
}

// The same chain for the other manager, which has its own golden and its own kind of declaration.
TEST(ReportPackage, SummaryDataPackageEnvelopeAndParams) {
  SubmissionHost h;
  h.StandardCompanies();
  h.HZDeclarationRow(kHZWYSBH, 0, kPudong);
  SubmissionHost::Item i;
  i.HZBH = "HZBH0001";
  i.SSGSNSRSBH = "913100001000000001";
  i.SFMXSB = 1;
  i.SRE = i.YNSSDE = "10000";
  i.YNSE = i.YINGKJSE = i.SJYNSE = "2000";
  h.HZItem(i);
  IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
  IntfPtr<TZDGXHLHZDeclareInfo> info = SubmissionHost::HZDeclaration(kHZWYSBH, 0, kPudong);
  WideString reportFile, params;
  ASSERT_EQ(GenerateReportFile(*mgr, info.get(), reportFile, nullptr, params), 0)
      << SubmissionHost::ErrorText(mgr->FErrorInfo.get());
  EXPECT_EQ(U8(params), "QSRQ=20150701;ZZRQ=20150731;BBLB=SB0603;sblxDm=0;");
  EXPECT_EQ(U8(reportFile), h.Work(std::string(kHZWYSBH) + ".xml"));
  const std::string envelope = ReadBytes(h.Work(kEnvelope));
  const std::string base64 = YwbwOf(envelope);
  EXPECT_TRUE(SameBytes(envelope, ReplaceFirst(Golden("technic_declare_summary_data.xml"), "@BASE64@", base64)));
  EXPECT_EQ(ReadBytes(U8(reportFile)), envelope);
  const auto entries = Unpack(h, base64);
  ASSERT_EQ(entries.size(), 2u);
  // This manager's report file has no .xml extension, either on disk or in the zip, so kReport
  // cannot be used here.
  EXPECT_EQ(entries[0].first, "TaxMLBd_BDA0610135_v1.1");
  EXPECT_EQ(entries[0].second, ReadBytes(h.Work("TaxMLBd_BDA0610135_v1.1")));
  EXPECT_EQ(entries[1].first, kCertificate);
  EXPECT_EQ(entries[1].second, ReadBytes(h.Work(kCertificate)));
}

TEST(ReportPackage, ContentModeHoldsTheFilesBackToBack) {
  SubmissionHost h;
  // The two files differ on purpose: the first has an XML declaration, a line break and a
  // non-ASCII character, the second an entity and a trailing line break. The golden fixes how they
  // look once joined.
  WriteBytes(h.Work("a.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<first>甲</first>");
  WriteBytes(h.Work("b.xml"), "<second>乙&amp;</second>\r\n");
  IntfPtr<TZDGXHLDeclareMgr> mgr = NewMgr();
  mgr->FDeclareInfo = IntfPtr<IZDGXHLDeclareInfo>(SubmissionHost::Declaration(kDeclWYID, kPudong, false).get());
  mgr->FBusinessFiles->Add(stest::W(h.Work("a.xml")));
  mgr->FBusinessFiles->Add(stest::W(h.Work("b.xml")));
  WideString fileName;
  // The third argument selects the body: 1 puts the files' content in directly, 0 puts in the
  // Base64 zip.
  ASSERT_EQ(GenerateTechnicFile(*mgr, fileName, 1, nullptr), 0) << SubmissionHost::ErrorText(mgr->FErrorInfo.get());
  EXPECT_EQ(U8(fileName), h.Work(kEnvelope));
  EXPECT_TRUE(SameBytes(ReadBytes(h.Work(kEnvelope)), Golden("technic_content.xml")));
  EXPECT_EQ(h.funcs->zipCalls, 0) << "nothing is zipped in this mode";
}

// Two failures are tried on both managers, which must report them with the same code and the same
// text. With no files the call fails before zipping matters; with a file present the zip function
// is made to fail.
TEST(ReportPackage, EnvelopeFailuresAreReported) {
  const struct {
    const char* Name;
    bool WithFiles;
    bool FailZip;
    const char* Text;
  } cases[] = {
      {"no business file", false, false, "组织申报文件失败。原因：没有业务报文。"},
      {"zipping fails", true, true, "组织申报文件失败。原因：压缩业务报文时失败。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SubmissionHost h;
    h.funcs->failZip = c.FailZip;
    WriteBytes(h.Work("a.xml"), "<a/>");
    for (auto* mgrKind : {"declaration", "summary data"}) {
      SCOPED_TRACE(mgrKind);
      // Both managers run on one host, so the lines of the first are cleared to let the second be
      // checked for exactly one message.
      h.host.Debug().ClearLines();
      WideString fileName;
      IntfPtr<IErrorInfo> error;
      std::int32_t result;
      // Converted to std::string because comparing two character pointers with == would compare
      // addresses and not text.
      if (std::string(mgrKind) == "declaration") {
        IntfPtr<TZDGXHLDeclareMgr> mgr = NewMgr();
        mgr->FDeclareInfo = IntfPtr<IZDGXHLDeclareInfo>(SubmissionHost::Declaration(kDeclWYID, kPudong, false).get());
        if (c.WithFiles) mgr->FBusinessFiles->Add(stest::W(h.Work("a.xml")));
        result = GenerateTechnicFile(*mgr, fileName, 0, nullptr);
        // Kept outside the branch because the manager is released at its end while the error is
        // still needed for the checks below.
        error = mgr->FErrorInfo;
      } else {
        IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
        mgr->FDeclareInfo = IntfPtr<IZDGXHLHZDeclareInfo>(SubmissionHost::HZDeclaration(kHZWYSBH, 0, kPudong).get());
        if (c.WithFiles) mgr->FBusinessFiles->Add(stest::W(h.Work("a.xml")));
        result = GenerateTechnicFile(*mgr, fileName, 0, nullptr);
        error = mgr->FErrorInfo;
      }
      EXPECT_EQ(result, -1);
      EXPECT_EQ(error->GetErrorCode(), 1000001);
      EXPECT_EQ(SubmissionHost::ErrorText(error.get()), c.Text);
      EXPECT_EQ(h.Messages(), std::vector<std::string>{c.Text});
      EXPECT_FALSE(std::filesystem::exists(h.Work(kEnvelope)));
    }
  }
}

TEST(ReportPackage, DeclarationBodyNeedsTheSupplementaryRecord) {
  SubmissionHost h;
  WriteBytes(h.Work("a.xml"), "<a/>");
  IntfPtr<TZDGXHLDeclareMgr> mgr = NewMgr();
  IntfPtr<TZDGXHLDeclareInfo> info = SubmissionHost::Declaration(kDeclWYID, kPudong, false);
  // Removed before the declaration is handed over, as the zip body takes data from this record.
  info->FFJXXItem = nullptr;
  mgr->FDeclareInfo = IntfPtr<IZDGXHLDeclareInfo>(info.get());
  mgr->FBusinessFiles->Add(stest::W(h.Work("a.xml")));
  WideString fileName;
  EXPECT_EQ(GenerateTechnicFile(*mgr, fileName, 0, nullptr), -1);
  EXPECT_EQ(mgr->FErrorInfo->GetErrorCode(), 1000001);
  // Only the start is compared: the text opens with the name of the failing method in brackets,
  // and what follows is left open.
  EXPECT_EQ(SubmissionHost::ErrorText(mgr->FErrorInfo.get()).rfind("[TZDGXHLDeclareMgr.GenerateTechnicFile]", 0), 0u);
  // Has to come before the last call, which succeeds and writes the envelope to this very path.
  EXPECT_FALSE(std::filesystem::exists(h.Work(kEnvelope)));
  // the plain-content body does not need it
  EXPECT_EQ(GenerateTechnicFile(*mgr, fileName, 1, nullptr), 0);
}

TEST(ReportPackage, FailedWriterStopsThePackage) {
  SubmissionHost h;
  h.StandardCompanies();  // no summary belongs to the declaration
  IntfPtr<TZDGXHLDeclareMgr> mgr = NewMgr();
  // A stale entry shows that the list is emptied at the start: the count must be 0 afterwards even
  // though the package failed before adding a file.
  mgr->FBusinessFiles->Add(u"left over from an earlier package");
  IntfPtr<TZDGXHLDeclareInfo> info = SubmissionHost::Declaration(kDeclWYID, kPudong, false);
  // Preset so that the check below can tell "not written" from "set to empty"; on failure the
  // caller's value must survive.
  WideString reportFile, params = u"untouched";
  EXPECT_EQ(GenerateReportFile(*mgr, info.get(), reportFile, nullptr, params), -1);
  // The code is 1 here, while the envelope failures above carry 1000001, so callers can tell
  // missing data from a failed step.
  EXPECT_EQ(mgr->FErrorInfo->GetErrorCode(), 1);
  EXPECT_EQ(SubmissionHost::ErrorText(mgr->FErrorInfo.get()), "未查询到申报数据！");
  EXPECT_EQ(mgr->FBusinessFiles->GetCount(), 0);
  EXPECT_EQ(U8(params), "untouched");
  EXPECT_FALSE(std::filesystem::exists(h.Work(kEnvelope)));
  EXPECT_FALSE(std::filesystem::exists(h.Work(std::string(kDeclWYSBH) + ".xml")));
}

TEST(ReportPackage, NumberThatIsNoPlainFileNameIsRefused) {
  SubmissionHost h;
  TwoSummaries(h);
  IntfPtr<TZDGXHLDeclareMgr> mgr = NewMgr();
  IntfPtr<TZDGXHLDeclareInfo> info = SubmissionHost::Declaration(kDeclWYID, kPudong, false);
  // The number becomes the name of the file to send. With this value the path would lead two
  // directories above the work directory, so the call must fail and leave nothing there.
  info->FWYSBH = u"../../outside";
  WideString reportFile, params;
  EXPECT_EQ(GenerateReportFile(*mgr, info.get(), reportFile, nullptr, params), -1);
  EXPECT_EQ(mgr->FErrorInfo->GetErrorCode(), 1000001);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(h.host.WorkDir()) / "../../outside.xml"));
}

TEST(ReportPackage, TransactionDateAndTimeAreTheZipStamp) {
  ztest::TestHostOptions options;
  // With a fixed clock two separate readings would agree by chance. A running clock shows that the
  // date, the time and the zip name come from a single reading.
  options.FixedNow = std::nullopt;  // the real clock
  SubmissionHost h(options);
  TwoSummaries(h);
  IntfPtr<TZDGXHLDeclareMgr> mgr = NewMgr();
  IntfPtr<TZDGXHLDeclareInfo> info = SubmissionHost::Declaration(kDeclWYID, kPudong, false);
  WideString reportFile;
  ASSERT_EQ(DoGenerateReportFile(*mgr, info.get(), reportFile, nullptr), 0)
      << SubmissionHost::ErrorText(mgr->FErrorInfo.get());
  // Kept in a named variable because the match results below point into this string and are read
  // after the search.
  const std::string envelope = ReadBytes(U8(reportFile));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(envelope, m,
                                std::regex("<tran_date>([0-9]{8})</tran_date>\r\n  <tran_time>([0-9]{9})</tran_time>")));
  // Eight digits of date and nine of time, down to the millisecond, make the 17-digit stamp:
  // 20150817 and 093015123 would give 20150817093015123.
  const std::string stamp = m[1].str() + m[2].str();
  std::vector<std::string> zips;
  for (const auto& e : std::filesystem::directory_iterator(h.host.WorkDir()))
    if (e.path().extension() == ".zip") zips.push_back(e.path().filename().string());
  // Comparing the whole list also proves that the package leaves exactly one zip in the work
  // directory.
  EXPECT_EQ(zips, std::vector<std::string>{stamp + "_KJSDSBGB.zip"});
}

TEST(ReportPackage, SecondPackageOfTheSameMillisecondReplacesTheZip) {
  SubmissionHost h;  // the clock stands still: both packages share the zip name
  WriteBytes(h.Work("first.xml"), "<first/>");
  WriteBytes(h.Work("second.xml"), "<second/>");
  IntfPtr<TZDGXHLDeclareMgr> mgr = NewMgr();
  mgr->FDeclareInfo = IntfPtr<IZDGXHLDeclareInfo>(SubmissionHost::Declaration(kDeclWYID, kPudong, false).get());
  WideString fileName;
  mgr->FBusinessFiles->Add(stest::W(h.Work("first.xml")));
  ASSERT_EQ(GenerateTechnicFile(*mgr, fileName, 0, nullptr), 0);
  // The list is emptied by hand because GenerateTechnicFile packs whatever it holds; otherwise
  // first.xml would rightly be in the second zip too.
  mgr->FBusinessFiles->Clear();
  mgr->FBusinessFiles->Add(stest::W(h.Work("second.xml")));
  ASSERT_EQ(GenerateTechnicFile(*mgr, fileName, 0, nullptr), 0);
  const auto entries = Unpack(h, YwbwOf(ReadBytes(U8(fileName))));
  // One entry means the old zip was replaced. Had the new file been added to the existing archive,
  // first.xml would be there as well.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "second.xml");
  EXPECT_EQ(entries[0].second, "<second/>");
}

TEST(ReportPackage, ChannelPasswordReachesTheEnvelopeAndNoLog) {
  SubmissionHost h;
  // changed without registering it as a secret with the debugger, so that a
  // line carrying it would show it unmasked
  h.host.Config().ChannelPassword = "5831";
  // Tracing is turned on before the package is made, so that its lines are recorded and can be
  // searched.
  h.host.Debug().SetActive(true);
  TwoSummaries(h);
  IntfPtr<TZDGXHLDeclareMgr> mgr = NewMgr();
  IntfPtr<TZDGXHLDeclareInfo> info = SubmissionHost::Declaration(kDeclWYID, kPudong, false);
  WideString reportFile, params;
  ASSERT_EQ(GenerateReportFile(*mgr, info.get(), reportFile, nullptr, params), 0);
  // a failing envelope as well, which logs
  h.funcs->failZip = true;
  WideString fileName;
  EXPECT_EQ(GenerateTechnicFile(*mgr, fileName, 0, nullptr), -1);

  EXPECT_NE(ReadBytes(U8(reportFile)).find("<name>Password</name>        <value>5831</value>"), std::string::npos);
  const auto lines = h.host.Debug().Lines();
  // Without this check an empty log would let the loop below pass without having looked at
  // anything.
  EXPECT_FALSE(lines.empty()) << "the operations were traced";
  for (const auto& line : lines) {
    EXPECT_EQ(U8(line.Text).find("5831"), std::string::npos) << U8(line.Text);
    EXPECT_EQ(U8(line.Extra).find("5831"), std::string::npos) << U8(line.Extra);
  }
}

}  // namespace
