// One page of a long list in an operation's JSON answer: the array under a
// key cut to [offset, offset + limit), with the whole list's count and the
// sums of its money members beside it, so that the page shows a month of
// 100,000 rows a page at a time with the totals of them all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace web {

struct PageRequest {
  std::size_t Offset = 0;
  std::size_t Limit = 100;
  std::vector<std::string> Sums;  // top-level number members of each row to sum
};

// The answer with `key` paged and "total", "offset", "limit" and
// "totals": {member: sum} added. An answer that is not such an object (or
// has no array under `key`) comes back as it stands.
std::string PageArray(const std::string& json, const std::string& key, const PageRequest& page);

}  // namespace web
