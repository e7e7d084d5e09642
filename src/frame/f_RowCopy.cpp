#include "f_RowCopy.h"

#include <algorithm>
#include <mutex>

#include "f_Errors.h"
#include "f_Routines.h"

namespace zdgxhl {

namespace {
constexpr char16_t kNoCurrentRowText[] = u"查询没有当前记录。";
}  // namespace

namespace {
// The columns of a query matched against a class's table, kept for the next
// query of the same shape: a listing copies its records one row at a time and
// each copy would otherwise search the table for every column again. Only
// the classes' own tables are kept, which live as long as the program.
struct TMatchedColumns {
  const TPropList* Props = nullptr;
  std::vector<WideString> Except;
  std::vector<WideString> Names;
  std::vector<std::int32_t> Columns;
};

constexpr std::size_t kMatchesKept = 8;

// One list for the process, not one per thread: a thread-local object with a
// destructor keeps the library from being unloaded (the runtime holds it
// until the thread ends), and a host that loads it again would meet its
// finished state.
std::mutex g_matchesMutex;
std::vector<TMatchedColumns> g_matches;

bool SameExcept(const std::vector<WideString>& kept, std::initializer_list<std::u16string_view> except) {
  if (kept.size() != except.size()) return false;
  std::size_t i = 0;
  for (std::u16string_view e : except)
    if (kept[i++] != e) return false;
  return true;
}
}  // namespace

TRowCopy::TRowCopy(IDBQuery& query, const TBusinessObject& sample, std::initializer_list<std::u16string_view> except) {
  IntfPtr<IDBFieldDefs> defs;
  query.GetFieldDefs(defs);
  if (!defs) throw EFailure(kNoCurrentRowText);
  const std::int32_t n = defs->GetCount();
  std::vector<WideString> names(static_cast<std::size_t>(n > 0 ? n : 0));
  std::vector<bool> defined(names.size(), false);
  for (std::int32_t i = 0; i < n; ++i) {
    IntfPtr<IDBFieldDef> def;
    defs->GetFieldDef(i, def);
    if (!def) continue;
    names[static_cast<std::size_t>(i)] = def->GetFieldName();
    defined[static_cast<std::size_t>(i)] = true;
  }
  const bool keep = sample.OwnsPropList() && std::find(defined.begin(), defined.end(), false) == defined.end();
  const TPropList* props = &sample.Props();
  std::lock_guard<std::mutex> lock(g_matchesMutex);
  std::vector<TMatchedColumns>& kept = g_matches;
  if (keep) {
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (kept[k].Props != props || kept[k].Names != names || !SameExcept(kept[k].Except, except)) continue;
      columns_ = kept[k].Columns;
      if (k > 0) std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(k),
                             kept.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      return;
    }
  }
  columns_.assign(names.size(), -1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!defined[i]) continue;
    bool skipped = false;
    for (std::u16string_view e : except) skipped = skipped || SameText(names[i], e);
    if (!skipped) columns_[i] = sample.IndexOfProp(names[i]);
  }
  if (!keep) return;
  TMatchedColumns match{props, std::vector<WideString>(except.begin(), except.end()), std::move(names), columns_};
  if (kept.size() >= kMatchesKept) kept.pop_back();
  kept.insert(kept.begin(), std::move(match));
}

void TRowCopy::Fill(IDBQuery& query, TBusinessObject& target) const {
  IntfPtr<IDBFields> fields;
  query.GetFields(fields);
  if (!fields) throw EFailure(kNoCurrentRowText);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::int32_t index = columns_[i];
    if (index < 0) continue;
    IntfPtr<IDBValue> value;
    fields->GetField(static_cast<std::int32_t>(i), value);
    if (!value) continue;
    if (value->IsNull())
      AssignZero(target, target.PropAt(index));
    else
      target.SetPropTextAt(index, value->AsString());
  }
}

void CopyRow(IDBQuery& query, TBusinessObject& target) { TRowCopy(query, target).Fill(query, target); }

void AssignZero(TBusinessObject& target, const TPropInfo& prop) {
  if (!prop.Write) return;
  switch (prop.Type) {
    case TPropType::Integer:
    case TPropType::Int64: prop.Write(target, TPropValue(std::int64_t(0))); break;
    case TPropType::String: prop.Write(target, TPropValue(WideString())); break;
    case TPropType::Boolean: prop.Write(target, TPropValue(false)); break;
    case TPropType::Currency: prop.Write(target, TPropValue(Currency())); break;
    case TPropType::Float:
    case TPropType::Date:
    case TPropType::Time:
    case TPropType::DateTime: prop.Write(target, TPropValue(0.0)); break;
    case TPropType::Interface: break;
  }
}

}  // namespace zdgxhl
