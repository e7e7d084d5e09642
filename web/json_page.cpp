/*
 * Cuts a long array inside JSON text to one page and adds the count and sums of the whole list,
 * working on the text itself rather than building a tree. The Skip functions and Members find
 * where values begin and end, so that rows are copied through byte for byte. PageWindow counts and
 * sums each row given to Take, then Answer writes the results into the JSON object; all rows must
 * be taken before Answer is called. PageArray drives the same window over an array that is already
 * complete.
 */
#include "json_page.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "json_text.h"

namespace web {

namespace {

void Space(const std::string& s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
}

// Past a string starting at s[i] == '"'; false when it does not end.
bool SkipString(const std::string& s, std::size_t& i) {
  for (++i; i < s.size(); ++i) {
    // The character after a backslash is stepped over, so that an escaped quote does not end the
    // string.
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      ++i;
      return true;
    }
  }
  return false;
}

// Past one value (nested ones counted, strings skipped whole).
bool SkipValue(const std::string& s, std::size_t& i) {
  Space(s, i);
  if (i >= s.size()) return false;
  if (s[i] == '"') return SkipString(s, i);
  if (s[i] == '{' || s[i] == '[') {
    // Brackets inside strings do not count: in [1,{"a":"]"}] the depth goes 1, 2, 1, 0, and the
    // value ends at the last bracket.
    int depth = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        if (!SkipString(s, i)) return false;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) {
          ++i;
          return true;
        }
      }
      ++i;
    }
    return false;
  }
  // Only the extent of a number or a word is found here; its spelling is not checked. An empty
  // span, as after a trailing comma, fails.
  const std::size_t start = i;
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\n') ++i;
  return i > start;
}

// The members of the object at s[i] == '{': key (unquoted text) and the
// span of its value; false when it is no well-formed object.
struct Member {
  std::string Key;
  std::size_t From, To;
};
// On success i stands just past the closing brace. A null out only checks and skips the object. On
// failure the members read so far remain in out, so the caller must not use them.
bool Members(const std::string& s, std::size_t& i, std::vector<Member>* out) {
  Space(s, i);
  if (i >= s.size() || s[i] != '{') return false;
  ++i;
  Space(s, i);
  if (i < s.size() && s[i] == '}') {
    ++i;
    return true;
  }
  while (i < s.size()) {
    Space(s, i);
    if (i >= s.size() || s[i] != '"') return false;
    const std::size_t k = i;
    if (!SkipString(s, i)) return false;
    // k is the opening quote and i one past the closing one: for "ab" at k = 5, i is 9 and the key
    // is the 2 characters from 6. Escapes in the key stay as written.
    std::string key = s.substr(k + 1, i - k - 2);
    Space(s, i);
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    Space(s, i);
    const std::size_t from = i;
    if (!SkipValue(s, i)) return false;
    if (out) out->push_back({std::move(key), from, i});
    Space(s, i);
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    if (i < s.size() && s[i] == '}') {
      ++i;
      return true;
    }
    return false;
  }
  return false;
}

// A JSON number as ten-thousandths, exactly (amounts carry at most four
// decimals); false for anything else.
bool TenThousandths(const std::string& t, std::int64_t* out) {
  // Scaled integers keep sums exact where doubles would round: "12.5" gives whole 12 and frac 5,
  // which is padded to 5000, so the result is 125000.
  std::size_t i = 0;
  const bool neg = i < t.size() && t[i] == '-';
  if (neg) ++i;
  std::int64_t whole = 0, frac = 0;
  int digits = 0, fracDigits = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) {
    if (whole > (INT64_MAX / 10 - 9) / 10000) return false;
    whole = whole * 10 + (t[i] - '0');
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      if (fracDigits < 4) {
        frac = frac * 10 + (t[i] - '0');
        ++fracDigits;
      } else if (t[i] != '0') {
        return false;
      }
    }
  }
  // Anything left over, such as an exponent or a quote, refuses the text, and so does a missing
  // whole part.
  if (i != t.size() || digits == 0) return false;
  for (; fracDigits < 4; ++fracDigits) frac *= 10;
  const std::int64_t v = whole * 10000 + frac;
  *out = neg ? -v : v;
  return true;
}

