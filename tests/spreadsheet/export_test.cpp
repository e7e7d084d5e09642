// The three exports against the reference host: the cells of each table
// written into a copy of the template and read back with liborcus, the
// refusals before anything is written, and targets that cannot be written.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "f_ZDGXHLQYXXImpl.h"
#include "spreadsheet_fixture.h"

namespace {

using namespace sheettest;
namespace fs = std::filesystem;

// Holds the three managers under test and one error reader for each. The readers return code and
// text as a pair, so a single comparison checks both. A successful export also leaves code 1, with
// the count as its text, so only the return value (0 or -1) tells success from refusal.
class Export : public SheetFixture {
 protected:
  void SetUp() override {
    company_ = GetZDGXHLQYXXMgr();
    tax_ = GetDataTransManager();
    // Held as the concrete class, not through an interface as the other two are; HZError reads its
    // Error() directly.
    hz_ = New<TZDGXHLTaxHZMgr>();
    ASSERT_TRUE(company_ && tax_);
    // The exports write into this subfolder, so it has to exist before a test asks for a target
    // from Out.
    fs::create_directories(host_.Folder() + "out");
  }
  std::string Out(const std::string& name) { return host_.Folder() + "out/" + name; }
  std::pair<std::int32_t, std::string> CompanyError() {
    IntfPtr<IErrorInfo> e;
    company_->ErrorInfo(e);
    return ErrorOf(e.get());
  }
  std::pair<std::int32_t, std::string> TaxError() {
    IntfPtr<IErrorInfo> e;
    tax_->ErrorInfo(e);
    return ErrorOf(e.get());
  }
  std::pair<std::int32_t, std::string> HZError() { return ErrorOf(hz_->Error()); }
  // Looks for a log line equal to the whole text; a line that merely contains it does not count.
  void ExpectLogged(const std::string& text) {
    std::vector<std::string> lines = host_.ErrorLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << text;
  }

  IntfPtr<IZDGXHLQYXXMgr> company_;
  IntfPtr<IZDGXHLTaxMgr> tax_;
  IntfPtr<TZDGXHLTaxHZMgr> hz_;
};

TEST_F(Export, CompanyRowsAndFooterInTheTemplate) {
  IntfPtr<IZDGXHLQYXXItems> items = SampleCompanies();
  const std::string target = Out("上市公司信息.xls");
  IntfPtr<zhost::RecordingProgressView> view = NewView(host_);
  // The 1 is the file type both file-cell exports accept; the refusal cases further down pass 0
  // and 2.
  ASSERT_EQ(company_->ExportObjects(NewFileCell(target, 1, items).get(), view.get()), 0) << CompanyError().second;
  EXPECT_EQ(CompanyError(), std::make_pair(1, std::string("成功导出3条信息。")));

  ReadBack back(target);
  EXPECT_EQ(back.Text(0, 0), "上市公司信息登记表") << "the template's cells stay";
  EXPECT_EQ(back.Text(1, 0), "是否沪港通");
  const std::vector<std::vector<std::string>> rows = {
      {"否", "国家税务总局上海市浦东新区税务局", "91310000132245769X", "浦发银行", "郑杨", "王新浩", "货币金融服务",
       "股份有限公司", "上海市中山东一路12号", "200002", "021-63611226", "bdo@spdb.com.cn"},
      {"是", kHGTAuthority, "91440300279583285R", "招商银行", "缪建民", "彭家文", "货币金融服务", "股份有限公司",
       "深圳市深南大道7088号", "518040", "0755-83198888", "cmb@cmbchina.com"},
      {"否", "国家税务总局上海市黄浦区税务局", "91440300192185379H", "平安银行", "谢永林", "项有志", "货币金融服务",
       "股份有限公司", "深圳市罗湖区深南东路5047号", "518001", "95511", "pab@pingan.com.cn"},
  };
  // Title and captions take rows 0 and 1, so record r stands in row 2 + r, and with three records
  // the footer falls on row 5.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 12; ++c) {
      SCOPED_TRACE("row " + std::to_string(2 + r) + " col " + std::to_string(c));
      EXPECT_TRUE(back.IsText(2 + r, c)) << "every cell is text";
      EXPECT_EQ(back.Text(2 + r, c), rows[r][c]);
    }
  EXPECT_EQ(back.Text(5, 0), "制表人：");
  EXPECT_EQ(back.Text(5, 4), "制表时间：2015-08-17");
  EXPECT_TRUE(back.IsEmpty(6, 0));

