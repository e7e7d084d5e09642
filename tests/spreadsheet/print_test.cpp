// The three prints against the reference host's printer: the data set's
// fields, kinds, sizes and values, the report parameters and files, the flag,
// the PDF's texts (pdftotext), and the failures 2002020 and 2002024.
#include <filesystem>

#include "f_ZDGXHLQYXXImpl.h"
#include "spreadsheet_fixture.h"

namespace {

using namespace sheettest;
namespace fs = std::filesystem;

// Row r of a data set, "FIELD=text" per field.
std::vector<std::string> RowOf(IDataSet* ds, std::int32_t r) {
  // Values are read as text, so the strings also show how a number field is formatted, for example
  // "SRE=1000" in one data set and "YZBM=200002.00" in another.
  std::vector<std::string> out;
  for (std::int32_t f = 0; f < ds->GetFieldCount(); ++f)
    out.push_back(U8(ds->GetFieldName(f)) + "=" + U8(ds->GetValueText(r, f)));
  return out;
}

// Checks first that the print succeeded and left a file, since searching an empty text would only
// report every string as missing.
void ExpectPdfHolds(const PrintCall& call, const std::vector<std::string>& texts) {
  ASSERT_TRUE(call.Done) << call.Error;
  ASSERT_FALSE(call.Pdf.empty());
  // Long texts wrap inside their cells: compared without line breaks and blanks.
  std::string text;
  // Form feeds are dropped too, as pdftotext puts them between pages. The texts passed in must
  // therefore hold no blanks themselves, or they can never be found.
  for (char c : PdfText(call.Pdf))
    if (c != '\n' && c != ' ' && c != '\f') text += c;
  // EXPECT and not ASSERT, so one run lists all the missing texts.
  for (const std::string& t : texts) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
}

// The tests call the three managers as the host would and then look at what reached the recording
// print service in print_->Calls. Each manager keeps its own error information, hence the three
// error helpers.
class Print : public SheetFixture {
 protected:
  void SetUp() override {
    company_ = GetZDGXHLQYXXMgr();
    tax_ = GetDataTransManager();
    // This manager is created directly as its implementation class, while the other two come from
    // the library's own access functions.
    hz_ = New<TZDGXHLTaxHZMgr>();
    ASSERT_TRUE(company_ && tax_);
  }
  // Reaches the implementation behind the interface for its error information and column
  // description. The reference lives only as long as company_ holds the object.
  TZDGXHLQYXXMgr& CompanyImpl() { return *dynamic_cast<TZDGXHLQYXXMgr*>(ObjectOf(company_.get())); }
  std::pair<std::int32_t, std::string> CompanyError() { return ErrorOf(CompanyImpl().Errors()); }
  // Fetches the error object anew at each call, so it reflects the latest print.
  std::pair<std::int32_t, std::string> TaxError() {
    IntfPtr<IErrorInfo> e;
    tax_->ErrorInfo(e);
    return ErrorOf(e.get());
  }
  std::pair<std::int32_t, std::string> HZError() { return ErrorOf(hz_->Error()); }

  // Shared by the summary print and the summary-data print. The period, July 2015, is the month
  // before the print date; the company print passes only a date.
  const std::vector<std::string> kParams = {"year=2015", "month=07", "kjywrbm=91310000132206339K",
                                            "kjywrmc=中国证券登记结算有限责任公司上海分公司", "date=2015-08-17"};