std::string Decimal(std::int64_t v) {
  const bool neg = v < 0;
  // Negated as unsigned, because the lowest int64 value has no positive counterpart.
  const std::uint64_t a = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::string frac = std::to_string(a % 10000);
  // Leading zeros are restored before trailing ones go: -5 becomes "0005" and prints as "-0.0005",
  // while 120000 loses its whole fraction and prints as "12".
  frac = std::string(4 - frac.size(), '0') + frac;
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return (neg ? "-" : "") + std::to_string(a / 10000) + (frac.empty() ? "" : "." + frac);
}

}  // namespace

// The sizes are read from page_, not from the moved-from parameter, so page_ must stay declared
// before sums_ and summed_.
PageWindow::PageWindow(PageRequest page)
    : page_(std::move(page)), sums_(page_.Sums.size(), 0), summed_(page_.Sums.size(), true) {}

bool PageWindow::Take(const std::string& row) {
  // Every row counts toward the total, even one that is unreadable or not an object.
  const std::size_t at = rows_++;
  std::vector<Member> fields;
  std::size_t i = 0;
  Space(row, i);
  if (i < row.size() && row[i] == '{' && !Members(row, i, &fields)) {
    // A row that cannot be read leaves its sums untold.
    std::fill(summed_.begin(), summed_.end(), false);
    fields.clear();
  }
  for (const Member& f : fields)
    for (std::size_t k = 0; k < page_.Sums.size(); ++k) {
      if (f.Key != page_.Sums[k]) continue;
      std::int64_t v = 0;
      // An overflow leaves a wrapped value in sums_[k], but the flag cleared below is never set
      // again, so that value is not shown.
      if (TenThousandths(row.substr(f.From, f.To - f.From), &v) && !__builtin_add_overflow(sums_[k], v, &sums_[k]))
        continue;
      summed_[k] = false;
    }
  // Comparing the offset first keeps the subtraction from wrapping, and no offset + limit is
  // formed that could overflow. Offset 100 with limit 50 takes the indexes 100 to 149.
  return at >= page_.Offset && at - page_.Offset < page_.Limit;
}

std::string PageWindow::Answer(const std::string& json, const std::string& key) const {
  std::vector<Member> top;
  std::size_t i = 0;
  if (!Members(json, i, &top)) return json;
  const Member* list = nullptr;
  for (const Member& m : top)
    if (m.Key == key) list = &m;
  if (!list || json[list->From] != '[') return json;
  std::string totals = "{";
  for (std::size_t k = 0; k < page_.Sums.size(); ++k) {
    if (k) totals += ',';
    // A sum that cannot be told exactly is left out rather than shown wrong.
    totals += Quote(page_.Sums[k]) + ":" + (summed_[k] ? Decimal(sums_[k]) : std::string("null"));
  }
  totals += '}';
  // The paging members go first, before the command's own.
  const std::string head = "\"total\":" + std::to_string(rows_) + ",\"offset\":" +
                           std::to_string(std::min(page_.Offset, rows_)) + ",\"limit\":" + std::to_string(page_.Limit) +
                           ",\"totals\":" + totals;
  // Inserted right after the opening brace, which may have white space before it.
  std::string r = json;
  std::size_t open = 0;
  Space(r, open);
  r.insert(open + 1, head + (top.empty() ? "" : ","));
  return r;
}

std::string PageArray(const std::string& json, const std::string& key, const PageRequest& page) {
  std::vector<Member> top;
  std::size_t i = 0;
  if (!Members(json, i, &top)) return json;
  const Member* list = nullptr;
  for (const Member& m : top)
    if (m.Key == key) list = &m;
  if (!list || json[list->From] != '[') return json;

  // The rows of the array, each through the window.
  PageWindow window(page);
  std::string cut = "[";
  std::size_t j = list->From + 1;
  Space(json, j);
  if (json[j] != ']') {
    while (j < list->To) {
      Space(json, j);
      const std::size_t from = j;
      // A row that cannot be skipped gives up the paging and returns the whole answer unchanged.
      if (json[j] == '{' ? !Members(json, j, nullptr) : !SkipValue(json, j)) return json;
      const std::string row = json.substr(from, j - from);
      if (window.Take(row)) {
        if (cut.size() > 1) cut += ',';
        cut += row;
      }
      Space(json, j);
      if (json[j] == ',') ++j;
      else break;
    }
  }
  cut += ']';
  // In {"rows":[1,2,3]} the array spans 8 to 15; offset 1 and limit 1 put [2] in its place, and
  // Answer adds a total of 3.
  return window.Answer(json.substr(0, list->From) + cut + json.substr(list->To), key);
}

}  // namespace web
