// Pieces of writing a workbook file shared by the writers: cell names,
// private temporary files, and the rewrite of a package written in constant
// memory (its texts stored in the cells, which liborcus reads as empty) into
// one whose texts are shared strings, streamed from file to file.
#pragma once

#include <string>
#include <vector>

#include "core/host_core.h"
#include "workbook.h"

namespace zhost::excel {

// "A1" for row 0, column 0; the column alone: "A".
std::string CellName(int row, int col);
std::string ColumnName(int col);

// A temporary file of this process (Path empty when none could be made),
// removed when it goes.
struct TempFile {
  std::string Path;
  TempFile();
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

// Copies the xlsx package `from` into `to` with every in-cell text moved into
// a shared-strings part and the merged ranges of each sheet (merges[i] for
// sheet i + 1) added after its data. False with error set on failure.
bool MoveTextsToSharedStrings(const std::string& from, const std::string& to,
                              const std::vector<std::vector<Merge>>& merges, std::string& error);

}  // namespace zhost::excel
