// The host's print service: the data set and parameters rendered to a PDF
// (read back with pdftotext), pages with repeated captions and page numbers,
// preview versus the print command, failures with their reason, number formats.
#include <gtest/gtest.h>

#include <regex>

#include "core/host_core.h"
#include "excel/templates.h"
#include "files/base_funcs.h"
#include "hostexcel_util.h"
#include "print/print_service.h"
#include "print/report_layout.h"
#include "zplatform.h"

namespace {

using namespace hostexcel;
using zdgxhl::IDataSet;
using zdgxhl::IntfPtr;
using zdgxhl::IWideStrings;
using zdgxhl::WideString;

WideString W(const std::string& utf8) { return zplat::Utf8ToUtf16(utf8); }
std::string U(const WideString& w) { return zplat::Utf16ToUtf8(w); }

// Page 0 adds no range option, so the whole document comes back; a page p sets both the first and
// the last page to p. Error output is dropped, so a PDF that can't be read shows up as missing
// text in the caller's checks.
std::string PdfText(const std::string& pdf, int page = 0) {
  std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return RunOutput("pdftotext -enc UTF-8" + range + " " + Quote(pdf) + " - 2>/dev/null");
}
// Gives -1 when pdfinfo prints no page count, for instance because the file is missing. The tests'
// equality and lower-bound checks then fail with a plain number instead of an exception from stoi
// on an empty match.
int PdfPages(const std::string& pdf) {
  std::smatch m;
  std::string info = RunOutput("pdfinfo " + Quote(pdf) + " 2>/dev/null");
  return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}
// Counts occurrences that don't overlap, moving on by the length of what was found. The text
// searched for must not be empty: the step would be zero and the loop would never end.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// Each test gets a new fixture and so its own folder and service, which is why the tests can count
// Outputs() from zero. tmp_ is declared first and is therefore destroyed last, after the service
// and the functions that were given paths inside it.
class Print : public ::testing::Test {
 protected:
  void SetUp() override {
    funcs_ = zhost::NewBaseFuncs(tmp_ / "work");
    out_ = tmp_ / "out";
    // The empty list is the print command: with none set, even a real print just leaves its PDF in
    // out_. Tests that need a command replace the options later.
    service_ = zdgxhl::New<zhost::PrintService>(zhost::PrintOptions{out_, {}, 30});
    reports_ = zhost::excel::ReportSourceDir();
  }
  // The fields of the income-summary print, with rows (name, SRE, SL, BZ).
  IntfPtr<IDataSet> SummaryData(const std::vector<std::tuple<std::string, double, std::string>>& rows) {
    // All fields must be added before CreateTable. A row tuple carries only the name, SRE and BZ;
    // the other values are fixed or worked out from SRE, and MSSD stays unset.
    IntfPtr<IDataSet> data;
    funcs_->CreateDataSet(data);
    data->AddField(u"SFHGT", zdgxhl::dftString, 32, false);
    data->AddField(u"ZGSWJGMC", zdgxhl::dftString, 32, false);
    data->AddField(u"QYMC", zdgxhl::dftString, 200, false);
    data->AddField(u"NSRSBH", zdgxhl::dftString, 20, false);
    for (const char16_t* f : {u"SRE", u"MSSD", u"ZYKCJZE", u"KCJJCXMHJ", u"YNSSDE", u"SL", u"YNSE", u"SJYNSE"})
      data->AddField(f, zdgxhl::dftFloat, 0, false);
    data->AddField(u"BZ", zdgxhl::dftString, 256, false);
    EXPECT_TRUE(data->CreateTable());
    for (const auto& [name, sre, bz] : rows) {
      data->Append();
      data->SetText(u"SFHGT", u"否");
      data->SetText(u"ZGSWJGMC", u"国家税务总局上海市浦东新区税务局");
      data->SetText(u"QYMC", W(name));
      data->SetText(u"NSRSBH", u"91310000132245769X");
      data->SetFloat(u"SRE", sre);
      data->SetFloat(u"ZYKCJZE", 300.01);
      data->SetFloat(u"KCJJCXMHJ", 300.01);
      // The taxable amount and the tax follow from SRE, so expected texts can be worked out by
      // hand: 1000 - 300.01 = 699.99, and 20% of that is 139.998, which a two-decimal column shows
      // as 140.00.
      data->SetFloat(u"YNSSDE", sre - 300.01);
      data->SetFloat(u"SL", 20);
      data->SetFloat(u"YNSE", (sre - 300.01) * 0.2);
      data->SetFloat(u"SJYNSE", (sre - 300.01) * 0.2);
      data->SetText(u"BZ", W(bz));
      data->Post();
    }
    return data;
  }
  IntfPtr<IWideStrings> Params(std::initializer_list<std::pair<const char*, const char*>> values) {
    IntfPtr<IWideStrings> list = zhost::NewWideStrings();
    for (const auto& [k, v] : values) list->SetValue(W(k), W(v));
    return list;
  }
  // Prints through the service with UTF-8 arguments. The error is overwritten on success as well
  // as on failure, so one string can serve several runs. The data set and lists are passed as
  // plain pointers: the caller's IntfPtr has to keep them alive for the call. The optional extra
  // list is where the service reports the file it wrote.
  bool Run(const std::string& rav, const std::string& tplFile, const std::string& printer, bool preview,
           IDataSet* data, IWideStrings* params, std::string& error, IWideStrings* extra = nullptr) {
    WideString e;
    bool ok = service_->PrintReport(W(rav), W(tplFile), W(printer), preview, 0, data, params, e, extra);
    error = U(e);
    return ok;
  }
  // A compact report of one text and one number column.
  void WriteSmallReport(const std::string& extraColumns = "") {
    // The three files form one set: definition, template and printer settings. Extra columns are
    // placed after the last built-in one, still inside the columns element, so they must be
    // complete column elements. SRE is the one column marked for summing, which feeds the total
    // row.
    WriteBytes(tmp_ / "small.rav", "font_size = 9\nmargin = 10\n");
    WriteBytes(tmp_ / "small.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<report title=\"企业清单\"><head><line left=\"编码：{kjywrbm}\"/></head><columns>"
               "<column field=\"QYMC\" caption=\"企业名称\" width=\"60\"/>"
               "<column field=\"SRE\" caption=\"收入额\" width=\"30\" format=\"#,##0.00\" sum=\"1\"/>" +
                   extraColumns +
                   "</columns><total/><foot><line right=\"制表日期：{date}\"/></foot></report>\n");
    WriteBytes(tmp_ / "portrait.xml", "<printer paper=\"A4\" orientation=\"portrait\"/>");
  }
  TempFolder tmp_;
  IntfPtr<zdgxhl::IBaseFuncs> funcs_;
  std::string out_, reports_;
  IntfPtr<zhost::PrintService> service_;
};

TEST_F(Print, ThePdfHoldsTheRowsAndTheParameters) {
  IntfPtr<IDataSet> data = SummaryData({{"浦发银行", 1000, "第一行"}, {"招商银行", 2500.5, ""}});
  IntfPtr<IWideStrings> params = Params({{"year", "2015"},
                                         {"month", "07"},
                                         {"kjywrbm", "310000000000001"},
                                         {"kjywrmc", "某证券登记结算公司"},
                                         {"date", "2015-07-31"}});
  IntfPtr<IWideStrings> extra = zhost::NewWideStrings();
  std::string error;
  ASSERT_TRUE(Run(reports_ + "Taxreport.rav", reports_ + "rpt_ZDGXHLKJBGB.xml", reports_ + "PrinterSet.xml", true,
                  data.get(), params.get(), error, extra.get()))
      << error;
  ASSERT_EQ(service_->Outputs().size(), 1u);
  std::string pdf = service_->Outputs()[0];
  EXPECT_EQ(fs::path(pdf).parent_path(), fs::path(out_));
  // The path also comes back through the extra list under OutputFile, so a caller of the interface
  // can learn it without access to Outputs().
  WideString reported;
  extra->GetValue(u"OutputFile", reported);
  EXPECT_EQ(U(reported), pdf);
  std::string text = PdfText(pdf);
  // These texts cover the three sources of the page: parameters (year and month joined in the
  // period line), field values in their column formats, and computed values such as the total 1000
  // + 2500.5 = 3,500.50.
  for (const char* want : {"扣缴个人所得税报告表", "所得期间：2015年07月", "310000000000001", "某证券登记结算公司",
                           "浦发银行", "招商银行", "第一行", "1,000.00", "2,500.50", "699.99", "20.00", "合计", "3,500.50", "制表日期：2015-07-31", "第1页 共1页"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  EXPECT_NE(text.find("140.00"), std::string::npos) << "139.998 shown with two decimals\n" << text;
  EXPECT_EQ(PdfPages(pdf), 1);
}

TEST_F(Print, LongListsBreakIntoPagesWithCaptionsAndPageNumbers) {
  WriteSmallReport();
  std::vector<std::tuple<std::string, double, std::string>> rows;
  char name[32];
  for (int i = 1; i <= 150; ++i) {
    // Three digits keep any name from being the start of another: 公司1 would also be found in 公司10
    // and 公司150, and the exact counts below would fail.
    std::snprintf(name, sizeof name, "公司%03d", i);
    rows.emplace_back(name, i, "");
  }
  IntfPtr<IDataSet> data = SummaryData(rows);
  std::string error;
  // The parameter list is a temporary; it lives until the end of the full expression, so the
  // pointer taken from it holds for the whole print.
  ASSERT_TRUE(Run(tmp_ / "small.rav", tmp_ / "small.xml", tmp_ / "portrait.xml", true, data.get(),
                  Params({{"kjywrbm", "A1"}, {"date", "2015-07-31"}}).get(), error))
      << error;
  std::string pdf = service_->Outputs().at(0);
  int pages = PdfPages(pdf);
  // Three pages guarantee at least one in the middle, which has neither the title nor the foot but
  // still needs captions and a page number.
  ASSERT_GE(pages, 3);
  std::string all;
  int lastPageOfFirst = 0, pageOfLast = 0;
  for (int p = 1; p <= pages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    std::string text = PdfText(pdf, p);
    EXPECT_EQ(Count(text, "企业名称"), 1u) << "the captions head every page";
    EXPECT_NE(text.find("第" + std::to_string(p) + "页 共" + std::to_string(pages) + "页"), std::string::npos)
        << text;
    // The expected count is zero on later pages, so a title repeated with the captions would fail
    // here.
    EXPECT_EQ(Count(text, "企业清单"), p == 1 ? 1u : 0u) << "the title on the first page only";
    if (text.find("公司001") != std::string::npos) lastPageOfFirst = p;
    if (text.find("公司150") != std::string::npos) pageOfLast = p;
    all += text;
  }
  EXPECT_EQ(lastPageOfFirst, 1);
  EXPECT_EQ(pageOfLast, pages);
  // Exactly one hit for each name across all pages shows that no row is lost or printed twice
  // where a page breaks.
  for (int i = 1; i <= 150; ++i) {
    std::snprintf(name, sizeof name, "公司%03d", i);
    EXPECT_EQ(Count(all, name), 1u) << name;
  }
  // 150 * 151 / 2 = 11325. The total covers the whole list, not just the rows of its own page.
  EXPECT_NE(all.find("11,325.00"), std::string::npos) << "the total of 1..150";
  EXPECT_NE(PdfText(pdf, pages).find("制表日期：2015-07-31"), std::string::npos);
}

TEST_F(Print, TextsWiderThanTheirColumnWrapAndMakeTheirRowsTaller) {
  // The same 120 rows with names of one line, and with names about three
  // times as wide as their column: the page plan must count the wrapped
  // lines, or rows would run over the page's foot and into each other.
  WriteSmallReport();
  // Outputs() grows with each print of the same service, so the newest PDF is its last entry. The
  // parameters are null here, which leaves the template's placeholders without values but must not
  // stop the print.
  auto print = [&](const std::string& longPart) {
    std::vector<std::tuple<std::string, double, std::string>> rows;
    for (int i = 1; i <= 120; ++i) rows.emplace_back("公司" + std::to_string(i) + longPart, i, "");
    IntfPtr<IDataSet> data = SummaryData(rows);
    std::string error;
    EXPECT_TRUE(Run(tmp_ / "small.rav", tmp_ / "small.xml", tmp_ / "portrait.xml", true, data.get(), nullptr, error))
        << error;
    return service_->Outputs().back();
  };
  std::string wide;
  for (int k = 0; k < 5; ++k) wide += "股份有限公司上海分公司营业部";  // 70 characters
  const std::string narrowPdf = print(""), widePdf = print(wide);
  // Both PDFs are read only after the second print, so this also relies on each print writing a
  // file of its own: if the second replaced the first, the two page counts would be equal.
  const int narrow = PdfPages(narrowPdf), wrapped = PdfPages(widePdf);
  ASSERT_GE(narrow, 2);
  EXPECT_GE(wrapped, 3 * narrow) << "rows of several lines take several times the room";
  // The number stands before the long part of the name, so the wrapping further on doesn't split
  // the text searched for.
  EXPECT_NE(PdfText(widePdf, wrapped).find("公司120"), std::string::npos) << "the last row on the last page";
}

TEST_F(Print, AnEmptyDataSetPrintsTheCaptions) {
  WriteSmallReport();
  // A data set without rows is valid and gives one page. A null data set is a different case and
  // is refused.
  IntfPtr<IDataSet> data = SummaryData({});
  std::string error;
  ASSERT_TRUE(Run(tmp_ / "small.rav", tmp_ / "small.xml", tmp_ / "portrait.xml", true, data.get(), nullptr, error))
      << error;
  std::string text = PdfText(service_->Outputs().at(0));
  EXPECT_NE(text.find("企业名称"), std::string::npos);
  EXPECT_NE(text.find("第1页 共1页"), std::string::npos);
}

TEST_F(Print, WithoutThePreviewFlagThePdfGoesToThePrintCommand) {
  WriteSmallReport();
  IntfPtr<IDataSet> data = SummaryData({{"浦发银行", 1000, ""}});
  std::string printed = tmp_ / "printed.pdf";
  std::vector<std::pair<std::string, bool>> sunk;
  // The sink holds a reference to the local list, so nothing may be printed through this service
  // once the test body has ended.
  service_->SetOutputSink([&](const std::string& pdf, bool wasPrinted) { sunk.emplace_back(pdf, wasPrinted); });
  // {file} stands for the path of the new PDF. Using cp as the command leaves a copy whose
  // existence and bytes show whether the command ran and on which file.
  service_->SetOptions(zhost::PrintOptions{out_, {"cp", "{file}", printed}, 30});
  std::string error;

  // Preview: the command is not run.
  ASSERT_TRUE(Run(tmp_ / "small.rav", tmp_ / "small.xml", tmp_ / "portrait.xml", true, data.get(), nullptr, error))
      << error;
  EXPECT_FALSE(fs::exists(printed));

  // Printing through PrintReportEx, called the way the library calls it.
  WideString e;
  ASSERT_TRUE(service_->PrintReportEx(W(tmp_ / "small.rav"), W(tmp_ / "small.xml"), W(tmp_ / "portrait.xml"), false,
                                      0, 0, data.get(), nullptr, 0, 0, 0, 0, 1, e, nullptr, 0))
      << U(e);
  ASSERT_EQ(service_->Outputs().size(), 2u);
  // Compared with the second output, not the preview's: the command must get the PDF of its own
  // print.
  EXPECT_EQ(ReadBytes(printed), ReadBytes(service_->Outputs()[1]));
  EXPECT_NE(PdfText(printed).find("浦发银行"), std::string::npos);
  // The sink is called for a preview too; its flag tells the two apart, false for the preview and
  // true once the command has run.
  ASSERT_EQ(sunk.size(), 2u);
  EXPECT_FALSE(sunk[0].second);
  EXPECT_TRUE(sunk[1].second);

  // A command that fails fails the print, with the command named.
  service_->SetOptions(zhost::PrintOptions{out_, {"false"}, 30});
  EXPECT_FALSE(Run(tmp_ / "small.rav", tmp_ / "small.xml", tmp_ / "portrait.xml", false, data.get(), nullptr, error));
  EXPECT_NE(error.find("打印命令[false]"), std::string::npos) << error;
  service_->SetOptions(zhost::PrintOptions{out_, {"/no/such/printer-command"}, 30});
  EXPECT_FALSE(Run(tmp_ / "small.rav", tmp_ / "small.xml", tmp_ / "portrait.xml", false, data.get(), nullptr, error));
  EXPECT_NE(error.find("/no/such/printer-command"), std::string::npos) << error;

  // No command configured: printing leaves the PDF in the output folder.
  service_->SetOptions(zhost::PrintOptions{out_, {}, 30});
  EXPECT_TRUE(Run(tmp_ / "small.rav", tmp_ / "small.xml", tmp_ / "portrait.xml", false, data.get(), nullptr, error))
      << error;
}

TEST_F(Print, BadFilesAndMissingDataFailWithTheReason) {
  WriteSmallReport();
  WriteBytes(tmp_ / "nocolumns.xml", "<report title=\"x\"><columns/></report>");
  WriteBytes(tmp_ / "notxml.xml", "<report title=\"x\"><columns>");
  WriteBytes(tmp_ / "badpaper.xml", "<printer paper=\"A9\"/>");
  WriteBytes(tmp_ / "bad.rav", "font_size = huge\n");
  IntfPtr<IDataSet> data = SummaryData({{"浦发银行", 1, ""}});
  // The good paths. Each case below swaps in one bad file, or a null data set, so the reason found
  // can only come from that one input.
  std::string rav = tmp_ / "small.rav", tpl = tmp_ / "small.xml", printer = tmp_ / "portrait.xml";
  struct Case {
    const char* Name;
    std::string Rav, Tpl, Printer;
    IDataSet* Data;
    std::string Reason;
  } cases[] = {
      {"missing definition", tmp_ / "none.rav", tpl, printer, data.get(), "none.rav]不存在"},
      {"bad definition", tmp_ / "bad.rav", tpl, printer, data.get(), "第1行有误"},
      {"missing template", rav, tmp_ / "none.xml", printer, data.get(), "none.xml]不存在"},
      {"template without columns", rav, tmp_ / "nocolumns.xml", printer, data.get(), "没有列"},
      {"template not well-formed", rav, tmp_ / "notxml.xml", printer, data.get(), "格式错误"},
      {"missing printer settings", rav, tpl, tmp_ / "none-printer.xml", data.get(), "none-printer.xml]不存在"},
      {"unknown paper", rav, tpl, tmp_ / "badpaper.xml", data.get(), "纸张[a9]"},
      {"no data set", rav, tpl, printer, nullptr, "没有可打印的数据"},
  };
  // The reasons are matched as fragments because the full messages hold temporary paths. The paper
  // case expects a9 although the file says A9: the name is put in lower case before it is
  // reported.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string error;
    EXPECT_FALSE(Run(c.Rav, c.Tpl, c.Printer, true, c.Data, nullptr, error));
    EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
  }
  // Checked after all the cases, so none of them may have recorded an output. The folder may be
  // absent, as nothing in the fixture creates it.
  EXPECT_TRUE(service_->Outputs().empty());
  EXPECT_TRUE(!fs::exists(out_) || fs::is_empty(out_)) << "no PDF is left behind";
}

TEST_F(Print, TheShippedReportsLayOutTheirDataSets) {
  // The company register: fields as its column description gives them.
  IntfPtr<IDataSet> company;
  funcs_->CreateDataSet(company);
  for (const char16_t* f : {u"SFHGT", u"ZGSWJGMC", u"NSRSBH", u"QYMC", u"LXDH"})
    company->AddField(f, zdgxhl::dftString, 60, false);
  company->AddField(u"ZCZB", zdgxhl::dftBCD, 2, false);  // a decimal column of the description
  ASSERT_TRUE(company->CreateTable());
  company->Append();
  company->SetText(u"SFHGT", u"是");
  company->SetText(u"ZGSWJGMC", u"沪港通登记税务机关");
  company->SetText(u"NSRSBH", u"91440300708461136T");
  company->SetText(u"QYMC", u"平安银行股份有限公司");
  company->SetText(u"LXDH", u"0755-82080387");
  company->SetFloat(u"ZCZB", 1234.5);
  company->Post();

  IntfPtr<IDataSet> items;
  funcs_->CreateDataSet(items);
  for (const char16_t* f : {u"BBZT", u"SFHGT", u"SFMXSB", u"ZGSWJGMC", u"QYMC", u"NSRSBH"})
    items->AddField(f, zdgxhl::dftString, 200, false);
  for (const char16_t* f : {u"SRE", u"MSSD", u"ZYKCJZE", u"YNSSDE", u"SL", u"YNSE", u"SJYNSE"})
    items->AddField(f, zdgxhl::dftFloat, 0, false);
  items->AddField(u"BZ", zdgxhl::dftString, 256, false);
  ASSERT_TRUE(items->CreateTable());
  // Only some fields are set; the rest stay without a value, and the report must still lay out the
  // row.
  items->Append();
  items->SetText(u"BBZT", u"未申报");
  items->SetText(u"QYMC", u"万科企业股份有限公司");
  items->SetFloat(u"SRE", 5000);
  items->SetFloat(u"SL", 20);
  items->Post();

  // One list serves both reports: ZBSJ is its only full date and supplies the first report's 制表日期,
  // while year and month make the second one's period.
  IntfPtr<IWideStrings> params = Params({{"ZBSJ", "2015-07-31"}, {"year", "2015"}, {"month", "07"}});
  struct Case {
    const char* Rav;
    const char* Tpl;
    IDataSet* Data;
    std::vector<std::string> Wanted;
  } cases[] = {
      {"nsrjcxxNJXX.rav", "rpt_ZDGXHLQYXX.xml", company.get(),
       {"上市公司信息登记表", "制表日期：2015-07-31", "沪港通登记税务机关", "91440300708461136T",
        "平安银行股份有限公司", "0755-82080387"}},
      {"Taxreport.rav", "rpt_ZDGXHTaxHZ.xml", items.get(),
       {"上市公司股息红利汇总数据", "所得期间：2015年07月", "未申报", "万科企业股份有限公司", "5,000.00", "20.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tpl);
    std::string error;
    ASSERT_TRUE(Run(reports_ + c.Rav, reports_ + c.Tpl, reports_ + "PrinterSet.xml", true, c.Data, params.get(),
                    error))
        << error;
    // The same service prints both cases, so the current PDF is the last output.
    std::string text = PdfText(service_->Outputs().back());
    for (const std::string& w : c.Wanted) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
  }
}

TEST_F(Print, ADecimalFieldWithoutAFormatShowsItsDecimals) {
  WriteSmallReport("<column field=\"ZCZB\" caption=\"注册资本\" width=\"30\"/>");
  // This data set has no SRE field although the small report has a column for it: a column whose
  // field is absent must not fail the print.
  IntfPtr<IDataSet> data;
  funcs_->CreateDataSet(data);
  data->AddField(u"QYMC", zdgxhl::dftString, 60, false);
  data->AddField(u"ZCZB", zdgxhl::dftBCD, 2, false);
  ASSERT_TRUE(data->CreateTable());
  data->Append();
  data->SetText(u"QYMC", u"甲公司");
  data->SetFloat(u"ZCZB", 1234.5);
  data->Post();
  std::string error;
  ASSERT_TRUE(Run(tmp_ / "small.rav", tmp_ / "small.xml", tmp_ / "portrait.xml", true, data.get(), nullptr, error))
      << error;
  std::string text = PdfText(service_->Outputs().at(0));
  // The field's size of 2 sets the decimals when the column gives no format: 1234.5 becomes
  // 1234.50, without the thousands separator that only a pattern adds.
  EXPECT_NE(text.find("1234.50"), std::string::npos) << text;
}

TEST(ReportLayout, NumberFormats) {
  // The cases fix the rounding rules. 1.005 and 2.675 are stored slightly below their written
  // value, yet must round up as written, to 1.01 and 2.68. 999.995 carries into a new digit, and
  // -0.004 loses its sign once it rounds to zero. A # after the point drops trailing zeros, and
  // the point with them (12 stays 12). A percent sign multiplies by 100; ¥ and 元 are copied, with
  // the minus ahead of the ¥.
  struct Case {
    double Value;
    const char* Pattern;
    const char* Text;
  } cases[] = {
      {1234.5, "#,##0.00", "1,234.50"},   {1.005, "0.00", "1.01"},         {2.675, "0.00", "2.68"},
      {0.2, "0.00%", "20.00%"},          {139.998, "#,##0.00", "140.00"}, {-0.004, "0.00", "0.00"},
      {-1234, "¥#,##0.00", "-¥1,234.00"}, {999.995, "0.00", "1000.00"},   {1234567.891, "#,##0.###", "1,234,567.891"},
      {20, "0.00元", "20.00元"},          {0, "0", "0"},                   {123456789012.5, "#,##0", "123,456,789,013"},
      {0.5, "#,##0.##", "0.5"},           {12, "#,##0.##", "12"},          {1e-7, "0.00", "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Pattern);
    EXPECT_EQ(zhost::print::FormatNumber(c.Value, c.Pattern), c.Text) << c.Value;
  }
}

TEST(ReportLayout, ParametersAreFilledIn) {
  std::map<std::string, std::string> params{{"year", "2015"}, {"month", "07"}};
  // {Month} finds the key month, so the case of a placeholder's name doesn't matter.
  EXPECT_EQ(zhost::print::Substitute("所得期间：{year}年{Month}月", params), "所得期间：2015年07月");
  // An unknown name and an empty pair of braces both become nothing, while a brace that is never
  // closed stays as written: only |{year and the first separator remain around them.
  EXPECT_EQ(zhost::print::Substitute("{unknown}|{}|{year", params), "|{}|{year");
}

}  // namespace