  EXPECT_EQ(view->Count("Start"), 1);
  EXPECT_EQ(view->Max(), 3);
  std::vector<WideString> texts = view->Texts();
  // One text comes before the rows and then one for each row, so three rows give four texts and
  // texts[1] is the one for row 1 of 3.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(U8(texts[1]), "正在导出[1/3]，请稍等");
  EXPECT_EQ(U8(texts[3]), "正在导出[3/3]，请稍等");
  EXPECT_EQ(view->Position(), 3);
  EXPECT_EQ(LastOp(*view), "Finish");
}

TEST_F(Export, SummaryHeadRowsAndFooter) {
  IntfPtr<IZDGXHLTaxSummaryItems> items = SampleSummaries();
  const std::string target = Out("扣缴报告表.xls");
  IntfPtr<zhost::RecordingProgressView> view = NewView(host_);
  ASSERT_EQ(tax_->ExportSummaryObjects(NewFileCell(target, 1, items).get(), view.get()), 0) << TaxError().second;
  EXPECT_EQ(TaxError(), std::make_pair(1, std::string("成功导出3条信息。")));

  ReadBack back(target);
  EXPECT_EQ(back.Text(0, 0), "扣缴个人所得税报告表（上市公司股息红利所得）");
  EXPECT_EQ(back.Text(1, 0), "所得期间：2015年07月");
  EXPECT_EQ(back.Text(2, 0), "纳税人识别号：91310000132206339K");
  EXPECT_EQ(back.Text(2, 10), "纳税人名称：中国证券登记结算有限责任公司上海分公司");
  EXPECT_EQ(back.Text(3, 0), "是否沪港通") << "the template's captions stay";
  // One expected row: six text columns, then nine numbers. In the first row 1000 less 300.01
  // leaves 699.99, and 20 percent of that is 139.998, which must come back with all three decimals
  // and not rounded to cents.
  struct Want {
    const char *SFHGT, *ZGSWJGMC, *NSRSBH, *QYMC, *From, *To;
    double Numbers[9];  // columns 6 to 14
  } want[] = {
      {"否",
       "国家税务总局上海市浦东新区税务局",
       "91310000132245769X",
       "浦发银行",
       "2015-07-01",
       "2015-07-31",
       {1000, 1000, 0, 300.01, 300.01, 699.99, 20, 139.998, 139.998}},
      {"是",
       kHGTAuthority,
       "91440300279583285R",
       "招商银行",
       "2015-07-01",
       "2015-07-31",
       {2500.5, 2500.5, 0.5, 0, 0, 2500, 20, 500, 500}},
      {"否",
       "国家税务总局上海市黄浦区税务局",
       "91440300192185379H",
       "平安银行",
       "2015-02-01",
       "2015-02-28",
       {100, 100, 0, 0, 0, 100, 20, 20, 20}},
  };
  // The head takes rows 0 to 3, so the records start at row 4.
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE("row " + std::to_string(4 + r));
    const Want& w = want[r];
    const char* texts[] = {w.SFHGT, w.ZGSWJGMC, w.NSRSBH, w.QYMC, w.From, w.To};
    for (int c = 0; c < 6; ++c) {
      EXPECT_TRUE(back.IsText(4 + r, c)) << c;
      EXPECT_EQ(back.Text(4 + r, c), texts[c]) << c;
    }
    // Numbers starts at column 6, hence c - 6. The cell type is checked as well as the value,
    // since a number written as text would no longer add up in a spreadsheet.
    for (int c = 6; c <= 14; ++c) {
      EXPECT_TRUE(back.IsNumber(4 + r, c)) << c;
      EXPECT_DOUBLE_EQ(back.Number(4 + r, c), w.Numbers[c - 6]) << c;
    }
    for (int c = 15; c < 20; ++c) EXPECT_TRUE(back.IsEmpty(4 + r, c)) << "remarks are not exported";
  }
  // The library writes the footer right below the rows (row 7); the host's
  // template puts its totals row there when saving, one row above the footer.
  EXPECT_EQ(back.Text(7, 3), "合计");
  // Three records fill rows 4 to 6 and the totals row takes 7, which moves the footer to row 8.
  EXPECT_EQ(back.Text(8, 1), "制表人：");
  EXPECT_EQ(back.Text(8, 8), "制表时间：2015-08-17");
  // The maximum is one more than the number of rows, and the last of the four texts counts 2 of 3.
  // The company export differs in both: its maximum is 3 and its last text counts 3 of 3.
  EXPECT_EQ(view->Max(), 4);
  ASSERT_EQ(view->Texts().size(), 4u);
  EXPECT_EQ(U8(view->Texts()[3]), "正在导出[2/3]，请稍等");
  EXPECT_EQ(LastOp(*view), "Finish");
}

