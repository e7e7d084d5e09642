// The reference host's spreadsheet service (IExcelService): one workbook at a
// time, read from an import file or a template, cells set by the library, and
// SaveAs writing the template's cells together with the cells set as an xlsx
// workbook. See workbook.h for the formats read and the rules of saving.
//
// Sheets and cells handed out keep the workbook they came from alive; after
// Reset or another Open they go on working on that old workbook, which is no
// longer the service's, so they can never reach freed memory. Columns and
// rows count from 0; a negative position, or one past the limits of an xlsx
// sheet, reads as empty text and ignores what is set (GetCell gives nil).
#pragma once

#include <memory>
#include <string>

#include "f_ComImpl.h"
#include "f_ExcelIntf.h"
#include "row_stream.h"
#include "workbook.h"

namespace zhost {

class ExcelService : public zdgxhl::TInterfacedImpl<zdgxhl::IExcelService> {
 public:
  void STDCALL Reset() override;
  bool STDCALL Open(const zdgxhl::WideString& fileName) override;
  void STDCALL GetWorkbook(zdgxhl::IntfPtr<zdgxhl::IExcelWorkbook>& workbook) override;
  bool STDCALL SaveAs(const zdgxhl::WideString& fileName) override;
  zdgxhl::WideString STDCALL GetLastError() override;

  // The open workbook (nil when none), for hosts and tests; a streamed one
  // is read whole for it.
  std::shared_ptr<excel::Workbook> Current();
  // Files of at least this size that can be read as a stream are (see
  // row_stream.h); the default excel::kStreamFromBytes.
  void SetStreamFrom(std::uintmax_t bytes) { streamFrom_ = bytes; }
  // Whether the open file is read as a stream (and not read whole yet).
  bool Streamed() const { return streamed_ && !book_ && !streamed_->ReadWhole(); }

 private:
  std::shared_ptr<excel::Workbook> book_;
  std::shared_ptr<excel::StreamedBook> streamed_;
  std::uintmax_t streamFrom_ = excel::kStreamFromBytes;
  std::string lastError_;  // UTF-8
};

zdgxhl::IntfPtr<zdgxhl::IExcelService> NewExcelService();

}  // namespace zhost
