// Pieces the import, export and print tests share: the host's file object
// and print request as the host would hand them over, a print service that
// records each call and renders it with the reference printer, reading a
// saved workbook back with liborcus, and the texts of a PDF (pdftotext).
#pragma once

#include <gtest/gtest.h>

#include <ixion/address.hpp>
#include <ixion/model_context.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>
#include <string>
#include <vector>

#include "../hostexcel/hostexcel_util.h"
#include "f_Accessors.h"
#include "f_ComImpl.h"
#include "f_CommonImpl.h"
#include "f_PrintIntf.h"
#include "f_Routines.h"
#include "f_ZDGXHLQYXXIntf.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "f_ZDGXHLTaxMgrIntf.h"
#include "print/print_service.h"
#include "test_host.h"
#include "ui/ui_service.h"
#include "zplatform.h"

namespace sheettest {

using namespace zdgxhl;

// Stands in for the host's file object. Its values are fixed at construction, and data_ keeps a
// reference, so the payload lives at least as long as the cell.
class FileCell : public TInterfacedImpl<IFileCell> {
 public:
  FileCell(WideString name, std::int32_t type, IntfPtr<IInterface> data)
      : name_(std::move(name)), type_(type), data_(std::move(data)) {}
  WideString STDCALL GetFileName() override { return name_; }
  std::int32_t STDCALL GetFileType() override { return type_; }
  void STDCALL GetData(IntfPtr<IInterface>& data) override { data = data_; }

 private:
  WideString name_;
  std::int32_t type_;
  IntfPtr<IInterface> data_;
};

// Accepts a pointer to any interface and passes it on as the common base, so one FileCell class
// serves every kind of payload.
template <class I>
IntfPtr<IFileCell> NewFileCell(const std::string& name, std::int32_t type, const IntfPtr<I>& data) {
  IntfPtr<IInterface> any;
  // A null payload stays null, as in the import tests, where the file name and type are all that
  // is given.
  if (data) any = data.template As<IInterface>();
  return NewAs<IFileCell, FileCell>(W(name), type, any);
}

// Carries the mode and the collection to print. The prints expect mode 1 to set the print
// service's flag and other modes to leave it false.
class PrintRequest : public TInterfacedImpl<IPrintRequest> {
 public:
  PrintRequest(std::int32_t mode, IntfPtr<IInterface> data) : mode_(mode), data_(std::move(data)) {}
  std::int32_t STDCALL GetMode() override { return mode_; }
  void STDCALL GetData(IntfPtr<IInterface>& data) override { data = data_; }

 private:
  std::int32_t mode_;
  IntfPtr<IInterface> data_;
};

template <class I>
IntfPtr<IPrintRequest> NewPrintRequest(std::int32_t mode, const IntfPtr<I>& data) {
  // The collection's type is lost here on purpose: the library has to cast it back, which lets a
  // test hand over a collection of the wrong kind.
  IntfPtr<IInterface> any;
  if (data) any = data.template As<IInterface>();
  return NewAs<IPrintRequest, PrintRequest>(mode, any);
}

// One call of the print service as the library made it.
struct PrintCall {
  // True when the call came through PrintReportEx, false for PrintReport. Options stays empty in
  // the second case.
  bool Ex = false;
  std::string Report, Template, Printer;
  bool Flag = false;
  std::vector<std::int32_t> Options;  // PrintReportEx: option1..option7
  // Holds a reference, so a test can still read the records after the library has returned and let
  // go of its own.
  IntfPtr<IDataSet> Data;
  std::vector<std::string> Params;  // "name=value"
  // Done, Error and Pdf are filled in after the real printer has returned; the fields above are
  // recorded before it runs.
  bool Done = false;
  std::string Error, Pdf;
};

// Records every call and renders it with the reference host's printer.
class RecordingPrint : public TInterfacedImpl<IPrintService> {
 public:
  // The real printer writes its files to the given folder, which the fixture places inside the
  // test host's own.
  explicit RecordingPrint(const std::string& outputDir) : real_(zhost::NewPrintService({outputDir, {}, 120})) {}

