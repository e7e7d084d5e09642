/*
 * Puts the library's workbook, sheet and cell interfaces over an excel::Workbook.
 * ExcelService::Open leaves either streamed_ (rows read on demand) or book_ (read whole), and
 * GetWorkbook hands out a wrapper from which sheets and then cells are reached. Once Current has
 * read a streamed file whole, both pointers are set and book_ takes precedence. The wrappers share
 * the workbook, so what is set through a cell is what SaveAs writes.
 */
#include "excel_service.h"

#include "core/host_core.h"
#include "templates.h"

namespace zhost {

using namespace zdgxhl;

namespace {

// Takes the column first, like the interfaces, whereas Find and Write of excel::Sheet take the row
// first.
bool InSheet(std::int32_t col, std::int32_t row) {
  return col >= 0 && row >= 0 && col < excel::kMaxCols && row < excel::kMaxRows;
}

// Keeps a position and looks the cell up at each call, so it holds no pointer into the sheet's
// storage. The position isn't checked here: Sheet::GetCell has done that before creating the
// object.
class Cell : public TInterfacedImpl<IExcelCell> {
 public:
  Cell(std::shared_ptr<excel::Workbook> book, std::size_t sheet, int col, int row)
      : book_(std::move(book)), sheet_(sheet), col_(col), row_(row) {}
  void STDCALL SetValue(const WideString& text) override {
    try {
      excel::Cell& c = book_->Sheets[sheet_].Write(row_, col_);
      c.What = excel::Cell::Kind::Text;
      c.Text = ToUtf8(text);
    } catch (...) {
    }
  }
  void STDCALL SetNumber(double value) override {
    try {
      excel::Cell& c = book_->Sheets[sheet_].Write(row_, col_);
      c.What = excel::Cell::Kind::Number;
      // Drops text set earlier, so that it doesn't linger beside the number.
      c.Text.clear();
      c.Number = value;
    } catch (...) {
    }
  }
  WideString STDCALL GetText() override {
    try {
      const excel::Cell* c = book_->Sheets[sheet_].Find(row_, col_);
      return c ? FromUtf8(excel::CellText(*c)) : WideString();
    } catch (...) {
      return {};
    }
  }

 private:
  std::shared_ptr<excel::Workbook> book_;
  std::size_t sheet_;
  int col_, row_;
};

class Sheet : public TInterfacedImpl<IExcelSheet> {
 public:
  Sheet(std::shared_ptr<excel::Workbook> book, std::size_t index) : book_(std::move(book)), index_(index) {}
  std::int32_t STDCALL ColCount() override { return sheet().ColCount(); }
  std::int32_t STDCALL RowCount() override { return sheet().RowCount(); }
  WideString STDCALL GetCellText(std::int32_t col, std::int32_t row) override {
    try {
      if (!InSheet(col, row)) return {};
      const excel::Cell* c = sheet().Find(row, col);
      return c ? FromUtf8(excel::CellText(*c)) : WideString();
    } catch (...) {
      return {};
    }
  }
  // Column 0 is in range, so the test depends on the row alone; a row outside the sheet counts as
  // empty and never reaches IsRowBlank.
  bool STDCALL IsRowEmpty(std::int32_t row) override { return !InSheet(0, row) || sheet().IsRowBlank(row); }
  void STDCALL GetCell(std::int32_t col, std::int32_t row, IntfPtr<IExcelCell>& cell) override {
    // Cleared first, so the caller gets nil, not an older cell, when the position is out of range
    // or creation fails.
    cell.Reset();
    if (!InSheet(col, row)) return;
    try {
      cell = NewAs<IExcelCell, Cell>(book_, index_, col, row);
    } catch (...) {
    }
  }
  void STDCALL SetCellText(std::int32_t col, std::int32_t row, const WideString& text) override {
    if (!InSheet(col, row)) return;
    try {
      excel::Cell& c = sheet().Write(row, col);
      c.What = excel::Cell::Kind::Text;
      c.Text = ToUtf8(text);
    } catch (...) {
    }
  }
  void STDCALL SetCellNumber(std::int32_t col, std::int32_t row, double value) override {
    if (!InSheet(col, row)) return;
    try {
      excel::Cell& c = sheet().Write(row, col);
      c.What = excel::Cell::Kind::Number;
      c.Text.clear();
      c.Number = value;
    } catch (...) {
    }
  }

