// The shared steps of the list exports and prints (see f_ListExport.h).
#include "f_ListExport.h"

#include <algorithm>

#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_DateUtils.h"
#include "f_Routines.h"
#include "f_ServiceLibrary.h"
#include "f_Texts.h"
#include "zplatform.h"

namespace zdgxhl {

namespace {

constexpr char16_t kTextFileType[] = u"不支持该类型文件的导出。";
constexpr char16_t kTextTemplateUnreadable[] = u"读取模板文件[%s]出错！";
constexpr char16_t kTextFileInUse[] = u"导出失败：文件[%s]正在被使用，请先关闭该文件，再进行导出。";
constexpr char16_t kPrinterSettings[] = u"PrinterSet.xml";

}  // namespace

WideString ListDateText() { return W(FormatDateTime("yyyy-mm-dd", zplat::Now())); }

// The host's list service comes first; when there is no service, or it leaves the list empty, the
// library's own list is returned, so a caller can use the result without a nil check.
IntfPtr<IWideStrings> NewStringList() {
  IntfPtr<IListService> lists;
  GetServiceFactory()->GetListService(lists);
  IntfPtr<IWideStrings> list;
  if (lists) lists->CreateStringList(list);
  return list ? list : NewWideStrings();
}

const WideString& THGTAuthorityName::Get() {
  // The lookup counts as done even when there is no dictionary, so an empty name is remembered too
  // and not asked for again. If a lookup raises, known_ stays false and the next call tries
  // afresh.
  if (!known_) {
    IntfPtr<IZDGXHLFJXXCodeDict> dict = GetFJXXCodeDict();
    if (dict) name_ = dict->GetSWJGMCByDJXH(dict->GetHGTDJXH());
    known_ = true;
  }
  return name_;
}

void CurrentAgent(WideString& nsrsbh, WideString& name) {
  IntfPtr<ICurrentKjywr> agent = GetCurrentKjywr();
  // Raised before either output is written, so the caller's strings keep their old values on
  // failure.
  if (!agent) throw EFailure(u"当前扣缴义务人不可用。");
  nsrsbh = agent->GetNSRSBH();
  name = agent->GetNSRMC();
}

void SetCellText(IExcelSheet& sheet, std::int32_t col, std::int32_t row, const WideString& text) {
  IntfPtr<IExcelCell> cell;
  sheet.GetCell(col, row, cell);
  if (cell) cell->SetValue(text);
}

void SetCellNumber(IExcelSheet& sheet, std::int32_t col, std::int32_t row, double value) {
  IntfPtr<IExcelCell> cell;
  sheet.GetCell(col, row, cell);
  if (cell) cell->SetNumber(value);
}

TStatus ExportTargetUsable(std::int32_t count, IFileCell* file) {
  // The count is tested before file is touched: with nothing to export, file is not dereferenced
  // at all.
  if (count == 0) return TStatus::Error(kErrMessage, kTextListNoData);
  if (file->GetFileType() != kFileTypeSpreadsheet) return TStatus::Error(kErrMessage, kTextFileType);
  return TStatus::Ok();
}

TStatus OpenExportTemplate(IExcelService& excel, const WideString& templateName, IntfPtr<IExcelSheet>& sheet) {
  const WideString templateFile = GetSubAppInfo()->GetTemplateDir() + templateName;
  excel.Reset();
  // Cleared so that a sheet from an earlier export cannot pass for this template's. From here on a
  // set sheet is the only sign of success: a failed Open, no workbook and no first sheet all end
  // in the same message below.
  sheet.Reset();
  // A template that cannot be read leaves no workbook open.
  if (excel.Open(templateFile)) {
    IntfPtr<IExcelWorkbook> book;
    excel.GetWorkbook(book);
    if (book) book->GetSheet(0, sheet);
  }
  if (!sheet) return TStatus::Error(kErrMessage, Format(kTextTemplateUnreadable, {templateFile}));
  return TStatus::Ok();
}

TStatus SaveExport(IExcelService& excel, const WideString& target) {
  if (excel.SaveAs(target)) return TStatus::Ok();
  return TStatus::Error(kErrMessage, Format(kTextFileInUse, {target}));
}

// The bar and the text take separate numbers, so a caller may run the bar on another scale than
// the "shown of n" in the text. Messages are pumped last, when both values are already set.
void ShowExportStep(IProgressView& view, std::int32_t position, std::int32_t shown, std::int32_t n) {
  view.SetPosition(position);
  view.SetText(Format(u"正在导出[%d/%d]，请稍等", {IntToWide(shown), IntToWide(n)}));
  zplat::AppProcessMessages();
}

TStatus FillPrintRows(IProgressView& view, std::int32_t n, const char16_t* frameName,
                      const std::function<void(std::int32_t)>& fillRow) {
  // Start lies outside the try, so a failure here goes to the caller and is not turned into a
  // status.
  view.Start(u"正在准备数据", n, kProgressCaption);
  TStatus status;
  try {
    for (std::int32_t i = 0; i < n; ++i) {
      // Positions count from 1: with n = 3 the view shows 1, 2, 3 and ends full.
      view.SetPosition(i + 1);
      fillRow(i);
      zplat::AppProcessMessages();
    }
  } catch (...) {
    status = CaughtStatus(TOpFrame{frameName}, std::current_exception());
  }
  // Reached after a failed row as well, since the catch above only stores the status; the view is
  // closed either way.
  view.Finish();
  return status;
}

TReportFiles ReportFilesOf(const WideString& definition, const WideString& layout) {
  const WideString dir = GetSubAppInfo()->GetReportDir();
  return TReportFiles{dir + definition, dir + layout, dir + kPrinterSettings};
}

void SetPeriodPrintParams(IWideStrings& params, const WideString& sdyf, const WideString& agentNSRSBH,
                          const WideString& agentName) {
  params.SetValue(u"year", sdyf.substr(0, 4));
  // "202403" gives year "2024" and month "03". The min keeps the start within the text, because
  // substr raises when it starts past the end: "20" gives year "20" and an empty month.
  params.SetValue(u"month", sdyf.substr(std::min<std::size_t>(4, sdyf.size()), 2));
  params.SetValue(u"kjywrbm", agentNSRSBH);
  params.SetValue(u"kjywrmc", agentName);
  params.SetValue(u"date", ListDateText());
}

std::int32_t RunListExport(const TOpFrame& frame, const std::function<TStatus(std::int32_t& written)>& write) {
  return RunOp(frame, kResultFailed, [&]() -> std::int32_t {
    // Checked inside RunOp, so the raise is caught and logged there and the caller sees only
    // kResultFailed.
    if (!frame.Error) throw EFailure(kNoErrorInfoText);
    frame.Error->Clear();
    std::int32_t written = 0;
    if (TStatus st = write(written); !st.ok()) return Fail(frame, st, kResultFailed);
    return Done(frame, kErrMessage, Format(kTextListExported, {IntToWide(written)}), kResultOk);
  });
}

// The steps run in a fixed order: the data set first, then the parameters and file names, then the
// printer, which needs all of them. A failure at one step keeps the later ones from running,
// except for a data set that is only partly filled.
std::int32_t RunListPrint(const TOpFrame& frame, const TListPrint& print) {
  IntfPtr<IWideStrings> params = NewStringList();
  IntfPtr<IWideStrings> extra = NewStringList();
  IntfPtr<IDataSet> ds;
  // A data set that stopped at a failed row is still printed with the rows
  // before it; the failure is reported all the same.
  ReportStatus(frame, print.BuildDataSet(ds));
  if (!ds) return Fail(frame, TStatus::Error(kErrNoPrintDataSet, kTextNoPrintDataSet), kResultFailed);
  TReportFiles files;
  if (TStatus st = print.SetParams(*params, files); !st.ok()) return Fail(frame, st, kResultFailed);
  WideString printError;
  if (!print.Print(files, ds.get(), params.get(), extra.get(), printError))
    return Fail(frame, TStatus::Error(kErrPrintFailed, printError), kResultFailed);
  // Also returned when a partial data set was printed; its failure then shows only in what
  // ReportStatus recorded, not in this result.
  return kResultOk;
}

}  // namespace zdgxhl
