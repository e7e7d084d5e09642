// Rows of a sheet kept in a temporary file instead of in memory.
//
// An export writes a long list into a template one row after the other. The
// sheet keeps the rows near the one being written in its cell map; rows far
// above it move here (Sheet::Write), so that a list of a million rows is
// written in the memory of a few hundred. A spooled row is still read
// through the sheet (Find, RowCount, IsRowBlank) and goes back into the map
// when a cell of it is written again. Saving walks the map and the spool
// together in row order (SheetRowCursor).
//
// The file is unlinked at once; it goes when the spool does. Cost in memory:
// one file offset per row (8 bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "workbook.h"

namespace zhost::excel {

using RowCells = std::vector<std::pair<int, Cell>>;  // (column, cell) in column order

class RowSpool {
 public:
  RowSpool();  // throws std::runtime_error when no temporary file can be made
  ~RowSpool();
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  bool Has(int row) const;
  // Stores the cells of a row that is not spooled yet.
  void Put(int row, const RowCells& cells);
  // The cells of a spooled row (empty when none).
  RowCells Get(int row) const;
  // Takes a spooled row out (Get, then forgotten here).
  RowCells Take(int row);
  // The cell at (row, col) of a spooled row; valid until the next Find.
  const Cell* Find(int row, int col) const;
  bool IsRowBlank(int row) const;
  // One past the last spooled row / column holding a non-blank cell.
  int RowCount() const;
  int ColCount() const { return cols_; }
  // The first spooled row at or after row, -1 when none.
  int NextRow(int row) const;

 private:
  void Flush() const;

  int fd_ = -1;
  std::vector<std::int64_t> offsets_;  // by row, -1 = not spooled
  std::vector<bool> blank_;            // by row: every cell of it blank
  std::int64_t end_ = 0;               // where the next row is appended
  mutable std::string pending_;        // appended bytes not yet in the file
  mutable std::int64_t flushed_ = 0;   // bytes in the file
  int cols_ = 0;
  mutable int cachedRow_ = -1;
  mutable RowCells cache_;
};

// Every row of a sheet that holds cells, in row order, from its cell map and
// its spool together.
class SheetRowCursor {
 public:
  explicit SheetRowCursor(const Sheet& sheet) : sheet_(sheet) {}
  // The next row holding cells, -1 at the end; cells receives them.
  int Next(RowCells& cells);
  // The row Next would give, without moving (-1 at the end).
  int Peek() const;

 private:
  const Sheet& sheet_;
  int after_ = -1;  // rows up to this one were given
};

}  // namespace zhost::excel
