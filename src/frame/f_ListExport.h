// The steps the managers' list exports and prints have in common: the export
// template opened from the template folder, the target checks and the save
// with its "file in use" message, the export progress, and the print run
// (data set, parameters, the host's report printer) with its error codes.
// Each manager's unit keeps its own columns, rows and operation frames.
#pragma once

#include <cstdint>
#include <functional>

#include "f_Base.h"
#include "f_BaseFuncIntf.h"
#include "f_CommonIntf.h"
#include "f_ExcelIntf.h"
#include "f_FileServiceIntf.h"
#include "f_ProgressViewIntf.h"

namespace zdgxhl {

inline constexpr char16_t kTextListNoData[] = u"没有可处理的数据！";
inline constexpr char16_t kTextListExported[] = u"成功导出%d条信息。";
inline constexpr std::int32_t kErrNoPrintDataSet = 2002020;
inline constexpr char16_t kTextNoPrintDataSet[] = u"创建打印数据集失败！";
inline constexpr std::int32_t kErrPrintFailed = 2002024;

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

// False (with "没有可处理的数据！" or the file-type message set) when there is
// nothing to export or the target is no spreadsheet.
bool ExportTargetUsable(IErrorInfo& error, std::int32_t count, IFileCell* file);

// The export template templateName of the template folder opened in the
// host's spreadsheet service (reset first); its first sheet, nil with
// "读取模板文件[...]出错！" set when the template cannot be read.
IntfPtr<IExcelSheet> OpenExportTemplate(IExcelService& excel, const WideString& templateName, IErrorInfo& error);

// Saves the workbook as target; false with "导出失败：文件[...]正在被使用..."
// set when the file cannot be written.
bool SaveExport(IExcelService& excel, const WideString& target, IErrorInfo& error);

// One step of an export: the view at position, "正在导出[shown/n]，请稍等",
// and the host's messages pumped.
void ShowExportStep(IProgressView& view, std::int32_t position, std::int32_t shown, std::int32_t n);

// Fills one print row per item (fillRow(i)) under "正在准备数据"; a failure is
// recorded under frameName and the rows filled so far stay.
void FillPrintRows(IProgressView& view, std::int32_t n, const char16_t* frameName, IErrorInfo* error,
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

// The print run: the parameter lists, the data set (2002020 when none is
// made), the parameters (their step reports its own failure), and the host's
// printer (2002024 with the printer's message). 0 when printed, else -1.
struct TListPrint {
  std::function<IntfPtr<IDataSet>()> BuildDataSet;
  std::function<std::int32_t(IWideStrings& params, TReportFiles& files)> SetParams;
  std::function<bool(const TReportFiles& files, IDataSet* ds, IWideStrings* params, IWideStrings* extra,
                     WideString& printError)>
      Print;
};
std::int32_t RunListPrint(IErrorInfo& error, const TListPrint& print);

}  // namespace zdgxhl
