// Export of income summaries into a copy of the withholding-report template,
// and their print through the host's report printer. (The import is in
// f_ZDGXHLTaxMgrImport.cpp.)
#include "f_ZDGXHLTaxMgrExport.h"

#include <algorithm>

#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_DateUtils.h"
#include "f_ListExport.h"
#include "f_Routines.h"
#include "f_ServiceLibrary.h"
#include "f_Texts.h"
#include "f_ZDGXHLTaxMgrImpl.h"
#include "zplatform.h"

namespace zdgxhl {

namespace {

// The names these frames trace and report under. kOpDataSet goes to FillPrintRows as well, so the
// filling of rows carries the same name as the step around it.
constexpr char16_t kOpExport[] = u"TZDGXHLTaxMgr.ExportSummaryObjects";
constexpr char16_t kOpPrint[] = u"TZDGXHLTaxMgr.PrintSummaryObjects";
constexpr char16_t kOpDataSet[] = u"TZDGXHLTaxMgr.DoCreateSummaryPrintDataSet";
constexpr char16_t kOpParams[] = u"TZDGXHLTaxMgr.DoSetSummaryPrintParams";

constexpr char16_t kExportTemplate[] = u"上市公司股息红利扣缴报告表导出模板.xls";
constexpr char16_t kReportDefinition[] = u"Taxreport.rav";
constexpr char16_t kReportTemplate[] = u"rpt_ZDGXHLKJBGB.xml";

// A date of 0 means no date here and leaves the cell empty instead of showing a formatted day
// zero.
WideString DateText(TDate date) { return date == 0 ? WideString() : W(FormatDateTime("yyyy-mm-dd", date)); }

// The summary collection a file object or a print request carries: nil when
// it carries nothing; another kind of object fails the cast.
IntfPtr<IZDGXHLTaxSummaryItems> SummariesOf(const IntfPtr<IInterface>& data) {
  if (!data) return nullptr;
  IntfPtr<IZDGXHLTaxSummaryItems> items = data.As<IZDGXHLTaxSummaryItems>();
  if (!items) throw EIntfCastError(u"数据不是收入汇总集合。");
  return items;
}

// A missing collection counts as empty, so a loop bounded by this count never reaches through a
// null pointer.
std::int32_t CountOf(IZDGXHLTaxSummaryItems* items) { return items ? items->GetCount() : 0; }

// The company-dependent columns of a summary row: stock-connect flag text and
// tax authority name; empty texts for a summary without a company.
struct TCompanyTexts {
  WideString SFHGT, ZGSWJGMC, NSRSBH, QYMC;
};

TCompanyTexts CompanyTexts(IZDGXHLTaxSummaryItem& summary, THGTAuthorityName& hgtName) {
  TCompanyTexts t;
  IntfPtr<IZDGXHLQYXXItem> company = summary.GetQYXXItem();
  if (!company) return t;
  const bool hgt = company->GetSFHGT();
  t.SFHGT = hgt ? u"是" : u"否";
  // For a company with the flag set, the authority name comes from hgtName and the company's own
  // GetZGSWJGMC is not read. The caller keeps one hgtName for all rows of a run.
  t.ZGSWJGMC = hgt ? hgtName.Get() : company->GetZGSWJGMC();
  t.NSRSBH = company->GetNSRSBH();
  t.QYMC = company->GetQYMC();
  return t;
}

WideString CurrentSDYF() {
  IntfPtr<ICurrentPeriod> period = GetCurrentPeriod();
  // Raised rather than returned, because the callers use the month at once; the frame around them
  // turns it into their failure.
  if (!period) throw EFailure(u"当前所属期不可用。");
  return period->GetSDYF();
}

// The export step; written receives the number of summaries written.
TStatus DoExport(IFileCell* file, IProgressView& view, std::int32_t& written) {
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  if (file) {
    IntfPtr<IInterface> data;
    file->GetData(data);
    items = SummariesOf(data);
  }
  const std::int32_t n = CountOf(items.get());
  // Checked before the spreadsheet service is asked for, so an unusable target ends the export
  // with no template opened. A null file arrives here with n = 0.
  if (TStatus st = ExportTargetUsable(n, file); !st.ok()) return st;

  IntfPtr<IExcelService> excel = GetExcelService();
  IntfPtr<IExcelSheet> sheet;
  if (TStatus st = OpenExportTemplate(*excel, kExportTemplate, sheet); !st.ok()) return st;

  WideString agentNSRSBH, agentName;
  CurrentAgent(agentNSRSBH, agentName);
  const WideString sdyf = CurrentSDYF();
  // The first four characters are the year and the next two the month: "202403" gives "2024年03月".
  // The std::min keeps the start of the second substr within the text; without it a month shorter
  // than four characters would raise out_of_range.
  sheet->SetCellText(
      0, 1, u"所得期间：" + sdyf.substr(0, 4) + u"年" + sdyf.substr(std::min<std::size_t>(4, sdyf.size()), 2) + u"月");
  sheet->SetCellText(0, 2, u"纳税人识别号：" + agentNSRSBH);
  sheet->SetCellText(10, 2, u"纳税人名称：" + agentName);

  view.Start(u"正在导出", n + 1, u"进度");
  IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
  THGTAuthorityName hgtName;
  // Counted apart from n because entries that are nil are skipped; the caller gets the number of
  // rows really written.
  written = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    ShowExportStep(view, i, i, n);
    IntfPtr<IZDGXHLTaxSummaryItem> s;
    items->GetItems(i, s);
    if (!s) continue;
    // The row follows the index, not the count written, so a skipped entry leaves its row as the
    // template has it. With n = 3 the data take rows 4 to 6, and the footer at n + 4 takes row 7,
    // directly below.
    const std::int32_t row = 4 + i;
    const TCompanyTexts c = CompanyTexts(*s, hgtName);
    sheet->SetCellText(0, row, c.SFHGT);
    sheet->SetCellText(1, row, c.ZGSWJGMC);
    sheet->SetCellText(2, row, c.NSRSBH);
    sheet->SetCellText(3, row, c.QYMC);
    // A summary holds only its month, so the two date columns are worked out as the first and the
    // last day of that month.
    sheet->SetCellText(4, row, DateText(funcs->FirstDayOfMonth(s->GetSDYF())));
    sheet->SetCellText(5, row, DateText(funcs->LastDayOfMonth(s->GetSDYF())));
    sheet->SetCellNumber(6, row, s->GetSRE().ToDouble());
    sheet->SetCellNumber(7, row, s->GetSRE().ToDouble());
    sheet->SetCellNumber(8, row, s->GetMSSD().ToDouble());
    sheet->SetCellNumber(9, row, s->GetZYKCJZE().ToDouble());
    sheet->SetCellNumber(10, row, s->GetKCJJCXMHJ().ToDouble());
    sheet->SetCellNumber(11, row, s->GetYNSSDE().ToDouble());
    sheet->SetCellNumber(12, row, s->GetSL().ToDouble());
    sheet->SetCellNumber(13, row, s->GetYNSE().ToDouble());
    sheet->SetCellNumber(14, row, s->GetSJYNSE().ToDouble());
    ++written;
  }
  // Reached with written at 0 when the collection held nothing but nil entries; returning here
  // means that no file is saved.
  if (written == 0) return TStatus::Error(kErrMessage, kTextListNoData);
  sheet->SetCellText(1, n + 4, u"制表人：");
  sheet->SetCellText(8, n + 4, u"制表时间：" + ListDateText());
  zplat::AppProcessMessages();