TEST_F(Export, ALongListReadsBackRowForRow) {
  // Far more rows than the host keeps in memory while a workbook is written.
  constexpr int kRows = 1500;
  IntfPtr<IZDGXHLTaxSummaryItems> sample = SampleSummaries();
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  GetDataTransManager()->NewSummaryItems(items);
  // The three samples repeat in turn, so the expected content of row i follows from i % 3 and each
  // sample appears 500 times.
  for (int i = 0; i < kRows; ++i) {
    IntfPtr<IZDGXHLTaxSummaryItem> s;
    sample->GetItems(i % 3, s);
    items->Add(s.get());
  }
  // The same items are added again and again; the list must keep the repeats and not merge them.
  ASSERT_EQ(items->GetCount(), kRows);
  const std::string target = Out("长清单.xls");
  IntfPtr<zhost::RecordingProgressView> view = NewView(host_);
  ASSERT_EQ(tax_->ExportSummaryObjects(NewFileCell(target, 1, items).get(), view.get()), 0) << TaxError().second;
  EXPECT_EQ(TaxError(), std::make_pair(1, std::string("成功导出1500条信息。")));

  ReadBack back(target);
  EXPECT_EQ(back.Text(1, 0), "所得期间：2015年07月");
  const char* names[] = {"浦发银行", "招商银行", "平安银行"};
  const char* ids[] = {"91310000132245769X", "91440300279583285R", "91440300192185379H"};
  const double sre[] = {1000, 2500.5, 100}, ynse[] = {139.998, 500, 20};
  for (int i = 0; i < kRows; ++i) {
    SCOPED_TRACE("row " + std::to_string(4 + i));
    const int r = 4 + i;
    // ASSERT and not EXPECT: the first wrong row ends the test, where a shift by one row would
    // otherwise report failures for all 1500.
    ASSERT_EQ(back.Text(r, 3), names[i % 3]);
    ASSERT_EQ(back.Text(r, 2), ids[i % 3]);
    ASSERT_TRUE(back.IsNumber(r, 6));
    ASSERT_DOUBLE_EQ(back.Number(r, 6), sre[i % 3]);
    ASSERT_DOUBLE_EQ(back.Number(r, 13), ynse[i % 3]);
  }
  // 1500 records fill rows 4 to 1503, so the totals stand in row 1504 and the footer in row 1505.
  EXPECT_EQ(back.Text(4 + kRows, 3), "合计");
  EXPECT_EQ(back.Text(5 + kRows, 1), "制表人：");
  EXPECT_EQ(back.Text(5 + kRows, 8), "制表时间：2015-08-17");
}

