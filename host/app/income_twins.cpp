#include "income_twins.h"

#include <set>
#include <tuple>

#include "core/host_core.h"

namespace zapp {

namespace {

using Key = std::tuple<std::int32_t, bool, std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                       std::string>;

Key KeyOf(zdgxhl::IZDGXHLTaxSummaryItem& s) {
  zdgxhl::IntfPtr<zdgxhl::IZDGXHLQYXXItem> c = s.GetQYXXItem();
  return Key{c ? c->GetQYID() : -1,         c ? c->GetSFHGT() : false, zhost::ToUtf8(s.GetSDYF()),
             s.GetSRE().Value,              s.GetMSSD().Value,         s.GetZYKCJZE().Value,
             s.GetSL().Value,               zhost::ToUtf8(s.GetBZ())};
}

}  // namespace

ImportSplit SplitImport(const std::vector<zdgxhl::IZDGXHLTaxSummaryItem*>& read,
                        const std::vector<zdgxhl::IZDGXHLTaxSummaryItem*>& stored) {
  std::set<Key> there;
  for (zdgxhl::IZDGXHLTaxSummaryItem* s : stored)
    if (s && s->GetSBWYID().empty()) there.insert(KeyOf(*s));
  ImportSplit r;
  std::set<Key> seen;
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (!read[i]) continue;
    const Key k = KeyOf(*read[i]);
    if (there.count(k))
      r.AlreadyThere.push_back(i);
    else if (!seen.insert(k).second)
      r.Repeated.push_back(i);
    else
      r.Store.push_back(i);
  }
  return r;
}

}  // namespace zapp