  // The arguments are recorded first, then the call is forwarded and its outcome added. The
  // library gets the real result, error text and extra values, so it behaves as it would without
  // the recording.
  bool STDCALL PrintReport(const WideString& reportFile, const WideString& templateFile, const WideString& printerFile,
                           bool flag, zplat::HWND window, IDataSet* data, IWideStrings* params, WideString& error,
                           IWideStrings* extra) override {
    PrintCall& c = Begin(false, reportFile, templateFile, printerFile, flag, data, params);
    bool ok = real_->PrintReport(reportFile, templateFile, printerFile, flag, window, data, params, error, extra);
    return End(c, ok, error, extra);
  }
  bool STDCALL PrintReportEx(const WideString& reportFile, const WideString& templateFile,
                             const WideString& printerFile, bool flag, std::int32_t option1, zplat::HWND window,
                             IDataSet* data, IWideStrings* params, std::int32_t option2, std::int32_t option3,
                             std::int32_t option4, std::int32_t option5, std::int32_t option6, WideString& error,
                             IWideStrings* extra, std::int32_t option7) override {
    PrintCall& c = Begin(true, reportFile, templateFile, printerFile, flag, data, params);
    // Listed by option number, not by position in the call: option1 stands before the window and
    // option7 comes after all the other arguments.
    c.Options = {option1, option2, option3, option4, option5, option6, option7};
    bool ok = real_->PrintReportEx(reportFile, templateFile, printerFile, flag, option1, window, data, params, option2,
                                   option3, option4, option5, option6, error, extra, option7);
    return End(c, ok, error, extra);
  }

  // Growing the vector moves its elements, so a reference to one of them must not be used after a
  // further print.
  std::vector<PrintCall> Calls;

 private:
  // Adds the entry and returns a reference into Calls. That reference is good only until the next
  // entry is added, which holds as each print finishes with End before another one begins.
  PrintCall& Begin(bool ex, const WideString& r, const WideString& t, const WideString& p, bool flag, IDataSet* data,
                   IWideStrings* params) {
    PrintCall c;
    c.Ex = ex;
    c.Report = U8(r);
    c.Template = U8(t);
    c.Printer = U8(p);
    c.Flag = flag;
    c.Data = IntfPtr<IDataSet>(data);
    // The parameter list may be null and then leaves Params empty. The texts are copied out now,
    // so later changes to the list do not alter the record.
    for (std::int32_t i = 0; params && i < params->GetCount(); ++i) {
      WideString s;
      params->GetString(i, s);
      c.Params.push_back(U8(s));
    }
    Calls.push_back(std::move(c));
    return Calls.back();
  }
  // Completes the entry and returns the printer's result unchanged, so that the callers can pass
  // it straight on.
  bool End(PrintCall& c, bool ok, const WideString& error, IWideStrings* extra) {
    c.Done = ok;
    c.Error = U8(error);
    // The path of the PDF comes back through the extra values, so Pdf stays empty when the caller
    // gave no such list.
    if (extra) {
      WideString pdf;
      extra->GetValue(u"OutputFile", pdf);
      c.Pdf = U8(pdf);
    }
    return ok;
  }
  IntfPtr<IPrintService> real_;
};

// A workbook the library saved, read back with liborcus.
struct ReadBack {
  // The size is that of a full xlsx sheet, 1048576 rows by 16384 columns, so that no cell of a
  // saved workbook falls outside the document.
  orcus::spreadsheet::document Doc{{1048576, 16384}};
  // The factory and the reader are needed only while the file is loaded. The cells end up in Doc,
  // from which the queries below answer.
  explicit ReadBack(const std::string& path) {
    orcus::spreadsheet::import_factory factory{Doc};
    orcus::orcus_xlsx reader(&factory);
    reader.read_file(path);
  }
  // Rows and columns count from 0 on the first sheet, so spreadsheet cell B3 is row 2, column 1.
  // The type checks let a test tell the number 5 from the text "5".
  bool IsText(int row, int col) const { return Type(row, col) == ixion::celltype_t::string; }
  bool IsNumber(int row, int col) const { return Type(row, col) == ixion::celltype_t::numeric; }
  bool IsEmpty(int row, int col) const { return Type(row, col) == ixion::celltype_t::empty; }
  std::string Text(int row, int col) const {
    return std::string(Doc.get_model_context().get_string_value(ixion::abs_address_t(0, row, col)));
  }
  double Number(int row, int col) const {
    return Doc.get_model_context().get_numeric_value(ixion::abs_address_t(0, row, col));
  }