TEST_F(Export, SummaryDataWithTheStatusOfTheCoveringDeclaration) {
  HZSample data = SampleHZ(*hz_);
  const std::string target = Out("汇总数据.xls");
  IntfPtr<zhost::RecordingProgressView> view = NewView(host_);
  // This export takes the declarations, the list and the target path as separate arguments, where
  // the other two take a file cell.
  ASSERT_EQ(hz_->ExprotObjects(data.Infos.get(), data.Items.get(), W(target), view.get()), 0) << HZError().second;
  EXPECT_EQ(HZError(), std::make_pair(1, std::string("成功导出4条数据。")));

  ReadBack back(target);
  EXPECT_EQ(back.Text(0, 0), "上市公司股息红利汇总数据");
  EXPECT_EQ(back.Text(1, 0), "所得期间起止：2015年07月01日 至 2015年07月31日");
  EXPECT_EQ(back.Text(2, 0), "纳税人识别号：91310000132206339K");
  EXPECT_EQ(back.Text(2, 9), "纳税人名称：中国证券登记结算有限责任公司上海分公司");
  // The rate is expected as text such as 10.00%, between number columns on both sides. In the
  // second row 300 less 100 and 10 leaves 190, and 10 percent of that is 19.
  struct Want {
    const char *Status, *SFHGT, *SFMXSB, *ZGSWJGMC, *NSRSBH, *MC;
    double SRE, MSSD, ZYKCJZE, YNSSDE;
    const char* SL;
    double YNSE, YINGKJSE;
  } want[] = {
      {"申报成功", "否", "是", "国家税务总局上海市浦东新区税务局", "91310000132245769X", "浦发银行", 1000.5, 0, 0,
       1000.5, "20.00%", 200.1, 200.1},
      {"申报处理中", "是", "否", "国家税务总局上海市税务局", "91440300279583285R", "招商银行", 300, 100, 10, 190,
       "10.00%", 19, 19},
      {"未申报", "否", "是", "", "91440300192185379H", "平安银行", 50, 0, 0, 50, "20.00%", 10, 10},
      {"未申报", "否", "否", "国家税务总局上海市黄浦区税务局", "91110000100003515X", "中国银行", 80, 0, 0, 80, "20.00%",
       16, 16},
  };
  // The four rows cover a successful declaration, one still being processed and two records with
  // no declaration; the third also has an empty authority name, which must not stop the export.
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE("row " + std::to_string(4 + r));
    const Want& w = want[r];
    const int row = 4 + r;
    EXPECT_EQ(back.Text(row, 0), w.Status);
    EXPECT_EQ(back.Text(row, 1), w.SFHGT);
    EXPECT_EQ(back.Text(row, 2), w.SFMXSB);
    EXPECT_EQ(back.Text(row, 3), w.ZGSWJGMC);
    EXPECT_EQ(back.Text(row, 4), w.NSRSBH);
    EXPECT_EQ(back.Text(row, 5), w.MC);
    const double numbers[] = {w.SRE, w.MSSD, w.ZYKCJZE, w.YNSSDE};
    for (int c = 6; c <= 9; ++c) {
      EXPECT_TRUE(back.IsNumber(row, c)) << c;
      EXPECT_DOUBLE_EQ(back.Number(row, c), numbers[c - 6]) << c;
    }
    EXPECT_TRUE(back.IsText(row, 10));
    EXPECT_EQ(back.Text(row, 10), w.SL);
    EXPECT_DOUBLE_EQ(back.Number(row, 11), w.YNSE);
    EXPECT_DOUBLE_EQ(back.Number(row, 12), w.YINGKJSE) << "the export shows YINGKJSE, not SJYNSE";
  }
  // Row 8 is the first one below the four records in rows 4 to 7.
  EXPECT_TRUE(back.IsEmpty(8, 0)) << "no footer";
  EXPECT_EQ(U8(view->Texts().at(0)), "正在导出上市公司股息红利表汇总数据，请稍等");
  EXPECT_EQ(LastOp(*view), "Finish");

  // An empty list exports the head only.
  IntfPtr<IZDGXHLTaxHZItems> none;
  // Unlike the company and summary exports, which refuse an empty list with -1, this one returns 0
  // and still fills the head from the declarations. The null view shows that progress is optional.
  hz_->NewTaxHZItems(none);
  const std::string empty = Out("空.xls");
  ASSERT_EQ(hz_->ExprotObjects(data.Infos.get(), none.get(), W(empty), nullptr), 0);
  EXPECT_EQ(HZError(), std::make_pair(1, std::string("成功导出0条数据。")));
  ReadBack head(empty);
  EXPECT_EQ(head.Text(1, 0), "所得期间起止：2015年07月01日 至 2015年07月31日");
  EXPECT_TRUE(head.IsEmpty(4, 0));
}

