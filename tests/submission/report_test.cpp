// The withholding report of both managers, compared byte for byte with the
// hand-written goldens; its failures; the streamed rows of a large
// declaration.
#include <gtest/gtest.h>

#include "f_KJBGBDocument.h"
#include "f_ZDGXHLDeclarePackage.h"
#include "f_ZDGXHLTaxHZPackage.h"
#include "submission_test_data.h"

using namespace zdgxhl;
using namespace stest;

namespace {

using A = SubmissionHost::Amounts;

// YNSSDE repeats SRE and SJYNSE repeats YNSE, so a case built here has nothing deducted: the MSSD,
// ZYKCJZE and KCJJCXMHJ defaults of "0" stay in place. The texts end up unquoted in SQL, so they
// must be numeric literals.
A Amt(const std::string& sre, const std::string& ynse, const std::string& sl = "20") {
  A a;
  a.SRE = sre;
  a.YNSSDE = sre;
  a.SL = sl;
  a.YNSE = ynse;
  a.SJYNSE = ynse;
  return a;
}

// The manager gets its own interface pointer to the declaration. Callers may pass a temporary,
// which is gone before the report is generated, so the record lives on through FDeclareInfo.
IntfPtr<TZDGXHLDeclareMgr> MgrFor(IntfPtr<TZDGXHLDeclareInfo> info) {
  IntfPtr<TZDGXHLDeclareMgr> mgr = New<TZDGXHLDeclareMgr>();
  mgr->FDeclareInfo = IntfPtr<IZDGXHLDeclareInfo>(info.get());
  return mgr;
}

// The declarations of the goldens.
void SummariesOnly(SubmissionHost& h) {
  h.StandardCompanies();
  // 10000 at the default rate of 20 gives 2000. The ampersand in the remark brings XML escaping
  // into the comparison.
  h.Summary("HZ0001", 1, kDeclWYID, "201507", Amt("10000", "2000"), "首期&分红");
  // The fractional pair, 1234.5 * 20% = 246.9, shows how decimals are printed.
  h.Summary("HZ0002", 2, kDeclWYID, "201507", Amt("1234.5", "246.9"));
}

void DetailsAndSummary(SubmissionHost& h) {
  h.StandardCompanies();
  // The two details below add up to this summary: 600 + 400 = 1000 income and 120 + 0 = 120 tax.
  // Keep the sums equal when changing an amount, and change the golden with them.
  h.Summary("HZ0003", 1, kDeclWYID, "201507", Amt("1000", "120"));
  // The blanks around the name are deliberate input; trimming them here would change what the
  // golden comparison covers.
  h.Detail("MX0001", "HZ0003", "  张三 ", "01", "310101199001011234", Amt("600", "120"));
  h.Detail("MX0002", "HZ0003", "李<四>&", "06", "E1234&5678", Amt("400", "0", "0"), "外籍");
  // This summary has no details, so the same report mixes detail rows with a row taken from a
  // summary.
  h.Summary("HZ0004", 2, kDeclWYID, "201507", Amt("500", "100"));
}

// Three items under one summary-data declaration. The item rows hold no declaration number, so
// nothing inserted here ties them to kHZWYSBH directly; they share the KJYWRID and the period with
// it.
void SummaryDataItems(SubmissionHost& h) {
  h.StandardCompanies();
  h.HZDeclarationRow(kHZWYSBH, 0, kPudong);
  SubmissionHost::Item i1;
  i1.HZBH = "HZBH0001";
  i1.SSGSNSRSBH = "913100001000000001";
  i1.SSGSMC = "浦东股份&<A>有限公司";
  i1.SFMXSB = 1;
  i1.SRE = i1.YNSSDE = "10000";
  i1.YNSE = i1.YINGKJSE = i1.SJYNSE = "2000";
  // The copy keeps the company and the rate of the first item, so only the fields that differ are
  // set again.
  SubmissionHost::Item i2 = i1;
  i2.HZBH = "HZBH0002";
  i2.SFMXSB = 0;
  i2.SRE = i2.YNSSDE = "500";
  i2.YNSE = i2.YINGKJSE = "100";
  // The one item with a YSBSE other than zero: 100 - 20 leaves the SJYNSE of 80, so YINGKJSE and
  // SJYNSE differ here and cannot be swapped unnoticed.
  i2.YSBSE = "20";
  i2.SJYNSE = "80";
  // Starts from the defaults instead of a copy, so each amount not named below is "0". The
  // deductions work out as 1234.5 - 10 - 5 = 1219.5, and 1219.5 * 0.1 = 121.95.
  SubmissionHost::Item i3;
  i3.HZBH = "HZBH&0003";
  i3.SSGSNSRSBH = "913100001000000002";
  i3.SSGSMC = "黄浦实业";
  i3.SRE = "1234.5";
  i3.MSSD = "10";
  i3.ZYKCJZE = "5";
  i3.YNSSDE = "1219.5";
  i3.SL = "0.1";
  i3.YNSE = i3.YINGKJSE = i3.SJYNSE = "121.95";
  h.HZItem(i1);
  h.HZItem(i2);
  h.HZItem(i3);
}

// A missing report reads as an empty string, so it shows up as a failed comparison and not as an
// exception.
std::string ReportFile(SubmissionHost& h) { return ReadBytes(h.Work("TaxMLBd_BDA0610135_v1.1.xml")); }

// Each case fills a host of its own, runs the generator and compares the whole file. A new layout
// case needs a table entry, an arranging function and a golden.
TEST(WithholdingReport, DeclarationDocumentsMatchTheirGoldens) {
  const struct {
    const char* Name;
    void (*Arrange)(SubmissionHost&);
    const char* Swjgdm;
    bool Hgt;
    int Sblx;
    bool Sshybz;
    const char* Golden;
  } cases[] = {
      // one row per summary, person fields empty; names escaped
      {"summaries without details", SummariesOnly, "13101150000", false, 0, false, "kjgrsdsbgb_summaries.xml"},
      // one row per detail, xh running on into the next summary, sl1 0.2 for 20 and 0 for 0
      {"details and a summary", DetailsAndSummary, "13101150000", false, 0, false, "kjgrsdsbgb_details.xml"},
      // registration and accepting authority from the stock-connect registration; company codes left empty
      {"stock connect",
       [](SubmissionHost& h) {
         h.StandardCompanies();
         // Company 3 is the one StandardCompanies marks as stock connect. The rate is given as 10,
         // so 8000 yields 800.
         h.Summary("HZ0005", 3, kDeclWYID, "201507", Amt("8000", "800", "10"));
       },
       "13101010000", true, 1, true, "kjgrsdsbgb_stock_connect.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SubmissionHost h;
    // The flag belongs to the host's configuration, not to the declaration, so it has to be set
    // before the generator runs.
    h.host.Config().SSHYBZ = c.Sshybz;
    c.Arrange(h);
    IntfPtr<TZDGXHLDeclareMgr> mgr = MgrFor(SubmissionHost::Declaration(kDeclWYID, c.Swjgdm, c.Hgt, c.Sblx));
    // ASSERT leaves the whole test function, so a failed generation also skips the cases after it;
    // the trace names the case that stopped the run.
    ASSERT_EQ(GenerateBusinessReportFile(*mgr, nullptr), 0) << SubmissionHost::ErrorText(mgr->FErrorInfo.get());
    EXPECT_TRUE(SameBytes(ReportFile(h), Golden(c.Golden)));
    // The list must hold exactly this one path, including the working directory; a second entry
    // would fail as well.
    EXPECT_EQ(SubmissionHost::Files(mgr->FBusinessFiles.get()),
              std::vector<std::string>{h.Work("TaxMLBd_BDA0610135_v1.1.xml")});
  }
}

TEST(WithholdingReport, SummaryDataDocumentMatchesItsGoldenAndHandsBackTheItems) {
  SubmissionHost h;
  SummaryDataItems(h);
  IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
  // The record carries the same number, flag and authority as the row that SummaryDataItems
  // inserted. Change both together.
  mgr->FDeclareInfo = IntfPtr<IZDGXHLHZDeclareInfo>(SubmissionHost::HZDeclaration(kHZWYSBH, 0, kPudong).get());
  IntfPtr<IZDGXHLTaxHZItems> items;
  ASSERT_EQ(GenerateRptZDKJBGB(*mgr, nullptr, items), 0) << SubmissionHost::ErrorText(mgr->FErrorInfo.get());
  // no extension on the summary-data report's name
  EXPECT_TRUE(SameBytes(ReadBytes(h.Work("TaxMLBd_BDA0610135_v1.1")), Golden("kjgrsdsbgb_summary_data.xml")));
  EXPECT_EQ(SubmissionHost::Files(mgr->FBusinessFiles.get()),
            std::vector<std::string>{h.Work("TaxMLBd_BDA0610135_v1.1")});
  // Stops here if no list was handed back, because the lines below dereference it.
  ASSERT_TRUE(items);
  ASSERT_EQ(items->GetCount(), 3);
  std::vector<std::string> numbers;
  for (int i = 0; i < 3; ++i) {
    IntfPtr<IZDGXHLTaxHZItem> it;
    items->GetItems(i, it);
    numbers.push_back(U8(it->GetHZBH()));
    EXPECT_TRUE(it->GetQYXX()) << "the company register entry is attached";
  }
  // Pins the order as well as the content. The third number comes back with a plain ampersand:
  // escaping belongs to the document and must not reach the items.
  EXPECT_EQ(numbers, (std::vector<std::string>{"HZBH0001", "HZBH0002", "HZBH&0003"}));
}

// Checks selected fragments instead of a golden. Each fragment is searched for on its own, so
// their order is not pinned; the long one does pin the order and adjacency of the company fields
// inside it.
TEST(WithholdingReport, SummaryDataStockConnectRowsCarryTheStockConnectRegistration) {
  SubmissionHost h;
  h.StandardCompanies();
  h.HZDeclarationRow("SB0603__20150817093015123_0_1", 1, "");
  SubmissionHost::Item i;
  i.HZBH = "HZBH0009";
  i.SSGSNSRSBH = "913100001000000003";
  i.SSGSMC = "沪港通<H>股份";
  i.SFHGT = 1;
  // Overrides the Pudong default of Item, so that the item, the declaration row and the record all
  // lack an authority code.
  i.ZGSWJGDM = "";
  i.SRE = i.YNSSDE = "8000";
  i.SL = "0.1";
  i.YNSE = i.YINGKJSE = i.SJYNSE = "800";
  h.HZItem(i);
  IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
  mgr->FDeclareInfo =
      IntfPtr<IZDGXHLHZDeclareInfo>(SubmissionHost::HZDeclaration("SB0603__20150817093015123_0_1", 1, "").get());
  IntfPtr<IZDGXHLTaxHZItems> items;
  ASSERT_EQ(GenerateRptZDKJBGB(*mgr, nullptr, items), 0) << SubmissionHost::ErrorText(mgr->FErrorInfo.get());
  const std::string doc = ReadBytes(h.Work("TaxMLBd_BDA0610135_v1.1"));
  // The expected ssgsdjxh is the same number as kjywrdjxh, not the 10013101010000000003 stored for
  // company 3, and the two code elements are empty although that company has codes in its row.
  for (const char* part : {"<kjywrdjxh>10113100000000099999</kjywrdjxh>", "<slswjgDm>13100000000</slswjgDm>",
                           "<slswjgMc>国家税务总局上海市税务局</slswjgMc>", "<sblxDm>0</sblxDm>", "<kjrs>1</kjrs>",
                           "<sfhgt>1</sfhgt><ssgsnsrsbh>913100001000000003</ssgsnsrsbh>"
                           "<ssgsnsrmc>沪港通&lt;H&gt;股份</ssgsnsrmc><ssgsdjxh>10113100000000099999</ssgsdjxh>"
                           "<ssgsjdxzDm></ssgsjdxzDm><ssgszgswskfjDm></ssgszgswskfjDm>",
                           "<sl1>0.1</sl1>", "<hzsjbh>HZBH0009</hzsjbh><jymxbz>0</jymxbz>"})
    EXPECT_NE(doc.find(part), std::string::npos) << part;
}

TEST(WithholdingReport, DeclarationWithoutSummaryIsReportedAndListsNoFile) {
  SubmissionHost h;
  h.StandardCompanies();
  // The table is not empty on purpose: the report must filter by the declaration's id, and a query
  // without that filter would find this row and succeed.
  h.Summary("HZ0001", 1, "201507000099", "201507", Amt("10000", "2000"));  // another declaration's
  IntfPtr<TZDGXHLDeclareMgr> mgr = MgrFor(SubmissionHost::Declaration(kDeclWYID, kPudong, false));
  EXPECT_EQ(GenerateBusinessReportFile(*mgr, nullptr), -1);
  EXPECT_EQ(mgr->FErrorInfo->GetErrorCode(), 1);
  EXPECT_EQ(SubmissionHost::ErrorText(mgr->FErrorInfo.get()), "未查询到申报数据！");
  EXPECT_EQ(h.Messages(), std::vector<std::string>{"未查询到申报数据！"});
  EXPECT_EQ(mgr->FBusinessFiles->GetCount(), 0);

  // The summary-data manager runs on the same host. No item was inserted, so it has to reach the
  // same message by its own query.
  IntfPtr<TZDGXHLTaxHZMgr> hz = New<TZDGXHLTaxHZMgr>();
  hz->FDeclareInfo = IntfPtr<IZDGXHLHZDeclareInfo>(SubmissionHost::HZDeclaration(kHZWYSBH, 0, kPudong).get());
  IntfPtr<IZDGXHLTaxHZItems> items;
  EXPECT_EQ(GenerateRptZDKJBGB(*hz, nullptr, items), -1);
  EXPECT_EQ(hz->FErrorInfo->GetErrorCode(), 1);
  EXPECT_EQ(SubmissionHost::ErrorText(hz->FErrorInfo.get()), "未查询到申报数据！");
  EXPECT_EQ(hz->FBusinessFiles->GetCount(), 0);
  // The output pointer stays null on failure, so callers must look at the return value before
  // using the list.
  EXPECT_FALSE(items);
}

// In each case the generator returns -1, lists no file and writes a log line, but only the missing
// record sets an error code. Callers cannot rely on the error information alone to detect a
// failure.
TEST(WithholdingReport, FailuresOfTheWriterAddNoFile) {
  const struct {
    const char* Name;
    const char* FailStatement;  // refused by the database, or nullptr
    bool WithFJXX;
    int Code;  // 0: no error information set
    const char* LogPrefix;
  } cases[] = {
      {"totals query refused", "count(*) as count1", true, 0, "[TZDGXHLDeclareMgr.GenerateRptKJBGB]select count(*)"},
      {"row query refused", "FROM ZDGXHLSBHZB AS k", true, 0, "[TZDGXHLDeclareMgr.GenerateRptKJBGB]SELECT '' as xm"},
      {"no supplementary record", nullptr, false, 1000001, "[TZDGXHLDeclareMgr.GenerateRptKJBGB]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SubmissionHost h;
    SummariesOnly(h);
    IntfPtr<TZDGXHLDeclareInfo> info = SubmissionHost::Declaration(kDeclWYID, kPudong, false);
    // Declaration attaches a record by default; dropping it here leaves the rest of the
    // declaration valid, so the failure has a single cause.
    if (!c.WithFJXX) info->FFJXXItem = nullptr;
    IntfPtr<TZDGXHLDeclareMgr> mgr = MgrFor(info);
    // Armed after the arrangement, so it is the generator's own statement that gets refused. The
    // text has to match part of that statement and must follow any rewording of the SQL.
    if (c.FailStatement) h.host.FailNextStatementMatching(c.FailStatement);
    EXPECT_EQ(GenerateBusinessReportFile(*mgr, nullptr), -1);
    EXPECT_EQ(mgr->FBusinessFiles->GetCount(), 0);
    EXPECT_EQ(mgr->FErrorInfo->GetErrorCode(), c.Code);
    bool logged = false;
    // rfind with position 0 matches only at the start of the line, so this is a prefix test. One
    // matching line is enough; others may be present.
    for (const std::string& line : h.host.ErrorLines()) logged = logged || line.rfind(c.LogPrefix, 0) == 0;
    EXPECT_TRUE(logged) << c.LogPrefix;
  }
}

// Declaration with one summary of n equal details; the report's bytes.
std::string ReportOfDetails(int n) {
  // The host is local, so each call starts from an empty arrangement and the report is read before
  // the host goes away.
  SubmissionHost h;
  h.StandardCompanies();
  // Totals follow from 100 income and 20 tax for each detail: n = 10 gives 1000 and 200, n = 2500
  // gives 250000 and 50000.
  const std::string sre = std::to_string(100 * n), ynse = std::to_string(20 * n);
  h.Summary("HZ0001", 1, kDeclWYID, "201507", Amt(sre, ynse));
  // One recursive statement creates all rows, which avoids thousands of separate inserts. The ids
  // are padded to six digits, so text order equals numeric order. n must be at least 1, since the
  // recursion starts with a row.
  h.host.Exec(
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(n) +
      ") INSERT INTO ZDGXHLSBMXB (KJYWRID, HZWYID, WYID, XM, ZZLX, ZZHM, SDYF, SDXM, SRE, YNSSDE, SL, YNSE, SJYNSE) "
      "SELECT 1, 'HZ0001', printf('MX%06d', x), '张三', '01', '310101199001011234', '201507', '0701', 100, 100, 20, "
      "20, 20 FROM n");
  IntfPtr<TZDGXHLDeclareMgr> mgr = MgrFor(SubmissionHost::Declaration(kDeclWYID, kPudong, false));
  // EXPECT is used because gtest's ASSERT macros cannot be used in a function that returns a
  // value.
  EXPECT_EQ(GenerateBusinessReportFile(*mgr, nullptr), 0) << SubmissionHost::ErrorText(mgr->FErrorInfo.get());
  return ReportFile(h);
}

// The text after the last separator is kept too: "a\r\nb\r\n" gives "a", "b" and "". A lone CR or
// LF does not split and stays inside its line.
std::vector<std::string> SplitCRLF(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t p; (p = s.find("\r\n", start)) != std::string::npos; start = p + 2)
    lines.push_back(s.substr(start, p - start));
  lines.push_back(s.substr(start));
  return lines;
}

// Compares a 10-row report with a 2500-row one. Everything but the row number and the totals must
// agree, so a row lost, doubled or cut while the output is streamed shows up as a difference.
TEST(WithholdingReport, RowsPastTheFlushPointsKeepTheLayout) {
  const std::string small = ReportOfDetails(10), large = ReportOfDetails(2500);
  const std::vector<std::string> a = SplitCRLF(small), b = SplitCRLF(large);
  constexpr std::size_t kHeadLines = 8, kTailLines = 7;
  // The extra 1 is the empty piece after the final CR LF: 8 + 10 + 7 + 1 = 26 here and 2516 for
  // the large report. These are ASSERTs because the indexing below depends on the sizes.
  ASSERT_EQ(a.size(), kHeadLines + 10 + kTailLines + 1);
  ASSERT_EQ(b.size(), kHeadLines + 2500 + kTailLines + 1);
  EXPECT_EQ(b.back(), "") << "the file ends with CR LF";
  // every line break is CR LF: as many CR and LF as separators
  std::size_t lf = 0, cr = 0;
  for (char ch : large) {
    lf += ch == '\n';
    cr += ch == '\r';
  }
  // The split yields one piece more than there are separators, so 2516 pieces mean 2515 CR LF
  // pairs. A stray CR or LF would push its count above that.
  EXPECT_EQ(lf, b.size() - 1);
  EXPECT_EQ(cr, b.size() - 1);
  for (std::size_t i = 0; i < kHeadLines; ++i) EXPECT_EQ(a[i], b[i]) << "head line " << i;
  const std::string row1 = a[kHeadLines];
  // Makes sure the template really contains the number that ReplaceFirst swaps; without a match
  // the text would come back unchanged.
  ASSERT_EQ(row1.rfind("<kjgrsdsbgbMx><xh>1</xh>", 0), 0u);
  for (int k = 1; k <= 2500; ++k) {
    const std::string expected = ReplaceFirst(row1, "<xh>1</xh>", "<xh>" + std::to_string(k) + "</xh>");
    if (b[kHeadLines + k - 1] != expected) {
      ADD_FAILURE() << "row " << k << " differs:\n" << b[kHeadLines + k - 1];
      // Stops at the first difference, since one shifted row would otherwise report every row
      // after it.
      break;
    }
  }
  // The tax appears three times, in hjYnse, hjYingkjse and hjYbtse, because the details have no
  // relief and nothing already withheld.
  auto totals = [](const std::string& sre, const std::string& tax) {
    return "<hjSre>" + sre + "</hjSre><hjMssdje>0</hjMssdje><hjYlbxje>0</hjYlbxje><hjYilbxje>0</hjYilbxje>"
           "<hjSybxje>0</hjSybxje><hjZfgjjje>0</hjZfgjjje><hjCcyzje>0</hjCcyzje><hjYxkcdfye>0</hjYxkcdfye>"
           "<hjSqkcxmqtje>0</hjSqkcxmqtje><hjSqkcxmjehj>0</hjSqkcxmjehj><hjJcfye>0</hjJcfye>"
           "<hjZykcdjze>0</hjZykcdjze><hjYnssde>" +
           sre + "</hjYnssde><hjYnse>" + tax + "</hjYnse><hjJmse>0</hjJmse><hjYingkjse>" + tax +
           "</hjYingkjse><hjYkjse>0</hjYkjse><hjYbtse>" + tax + "</hjYbtse>";
  };
  for (std::size_t i = 0; i < kTailLines; ++i) {
    const std::string& x = a[kHeadLines + 10 + i];
    const std::string& y = b[kHeadLines + 2500 + i];
    // Only the third tail line depends on the number of rows; the other six must be identical in
    // both reports.
    if (i == 2) {
      EXPECT_EQ(x, totals("1000", "200"));
      EXPECT_EQ(y, totals("250000", "50000"));
    } else {
      EXPECT_EQ(x, y) << "tail line " << i;
    }
  }
}

}  // namespace
