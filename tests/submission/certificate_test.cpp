// The levy-voucher statistics and the certificate document of both managers:
// goldens, the merge of statistics records, the lowest-rate adjustment, the
// reported empty statistics and the failures.
#include <gtest/gtest.h>

#include "f_Accessors.h"
#include "f_CertificateDocument.h"
#include "f_ZDGXHLFJXXImpl.h"
#include "f_ZDGXHLDeclarePackage.h"
#include "f_ZDGXHLTaxHZPackage.h"
#include "submission_test_data.h"

using namespace zdgxhl;
using namespace stest;

namespace {

using A = SubmissionHost::Amounts;

// One figure feeds SRE and YNSSDE and the other feeds YNSE and SJYNSE, so tests built on this
// helper cannot notice a swap inside either pair; EachStatisticsColumnSumsItsOwnColumn sets the
// columns apart for that. The rate is given in percent: "10" comes out as 0.1 in the row's sl1, as
// the stock-connect test shows.
A Amt(const std::string& sre, const std::string& ynse, const std::string& sl = "20") {
  A a;
  a.SRE = sre;
  a.YNSSDE = sre;
  a.SL = sl;
  a.YNSE = ynse;
  a.SJYNSE = ynse;
  return a;
}

// Puts the declaration straight into the manager, because GenerateCertificateFile and
// StatCertificate take no declaration argument and work on the one the manager holds.
IntfPtr<TZDGXHLDeclareMgr> MgrFor(IntfPtr<TZDGXHLDeclareInfo> info) {
  IntfPtr<TZDGXHLDeclareMgr> mgr = New<TZDGXHLDeclareMgr>();
  mgr->FDeclareInfo = IntfPtr<IZDGXHLDeclareInfo>(info.get());
  return mgr;
}

const std::string kCertificate = "TaxMLBw_GSGL_SB_010_Request_V1.0.xml";
// Compared as a whole string with both the logged messages and the error text, so a change of
// wording or punctuation in the product breaks the test.
const std::string kNoStatistics = "统计应征凭证信息失败。原因：没有统计到有效的数据。";

TEST(Certificate, DeclarationDocumentsMatchTheirGoldens) {
  const struct {
    const char* Name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; a case
    // that needed a capture would require std::function here.
    void (*Arrange)(SubmissionHost&);
    const char* Golden;
  } cases[] = {
      // two summaries at rate 20: one statistics run each, two rows
      {"two summaries at rate 20",
       [](SubmissionHost& h) {
         h.StandardCompanies();
         // The tax figures agree with the rate: 10000 at 20 percent is 2000, and 1234.5 at 20
         // percent is 246.9, which also puts decimals into the document.
         h.Summary("HZ0001", 1, kDeclWYID, "201507", Amt("10000", "2000"));
         h.Summary("HZ0002", 2, kDeclWYID, "201507", Amt("1234.5", "246.9"));
       },
       "certificate_summaries.xml"},
      // details at rates 0 and 20 give two groups (rate 0: kjskrc 0); the next summary follows as row 3
      {"details at two rates",
       [](SubmissionHost& h) {
         h.StandardCompanies();
         // The summary's totals equal those of its two details: 600 + 400 = 1000 of income and 120
         // + 0 = 120 of tax. Keep them equal when changing one of the three rows.
         h.Summary("HZ0003", 1, kDeclWYID, "201507", Amt("1000", "120"));
         h.Detail("MX0001", "HZ0003", "张三", "01", "310101199001011234", Amt("600", "120"));
         h.Detail("MX0002", "HZ0003", "李四", "06", "E12345678", Amt("400", "0", "0"));
         h.Summary("HZ0004", 2, kDeclWYID, "201507", Amt("500", "100"));
       },
       "certificate_details.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new host for each case keeps the database rows and the generated file of one case from
    // reaching the next.
    SubmissionHost h;
    c.Arrange(h);
    IntfPtr<TZDGXHLDeclareMgr> mgr = MgrFor(SubmissionHost::Declaration(kDeclWYID, kPudong, false));
    // The returned code is asserted first, with the manager's error text as the message, since a
    // failed run would leave no document worth comparing. A failure here ends the whole test, so
    // later cases do not run.
    ASSERT_EQ(GenerateCertificateFile(*mgr, nullptr), 0) << SubmissionHost::ErrorText(mgr->FErrorInfo.get());
    EXPECT_TRUE(SameBytes(ReadBytes(h.Work(kCertificate)), Golden(c.Golden)));
    EXPECT_EQ(SubmissionHost::Files(mgr->FBusinessFiles.get()), std::vector<std::string>{h.Work(kCertificate)});
    EXPECT_TRUE(h.Messages().empty());
  }
}

// Follows one stock-connect summary into its row. The expected parts are runs of neighbouring
// elements, so they pin the order of the elements as well as their values: the registration number
// must stand in kjywrdjxh while ssgsdjxh stays empty.
TEST(Certificate, StockConnectRowsTakeTheStockConnectRegistration) {
  SubmissionHost h;
  h.StandardCompanies();
  h.Summary("HZ0005", 3, kDeclWYID, "201507", Amt("8000", "800", "10"));
  IntfPtr<TZDGXHLDeclareMgr> mgr = MgrFor(SubmissionHost::Declaration(kDeclWYID, kHuangpu, true));
  ASSERT_EQ(GenerateCertificateFile(*mgr, nullptr), 0) << SubmissionHost::ErrorText(mgr->FErrorInfo.get());
  const std::string doc = ReadBytes(h.Work(kCertificate));
  for (const char* part : {"<xh>1</xh><kjywrdjxh>10113100000000099999</kjywrdjxh>", "<sfhgt>1</sfhgt><ssgsdjxh></ssgsdjxh>",
                           "<zgswjgDm>13100000000</zgswjgDm>", "<sl1>0.1</sl1>", "<kjskrc>1</kjskrc><zfsrrc>1</zfsrrc>"})
    EXPECT_NE(doc.find(part), std::string::npos) << part;
}

// A summary without statistics does not fail the document. It is left out, the rows after it close
// up, and the call still returns 0, although the manager keeps the error code and text of the
// empty run.
TEST(Certificate, EmptyStatisticsAreReportedTwiceAndLeaveNoGap) {
  SubmissionHost h;
  h.StandardCompanies();
  h.Summary("HZ0001", 1, kDeclWYID, "201507", Amt("10000", "2000"));
  // a summary of another month: its statistics for the declaration's month are empty
  h.Summary("HZ0002", 2, kDeclWYID, "201506", Amt("300", "60"));
  // Stands behind the empty summary on purpose: it must become row 2, which shows that the row
  // number counts written rows and not summaries.
  h.Summary("HZ0003", 3, kDeclWYID, "201507", Amt("500", "100"));
  IntfPtr<TZDGXHLDeclareMgr> mgr = MgrFor(SubmissionHost::Declaration(kDeclWYID, kPudong, false));
  ASSERT_EQ(GenerateCertificateFile(*mgr, nullptr), 0);
  // One empty summary yields two equal messages, so the vector holds the text twice. The other two
  // summaries add none.
  EXPECT_EQ(h.Messages(), (std::vector<std::string>{kNoStatistics, kNoStatistics}));
  EXPECT_EQ(mgr->FErrorInfo->GetErrorCode(), 1000001);
  EXPECT_EQ(SubmissionHost::ErrorText(mgr->FErrorInfo.get()), kNoStatistics);
  const std::string doc = ReadBytes(h.Work(kCertificate));
  EXPECT_NE(doc.find("<xh>1</xh><kjywrdjxh>10113101150000012345</kjywrdjxh><kjywrsbh>91310000132206339K</kjywrsbh>"),
            std::string::npos);
  EXPECT_NE(doc.find("<xh>2</xh>"), std::string::npos);
  EXPECT_EQ(doc.find("<xh>3</xh>"), std::string::npos);
  EXPECT_NE(doc.find("<ssgsnsrsbh>913100001000000003</ssgsnsrsbh>"), std::string::npos);
  // Together with the missing third row this shows which company was dropped: number 2 is absent
  // while number 3 is present.
  EXPECT_EQ(doc.find("<ssgsnsrsbh>913100001000000002</ssgsnsrsbh>"), std::string::npos);
  EXPECT_EQ(SubmissionHost::Files(mgr->FBusinessFiles.get()), std::vector<std::string>{h.Work(kCertificate)});
}

// Calls StatCertificate directly, once per summary, with the same array. A later call adds to a
// group already in the array when the rate matches and appends a new group otherwise, so three
// summaries end as two groups.
TEST(Certificate, StatisticsOfTwoSummariesMergeIntoOneGroupPerRate) {
  SubmissionHost h;
  h.StandardCompanies();
  h.Summary("HZ0001", 1, kDeclWYID, "201507", Amt("10000", "2000"));
  h.Summary("HZ0002", 2, kDeclWYID, "201507", Amt("1234.5", "246.9"));
  h.Summary("HZ0003", 3, kDeclWYID, "201507", Amt("100", "0", "0"));
  IntfPtr<TZDGXHLDeclareMgr> mgr = MgrFor(SubmissionHost::Declaration(kDeclWYID, kPudong, false));
  IntfPtr<IZDGXHLTaxSummaryItems> summaries;
  mgr->FDeclareInfo->SummaryItems(summaries);
  ASSERT_TRUE(summaries);
  ASSERT_EQ(summaries->GetCount(), 3);
  TArrayHZInfo infos;
  for (int i = 0; i < 3; ++i) {
    IntfPtr<IZDGXHLTaxSummaryItem> s;
    summaries->GetItems(i, s);
    // infos is carried over between the calls and must not be reset in the loop, or only the last
    // summary's statistics would remain.
    ASSERT_EQ(StatCertificate(*mgr, infos, s.get()), 0);
  }
  // Asserted rather than expected, because the checks below index elements 0 and 1.
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].SL, Currency::FromInt(20));
  EXPECT_EQ(infos[0].ZSPMDM, u"101060600");
  EXPECT_EQ(infos[0].ZFSRRC, 2);
  EXPECT_EQ(infos[0].KJSKRC, 2);
  // The first two summaries add up: 10000 + 1234.5 = 11234.5 here, and 2000 + 246.9 = 2246.9 for
  // the two tax columns below. The third summary's 100 at rate 0 stays in its own group.
  EXPECT_EQ(infos[0].SRE.ToDocText(), "11234.5");
  EXPECT_EQ(infos[0].YNSE.ToDocText(), "2246.9");
  EXPECT_EQ(infos[0].SJYNSE.ToDocText(), "2246.9");
  EXPECT_EQ(infos[1].SL, Currency::FromInt(0));
  EXPECT_EQ(infos[1].ZFSRRC, 1);
  EXPECT_EQ(infos[1].KJSKRC, 0) << "nothing is withheld at rate 0";
}