 private:
  excel::Sheet& sheet() { return book_->Sheets[index_]; }
  std::shared_ptr<excel::Workbook> book_;
  std::size_t index_;
};

class Workbook : public TInterfacedImpl<IExcelWorkbook> {
 public:
  explicit Workbook(std::shared_ptr<excel::Workbook> book) : book_(std::move(book)) {}
  std::int32_t STDCALL GetSheetCount() override { return static_cast<std::int32_t>(book_->Sheets.size()); }
  void STDCALL GetSheet(std::int32_t index, IntfPtr<IExcelSheet>& sheet) override {
    sheet.Reset();
    // With 3 sheets, 0 to 2 pass; negatives must be refused before the cast to an unsigned index.
    if (index < 0 || index >= GetSheetCount()) return;
    try {
      sheet = NewAs<IExcelSheet, Sheet>(book_, static_cast<std::size_t>(index));
    } catch (...) {
    }
  }

 private:
  std::shared_ptr<excel::Workbook> book_;
};

}  // namespace

void STDCALL ExcelService::Reset() {
  book_.reset();
  streamed_.reset();
  lastError_.clear();
}

// Reads a streamed file whole at the first call and keeps the result in book_. If that gives null,
// the reason is dropped and the next call tries again.
std::shared_ptr<excel::Workbook> ExcelService::Current() {
  if (!book_ && streamed_) {
    std::string error;
    book_ = streamed_->Whole(error);
  }
  return book_;
}

bool STDCALL ExcelService::Open(const WideString& fileName) {
  try {
    book_.reset();
    streamed_.reset();
    // Must be empty before the streamed attempt, whose outcome is read from it: a null result with
    // an error text ends Open, while a null result without one leads to reading the file whole.
    lastError_.clear();
    // A long import file is read a row at a time as it is asked for.
    streamed_ = excel::OpenStreamedBook(ToUtf8(fileName), streamFrom_, lastError_);
    if (streamed_) return true;
    if (!lastError_.empty()) return false;
    auto book = std::make_shared<excel::Workbook>();
    if (!excel::ReadWorkbook(ToUtf8(fileName), *book, lastError_)) return false;
    // A template keeps the layout of the rows written into it.
    excel::ReadLayouts(ToUtf8(fileName), *book);
    // Set only after reading has succeeded, so a failed Open leaves no workbook, not even the
    // previous one.
    book_ = std::move(book);
    return true;
  } catch (const std::exception& e) {
    book_.reset();
    lastError_ = std::string("读取文件出错：") + e.what();
    return false;
  } catch (...) {
    book_.reset();
    lastError_ = "读取文件出错。";
    return false;
  }
}

void STDCALL ExcelService::GetWorkbook(IntfPtr<IExcelWorkbook>& workbook) {
  workbook.Reset();
  if (!book_ && streamed_) {
    try {
      // The callback wraps a workbook read whole in an ordinary Sheet, on index 0, its first
      // sheet.
      workbook = excel::NewStreamedWorkbook(streamed_, [](std::shared_ptr<excel::Workbook> whole) {
        return NewAs<IExcelSheet, Sheet>(std::move(whole), 0);
      });
    } catch (...) {
    }
    return;
  }
  if (!book_) return;
  try {
    workbook = NewAs<IExcelWorkbook, Workbook>(book_);
  } catch (...) {
  }
}

bool STDCALL ExcelService::SaveAs(const WideString& fileName) {
  try {
    // Saving needs the whole workbook, so a streamed one is read here through Current, which also
    // fills book_ for the save below.
    if (!book_ && streamed_ && !Current()) {
      lastError_ = "读取文件出错。";
      return false;
    }
    if (!book_) {
      lastError_ = "没有打开的工作簿。";
      return false;
    }
    lastError_.clear();
    return excel::SaveWorkbook(*book_, ToUtf8(fileName), lastError_);
  } catch (const std::exception& e) {
    lastError_ = std::string("保存文件出错：") + e.what();
    return false;
  } catch (...) {
    lastError_ = "保存文件出错。";
    return false;
  }
}

// Holds the outcome of the last Open or SaveAs; a failure in GetWorkbook shows only as a nil
// workbook.
WideString STDCALL ExcelService::GetLastError() { return FromUtf8(lastError_); }

IntfPtr<IExcelService> NewExcelService() { return NewAs<IExcelService, ExcelService>(); }

}  // namespace zhost