 private:
  // The address is sheet, row, column; the sheet is fixed at 0, so further sheets of a workbook
  // cannot be queried.
  ixion::celltype_t Type(int row, int col) const {
    return Doc.get_model_context().get_celltype(ixion::abs_address_t(0, row, col));
  }
};

// The dash sends the text to standard output, where it is collected. Messages of the tool are
// discarded, so a file it cannot read shows up as missing text.
inline std::string PdfText(const std::string& pdf) {
  return hostexcel::RunOutput("pdftotext -enc UTF-8 " + hostexcel::Quote(pdf) + " - 2>/dev/null");
}

// Returns code and text as one pair, so a test can compare both at once with make_pair.
inline std::pair<std::int32_t, std::string> ErrorOf(IErrorInfo* e) {
  WideString text;
  e->GetErrorText(text);
  return {e->GetErrorCode(), U8(text)};
}

// A recording progress view of the host.
inline IntfPtr<zhost::RecordingProgressView> NewView(ztest::TestHost& host) {
  IntfPtr<IProgressView> v;
  host.UI().GetProgressView(v);
  // The cast gives access to the recorded calls, which the plain interface does not offer. It
  // would yield null if the host supplied another kind of view.
  return IntfPtr<zhost::RecordingProgressView>(dynamic_cast<zhost::RecordingProgressView*>(v.get()));
}

// The last call on a recording view ("" when there was none).
inline std::string LastOp(const zhost::RecordingProgressView& view) {
  auto calls = view.Calls();
  return calls.empty() ? std::string() : calls.back().Op;
}

// Makes an SQL text literal: it is put in single quotes and each quote inside is doubled, so a'b
// becomes 'a''b'. Going byte by byte is fine for UTF-8, where no part of a longer character equals
// the quote.
inline std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
  return r + "'";
}

// The test host with the recording print service in place of its own.
class SheetFixture : public ::testing::Test {
 protected:
  // The service is swapped in the constructor, which runs before SetUp of a derived fixture
  // fetches its managers, so these find the recording one from the start.
  SheetFixture() {
    print_ = New<RecordingPrint>(host_.Folder() + "pdf/");
    host_.Global().SetPrintService(IntfPtr<IPrintService>(static_cast<IPrintService*>(print_.get())));
  }
  // Both folders are asked from the library, so expected paths follow its settings. Callers append
  // file names directly and rely on the closing separator.
  std::string TemplateDir() { return U8(GetSubAppInfo()->GetTemplateDir()); }
  std::string ReportDir() { return U8(GetSubAppInfo()->GetReportDir()); }

  // Must stay above print_: members are built in this order and destroyed in reverse, so the host
  // exists before the print service that uses its folder and outlives the fixture's reference to
  // it.
  ztest::TestHost host_;
  IntfPtr<RecordingPrint> print_;
};

// Field layout of a print data set: "NAME:type:size" per field.
inline std::vector<std::string> FieldsOf(IDataSet* ds) {
  std::vector<std::string> r;
  // A null data set gives an empty list, so a comparison fails with a readable difference.
  for (std::int32_t i = 0; ds && i < ds->GetFieldCount(); ++i)
    r.push_back(U8(ds->GetFieldName(i)) + ":" + std::to_string(ds->GetFieldType(i)) + ":" +
                std::to_string(ds->GetFieldSize(i)));
  return r;
}

// Takes text, so that an amount like 300.01 is never passed through a binary floating-point
// number. A text that does not parse fails the test and names itself.
inline Currency Money(const char* text) {
  Currency c;
  EXPECT_TRUE(Currency::TryParse(text, c)) << text;
  return c;
}

// The agent's stock-connect registration is at this authority (test host).
inline constexpr const char* kHGTAuthority = "国家税务总局上海市税务局";

