// The host's spreadsheet service: read an import file, or fill a copy of a
// template and save it under a new name. Implemented by the host.
//
// One workbook is open at a time. Reset closes it and forgets the last error;
// Open reads a file (xls, xlsx, ods, csv as the host supports) and answers
// false with GetLastError describing why; SaveAs writes the open workbook,
// with every cell set since Open, to a file and answers false when the file
// cannot be written (for example because another program holds it).
//
// Columns and rows are counted from 0 everywhere. Cell texts are read as the
// sheet shows them; reading outside the used range gives empty text.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

struct IExcelCell : IInterface {
  static constexpr GUID IID = MakeGUID("{F762FA6A-EFA3-40DE-BB01-DF383792D013}");
  using Parent = IInterface;
  virtual void STDCALL SetValue(const WideString& text) = 0;  // a text cell
  virtual void STDCALL SetNumber(double value) = 0;           // a number cell
  virtual WideString STDCALL GetText() = 0;
};

struct IExcelSheet : IInterface {
  static constexpr GUID IID = MakeGUID("{BB7C08CB-855A-4036-8D25-C80D58B648D9}");
  using Parent = IInterface;
  virtual std::int32_t STDCALL ColCount() = 0;  // used columns, from column 0
  virtual std::int32_t STDCALL RowCount() = 0;  // used rows, from row 0
  virtual WideString STDCALL GetCellText(std::int32_t col, std::int32_t row) = 0;
  virtual bool STDCALL IsRowEmpty(std::int32_t row) = 0;  // every cell blank
  // out: the cell at (col, row), made when the sheet has none there yet (the
  // summary-data export calls it as GetCellAt); nil for a position outside
  // what a sheet can hold or a sheet that cannot be written (read only).
  virtual void STDCALL GetCell(std::int32_t col, std::int32_t row, IntfPtr<IExcelCell>& cell) = 0;
  virtual void STDCALL SetCellText(std::int32_t col, std::int32_t row, const WideString& text) = 0;
  virtual void STDCALL SetCellNumber(std::int32_t col, std::int32_t row, double value) = 0;
};

struct IExcelWorkbook : IInterface {
  static constexpr GUID IID = MakeGUID("{C316308D-403F-405A-B8C2-5D3CF875FDBB}");
  using Parent = IInterface;
  virtual std::int32_t STDCALL GetSheetCount() = 0;
  virtual void STDCALL GetSheet(std::int32_t index, IntfPtr<IExcelSheet>& sheet) = 0;  // nil out of range
};

struct IExcelService : IInterface {
  static constexpr GUID IID = MakeGUID("{FA4B349F-B248-45C8-85EA-62AEEB2FF988}");
  using Parent = IInterface;
  virtual void STDCALL Reset() = 0;
  virtual bool STDCALL Open(const WideString& fileName) = 0;
  virtual void STDCALL GetWorkbook(IntfPtr<IExcelWorkbook>& workbook) = 0;  // nil when none is open
  virtual bool STDCALL SaveAs(const WideString& fileName) = 0;
  virtual WideString STDCALL GetLastError() = 0;
};

}  // namespace zdgxhl
