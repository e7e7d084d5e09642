// The shape of a one-row INSERT ... VALUES (literals) statement: the text
// with each literal of the value list made a parameter, and the literals as
// values to bind. The library writes every row as such a statement of its
// own text; run through one prepared statement per shape, a long save is no
// longer parsed and planned by SQLite once per row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zhost {

struct InsertValue {
  enum class Kind { Null, Integer, Real, Text } What = Kind::Null;
  std::int64_t Integer = 0;
  double Real = 0;
  std::string Text;  // the string literal without its quotes, '' made '
};

// False when the statement is not of that form (anything other than an
// INSERT with one list of plain literals, a comment, a parameter of its own,
// an integer too large for 64 bits): it is then run as it stands.
bool InsertShape(const std::string& sql, std::string& shape, std::vector<InsertValue>& values);

}  // namespace zhost
