// The steps the managers' list exports and prints have in common: the export
// template opened from the template folder, the target checks and the save
// with its "file in use" message, the export progress, and the print run
// (data set, parameters, the host's report printer) with its error codes.
// Each manager's unit keeps its own columns, rows and operation frames. The
// steps return a status for the operation to report; the print run is part
// of the calling operation's frame and reports in it.
#pragma once

#include <cstdint>
#include <functional>

#include "f_Base.h"
#include "f_BaseFuncIntf.h"
#include "f_CommonIntf.h"
#include "f_ExcelIntf.h"
#include "f_FileServiceIntf.h"
#include "f_ProgressViewIntf.h"
#include "f_OpFrame.h"
#include "f_ResultCodes.h"
#include "f_Status.h"

namespace zdgxhl {

inline constexpr char16_t kTextListNoData[] = u"没有可处理的数据！";
inline constexpr char16_t kTextListExported[] = u"成功导出%d条信息。";
inline constexpr char16_t kTextNoPrintDataSet[] = u"创建打印数据集失败！";

// Today as "yyyy-mm-dd", the date a list is made on.
WideString ListDateText();

// A new name=value list from the host's list service (the library's own when
// the host gives none).
IntfPtr<IWideStrings> NewStringList();

// The name of the tax authority of the agent's stock-connect registration,
// looked up once per operation.
class THGTAuthorityName {
 public:
  const WideString& Get();

 private:
  bool known_ = false;
  WideString name_;
};

// The current agent's identification number and name; raises without one.
void CurrentAgent(WideString& nsrsbh, WideString& name);

// Texts and numbers into the cell at (col, row), through the cell object; a
// cell the sheet does not give is left.
void SetCellText(IExcelSheet& sheet, std::int32_t col, std::int32_t row, const WideString& text);
void SetCellNumber(IExcelSheet& sheet, std::int32_t col, std::int32_t row, double value);

// A message (code 1) "没有可处理的数据！" or the file-type message when there
// is nothing to export or the target is no spreadsheet.
TStatus ExportTargetUsable(std::int32_t count, IFileCell* file);

// The export template templateName of the template folder opened in the
// host's spreadsheet service (reset first); sheet receives its first sheet,
// nil with the message "读取模板文件[...]出错！" when the template cannot be read.
TStatus OpenExportTemplate(IExcelService& excel, const WideString& templateName, IntfPtr<IExcelSheet>& sheet);

// Saves the workbook as target; the message "导出失败：文件[...]正在被使用..."
// when the file cannot be written.
TStatus SaveExport(IExcelService& excel, const WideString& target);

// A list export as the operation of frame: the frame's error information
// cleared (a raised failure when it has none), then write, which gives the
// number of rows written; its failure reported, or its success as the
// message "成功导出n条信息。". kResultOk when written, else kResultFailed.
std::int32_t RunListExport(const TOpFrame& frame, const std::function<TStatus(std::int32_t& written)>& write);

// One step of an export: the view at position, "正在导出[shown/n]，请稍等",
// and the host's messages pumped.
void ShowExportStep(IProgressView& view, std::int32_t position, std::int32_t shown, std::int32_t n);

// Fills one print row per item (fillRow(i)) under "正在准备数据"; a raised
// failure stops the rows and is the status a frame named frameName reports
// (1000001), the rows filled so far staying.
TStatus FillPrintRows(IProgressView& view, std::int32_t n, const char16_t* frameName,
                      const std::function<void(std::int32_t)>& fillRow);

// The report definition, layout and printer settings of a print, all in the
// report folder.
struct TReportFiles {
  WideString Report, Template, Printer;
};
TReportFiles ReportFilesOf(const WideString& definition, const WideString& layout);

// The period and agent parameters of a withholding print: year, month,
// kjywrbm, kjywrmc and date.
void SetPeriodPrintParams(IWideStrings& params, const WideString& sdyf, const WideString& agentNSRSBH,
                          const WideString& agentName);

// The print run, part of the operation of frame: the parameter lists, the
// data set, the parameters and the host's printer. The data set step's
// failure is reported (a data set it still gives, the rows filled before
// the failure, is printed); no data set is 2002020, a failed parameter step
// its status, a printer's refusal 2002024 with the printer's message. 0 when
// printed, else -1.
struct TListPrint {
  std::function<TStatus(IntfPtr<IDataSet>& ds)> BuildDataSet;
  std::function<TStatus(IWideStrings& params, TReportFiles& files)> SetParams;
  std::function<bool(const TReportFiles& files, IDataSet* ds, IWideStrings* params, IWideStrings* extra,
                     WideString& printError)>
      Print;
};
std::int32_t RunListPrint(const TOpFrame& frame, const TListPrint& print);

}  // namespace zdgxhl