// Each column of the statistics comes from its own column of the summaries
// and is summed over the group: values of different magnitude per column.
TEST(Certificate, EachStatisticsColumnSumsItsOwnColumn) {
  SubmissionHost h;
  h.StandardCompanies();
  // The amounts fall by powers of ten, so a column read from the wrong place shows at once: SRE
  // sums to 3000000, YNSSDE to 300000, YNSE to 30000 and SJYNSE to 3000.
  A one;
  one.SRE = "1000000";
  one.MSSD = "1";
  one.ZYKCJZE = "2";
  one.KCJJCXMHJ = "4";
  one.YNSSDE = "100000";
  one.YNSE = "10000";
  one.SJYNSE = "1000";
  // Starts as a copy, so the columns not set again keep their value; ZYKCJZE is therefore 2 in
  // both summaries.
  A two = one;
  two.SRE = "2000000";
  two.MSSD = "8";
  two.KCJJCXMHJ = "16";
  two.YNSSDE = "200000";
  two.YNSE = "20000";
  two.SJYNSE = "2000";
  h.Summary("HZ0001", 1, kDeclWYID, "201507", one);
  h.Summary("HZ0002", 2, kDeclWYID, "201507", two);
  IntfPtr<TZDGXHLDeclareMgr> mgr = MgrFor(SubmissionHost::Declaration(kDeclWYID, kPudong, false));
  IntfPtr<IZDGXHLTaxSummaryItems> summaries;
  mgr->FDeclareInfo->SummaryItems(summaries);
  ASSERT_TRUE(summaries);
  TArrayHZInfo infos;
  for (int i = 0; i < summaries->GetCount(); ++i) {
    IntfPtr<IZDGXHLTaxSummaryItem> s;
    summaries->GetItems(i, s);
    ASSERT_EQ(StatCertificate(*mgr, infos, s.get()), 0);
  }
  ASSERT_EQ(infos.size(), 1u);
  const THZInfo& g = infos[0];
  EXPECT_EQ(g.ZFSRRC, 2);
  EXPECT_EQ(g.KJSKRC, 2);
  EXPECT_EQ(g.SRE, Currency::FromInt(3000000));
  EXPECT_EQ(g.YNSSDE, Currency::FromInt(300000));
  EXPECT_EQ(g.YNSE, Currency::FromInt(30000));
  EXPECT_EQ(g.SJYNSE, Currency::FromInt(3000));
  // The exempt amounts are distinct powers of two, so the total tells which ones went in: 1 + 4 +
  // 8 + 16 = 29. Counting ZYKCJZE from both summaries as well would give 33.
  EXPECT_EQ(g.MSXMHJ, Currency::FromInt(1 + 4 + 8 + 16)) << "exempt total: MSSD and KCJJCXMHJ, not ZYKCJZE";
  EXPECT_EQ(g.JMSE, Currency());
  EXPECT_EQ(g.YJSE, Currency());
}

