/*
 * Answers what a sheet's used range and cells are, and turns cell values into the text they show.
 * The sheet lookups combine the Cells map with the rows moved to the spool, so a long list still
 * counts in full after its early rows have left the map. Cells holding only blanks do not extend
 * the used range, though Find still returns them from the map.
 */
#include "workbook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "row_spool.h"

namespace zhost::excel {

namespace {
bool IsBlankText(const std::string& s) {
  for (unsigned char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}
}  // namespace

bool Cell::IsBlank() const {
  switch (What) {
    case Kind::Empty:
      return true;
    case Kind::Text:
      return IsBlankText(Text);
    default:
      return false;
  }
}

int Sheet::RowCount() const {
  int spooled = Spool ? Spool->RowCount() : 0;
  // Keys sort by row first, so the first non-blank cell from the end has the highest row: row 4
  // gives 5, unless the spool reaches further.
  for (auto it = Cells.rbegin(); it != Cells.rend(); ++it)
    if (!it->second.IsBlank()) return std::max(spooled, it->first.first + 1);
  return spooled;
}

int Sheet::ColCount() const {
  int n = Spool ? Spool->ColCount() : 0;
  // Columns are not in order across rows, so the whole map is scanned.
  for (const auto& [pos, cell] : Cells)
    if (pos.second + 1 > n && !cell.IsBlank()) n = pos.second + 1;
  return n;
}

const Cell* Sheet::Find(int row, int col) const {
  auto it = Cells.find({row, col});
  if (it != Cells.end()) return &it->second;
  return Spool && Spool->Has(row) ? Spool->Find(row, col) : nullptr;
}

bool Sheet::IsRowBlank(int row) const {
  if (Spool && Spool->Has(row)) return Spool->IsRowBlank(row);
  for (auto it = Cells.lower_bound({row, 0}); it != Cells.end() && it->first.first == row; ++it)
    if (!it->second.IsBlank()) return false;
  return true;
}

int Workbook::AddStyle(const CellStyle& style) {
  // Cells refer to styles by index, so existing entries must keep their places.
  for (std::size_t i = 0; i < Styles.size(); ++i)
    if (Styles[i] == style) return static_cast<int>(i);
  Styles.push_back(style);
  return static_cast<int>(Styles.size()) - 1;
}

std::string GeneralNumberText(double value) {
  if (std::isnan(value)) return "#NUM!";
  if (std::isinf(value)) return value > 0 ? "#NUM!" : "-#NUM!";
  // Also catches negative zero, which would print as "-0".
  if (value == 0) return "0";
  char buf[64];
  double mag = std::fabs(value);
  if (mag >= 1e15 || mag < 1e-9) {
    // Scientific form as spreadsheets show it: 1.5E+20, 1E-10.
    std::snprintf(buf, sizeof buf, "%.14E", value);
    std::string s = buf;
    std::size_t e = s.find('E');
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    // 1.5e20 prints as "1.50000000000000E+20"; the mantissa shrinks to "1.5", giving "1.5E+20".
    if (mant.find('.') != std::string::npos) {
      while (!mant.empty() && mant.back() == '0') mant.pop_back();
      if (!mant.empty() && mant.back() == '.') mant.pop_back();
    }
    char sign = exp[0];
    std::string digits = exp.substr(1);
    while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
    return mant + "E" + sign + digits;
  }
  std::snprintf(buf, sizeof buf, "%.15g", value);
  std::string s = buf;
  // For example, 0.00001234 gives "1.234e-05", is reprinted as "0.000012340000000" and trimmed
  // below to "0.00001234".
  if (s.find('e') != std::string::npos) {
    // %.15g chose an exponent for a small magnitude: write it out in full.
    std::snprintf(buf, sizeof buf, "%.15f", value);
    s = buf;
  }
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string CellText(const Cell& cell) {
  switch (cell.What) {
    case Cell::Kind::Text:
      return cell.Text;
    case Cell::Kind::Number:
      return GeneralNumberText(cell.Number);
    case Cell::Kind::Boolean:
      return cell.Number != 0 ? "TRUE" : "FALSE";
    default:
      return {};
  }
}

}  // namespace zhost::excel