  IntfPtr<IZDGXHLQYXXMgr> company_;
  IntfPtr<IZDGXHLTaxMgr> tax_;
  IntfPtr<TZDGXHLTaxHZMgr> hz_;
};

TEST_F(Print, CompanyFieldsFollowTheColumnDescription) {
  IntfPtr<IZDGXHLQYXXItems> items = SampleCompanies();
  // The request is a temporary that lives until the end of the full expression, so its raw pointer
  // is valid for the whole call.
  ASSERT_EQ(company_->PrintObjects(NewPrintRequest(1, items).get(), nullptr), 0) << CompanyError().second;
  ASSERT_EQ(print_->Calls.size(), 1u);
  const PrintCall& call = print_->Calls[0];
  EXPECT_TRUE(call.Ex);
  EXPECT_TRUE(call.Flag) << "mode 1";
  // In the order option1 to option7, so option6 is the one that is set.
  EXPECT_EQ(call.Options, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(call.Report, ReportDir() + "nsrjcxxNJXX.rav");
  EXPECT_EQ(call.Template, ReportDir() + "rpt_ZDGXHLQYXX.xml");
  EXPECT_EQ(call.Printer, ReportDir() + "PrinterSet.xml");
  EXPECT_EQ(call.Params, std::vector<std::string>{"ZBSJ=2015-08-17"});
  // The host's ZDGXHLQYXX.dat: every entry a text field of its width.
  EXPECT_EQ(FieldsOf(call.Data.get()),
            (std::vector<std::string>{"SFHGT:1:10", "ZGSWJGMC:1:40", "NSRSBH:1:20", "QYMC:1:60", "FRDB:1:20",
                                      "CWFZR:1:20", "HYMC:1:30", "JJLXMC:1:30", "LXDZ:1:60", "YZBM:1:10", "LXDH:1:20",
                                      "DZXX:1:30", "ZGSWJG:1:15", "DJXH:1:20"}));
  ASSERT_EQ(call.Data->GetRecordCount(), 3);
  // The stock-connect company prints the name of the agent's stock-connect authority instead of
  // its own, while the authority code in ZGSWJG stays the company's. DJXH is empty because the
  // sample never sets it.
  EXPECT_EQ(RowOf(call.Data.get(), 1),
            (std::vector<std::string>{"SFHGT=是", std::string("ZGSWJGMC=") + kHGTAuthority, "NSRSBH=91440300279583285R",
                                      "QYMC=招商银行", "FRDB=缪建民", "CWFZR=彭家文", "HYMC=货币金融服务",
                                      "JJLXMC=股份有限公司", "LXDZ=深圳市深南大道7088号", "YZBM=518040",
                                      "LXDH=0755-83198888", "DZXX=cmb@cmbchina.com", "ZGSWJG=14403000000", "DJXH="}));
  // Columns 0 and 1 of the first record: an ordinary company is marked as such and keeps the name
  // of its own authority.
  EXPECT_EQ(U8(call.Data->GetValueText(0, 0)), "否");
  EXPECT_EQ(U8(call.Data->GetValueText(0, 1)), "国家税务总局上海市浦东新区税务局");
  ExpectPdfHolds(call, {"上市公司信息登记表", "浦发银行", "招商银行", "平安银行", "浦东新区税务局", "缪建民",
                        "制表日期：2015-08-17"});

  // Another mode prints with the flag false.
  ASSERT_EQ(company_->PrintObjects(NewPrintRequest(2, items).get(), nullptr), 0) << CompanyError().second;
  ASSERT_EQ(print_->Calls.size(), 2u);
  // The flag follows the mode; the print itself goes through in the same way.
  EXPECT_FALSE(print_->Calls[1].Flag);
  EXPECT_TRUE(print_->Calls[1].Done);
}

// Replaces the column description to see how odd entries turn into fields, then uses one without a
// usable entry to make the creation of the data set fail.
TEST_F(Print, CompanyBlankNamesDecimalKindsAndUnknownProperties) {
  const std::string dat = host_.Folder() + "columns.dat";
  // An entry is name, title, kind and width. The blank name is skipped and the blanks around QYMC
  // are trimmed. Kinds 0 and 2 give a text field of the given width, while kind 3 gives a decimal
  // field whose size is 2 whatever the width says.
  hostexcel::WriteBytes(dat,
                        "SFHGT|是否沪港通|2|10\n"
                        "   |空白|0|10\n"
                        " QYMC |名称|0|60\n"
                        "LXDH|电话|3|12\n"
                        "YZBM|邮编|3|6\n"
                        "NOSUCH|无此属性|0|8\n"
                        "KJYWRID|扣缴义务人|3|4\n");
  ASSERT_TRUE(CompanyImpl().Columns()->LoadFromFile(W(dat)));
  ASSERT_EQ(company_->PrintObjects(NewPrintRequest(1, SampleCompanies()).get(), nullptr), 0) << CompanyError().second;
  ASSERT_EQ(print_->Calls.size(), 1u);
  IDataSet* ds = print_->Calls[0].Data.get();
  // Six fields from seven entries. An unknown property still gets its field, so the layout follows
  // the description and not the company class.
  EXPECT_EQ(FieldsOf(ds),
            (std::vector<std::string>{"SFHGT:1:10", "QYMC:1:60", "LXDH:8:2", "YZBM:8:2", "NOSUCH:1:8", "KJYWRID:8:2"}));
  // The telephone with a dash does not parse and becomes 0.00, while the post code 200002 becomes
  // 200002.00. The unknown property stays empty.
  EXPECT_EQ(RowOf(ds, 0), (std::vector<std::string>{"SFHGT=否", "QYMC=浦发银行", "LXDH=0.00", "YZBM=200002.00",
                                                    "NOSUCH=", "KJYWRID=1.00"}));
  // Here the telephone is all digits, so the same column carries a real value.
  EXPECT_EQ(RowOf(ds, 2), (std::vector<std::string>{"SFHGT=否", "QYMC=平安银行", "LXDH=95511.00", "YZBM=518001.00",
                                                    "NOSUCH=", "KJYWRID=1.00"}));
  EXPECT_DOUBLE_EQ(ds->GetValueFloat(1, 2), 0) << "a telephone with a dash is no number";
  EXPECT_TRUE(print_->Calls[0].Done) << print_->Calls[0].Error;

  // A description without one named entry gives no data set.
  hostexcel::WriteBytes(dat, " |空白|0|10\n");
  ASSERT_TRUE(CompanyImpl().Columns()->LoadFromFile(W(dat)));
  // The second description has replaced the first one; had it been added to it, the earlier fields
  // would still give a data set.
  EXPECT_EQ(company_->PrintObjects(NewPrintRequest(1, SampleCompanies()).get(), nullptr), -1);
  EXPECT_EQ(CompanyError(), std::make_pair(2002020, std::string("创建打印数据集失败！")));
  // The count stays at 1: the failure comes before the print service is called.
  EXPECT_EQ(print_->Calls.size(), 1u);
}

// Besides the layout and values, this covers the progress calls and the link between the request's
// mode and the flag.
TEST_F(Print, SummaryDataSetParametersAndFlag) {
  IntfPtr<IZDGXHLTaxSummaryItems> items = SampleSummaries();
  IntfPtr<zhost::RecordingProgressView> view = NewView(host_);
  ASSERT_EQ(tax_->PrintSummaryObjects(NewPrintRequest(1, items).get(), view.get()), 0) << TaxError().second;
  ASSERT_EQ(print_->Calls.size(), 1u);
  const PrintCall& call = print_->Calls[0];
  // The summary print goes through PrintReport, unlike the company print, so no options are
  // recorded.
  EXPECT_FALSE(call.Ex);
  EXPECT_TRUE(call.Flag);
  EXPECT_EQ(call.Report, ReportDir() + "Taxreport.rav");
  EXPECT_EQ(call.Template, ReportDir() + "rpt_ZDGXHLKJBGB.xml");
  EXPECT_EQ(call.Printer, ReportDir() + "PrinterSet.xml");
  EXPECT_EQ(call.Params, kParams);
  // Amounts and the rate are fields of type 6 with size 0. The layout does not use the company's
  // column description, which is why SFHGT is 32 wide here and 10 there.
  EXPECT_EQ(FieldsOf(call.Data.get()),
            (std::vector<std::string>{"SFHGT:1:32", "ZGSWJGMC:1:32", "QYMC:1:200", "NSRSBH:1:20", "SRE:6:0", "MSSD:6:0",
                                      "ZYKCJZE:6:0", "KCJJCXMHJ:6:0", "YNSSDE:6:0", "SL:6:0", "YNSE:6:0", "SJYNSE:6:0",
                                      "BZ:1:256"}));
  ASSERT_EQ(call.Data->GetRecordCount(), 3);
  // The derived amounts come from the sample's CalcTax: 1000 - 300.01 = 699.99, and 20 % of it is
  // 139.998, passed on without rounding.
  EXPECT_EQ(
      RowOf(call.Data.get(), 0),
      (std::vector<std::string>{"SFHGT=否", "ZGSWJGMC=国家税务总局上海市浦东新区税务局", "QYMC=浦发银行",
                                "NSRSBH=91310000132245769X", "SRE=1000", "MSSD=0", "ZYKCJZE=300.01", "KCJJCXMHJ=300.01",
                                "YNSSDE=699.99", "SL=20", "YNSE=139.998", "SJYNSE=139.998", "BZ=分红备注"}));
  EXPECT_EQ(U8(call.Data->GetValueText(1, 0)), "是");
  // The company's own authority in the sample is a different one, so this shows that the
  // stock-connect name takes its place.
  EXPECT_EQ(U8(call.Data->GetValueText(1, 1)), kHGTAuthority);
  // The data set holds plain numbers; the thousands separator and the two decimals appear only in
  // the printed page.
  ExpectPdfHolds(call, {"所得期间：2015年07月", "扣缴义务人编码：91310000132206339K", "浦发银行", "招商银行",
                        "1,000.00", "2,500.50", "699.99", "分红备注", kHGTAuthority, "制表日期：2015-08-17"});
  EXPECT_EQ(U8(view->Texts().at(0)), "正在准备数据");
  // One step per summary, and the position ends at the maximum.
  EXPECT_EQ(view->Max(), 3);
  EXPECT_EQ(view->Position(), 3);
  EXPECT_EQ(LastOp(*view), "Finish");

  // 0 and -1 make sure that the flag is set for mode 1 alone and not for any mode other than 2.
  for (std::int32_t mode : {0, 2, -1}) {
    SCOPED_TRACE(mode);
    const std::size_t before = print_->Calls.size();
    ASSERT_EQ(tax_->PrintSummaryObjects(NewPrintRequest(mode, items).get(), nullptr), 0);
    ASSERT_EQ(print_->Calls.size(), before + 1);
    EXPECT_FALSE(print_->Calls.back().Flag) << "only mode 1 sets the flag";
  }
}

// The status column is not stored on the items; it is worked out from the declarations passed
// beside them, so the sample's four items each meet a different situation.
TEST_F(Print, SummaryDataItemsWithStatusAndRateInPercent) {
  HZSample data = SampleHZ(*hz_);
  IntfPtr<zhost::RecordingProgressView> view = NewView(host_);
  ASSERT_EQ(hz_->PrintHZItemObjects(data.Infos.get(), data.Items.get(), view.get()), 0) << HZError().second;
  ASSERT_EQ(print_->Calls.size(), 1u);
  const PrintCall& call = print_->Calls[0];
  EXPECT_FALSE(call.Ex);
  EXPECT_TRUE(call.Flag) << "the summary-data print always previews";
  EXPECT_EQ(call.Report, ReportDir() + "Taxreport.rav");
  EXPECT_EQ(call.Template, ReportDir() + "rpt_ZDGXHTaxHZ.xml");
  EXPECT_EQ(call.Printer, ReportDir() + "PrinterSet.xml");
  EXPECT_EQ(call.Params, kParams);
  EXPECT_EQ(FieldsOf(call.Data.get()),
            (std::vector<std::string>{"BBZT:1:32", "SFHGT:1:32", "SFMXSB:1:32", "ZGSWJGMC:1:32", "QYMC:1:200",
                                      "NSRSBH:1:20", "SRE:6:0", "MSSD:6:0", "ZYKCJZE:6:0", "YNSSDE:6:0", "SL:6:0",
                                      "YNSE:6:0", "SJYNSE:6:0", "BZ:1:256"}));
  ASSERT_EQ(call.Data->GetRecordCount(), 4);
  // The item's rate of 0.2 is printed as 20. SJYNSE differs from YNSE on purpose, 150.1 against
  // 200.1, so that a mix-up of the two columns would show.
  EXPECT_EQ(
      RowOf(call.Data.get(), 0),
      (std::vector<std::string>{"BBZT=申报成功", "SFHGT=否", "SFMXSB=是", "ZGSWJGMC=国家税务总局上海市浦东新区税务局",
                                "QYMC=浦发银行", "NSRSBH=91310000132245769X", "SRE=1000.5", "MSSD=0", "ZYKCJZE=0",
                                "YNSSDE=1000.5", "SL=20", "YNSE=200.1", "SJYNSE=150.1", "BZ="}));
  // No declaration has this item's authority code. It takes its status from the stock-connect
  // declaration through the flag alone.
  EXPECT_EQ(U8(call.Data->GetValueText(1, 0)), "申报处理中");
  // Field 10 is the rate: 0.1 on the item, 10 in the print.
  EXPECT_EQ(U8(call.Data->GetValueText(1, 10)), "10");
  // The item's authority is empty and so is that of one declaration, yet the two must not be
  // matched.
  EXPECT_EQ(U8(call.Data->GetValueText(2, 0)), "未申报");
  // This item's authority does have a declaration, but for June, while the item belongs to July.
  EXPECT_EQ(U8(call.Data->GetValueText(3, 0)), "未申报");
  ExpectPdfHolds(call, {"上市公司股息红利汇总数据", "所得期间：2015年07月", "申报成功", "申报处理中", "未申报",
                        "中国银行", "1,000.50", "150.10", "20.00", "10.00"});
  EXPECT_EQ(view->Max(), 4);
  EXPECT_EQ(view->Position(), 4);
  EXPECT_EQ(LastOp(*view), "Finish");
}

// The order matters: the empty and wrongly typed lists come first and must never reach the print
// service, then the templates are removed and each manager adds exactly one failed call.
TEST_F(Print, EmptyListsAndFailingPrints) {
  IntfPtr<IZDGXHLQYXXItems> noCompanies;
  company_->NewItems(noCompanies);
  EXPECT_EQ(company_->PrintObjects(NewPrintRequest(1, noCompanies).get(), nullptr), -1);
  EXPECT_EQ(CompanyError(), std::make_pair(1, std::string("没有可处理的数据！")));
  IntfPtr<IZDGXHLTaxSummaryItems> noSummaries;
  tax_->NewSummaryItems(noSummaries);
  EXPECT_EQ(tax_->PrintSummaryObjects(NewPrintRequest(1, noSummaries).get(), nullptr), -1);
  EXPECT_EQ(TaxError(), std::make_pair(1, std::string("没有可处理的数据！")));
  IntfPtr<IZDGXHLTaxHZItems> noItems;
  hz_->NewTaxHZItems(noItems);
  EXPECT_EQ(hz_->PrintHZItemObjects(nullptr, noItems.get(), nullptr), -1);
  EXPECT_EQ(HZError(), std::make_pair(1, std::string("没有可处理的数据！")));
  // A null list is answered like an empty one, with the same code and text.
  EXPECT_EQ(hz_->PrintHZItemObjects(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(HZError(), std::make_pair(1, std::string("没有可处理的数据！")));
  EXPECT_TRUE(print_->Calls.empty());

  // A collection of the wrong kind fails the cast.
  EXPECT_EQ(company_->PrintObjects(NewPrintRequest(1, SampleSummaries()).get(), nullptr), -1);
  // The failed cast comes back as an error code with a text that starts with the method's name,
  // and no exception leaves the call.
  EXPECT_EQ(CompanyError().first, 1000001);
  EXPECT_EQ(CompanyError().second.rfind("[TZDGXHLQYXXMgr.PrintObjects]", 0), 0u);

  // Without the report templates the print service fails with its text.
  for (const char* name : {"rpt_ZDGXHLQYXX.xml", "rpt_ZDGXHLKJBGB.xml", "rpt_ZDGXHTaxHZ.xml"})
    ASSERT_TRUE(fs::remove(ReportDir() + name)) << name;
  EXPECT_EQ(company_->PrintObjects(NewPrintRequest(1, SampleCompanies()).get(), nullptr), -1);
  // Still the first recorded call, which proves that the wrong collection above did not get as far
  // as the print service.
  ASSERT_EQ(print_->Calls.size(), 1u);
  EXPECT_FALSE(print_->Calls[0].Error.empty());
  EXPECT_NE(print_->Calls[0].Error.find("rpt_ZDGXHLQYXX.xml"), std::string::npos) << print_->Calls[0].Error;
  // The text of the print service is passed on unchanged under the library's own code.
  EXPECT_EQ(CompanyError(), std::make_pair(2002024, print_->Calls[0].Error));

  EXPECT_EQ(tax_->PrintSummaryObjects(NewPrintRequest(1, SampleSummaries()).get(), nullptr), -1);
  ASSERT_EQ(print_->Calls.size(), 2u);
  EXPECT_EQ(TaxError(), std::make_pair(2002024, print_->Calls[1].Error));

  // This print takes no request object, as its list and declarations are handed over directly.
  HZSample data = SampleHZ(*hz_);
  EXPECT_EQ(hz_->PrintHZItemObjects(data.Infos.get(), data.Items.get(), nullptr), -1);
  ASSERT_EQ(print_->Calls.size(), 3u);
  EXPECT_EQ(HZError(), std::make_pair(2002024, print_->Calls[2].Error));
  for (const PrintCall& c : print_->Calls) EXPECT_FALSE(c.Error.empty());
}

}  // namespace