  // file cannot be null at this point: without it items stays nil, n is 0 and written never leaves
  // 0, so the check above has already returned.
  if (TStatus st = SaveExport(*excel, file->GetFileName()); !st.ok()) return st;
  excel->Reset();
  return TStatus::Ok();
}

// The print data set of the summaries into made; nil when the table cannot
// be made. A failure while filling is the status, and the rows filled so far
// stay in the data set.
TStatus DoCreateSummaryPrintDataSet(TZDGXHLTaxMgr& mgr, IZDGXHLTaxSummaryItems* items, IProgressView& view,
                                    IntfPtr<IDataSet>& made) {
  return RunStep(TOpFrame{kOpDataSet, mgr.Errors()}, [&]() -> TStatus {
    IntfPtr<IDataSet> ds;
    GetBaseFuncs()->CreateDataSet(ds);
    // Ok with made left nil is how this step says that no table could be had, so the status alone
    // does not prove that there is a data set.
    if (!ds) return TStatus::Ok();
    ds->AddField(u"SFHGT", dftString, 32, false);
    ds->AddField(u"ZGSWJGMC", dftString, 32, false);
    ds->AddField(u"QYMC", dftString, 200, false);
    ds->AddField(u"NSRSBH", dftString, 20, false);
    for (const char16_t* name : {u"SRE", u"MSSD", u"ZYKCJZE", u"KCJJCXMHJ", u"YNSSDE", u"SL", u"YNSE", u"SJYNSE"})
      ds->AddField(name, dftFloat, 0, false);
    ds->AddField(u"BZ", dftString, 256, false);
    if (!ds->CreateTable()) return TStatus::Ok();

    THGTAuthorityName hgtName;
    // Handed over before the fill, since a failure midway would otherwise take the rows already
    // posted with it.
    made = ds;
    return FillPrintRows(view, CountOf(items), kOpDataSet, [&](std::int32_t i) {
      IntfPtr<IZDGXHLTaxSummaryItem> s;
      items->GetItems(i, s);
      // The export skips a missing entry, but the print raises and stops. The number in the text
      // counts from 1, so index 0 reads "第1条".
      if (!s) throw EIntfCastError(Format(u"第%d条数据不是收入汇总。", {IntToWide(i + 1)}));
      const TCompanyTexts c = CompanyTexts(*s, hgtName);
      // Append comes after the summary and its company texts have been read, so a failure in those
      // leaves no half-filled row behind.
      ds->Append();
      ds->SetText(u"SFHGT", c.SFHGT);
      ds->SetText(u"ZGSWJGMC", c.ZGSWJGMC);
      ds->SetText(u"QYMC", c.QYMC);
      ds->SetText(u"NSRSBH", c.NSRSBH);
      ds->SetFloat(u"SRE", s->GetSRE().ToDouble());
      ds->SetFloat(u"MSSD", s->GetMSSD().ToDouble());
      ds->SetFloat(u"ZYKCJZE", s->GetZYKCJZE().ToDouble());
      ds->SetFloat(u"KCJJCXMHJ", s->GetKCJJCXMHJ().ToDouble());
      ds->SetFloat(u"YNSSDE", s->GetYNSSDE().ToDouble());
      ds->SetFloat(u"SL", s->GetSL().ToDouble());
      ds->SetFloat(u"YNSE", s->GetYNSE().ToDouble());
      ds->SetFloat(u"SJYNSE", s->GetSJYNSE().ToDouble());
      ds->SetText(u"BZ", s->GetBZ());
      ds->Post();
    });
  });
}

// Has no failure status of its own: a missing period is raised by CurrentSDYF, and RunStep turns
// it into the status. files is set last and keeps its former content when something before it
// raises.
TStatus DoSetSummaryPrintParams(TZDGXHLTaxMgr& mgr, IWideStrings& params, TReportFiles& files) {
  return RunStep(TOpFrame{kOpParams, mgr.Errors()}, [&] {
    WideString agentNSRSBH, agentName;
    CurrentAgent(agentNSRSBH, agentName);
    SetPeriodPrintParams(params, CurrentSDYF(), agentNSRSBH, agentName);
    files = ReportFilesOf(kReportDefinition, kReportTemplate);
    return TStatus::Ok();
  });
}

}  // namespace