// Three companies: an ordinary one with every field, a stock-connect one with
// an authority of its own, an ordinary one with a numeric telephone.
inline IntfPtr<IZDGXHLQYXXItems> SampleCompanies() {
  // The order of the companies is relied upon: tests address records by index, and SampleSummaries
  // pairs its amounts with them by position.
  IntfPtr<IZDGXHLQYXXMgr> mgr = GetZDGXHLQYXXMgr();
  IntfPtr<IZDGXHLQYXXItems> items;
  mgr->NewItems(items);
  // The telephones are chosen for the decimal-column test, where one with a dash counts as 0 and
  // the all-digit one as a number.
  struct C {
    const char *NSRSBH, *QYMC, *ZGSWJG, *ZGSWJGMC, *FRDB, *CWFZR, *HYMC, *JJLXMC, *LXDZ, *YZBM, *LXDH, *DZXX;
    bool SFHGT;
  } rows[] = {
      {"91310000132245769X", "浦发银行", "13101150000", "国家税务总局上海市浦东新区税务局", "郑杨", "王新浩",
       "货币金融服务", "股份有限公司", "上海市中山东一路12号", "200002", "021-63611226", "bdo@spdb.com.cn", false},
      {"91440300279583285R", "招商银行", "14403000000", "国家税务总局深圳市税务局", "缪建民", "彭家文", "货币金融服务",
       "股份有限公司", "深圳市深南大道7088号", "518040", "0755-83198888", "cmb@cmbchina.com", true},
      {"91440300192185379H", "平安银行", "13101010000", "国家税务总局上海市黄浦区税务局", "谢永林", "项有志",
       "货币金融服务", "股份有限公司", "深圳市罗湖区深南东路5047号", "518001", "95511", "pab@pingan.com.cn", false},
  };
  for (const C& r : rows) {
    IntfPtr<IZDGXHLQYXXItem> c;
    mgr->NewItem(c);
    c->SetKJYWRID(1);
    c->SetNSRSBH(W(r.NSRSBH));
    c->SetQYMC(W(r.QYMC));
    c->SetZGSWJG(W(r.ZGSWJG));
    c->SetZGSWJGMC(W(r.ZGSWJGMC));
    c->SetFRDB(W(r.FRDB));
    c->SetCWFZR(W(r.CWFZR));
    c->SetHYMC(W(r.HYMC));
    c->SetJJLXMC(W(r.JJLXMC));
    c->SetLXDZ(W(r.LXDZ));
    c->SetYZBM(W(r.YZBM));
    c->SetLXDH(W(r.LXDH));
    c->SetDZXX(W(r.DZXX));
    c->SetSFHGT(r.SFHGT);
    items->Add(c.get());
  }
  return items;
}

// One summary per sample company; the third one of February.
inline IntfPtr<IZDGXHLTaxSummaryItems> SampleSummaries() {
  // Each call builds new companies and summaries, so a test that changes one list does not affect
  // another.
  IntfPtr<IZDGXHLQYXXItems> companies = SampleCompanies();
  IntfPtr<IZDGXHLTaxMgr> mgr = GetDataTransManager();
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  mgr->NewSummaryItems(items);
  // Only the inputs are listed; the taxable amount and the tax are worked out by CalcTax below.
  struct S {
    const char *SRE, *MSSD, *ZYKCJZE, *BZ, *SDYF;
  } rows[] = {{"1000", "0", "300.01", "分红备注", "201507"},
              {"2500.5", "0.5", "0", "", "201507"},
              {"100", "0", "0", "", "201502"}};
  for (int i = 0; i < 3; ++i) {
    IntfPtr<IZDGXHLTaxSummaryItem> s;
    mgr->NewSummaryItem(s);
    IntfPtr<IZDGXHLQYXXItem> c;
    companies->GetItems(i, c);
    s->SetQYXXItem(c.get());
    s->SetSRE(Money(rows[i].SRE));
    s->SetMSSD(Money(rows[i].MSSD));
    s->SetZYKCJZE(Money(rows[i].ZYKCJZE));
    // In percent, unlike the summary-data sample, whose items hold the rate as a fraction such as
    // 0.2.
    s->SetSL(Currency::FromInt(20));
    s->SetBZ(W(rows[i].BZ));
    s->SetSDYF(W(rows[i].SDYF));
    // Has to come after the amounts and the rate, since it derives the tax from them. For the
    // first summary that gives 699.99 taxable and 139.998 tax.
    EXPECT_EQ(s->CalcTax(), 0);
    items->Add(s.get());
  }
  return items;
}

