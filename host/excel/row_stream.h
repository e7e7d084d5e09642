// An import file read front to back instead of whole: the rows of a CSV
// file, one at a time, each as the whole reading (ReadWorkbook) would have
// them, so that a file of a million rows is read in the memory of one.
//
// The service opens a file this way when it is large and of a kind that can
// be read so (StreamedBook); its sheet answers the library's reading calls
// from the stream, going back to the start when a row before the current
// one is asked for, and reads the file whole the first time anything is
// written into it or it is saved.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "f_ComImpl.h"
#include "f_ExcelIntf.h"
#include "workbook.h"

namespace zhost::excel {

class RowStream {
 public:
  virtual ~RowStream() = default;
  // The next row that holds cells: its index and its cells by column (an
  // Empty cell where it has none). False at the end of the sheet.
  virtual bool Next(int& row, std::vector<Cell>& cells) = 0;
  // Back to the first row.
  virtual void Rewind() = 0;
};

// One sheet read from a stream; Whole() reads the file as ReadWorkbook and
// ReadLayouts do, once, for writing and saving.
class StreamedBook {
 public:
  // The stream's rows are walked once here for the used range.
  StreamedBook(std::string path, std::string sheetName, std::unique_ptr<RowStream> rows);
  int RowCount() const { return rowCount_; }
  int ColCount() const { return colCount_; }
  // The cells of a row (nil when it holds none); valid until the next call.
  const std::vector<Cell>* Row(int row);
  // The file read whole (nil after a failure, with the reason).
  std::shared_ptr<Workbook> Whole(std::string& error);
  const std::string& SheetName() const { return name_; }
  // Whether the file has been read whole.
  bool ReadWhole() const { return whole_ != nullptr; }

 private:
  std::string path_, name_;
  std::unique_ptr<RowStream> rows_;
  int rowCount_ = 0, colCount_ = 0;
  std::vector<Cell> first_;  // row 0, asked for again and again
  bool firstHeld_ = false;
  int at_ = -1;               // index of cur_, -1 before the first
  std::vector<Cell> cur_;
  bool ended_ = false;
  std::shared_ptr<Workbook> whole_;
};

// The rows of the first sheet of an xlsx package, when the package has one
// (nil otherwise); sheetName receives its name. Reading may throw where the
// sheet holds what only the whole reading reads.
std::unique_ptr<RowStream> OpenXlsxRows(const std::string& path, std::string& sheetName);

// The file as a streamed book when it is CSV text or an xlsx package of at
// least fromBytes;
// nil when it is to be read whole. A file that cannot be read at all gives
// nil with the reason in error, in the words of ReadWorkbook.
std::shared_ptr<StreamedBook> OpenStreamedBook(const std::string& path, std::uintmax_t fromBytes,
                                               std::string& error);

// The library's view of a streamed book. wholeSheet: the service's sheet of
// a whole workbook, for the calls that write.
using WholeSheetMaker = std::function<zdgxhl::IntfPtr<zdgxhl::IExcelSheet>(std::shared_ptr<Workbook>)>;
zdgxhl::IntfPtr<zdgxhl::IExcelWorkbook> NewStreamedWorkbook(std::shared_ptr<StreamedBook> book,
                                                           WholeSheetMaker wholeSheet);

// Files below this size are read whole (ExcelService::SetStreamFrom).
inline constexpr std::uintmax_t kStreamFromBytes = 4u * 1024 * 1024;

}  // namespace zhost::excel