std::int32_t DoExportSummaryObjects(TZDGXHLTaxMgr& mgr, IFileCell* file, IProgressView* progress) {
  // Obtained outside the frame so that Finish below can reach it after the export has ended,
  // whether the export succeeded or failed.
  IntfPtr<IProgressView> view = ViewOrDefault(progress);
  // A raised failure is recorded (1000001) and answered with -1: the file was
  // not written.
  std::int32_t result = RunListExport(TOpFrame{kOpExport, mgr.Errors()},
                                      [&](std::int32_t& written) { return DoExport(file, *view, written); });
  view->Finish();
  return result;
}

std::int32_t DoPrintSummaryObjects(TZDGXHLTaxMgr& mgr, IPrintRequest* request, IProgressView* progress) {
  const TOpFrame frame{kOpPrint, mgr.Errors()};
  return RunOp(frame, kResultFailed, [&]() -> std::int32_t {
    IErrorInfo* error = mgr.Errors();
    // Checked first, because without this object the host would get no reason for any later
    // failure. The raise still reaches RunOp, which answers with kResultFailed.
    if (!error) throw EFailure(kNoErrorInfoText);
    // Cleared before any work, so that an error from an earlier operation cannot be read as this
    // one's.
    error->Clear();
    IntfPtr<IProgressView> view = ViewOrDefault(progress);
    IntfPtr<IZDGXHLTaxSummaryItems> items;
    if (request) {
      IntfPtr<IInterface> data;
      request->GetData(data);
      items = SummariesOf(data);
    }
    // Also guards what follows: a count above zero means that request and items both exist, so the
    // callbacks use them without a null check.
    if (CountOf(items.get()) == 0) return Fail(frame, TStatus::Error(kErrMessage, kTextListNoData), kResultFailed);
    // The three parts of the print are handed over as callbacks: the data set, the parameters with
    // the report files, and the call to the printer. They capture view, items and request by
    // reference, so they must run before this operation returns.
    return RunListPrint(
        frame, TListPrint{[&](IntfPtr<IDataSet>& ds) { return DoCreateSummaryPrintDataSet(mgr, items.get(), *view, ds); },
                           [&](IWideStrings& params, TReportFiles& files) {
                             return DoSetSummaryPrintParams(mgr, params, files);
                           },
                           [&](const TReportFiles& files, IDataSet* ds, IWideStrings* params, IWideStrings* extra,
                               WideString& printError) {
                             return GetPrintService()->PrintReport(files.Report, files.Template, files.Printer,
                                                                   request->GetMode() == 1, zplat::AppGetHandle(), ds,
                                                                   params, printError, extra);
                           }});
  });
}

}  // namespace zdgxhl
