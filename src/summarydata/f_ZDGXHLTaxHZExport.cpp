// Export of summary-data items into a copy of their spreadsheet template and
// their print through the host's report printer, each item with the status
// of the summary-data declaration that covers it.
#include "f_Texts.h"
#include "f_ZDGXHLTaxHZExport.h"

#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_DateUtils.h"
#include "f_ListExport.h"
#include "f_Routines.h"
#include "f_ServiceLibrary.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "zplatform.h"

namespace zdgxhl {

namespace {

// Operation names for the print's frames: kOpPrint covers the whole print, while kOpDataSet and
// kOpParams name its two preparing steps, so that a failure is reported under the step it came
// from.
constexpr char16_t kOpPrint[] = u"TZDGXHLTaxHZMgr.PrintHZItemObjects";
constexpr char16_t kOpDataSet[] = u"TZDGXHLTaxHZMgr.DoCreateHZItemPrintDataSet";
constexpr char16_t kOpParams[] = u"TZDGXHLTaxHZMgr.DoSetHZItemPrintParams";

// The export opens the spreadsheet template through OpenExportTemplate. The print passes the other
// two names to ReportFilesOf, which turns them into the file set handed to the print service.
constexpr char16_t kExportTemplate[] = u"上市公司股息红利表汇总数据_导出模板.xls";
constexpr char16_t kReportDefinition[] = u"Taxreport.rav";
constexpr char16_t kReportTemplate[] = u"rpt_ZDGXHTaxHZ.xml";

constexpr char16_t kTextWriteFailed[] = u"写文件失败，失败原因：%s";
constexpr char16_t kTextExported[] = u"成功导出%d条数据。";

// A null list counts as empty, so neither operation needs its own null check before walking the
// items.
std::int32_t CountOf(IZDGXHLTaxHZItems* items) { return items ? items->GetCount() : 0; }

// The item at i; an entry that is not a summary-data item fails.
IntfPtr<IZDGXHLTaxHZItem> ItemAt(IZDGXHLTaxHZItems* items, std::int32_t i) {
  // GetItems leaves item null when it has nothing of this type to give, and the failure then ends
  // the whole export or fill instead of skipping a row. The message counts from 1: i = 0 is
  // reported as item 1.
  IntfPtr<IZDGXHLTaxHZItem> item;
  items->GetItems(i, item);
  if (!item) throw EIntfCastError(Format(u"第%d条数据不是汇总数据。", {IntToWide(i + 1)}));
  return item;
}

// The status text of the declaration covering the item, "未申报" without one.
WideString StatusOf(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItem* item) {
  // Looked up afresh for each row through the manager's own matching, so the export and the print
  // show the same status for the same item.
  IntfPtr<IZDGXHLHZDeclareInfo> info;
  mgr.GetDeclareInfoByHZDetail(infos, item, info);
  return info ? info->GetBBZT() : WideString(kStatusNotDeclaredText);
}

// Only 1 means yes; 0 and every other value give "否".
WideString YesNo(std::int32_t flag) { return flag == 1 ? u"是" : u"否"; }

// The bureau's rate (a fraction) in percent: 20 for 0.2.
double PercentOf(Currency rate) { return Currency::MulDiv(rate, 100, 1).ToDouble(); }

// Amounts go in as numeric cells, not as text, and are turned into a double only here at the last
// step.
void SetNumber(IExcelSheet& sheet, std::int32_t col, std::int32_t row, Currency value) {
  SetCellNumber(sheet, col, row, value.ToDouble());
}

// Fills the opened template row by row and saves it under fileName. Returns 0 when the file is
// written and -1 when the template cannot be opened or the file cannot be saved; an exception
// passes on to the caller's frame. An empty list is no failure: the file is still saved with its
// heading lines, and the count reported is 0.
std::int32_t DoExport(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                      const WideString& fileName, IProgressView& view) {
  IErrorInfo* error = mgr.Error();
  const TOpFrame frame{u"TZDGXHLTaxHZMgr.ExprotObjects", error};
  IntfPtr<IExcelService> excel = GetExcelService();
  IntfPtr<IExcelSheet> sheet;
  // Done before the view is started, so a template that does not open can return without having to
  // finish the view.
  if (TStatus st = OpenExportTemplate(*excel, kExportTemplate, sheet); !st.ok()) return Fail(frame, st, -1);

  view.Start(u"正在导出上市公司股息红利表汇总数据，请稍等", 100, kProgressCaption);
  try {
    IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
    WideString agentNSRSBH, agentName;
    CurrentAgent(agentNSRSBH, agentName);
    // The period line is worked out from the current month as a whole, from its first day to its
    // last; the items' own dates play no part in it.
    const WideString sdyf = hz::CurrentSDYF();
    const std::string from = FormatDateTime("yyyy年mm月dd日", funcs->FirstDayOfMonth(sdyf));
    const std::string to = FormatDateTime("yyyy年mm月dd日", funcs->LastDayOfMonth(sdyf));
    SetCellText(*sheet, 0, 1, Format(u"所得期间起止：%s 至 %s", {W(from), W(to)}));
    SetCellText(*sheet, 0, 2, u"纳税人识别号：" + agentNSRSBH);
    SetCellText(*sheet, 9, 2, u"纳税人名称：" + agentName);

    std::int32_t written = 0;
    for (std::int32_t i = 0; i < CountOf(items); ++i) {
      IntfPtr<IZDGXHLTaxHZItem> item = ItemAt(items, i);
      // Rows 0 to 3 are left to the template and to the heading cells set above, so the item at
      // index 0 goes to row 4 and the one at index 2 to row 6. A template with a taller heading
      // needs this offset changed too.
      const std::int32_t row = 4 + i;
      // The column numbers follow the template's column order, from the status in 0 to the tax in
      // 12. Moving a column in the template means changing its number here.
      SetCellText(*sheet, 0, row, StatusOf(mgr, infos, item.get()));
      SetCellText(*sheet, 1, row, YesNo(item->GetSFHGT()));
      SetCellText(*sheet, 2, row, YesNo(item->GetSFMXSB()));
      SetCellText(*sheet, 3, row, item->GetZGSWJGMC());
      SetCellText(*sheet, 4, row, item->GetSSGSNSRSBH());
      SetCellText(*sheet, 5, row, item->GetSSGSMC());
      SetNumber(*sheet, 6, row, item->GetSRE());
      SetNumber(*sheet, 7, row, item->GetMSSD());
      SetNumber(*sheet, 8, row, item->GetZYKCJZE());
      SetNumber(*sheet, 9, row, item->GetYNSSDE());
      // The rate is the one figure written as text, because it carries its percent sign: the
      // doubled %% in the format yields a single one.
      SetCellText(*sheet, 10, row, Format(u"%s%%", {funcs->FormatNumber(PercentOf(item->GetSL()), 2)}));
      SetNumber(*sheet, 11, row, item->GetYNSE());
      SetNumber(*sheet, 12, row, item->GetYINGKJSE());
      ++written;
    }

    if (!excel->SaveAs(fileName)) {
      // The service's last error is put into the status before the view is finished, so that
      // nothing done in between can replace the reason.
      const TStatus unsaved = TStatus::Error(kErrMessage, Format(kTextWriteFailed, {excel->GetLastError()}));
      view.Finish();
      return Fail(frame, unsaved, -1);
    }
    // Success also leaves a message in the error object, under the same code as a failure. Callers
    // must therefore tell the two apart by the result, 0 or -1, and not by whether a message is
    // present.
    error->SetError(kErrMessage, Format(kTextExported, {IntToWide(written)}));
  } catch (...) {
    // Closes the view on the way out of any exception, which the caller's frame then records.
    view.Finish();
    throw;
  }
  view.Finish();
  return 0;
}

// The print data set of the items into made; nil when the table cannot be
// made. A failure while filling is the status, and the rows filled so far
// stay in the data set.
TStatus DoCreateHZItemPrintDataSet(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                                   IProgressView& view, IntfPtr<IDataSet>& made) {
  return RunStep(TOpFrame{kOpDataSet, mgr.Error()}, [&]() -> TStatus {
    IntfPtr<IDataSet> ds;
    GetBaseFuncs()->CreateDataSet(ds);
    if (!ds) return TStatus::Ok();
    // The fields must exist before CreateTable, and the fill below addresses them by name. A new
    // column therefore needs both its AddField here and its Set call in the row callback.
    for (const char16_t* name : {u"BBZT", u"SFHGT", u"SFMXSB", u"ZGSWJGMC"}) ds->AddField(name, dftString, 32, false);
    ds->AddField(u"QYMC", dftString, 200, false);
    ds->AddField(u"NSRSBH", dftString, 20, false);
    for (const char16_t* name : {u"SRE", u"MSSD", u"ZYKCJZE", u"YNSSDE", u"SL", u"YNSE", u"SJYNSE"})
      ds->AddField(name, dftFloat, 0, false);
    ds->AddField(u"BZ", dftString, 256, false);
    if (!ds->CreateTable()) return TStatus::Ok();
    zplat::AppProcessMessages();

    // Handed out before the filling starts; assigned afterwards, a failing row would leave the
    // caller without the data set.
    made = ds;
    return FillPrintRows(view, CountOf(items), kOpDataSet, [&](std::int32_t i) {
      IntfPtr<IZDGXHLTaxHZItem> item = ItemAt(items, i);
      // Each row is one Append and Post pair with the values set in between. ItemAt comes first,
      // so an entry of the wrong type fails before a row is begun for it.
      ds->Append();
      ds->SetText(u"BBZT", StatusOf(mgr, infos, item.get()));
      ds->SetText(u"SFHGT", YesNo(item->GetSFHGT()));
      ds->SetText(u"SFMXSB", YesNo(item->GetSFMXSB()));
      ds->SetText(u"ZGSWJGMC", item->GetZGSWJGMC());
      ds->SetText(u"QYMC", item->GetSSGSMC());
      ds->SetText(u"NSRSBH", item->GetSSGSNSRSBH());
      ds->SetFloat(u"SRE", item->GetSRE().ToDouble());
      ds->SetFloat(u"MSSD", item->GetMSSD().ToDouble());
      ds->SetFloat(u"ZYKCJZE", item->GetZYKCJZE().ToDouble());
      ds->SetFloat(u"YNSSDE", item->GetYNSSDE().ToDouble());
      ds->SetFloat(u"SL", PercentOf(item->GetSL()));
      ds->SetFloat(u"YNSE", item->GetYNSE().ToDouble());
      ds->SetFloat(u"SJYNSE", item->GetSJYNSE().ToDouble());
      ds->SetText(u"BZ", u"");
      ds->Post();
    });
  });
}

TStatus DoSetHZItemPrintParams(TZDGXHLTaxHZMgr& mgr, IWideStrings& params, TReportFiles& files) {
  // The period and the agent are read again here, from the same sources the export uses for its
  // heading, so that both outputs name the same month and taxpayer.
  return RunStep(TOpFrame{kOpParams, mgr.Error()}, [&] {
    WideString agentNSRSBH, agentName;
    CurrentAgent(agentNSRSBH, agentName);
    SetPeriodPrintParams(params, hz::CurrentSDYF(), agentNSRSBH, agentName);
    files = ReportFilesOf(kReportDefinition, kReportTemplate);
    return TStatus::Ok();
  });
}

}  // namespace

std::int32_t DoExprotObjects(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                             const WideString& fileName, IProgressView* progress) {
  // Initializes the manager on first use, then clears the error object so that a message from an
  // earlier operation is not taken for this one's. Exceptions are not caught here.
  if (!mgr.FInitialized) mgr.Initialize();
  if (!mgr.Error()) throw EFailure(u"错误信息对象不可用。");
  mgr.Error()->Clear();
  IntfPtr<IProgressView> view = ViewOrDefault(progress);
  return DoExport(mgr, infos, items, fileName, *view);
}

std::int32_t DoPrintHZItemObjects(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IZDGXHLTaxHZItems* items,
                                  IProgressView* progress) {
  IErrorInfo* error = mgr.Error();
  // Checked outside the try block, because the handler below needs the error object to record
  // anything.
  if (!error) throw EFailure(u"错误信息对象不可用。");
  // Failures of the print are recorded with code 1000001 under the
  // operation's name; the result is then -1.
  try {
    error->Clear();
    IntfPtr<IProgressView> view = ViewOrDefault(progress);
    // Unlike the export, which saves a file without rows, the print treats an empty or null list
    // as a failure and stops before any data set is made.
    if (CountOf(items) == 0) {
      error->SetError(kErrMessage, kTextListNoData);
      return -1;
    }
    // RunListPrint is given the data set, the parameters and the printing as three callbacks. They
    // capture the local variables by reference, which holds because they are used only while this
    // call runs.
    return RunListPrint(
        TOpFrame{kOpPrint, error},
        TListPrint{[&](IntfPtr<IDataSet>& ds) { return DoCreateHZItemPrintDataSet(mgr, infos, items, *view, ds); },
                           [&](IWideStrings& params, TReportFiles& files) {
                             return DoSetHZItemPrintParams(mgr, params, files);
                           },
                           [&](const TReportFiles& files, IDataSet* ds, IWideStrings* params, IWideStrings* extra,
                               WideString& printError) {
                             return GetPrintService()->PrintReport(files.Report, files.Template, files.Printer, true,
                                                                   zplat::AppGetHandle(), ds, params, printError,
                                                                   extra);
                           }});
  } catch (...) {
    ReportCaughtFailure(TOpFrame{kOpPrint, error}, std::current_exception());
    return -1;
  }
}

}  // namespace zdgxhl
