/*
 * Answers the library's workbook and sheet interfaces from a row stream that only moves forward.
 * StreamedBook walks the stream once for the used range, then serves Row by reading on or by
 * starting over. StreamedSheet reads through it until a call asks for a cell object or writes;
 * then Whole loads the file, the maker makes a sheet of it, and that sheet answers every later
 * call. The reading position belongs to the book, so its sheets share it.
 */
#include <stdexcept>

#include "core/host_core.h"
#include "row_stream.h"
#include "templates.h"

namespace zhost::excel {

using namespace zdgxhl;

namespace {

bool BlankRow(const std::vector<Cell>& cells) {
  for (const Cell& c : cells)
    if (!c.IsBlank()) return false;
  return true;
}

}  // namespace

StreamedBook::StreamedBook(std::string path, std::string sheetName, std::unique_ptr<RowStream> rows)
    : path_(std::move(path)), name_(std::move(sheetName)), rows_(std::move(rows)) {
  // The used range, as Sheet::RowCount and ColCount give it, and row 0.
  int row = 0;
  std::vector<Cell> cells;
  while (rows_->Next(row, cells)) {
    if (row == 0) {
      first_ = cells;
      firstHeld_ = true;
    }
    // Searching from the right finds the last cell that is not blank: text, blank, text, blank
    // gives 3 columns. A row of blanks raises neither count.
    for (std::size_t c = cells.size(); c-- > 0;)
      if (!cells[c].IsBlank()) {
        rowCount_ = row + 1;
        colCount_ = std::max(colCount_, static_cast<int>(c) + 1);
        break;
      }
  }
  firstHeld_ = true;  // an absent row 0 is an empty one
  rows_->Rewind();
}

const std::vector<Cell>* StreamedBook::Row(int row) {
  if (row < 0 || row >= kMaxRows) return nullptr;
  // Row 0 comes from the copy, so asking for it in between does not move the stream or make it
  // start over.
  if (row == 0 && firstHeld_) return first_.empty() ? nullptr : &first_;
  if (row == at_) return &cur_;
  if (row < at_ || (ended_ && row > at_)) {
    if (ended_ && row > at_) return nullptr;
    rows_->Rewind();
    at_ = -1;
    ended_ = false;
  }
  // The stream leaves out rows without cells. If it gives 3 and then 7, asking for 5 stops at 7
  // and returns nil; asking for 7 next is answered from cur_.
  while (at_ < row) {
    if (!rows_->Next(at_, cur_)) {
      ended_ = true;
      at_ = kMaxRows;  // past every row: asking again starts over
      cur_.clear();
      return nullptr;
    }
  }
  return at_ == row ? &cur_ : nullptr;
}

// A failure is not remembered: whole_ stays empty and the next call reads again. The result of
// ReadLayouts is ignored, since a file without layout lines, such as a CSV, is still a good book.
std::shared_ptr<Workbook> StreamedBook::Whole(std::string& error) {
  if (whole_) return whole_;
  auto book = std::make_shared<Workbook>();
  if (!ReadWorkbook(path_, *book, error)) return nullptr;
  ReadLayouts(path_, *book);
  whole_ = std::move(book);
  return whole_;
}

namespace {

bool InSheet(std::int32_t col, std::int32_t row) {
  return col >= 0 && row >= 0 && col < kMaxCols && row < kMaxRows;
}

// Reading calls are answered from the stream; the first call that writes
// reads the file whole and goes on with the service's sheet of it.
class StreamedSheet : public TInterfacedImpl<IExcelSheet> {
 public:
  StreamedSheet(std::shared_ptr<StreamedBook> book, WholeSheetMaker maker)
      : book_(std::move(book)), maker_(std::move(maker)) {}
  std::int32_t STDCALL ColCount() override { return whole_ ? whole_->ColCount() : book_->ColCount(); }
  std::int32_t STDCALL RowCount() override { return whole_ ? whole_->RowCount() : book_->RowCount(); }
  // Reading the stream may throw, and no exception may leave through the interface, so a failure
  // reads as an empty cell.
  WideString STDCALL GetCellText(std::int32_t col, std::int32_t row) override {
    if (whole_) return whole_->GetCellText(col, row);
    try {
      if (!InSheet(col, row)) return {};
      const std::vector<Cell>* cells = book_->Row(row);
      if (!cells || static_cast<std::size_t>(col) >= cells->size()) return {};
      return FromUtf8(CellText((*cells)[static_cast<std::size_t>(col)]));
    } catch (...) {
      return {};
    }
  }
  bool STDCALL IsRowEmpty(std::int32_t row) override {
    if (whole_) return whole_->IsRowEmpty(row);
    try {
      if (!InSheet(0, row)) return true;
      const std::vector<Cell>* cells = book_->Row(row);
      return !cells || BlankRow(*cells);
    } catch (...) {
      return true;
    }
  }
  // Reads the file whole even if the caller only looks at the cell; cell stays nil when that
  // fails.
  void STDCALL GetCell(std::int32_t col, std::int32_t row, IntfPtr<IExcelCell>& cell) override {
    cell.Reset();
    if (Writable()) whole_->GetCell(col, row, cell);
  }
  void STDCALL SetCellText(std::int32_t col, std::int32_t row, const WideString& text) override {
    if (Writable()) whole_->SetCellText(col, row, text);
  }
  void STDCALL SetCellNumber(std::int32_t col, std::int32_t row, double value) override {
    if (Writable()) whole_->SetCellNumber(col, row, value);
  }

 private:
  // Switches the sheet over to the whole workbook, once. After a failure whole_ stays empty: the
  // setters do nothing, reading goes on from the stream, and the next writing call tries again.
  bool Writable() {
    if (whole_) return true;
    try {
      std::string error;
      if (std::shared_ptr<Workbook> book = book_->Whole(error)) whole_ = maker_(book);
    } catch (...) {
    }
    return whole_ != nullptr;
  }
  std::shared_ptr<StreamedBook> book_;
  WholeSheetMaker maker_;
  IntfPtr<IExcelSheet> whole_;
};

class StreamedWorkbook : public TInterfacedImpl<IExcelWorkbook> {
 public:
  StreamedWorkbook(std::shared_ptr<StreamedBook> book, WholeSheetMaker maker)
      : book_(std::move(book)), maker_(std::move(maker)) {}
  std::int32_t STDCALL GetSheetCount() override { return 1; }
  void STDCALL GetSheet(std::int32_t index, IntfPtr<IExcelSheet>& sheet) override {
    sheet.Reset();
    if (index != 0) return;
    try {
      // Each call makes a new sheet, but all share book_, whose Whole gives them the same Workbook
      // once it is loaded.
      sheet = NewAs<IExcelSheet, StreamedSheet>(book_, maker_);
    } catch (...) {
    }
  }

 private:
  std::shared_ptr<StreamedBook> book_;
  WholeSheetMaker maker_;
};

}  // namespace

IntfPtr<IExcelWorkbook> NewStreamedWorkbook(std::shared_ptr<StreamedBook> book, WholeSheetMaker wholeSheet) {
  return NewAs<IExcelWorkbook, StreamedWorkbook>(std::move(book), std::move(wholeSheet));
}

}  // namespace zhost::excel