// Four summary-data items of July and the declarations of the month: the
// first item's authority declared and accepted, the stock-connect
// declaration in process (whatever the item's authority), a declaration with
// an empty authority that covers nothing, and one of another month.
struct HZSample {
  // The two lists belong together: the print derives each item's status from the declarations.
  IntfPtr<IZDGXHLHZDeclareInfos> Infos;
  IntfPtr<IZDGXHLTaxHZItems> Items;
};
// Takes the manager as a parameter so that the objects come from the same one that will print
// them.
inline HZSample SampleHZ(IZDGXHLTaxHZMgr& mgr) {
  HZSample r;
  mgr.NewHZDeclareInfos(r.Infos);
  mgr.NewTaxHZItems(r.Items);
  // With SBBZ at 2, the value of SBFKBZ decides what is printed: 3 shows as accepted, 0 as still
  // in process.
  struct D {
    const char *SDYF, *ZGSWJGDM;
    int SFHGT, SBBZ, SBFKBZ;
  } decls[] = {{"201507", "13101150000", 0, 2, 3},
               {"201507", "13100000000", 1, 2, 0},
               {"201507", "", 0, 2, 3},
               {"201506", "13101010000", 0, 2, 3}};
  for (const D& d : decls) {
    IntfPtr<IZDGXHLHZDeclareInfo> info;
    mgr.NewHZDeclareInfo(info);
    info->SetKJYWRID(1);
    info->SetSDYF(W(d.SDYF));
    info->SetZGSWJGDM(W(d.ZGSWJGDM));
    info->SetSFHGT(d.SFHGT);
    info->SetSBBZ(d.SBBZ);
    info->SetSBFKBZ(d.SBFKBZ);
    r.Infos->Add(info.get());
  }
  // Every amount is given, none calculated. The second item still adds up: 300 - 100 - 10 = 190,
  // and 190 at 0.1 is 19. In the first, SJYNSE is lower than YNSE to keep the two columns apart.
  struct I {
    const char *NSRSBH, *MC, *ZGSWJGDM, *ZGSWJGMC;
    int SFHGT, SFMXSB;
    const char *SRE, *MSSD, *ZYKCJZE, *YNSSDE, *SL, *YNSE, *YINGKJSE, *SJYNSE;
  } items[] = {
      {"91310000132245769X", "浦发银行", "13101150000", "国家税务总局上海市浦东新区税务局", 0, 1, "1000.5", "0", "0",
       "1000.5", "0.2", "200.1", "200.1", "150.1"},
      {"91440300279583285R", "招商银行", "13109999999", "国家税务总局上海市税务局", 1, 0, "300", "100", "10", "190",
       "0.1", "19", "19", "19"},
      {"91440300192185379H", "平安银行", "", "", 0, 1, "50", "0", "0", "50", "0.2", "10", "10", "10"},
      {"91110000100003515X", "中国银行", "13101010000", "国家税务总局上海市黄浦区税务局", 0, 0, "80", "0", "0", "80",
       "0.2", "16", "16", "16"},
  };
  for (const I& i : items) {
    IntfPtr<IZDGXHLTaxHZItem> it;
    mgr.NewTaxHZItem(it);
    it->SetKJYWRID(1);
    it->SetSSGSNSRSBH(W(i.NSRSBH));
    it->SetSSGSMC(W(i.MC));
    it->SetZGSWJGDM(W(i.ZGSWJGDM));
    it->SetZGSWJGMC(W(i.ZGSWJGMC));
    it->SetSFHGT(i.SFHGT);
    it->SetSFMXSB(i.SFMXSB);
    // The same month for all four items, so the declaration for 201506 can match none of them,
    // even where the authority is equal.
    it->SetSDYF(u"201507");
    it->SetSRE(Money(i.SRE));
    it->SetMSSD(Money(i.MSSD));
    it->SetZYKCJZE(Money(i.ZYKCJZE));
    it->SetYNSSDE(Money(i.YNSSDE));
    it->SetSL(Money(i.SL));
    it->SetYNSE(Money(i.YNSE));
    it->SetYINGKJSE(Money(i.YINGKJSE));
    it->SetSJYNSE(Money(i.SJYNSE));
    r.Items->Add(it.get());
  }
  return r;
}

}  // namespace sheettest
