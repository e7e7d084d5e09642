/*
 * Keeps a long sheet writable in little memory by moving rows far above the one being written from
 * the cell map into a temporary file. Sheet::Write picks the batch and hands each row to Put,
 * which appends it as a length-prefixed record to pending_; Flush moves pending_ into the file.
 * Records are addressed by one running offset, so Get reads an offset at or past flushed_ from
 * pending_ and a smaller one from the file. Taking a row out only forgets its offset; its bytes
 * stay where they are. SheetRowCursor merges the map and the spool by row number.
 */
#include "row_spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace zhost::excel {

namespace {

// Rows kept in the cell map above the one written; the spool takes the rows
// beyond twice as many, a batch at a time.
constexpr int kRowsKept = 256;
// Records gather up to 1 MiB before a write, so that a row does not cost a system call of its own.
constexpr std::size_t kFlushBytes = 1 << 20;

void PutBytes(std::string& out, const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
template <typename T>
void PutValue(std::string& out, T v) {
  // Raw bytes in the machine's own layout, which is enough because only this process reads them
  // back. Reader must ask for the same types in the same order.
  PutBytes(out, &v, sizeof v);
}
void PutText(std::string& out, const std::string& s) {
  PutValue<std::uint32_t>(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

// Walks one record. Each read first checks the bytes left, so a short record throws instead of
// reading past end; memcpy is used because the values are not aligned.
struct Reader {
  const char* p;
  const char* end;
  template <typename T>
  T Value() {
    T v{};
    if (static_cast<std::size_t>(end - p) < sizeof v) throw std::runtime_error("spooled row cut short");
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
  }
  std::string Text() {
    auto n = Value<std::uint32_t>();
    if (static_cast<std::size_t>(end - p) < n) throw std::runtime_error("spooled row cut short");
    std::string s(p, n);
    p += n;
    return s;
  }
};

}  // namespace

RowSpool::RowSpool() {
  std::error_code ec;
  // When the temporary folder cannot be found, the path is empty and the file is made in the
  // current folder. mkstemp replaces the X's in place, hence the writable copy with its own
  // terminator.
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "zdgxhl-rows-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) throw std::runtime_error(std::string("no temporary file for the rows: ") + std::strerror(errno));
  ::unlink(name.data());
}

RowSpool::~RowSpool() {
  if (fd_ >= 0) ::close(fd_);
}

bool RowSpool::Has(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < offsets_.size() && offsets_[static_cast<std::size_t>(row)] >= 0;
}

// A record is the length, the cell count, then for each cell its column, kind, style, number, text
// and formula. Get reads exactly this order, so the two must change together.
void RowSpool::Put(int row, const RowCells& cells) {
  if (row < 0) return;
  std::string record;
  PutValue<std::uint32_t>(record, 0);  // length, below
  PutValue<std::uint32_t>(record, static_cast<std::uint32_t>(cells.size()));
  bool blank = true;
  for (const auto& [col, cell] : cells) {
    PutValue<std::int32_t>(record, col);
    PutValue<std::uint8_t>(record, static_cast<std::uint8_t>(cell.What));
    PutValue<std::int32_t>(record, cell.Style);
    PutValue<double>(record, cell.Number);
    PutText(record, cell.Text);
    PutText(record, cell.Formula);
    if (!cell.IsBlank()) {
      blank = false;
      if (col + 1 > cols_) cols_ = col + 1;
    }
  }
  // The length leaves out its own 4 bytes: a row without cells makes a record of 8 bytes with
  // length 4.
  const auto length = static_cast<std::uint32_t>(record.size() - sizeof(std::uint32_t));
  std::memcpy(record.data(), &length, sizeof length);

  const auto index = static_cast<std::size_t>(row);
  // Rows skipped on the way get -1, not spooled: putting row 5 into an empty spool makes six
  // entries, of which 0 to 4 are -1.
  if (index >= offsets_.size()) {
    offsets_.resize(index + 1, -1);
    blank_.resize(index + 1, true);
  }
  // end_ equals flushed_ plus the size of pending_, so it is the offset this record gets; take it
  // before end_ moves on.
  offsets_[index] = end_;
  blank_[index] = blank;
  pending_ += record;
  end_ += static_cast<std::int64_t>(record.size());
  if (cachedRow_ == row) cachedRow_ = -1;
  if (pending_.size() >= kFlushBytes) Flush();
}

// Writes the appended rows to the file. A failed write keeps them in memory
// (they are read from there), so no row is lost; the next flush tries again.
void RowSpool::Flush() const {
  std::size_t done = 0;
  while (done < pending_.size()) {
    // The position is explicit and flushed_ moves only when everything is written. After a partial
    // write that then fails, the next flush writes the same bytes to the same place.
    ssize_t n = ::pwrite(fd_, pending_.data() + done, pending_.size() - done,
                         static_cast<off_t>(flushed_ + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
  flushed_ += static_cast<std::int64_t>(pending_.size());
  pending_.clear();
}

RowCells RowSpool::Get(int row) const {
  RowCells cells;
  if (!Has(row)) return cells;
  const std::int64_t offset = offsets_[static_cast<std::size_t>(row)];
  std::string bytes;
  const char* p;
  std::uint32_t length;
  // Flush moves pending_ as a whole, so a record is never split between file and memory. With
  // flushed_ at 1000, offset 1200 is byte 200 of pending_.
  if (offset >= flushed_) {
    p = pending_.data() + (offset - flushed_);
    std::memcpy(&length, p, sizeof length);
    p += sizeof length;
  } else {
    auto readAt = [&](void* into, std::size_t n, std::int64_t at) {
      std::size_t got = 0;
      while (got < n) {
        ssize_t k = ::pread(fd_, static_cast<char*>(into) + got, n - got, static_cast<off_t>(at + static_cast<std::int64_t>(got)));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) throw std::runtime_error(std::string("spooled rows unreadable: ") + std::strerror(errno));
        got += static_cast<std::size_t>(k);
      }
    };
    readAt(&length, sizeof length, offset);
    bytes.resize(length);
    readAt(bytes.data(), length, offset + static_cast<std::int64_t>(sizeof length));
    p = bytes.data();
  }
  Reader in{p, p + length};
  const auto n = in.Value<std::uint32_t>();
  cells.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto col = in.Value<std::int32_t>();
    Cell cell;
    cell.What = static_cast<Cell::Kind>(in.Value<std::uint8_t>());
    cell.Style = in.Value<std::int32_t>();
    cell.Number = in.Value<double>();
    cell.Text = in.Text();
    cell.Formula = in.Text();
    cells.emplace_back(col, std::move(cell));
  }
  return cells;
}

RowCells RowSpool::Take(int row) {
  RowCells cells = Get(row);
  if (Has(row)) {
    offsets_[static_cast<std::size_t>(row)] = -1;
    blank_[static_cast<std::size_t>(row)] = true;
  }
  if (cachedRow_ == row) cachedRow_ = -1;
  return cells;
}

const Cell* RowSpool::Find(int row, int col) const {
  if (!Has(row)) return nullptr;
  // The whole row is decoded once and kept, so that looking up its cells one after another does
  // not read the file each time. Put and Take drop the kept row when they change it.
  if (cachedRow_ != row) {
    cache_ = Get(row);
    cachedRow_ = row;
  }
  for (const auto& [c, cell] : cache_)
    if (c == col) return &cell;
  return nullptr;
}

bool RowSpool::IsRowBlank(int row) const { return !Has(row) || blank_[static_cast<std::size_t>(row)]; }

int RowSpool::RowCount() const {
  // Blank rows at the end do not count, though they are spooled and NextRow still gives them.
  for (std::size_t r = offsets_.size(); r > 0; --r)
    if (offsets_[r - 1] >= 0 && !blank_[r - 1]) return static_cast<int>(r);
  return 0;
}

int RowSpool::NextRow(int row) const {
  for (std::size_t r = static_cast<std::size_t>(std::max(row, 0)); r < offsets_.size(); ++r)
    if (offsets_[r] >= 0) return static_cast<int>(r);
  return -1;
}

Cell& Sheet::Write(int row, int col) {
  // A row written again first returns to the map whole. emplace does not overwrite, so a cell
  // already in the map wins over the spooled one.
  if (Spool && Spool->Has(row))
    for (auto& [c, cell] : Spool->Take(row)) Cells.emplace(std::make_pair(row, c), std::move(cell));
  // The gap between 512 and 256 rows makes batches. Writing from row 0 on, row 513 is the first to
  // find row 0 too far up; rows 0 to 256 then move, and nothing more moves until row 770.
  if (row >= 2 * kRowsKept && !Cells.empty() && Cells.begin()->first.first < row - 2 * kRowsKept) {
    try {
      if (!Spool) Spool = std::make_shared<RowSpool>();
    } catch (const std::runtime_error&) {
      return Cells[{row, col}];  // no temporary file: the rows stay in memory
    }
    const int below = row - kRowsKept;
    RowCells cells;
    for (auto it = Cells.begin(); it != Cells.end() && it->first.first < below;) {
      const int r = it->first.first;
      cells.clear();
      // The map is ordered by row, then column, so the cells of one row lie together and are
      // erased as one range.
      auto first = it;
      for (; it != Cells.end() && it->first.first == r; ++it) cells.emplace_back(it->first.second, it->second);
      // A row both here and spooled (set through At): the cells here win.
      if (Spool->Has(r))
        for (auto& [c, cell] : Spool->Take(r))
          if (!Cells.count({r, c})) cells.emplace_back(c, std::move(cell));
      std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      Spool->Put(r, cells);
      it = Cells.erase(first, it);
    }
  }
  return Cells[{row, col}];
}

int SheetRowCursor::Peek() const {
  int mapRow = -1;
  // INT_MIN as the column finds the first cell of the row after after_, whatever its column.
  auto it = sheet_.Cells.lower_bound({after_ + 1, INT_MIN});
  if (it != sheet_.Cells.end()) mapRow = it->first.first;
  int spoolRow = sheet_.Spool ? sheet_.Spool->NextRow(after_ + 1) : -1;
  if (mapRow < 0) return spoolRow;
  if (spoolRow < 0) return mapRow;
  return std::min(mapRow, spoolRow);
}

int SheetRowCursor::Next(RowCells& cells) {
  cells.clear();
  const int row = Peek();
  if (row < 0) return -1;
  // Get, not Take: walking the sheet for saving leaves it as it was.
  if (sheet_.Spool && sheet_.Spool->Has(row)) cells = sheet_.Spool->Get(row);
  auto it = sheet_.Cells.lower_bound({row, INT_MIN});
  if (it != sheet_.Cells.end() && it->first.first == row) {
    RowCells mapped;
    for (; it != sheet_.Cells.end() && it->first.first == row; ++it) mapped.emplace_back(it->first.second, it->second);
    if (cells.empty()) {
      cells = std::move(mapped);
    } else {  // both (set through At after spooling): the map's cells win
      for (auto& m : mapped) {
        bool replaced = false;
        for (auto& c : cells)
          if (c.first == m.first) {
            c.second = m.second;
            replaced = true;
          }
        if (!replaced) cells.push_back(m);
      }
      std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
  }
  after_ = row;
  return row;
}

}  // namespace zhost::excel