// Every element of a certificate row carries its own field of the group.
TEST(Certificate, RowElementsCarryTheirOwnFields) {
  SubmissionHost h;
  IntfPtr<TZDGXHLFJXXItem> fjxx = New<TZDGXHLFJXXItem>();
  fjxx->FNSRSBH = u"AGENT";
  fjxx->FQYMC = u"扣缴人";
  // The group is filled by hand and no statistics run, so a failure here points at the row writer.
  // The values differ from field to field, for example ZFSRRC 7 against KJSKRC 5, to expose a
  // swapped pair.
  THZInfo g;
  g.ZSPMDM = u"101060600";
  g.SL = Currency::FromInt(20);
  g.ZFSRRC = 7;
  g.KJSKRC = 5;
  g.SRE = Currency::FromInt(100000);
  g.YNSSDE = Currency::FromInt(20000);
  g.YNSE = Currency::FromInt(3000);
  g.JMSE = Currency::FromInt(400);
  g.SJYNSE = Currency::FromInt(50);
  g.MSXMHJ = Currency::FromInt(6);
  g.YJSE = Currency::FromInt(1);
  TCertificateRowContext c;
  c.FJXX = static_cast<IZDGXHLFJXXItem*>(fjxx.get());
  IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
  const std::string row = U8(CertificateRow(*funcs, 1, g, c));
  // Two elements are calculated and not copied: sl1 is the percentage as a fraction, 20 / 100 =
  // 0.2, and ybtse is SJYNSE less YJSE, 50 - 1 = 49. YNSE less JMSE would give 2600 instead.
  const std::pair<const char*, const char*> elements[] = {
      {"sl1", "0.2"},     {"yjse", "1"},  {"ybtse", "49"}, {"ynssde", "20000"}, {"ynse", "3000"},
      {"jmse", "400"},    {"mssre", "6"}, {"sre", "100000"}, {"kjskrc", "5"},     {"zfsrrc", "7"},
      {"kjywrsbh", "AGENT"}};
  for (const auto& [name, value] : elements) {
    SCOPED_TRACE(name);
    // Searching for the value between its full opening and closing tags keeps a short value such
    // as 5 from matching the start of 50, and ynse from matching inside a longer element name.
    const std::string tag = std::string("<") + name + ">";
    EXPECT_NE(row.find(tag + value + "</" + name + ">"), std::string::npos) << row;
  }
}

