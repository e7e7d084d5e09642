// One page of a long list in an operation's JSON answer: the array under a
// key cut to [offset, offset + limit), with the whole list's count and the
// sums of its money members beside it, so that the page shows a month of
// 100,000 rows a page at a time with the totals of them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace web {

struct PageRequest {
  std::size_t Offset = 0;
  std::size_t Limit = 100;
  std::vector<std::string> Sums;  // top-level number members of each row to sum
};

// The page of a list taken while the list is written, a row at a time: the
// rows of the page are kept, the others only counted and summed, so that a
// month of 100,000 rows is never held whole.
class PageWindow {
 public:
  explicit PageWindow(PageRequest page);
  // The next row of the list (a JSON value); true when it is on the page.
  bool Take(const std::string& row);
  // The answer, whose array under `key` holds the rows Take kept, with
  // "total", "offset", "limit" and "totals" put first as PageArray does. An
  // answer that is not an object with an array under `key` comes back as it
  // stands.
  std::string Answer(const std::string& json, const std::string& key) const;

 private:
  PageRequest page_;
  std::size_t rows_ = 0;
  std::vector<std::int64_t> sums_;
  std::vector<bool> summed_;  // false: a sum that cannot be told exactly
};

// The answer with `key` paged and "total", "offset", "limit" and
// "totals": {member: sum} added. An answer that is not such an object (or
// has no array under `key`) comes back as it stands.
std::string PageArray(const std::string& json, const std::string& key, const PageRequest& page);

}  // namespace web