// Refusals before anything is written, for the company and the summary export.
TEST_F(Export, EmptyCollectionsAndWrongTypesAreRefusedFirst) {
  IntfPtr<IZDGXHLQYXXItems> companies = SampleCompanies(), noCompanies;
  company_->NewItems(noCompanies);
  IntfPtr<IZDGXHLTaxSummaryItems> summaries = SampleSummaries(), noSummaries;
  tax_->NewSummaryItems(noSummaries);
  const std::string target = Out("x.xls");
  const std::string noData = "没有可处理的数据！", wrongType = "不支持该类型文件的导出。";

  // One refusal: the file cell to pass and the error it must leave. Only the beginning of the text
  // is compared, as long as Text is.
  struct Case {
    std::string Name;
    IntfPtr<IFileCell> File;
    std::int32_t Code;
    std::string Text;  // for 1000001: the beginning
  };
  // The first case is wrong in two ways, empty and of another type, and must give the no-data
  // text: emptiness is checked before the type. The last case has the right type but holds the
  // other export's list, which ends in code 1000001 and not in a plain message.
  std::vector<Case> companyCases = {
      {"empty, other type", NewFileCell(target, 2, noCompanies), 1, noData},
      {"no data", NewFileCell(target, 1, IntfPtr<IInterface>()), 1, noData},
      {"other type", NewFileCell(target, 0, companies), 1, wrongType},
      {"not a company list", NewFileCell(target, 1, summaries), 1000001, "[TZDGXHLQYXXMgr.DoExportObjects]"},
  };
  for (const Case& c : companyCases) {
    SCOPED_TRACE("company: " + c.Name);
    EXPECT_EQ(company_->ExportObjects(c.File.get(), nullptr), -1);
    auto [code, text] = CompanyError();
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(text.substr(0, c.Text.size()), c.Text);
    // Only the 1000001 errors are looked up in the log, and there with their full text, not just
    // the prefix.
    if (code == 1000001) ExpectLogged(text);
  }
  std::vector<Case> summaryCases = {
      {"empty, other type", NewFileCell(target, 2, noSummaries), 1, noData},
      {"no data", NewFileCell(target, 1, IntfPtr<IInterface>()), 1, noData},
      {"other type", NewFileCell(target, 2, summaries), 1, wrongType},
      {"not a summary list", NewFileCell(target, 1, companies), 1000001, "[TZDGXHLTaxMgr.ExportSummaryObjects]"},
  };
  for (const Case& c : summaryCases) {
    SCOPED_TRACE("summary: " + c.Name);
    EXPECT_EQ(tax_->ExportSummaryObjects(c.File.get(), nullptr), -1);
    auto [code, text] = TaxError();
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(text.substr(0, c.Text.size()), c.Text);
    if (code == 1000001) ExpectLogged(text);
  }
  // All eight cases share this target, so one check at the end covers every refusal.
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(Export, TargetsThatCannotBeWritten) {
  const std::string folder = Out("文件夹.xls");
  fs::create_directories(folder);
  const std::string held = Out("已打开.xls");
  hostexcel::WriteBytes(held, "old");
  // The descriptor stays open until the loop is done, because closing it would drop the lock. A
  // flock belongs to the open file, so it also conflicts with a second open in this same process.
  int fd = ::open(held.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // as a spreadsheet program holding the file

  IntfPtr<IZDGXHLQYXXItems> companies = SampleCompanies();
  IntfPtr<IZDGXHLTaxSummaryItems> summaries = SampleSummaries();
  HZSample data = SampleHZ(*hz_);
  for (const std::string& target : {folder, held}) {
    SCOPED_TRACE(target);
    const std::string inUse = "导出失败：文件[" + target + "]正在被使用，请先关闭该文件，再进行导出。";
    IntfPtr<zhost::RecordingProgressView> view = NewView(host_);
    EXPECT_EQ(company_->ExportObjects(NewFileCell(target, 1, companies).get(), view.get()), -1);
    EXPECT_EQ(CompanyError(), std::make_pair(1, inUse));
    EXPECT_EQ(LastOp(*view), "Finish");

    // A new view for each export, so that the last operation seen belongs to that export and not
    // to the one before.
    view = NewView(host_);
    EXPECT_EQ(tax_->ExportSummaryObjects(NewFileCell(target, 1, summaries).get(), view.get()), -1);
    EXPECT_EQ(TaxError(), std::make_pair(1, inUse));
    EXPECT_EQ(LastOp(*view), "Finish");

    view = NewView(host_);
    EXPECT_EQ(hz_->ExprotObjects(data.Infos.get(), data.Items.get(), W(target), view.get()), -1);
    // This export words the failure differently: a fixed prefix followed by a reason that may
    // vary, so the test asks only that some reason is there.
    auto [code, text] = HZError();
    EXPECT_EQ(code, 1);
    const std::string prefix = "写文件失败，失败原因：";
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_GT(text.size(), prefix.size()) << "the spreadsheet service's reason follows";
    EXPECT_EQ(LastOp(*view), "Finish");
  }
  ::close(fd);
  // The old content must survive all three failed exports, so none of them may truncate the file
  // before finding it in use.
  EXPECT_EQ(hostexcel::ReadBytes(held), "old");
}

TEST_F(Export, MissingTemplatesGiveTheirNames) {
  const std::string dir = TemplateDir();
  for (const char* name : {"上市公司信息登记导出模板.xls", "上市公司股息红利扣缴报告表导出模板.xls",
                           "上市公司股息红利表汇总数据_导出模板.xls"})
    ASSERT_TRUE(fs::remove(dir + name)) << name;
  const std::string target = Out("x.xls");

  // One view serves all three exports, so the zero count of Start below holds for each of them.
  IntfPtr<zhost::RecordingProgressView> view = NewView(host_);
  EXPECT_EQ(company_->ExportObjects(NewFileCell(target, 1, SampleCompanies()).get(), view.get()), -1);
  EXPECT_EQ(CompanyError(), std::make_pair(1, "读取模板文件[" + dir + "上市公司信息登记导出模板.xls]出错！"));
  EXPECT_EQ(tax_->ExportSummaryObjects(NewFileCell(target, 1, SampleSummaries()).get(), view.get()), -1);
  EXPECT_EQ(TaxError(), std::make_pair(1, "读取模板文件[" + dir + "上市公司股息红利扣缴报告表导出模板.xls]出错！"));
  HZSample data = SampleHZ(*hz_);
  EXPECT_EQ(hz_->ExprotObjects(data.Infos.get(), data.Items.get(), W(target), view.get()), -1);
  EXPECT_EQ(HZError(), std::make_pair(1, "读取模板文件[" + dir + "上市公司股息红利表汇总数据_导出模板.xls]出错！"));
  EXPECT_EQ(view->Count("Start"), 0) << "no progress is shown before the template is open";
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