// Income item 0101's groups at rate 0 join the lowest rate (5 before 201109,
// 3 from then). Item 0701 (this system's own data) is never adjusted.
TEST(Certificate, LowestRateAdjustmentOfItem0101) {
  const WideString wage = u"101060100", dividend = u"101060600";
  auto group = [](const WideString& code, int rate, int rows, int sre) {
    THZInfo g;
    g.ZSPMDM = code;
    // The dividend groups get this item as well, yet they are expected to stay untouched, so it is
    // the code in ZSPMDM, compared with the third argument of AdjustLowestRate, that selects the
    // groups.
    g.SDXM = u"0101";
    g.SL = Currency::FromInt(rate);
    g.ZFSRRC = rows;
    g.KJSKRC = rate == 0 ? 0 : rows;
    g.SRE = Currency::FromInt(sre);
    // Tax is a tenth of the income whatever the rate, so a merged group keeps the same ratio and
    // one expected SRE can check both columns: 20 + 40 = 60 = 600 / 10.
    g.YNSE = Currency::FromInt(sre / 10);
    return g;
  };
  struct Expect {
    WideString Code;
    // Withheld comes before Rows here, and the brace lists in the table depend on that order.
    int Rate, Withheld, Rows, SRE;
  };
  const struct {
    const char* Name;
    const char* SDYF;
    std::vector<THZInfo> In;
    // Out is compared by position. In the first case the rate-0 group (2 rows, 200) joins rate 5
    // (4 rows, 400), giving 6 rows and 600 with 4 withheld. The joined or lowest-rate group goes
    // to the end of the array, even if there was nothing to join; the months 201108 and 201109 lie
    // on either side of the switch.
    std::vector<Expect> Out;
  } cases[] = {
      {"before 201109: rate 0 joins rate 5",
       "201108",
       {group(wage, 0, 2, 200), group(wage, 3, 1, 100), group(dividend, 20, 7, 700), group(wage, 5, 4, 400)},
       {{wage, 3, 1, 1, 100}, {dividend, 20, 7, 7, 700}, {wage, 5, 4, 6, 600}}},
      {"from 201109: rate 0 joins rate 3",
       "201109",
       {group(wage, 0, 2, 200), group(wage, 3, 1, 100), group(wage, 5, 4, 400)},
       {{wage, 5, 4, 4, 400}, {wage, 3, 1, 3, 300}}},
      {"only the lowest rate: moved to the end unchanged",
       "201507",
       {group(wage, 3, 1, 100), group(dividend, 20, 7, 700)},
       {{dividend, 20, 7, 7, 700}, {wage, 3, 1, 1, 100}}},
      {"only rate 0: takes the lowest rate",
       "201001",
       {group(wage, 0, 2, 200), group(dividend, 0, 3, 300)},
       {{dividend, 0, 0, 3, 300}, {wage, 5, 0, 2, 200}}},
      {"income item 0701 only: unchanged",
       "201507",
       {group(dividend, 0, 3, 300), group(dividend, 20, 7, 700)},
       {{dividend, 0, 0, 3, 300}, {dividend, 20, 7, 7, 700}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // AdjustLowestRate changes the array in place, so it works on a copy of the constant case
    // data.
    TArrayHZInfo infos = c.In;
    AdjustLowestRate(infos, stest::W(c.SDYF), wage);
    // The loop below uses the length of infos to index c.Out, so unequal lengths must stop the
    // test here.
    ASSERT_EQ(infos.size(), c.Out.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(infos[i].ZSPMDM, c.Out[i].Code);
      EXPECT_EQ(infos[i].SL, Currency::FromInt(c.Out[i].Rate));
      EXPECT_EQ(infos[i].KJSKRC, c.Out[i].Withheld);
      EXPECT_EQ(infos[i].ZFSRRC, c.Out[i].Rows);
      EXPECT_EQ(infos[i].SRE, Currency::FromInt(c.Out[i].SRE));
      EXPECT_EQ(infos[i].YNSE, Currency::FromInt(c.Out[i].SRE / 10));
    }
  }
}

// The rate-0 group of item 0101 joins the lowest rate's group in every
// column.
TEST(Certificate, LowestRateAdjustmentAddsEveryColumn) {
  const WideString wage = u"101060100";
  // Each column has its own factor from 1 to 9. Merging unit 1 into unit 100 must give 101 times
  // that factor: SRE is 7 + 700 = 707, whereas a forgotten column would stay at 700.
  auto group = [&](int rate, std::int64_t unit) {
    THZInfo g;
    g.ZSPMDM = wage;
    g.SL = Currency::FromInt(rate);
    g.ZFSRRC = static_cast<std::int32_t>(unit);
    // Not zero even for the rate-0 group, unlike in real statistics, so that the addition of this
    // column can be seen: 2 + 200 = 202.
    g.KJSKRC = static_cast<std::int32_t>(unit * 2);
    g.YNSE = Currency::FromInt(unit * 3);
    g.SJYNSE = Currency::FromInt(unit * 4);
    g.MSXMHJ = Currency::FromInt(unit * 5);
    g.JMSE = Currency::FromInt(unit * 6);
    g.SRE = Currency::FromInt(unit * 7);
    g.YNSSDE = Currency::FromInt(unit * 8);
    g.YJSE = Currency::FromInt(unit * 9);
    return g;
  };
  TArrayHZInfo infos = {group(0, 1), group(3, 100)};
  AdjustLowestRate(infos, u"201507", wage);
  ASSERT_EQ(infos.size(), 1u);
  const THZInfo& m = infos[0];
  EXPECT_EQ(m.SL, Currency::FromInt(3));
  EXPECT_EQ(m.ZFSRRC, 101);
  EXPECT_EQ(m.KJSKRC, 202);
  EXPECT_EQ(m.YNSE, Currency::FromInt(303));
  EXPECT_EQ(m.SJYNSE, Currency::FromInt(404));
  EXPECT_EQ(m.MSXMHJ, Currency::FromInt(505));
  EXPECT_EQ(m.JMSE, Currency::FromInt(606));
  EXPECT_EQ(m.SRE, Currency::FromInt(707));
  EXPECT_EQ(m.YNSSDE, Currency::FromInt(808));
  EXPECT_EQ(m.YJSE, Currency::FromInt(909));
}

// A refused statement is treated differently from empty statistics: the call returns -1, no
// business file is listed and no document is left on disk.
TEST(Certificate, RefusedStatisticsFailTheDocument) {
  SubmissionHost h;
  h.StandardCompanies();
  h.Summary("HZ0001", 1, kDeclWYID, "201507", Amt("10000", "2000"));
  IntfPtr<TZDGXHLDeclareMgr> mgr = MgrFor(SubmissionHost::Declaration(kDeclWYID, kPudong, false));
  IntfPtr<IZDGXHLTaxSummaryItems> summaries;
  mgr->FDeclareInfo->SummaryItems(summaries);  // loaded before the fault is armed
  // The fault is found by this piece of SQL text, so the test depends on the statistics statement
  // keeping exactly this wording and spacing.
  h.host.FailNextStatementMatching("COUNT(1) + 0 as RecordCount");
  EXPECT_EQ(GenerateCertificateFile(*mgr, nullptr), -1);
  EXPECT_EQ(mgr->FBusinessFiles->GetCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(h.Work(kCertificate)));
  bool logged = false;
  // rfind with position 0 tests whether the line begins with the text. The prefix names the method
  // and is followed directly by the refused SQL, so the log tells which statement failed.
  for (const std::string& line : h.host.ErrorLines())
    logged = logged || line.rfind("[TZDGXHLDeclareMgr.StatCertificate]select \"0701\" AS SDXM", 0) == 0;
  EXPECT_TRUE(logged);
}

// The first two items belong to one company and the third to another, so three items must lead to
// two statistics runs.
TEST(Certificate, SummaryDataDocumentHasOneStatisticsRunPerCompany) {
  SubmissionHost h;
  h.StandardCompanies();
  h.HZDeclarationRow(kHZWYSBH, 0, kPudong);
  SubmissionHost::Item i1;
  i1.HZBH = "HZBH0001";
  i1.SSGSNSRSBH = "913100001000000001";
  // The name contains & and <, which cannot stand unescaped in XML text; the golden comparison
  // covers how the document carries them.
  i1.SSGSMC = "浦东股份&<A>有限公司";
  i1.SFMXSB = 1;
  i1.SRE = i1.YNSSDE = "10000";
  i1.YNSE = i1.YINGKJSE = i1.SJYNSE = "2000";
  SubmissionHost::Item i2 = i1;
  i2.HZBH = "HZBH0002";
  i2.SFMXSB = 0;
  i2.SRE = i2.YNSSDE = "500";
  i2.YNSE = i2.YINGKJSE = "100";
  // The figures are consistent: YINGKJSE 100 less YSBSE 20 leaves the SJYNSE of 80.
  i2.YSBSE = "20";
  i2.SJYNSE = "80";
  SubmissionHost::Item i3;
  i3.HZBH = "HZBH0003";
  i3.SSGSNSRSBH = "913100001000000002";
  i3.SSGSMC = "黄浦实业";
  i3.SRE = "1234.5";
  i3.MSSD = "10";
  i3.ZYKCJZE = "5";
  // Derived from the lines above: 1234.5 - 10 - 5 = 1219.5, and a tenth of that is the 121.95
  // below. The rate is a fraction in these items, not a percentage as in Amt.
  i3.YNSSDE = "1219.5";
  i3.SL = "0.1";
  i3.YNSE = i3.YINGKJSE = i3.SJYNSE = "121.95";
  h.HZItem(i1);
  h.HZItem(i2);
  h.HZItem(i3);
  IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
  mgr->FDeclareInfo = IntfPtr<IZDGXHLHZDeclareInfo>(SubmissionHost::HZDeclaration(kHZWYSBH, 0, kPudong).get());
  IntfPtr<IZDGXHLTaxHZItems> items;
  mgr->LoadDtailsByDeclareInfo(mgr->FDeclareInfo.get(), nullptr, items);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->GetCount(), 3);
  // Switched on only after the items are loaded, so that the count below sees the statements of
  // the certificate alone.
  h.host.Faults().RecordStatements(true);
  ASSERT_EQ(GenerateCertificateFile(*mgr, nullptr, items.get()), 0)
      << SubmissionHost::ErrorText(mgr->FErrorInfo.get());
  int runs = 0;
  // The comparison gives 0 or 1, so the sum is the number of recorded statements that carry the
  // statistics' column name.
  for (const std::string& s : h.host.Statements()) runs += s.find("as RecordCount") != std::string::npos;
  EXPECT_EQ(runs, 2) << "two companies";
  EXPECT_TRUE(SameBytes(ReadBytes(h.Work(kCertificate)), Golden("certificate_summary_data.xml")));
  EXPECT_EQ(SubmissionHost::Files(mgr->FBusinessFiles.get()), std::vector<std::string>{h.Work(kCertificate)});
}

// Two stock-connect companies in one declaration: each run covers its own
// company, so the amounts are not counted twice.
TEST(Certificate, SummaryDataStockConnectCompaniesAreCountedOnce) {
  SubmissionHost h;
  h.StandardCompanies();
  // The standard companies supply number 3; this adds the second stock-connect company the test
  // needs.
  h.Company(4, "913100001000000004", "深港通股份", kHuangpu, true, "", "", "");
  const std::string wysbh = "SB0603__20150817093015123_0_1";
  h.HZDeclarationRow(wysbh, 1, "");
  // Both companies get the same amounts. If a run covered both of them, its row would show 2000,
  // which is what the checks at the end rule out.
  for (const char* nsrsbh : {"913100001000000003", "913100001000000004"}) {
    SubmissionHost::Item i;
    i.HZBH = std::string("HZ") + nsrsbh;
    i.SSGSNSRSBH = nsrsbh;
    i.SFHGT = 1;
    i.ZGSWJGDM = "";
    i.SRE = i.YNSSDE = "1000";
    i.SL = "0.1";
    i.YNSE = i.YINGKJSE = i.SJYNSE = "100";
    h.HZItem(i);
  }
  IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
  mgr->FDeclareInfo = IntfPtr<IZDGXHLHZDeclareInfo>(SubmissionHost::HZDeclaration(wysbh, 1, "").get());
  IntfPtr<IZDGXHLTaxHZItems> items;
  mgr->LoadDtailsByDeclareInfo(mgr->FDeclareInfo.get(), nullptr, items);
  ASSERT_TRUE(items);
  ASSERT_EQ(GenerateCertificateFile(*mgr, nullptr, items.get()), 0);
  const std::string doc = ReadBytes(h.Work(kCertificate));
  std::size_t rows = 0;
  // Moving p one character past each hit keeps find from returning the same position for ever.
  for (std::size_t p = 0; (p = doc.find("<sre>1000</sre>", p)) != std::string::npos; ++p) ++rows;
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(doc.find("<sre>2000</sre>"), std::string::npos);
  // The registration number appears in ssgsdjxh here, while the document of the other manager puts
  // it in kjywrdjxh and leaves ssgsdjxh empty.
  EXPECT_NE(doc.find("<sfhgt>1</sfhgt><ssgsdjxh>10113100000000099999</ssgsdjxh>"), std::string::npos);
  // The office code is present although the declaration and its items were given an empty one.
  EXPECT_NE(doc.find("<zgswjgDm>13100000000</zgswjgDm>"), std::string::npos);
  EXPECT_NE(doc.find("<sbbyzxxHead>  <sfmxsb>0</sfmxsb>"), std::string::npos);
}

}  // namespace
