#include "f_RowCopy.h"

#include "f_Errors.h"
#include "f_Routines.h"

namespace zdgxhl {

namespace {
constexpr char16_t kNoCurrentRowText[] = u"查询没有当前记录。";
}  // namespace

TRowCopy::TRowCopy(IDBQuery& query, const TBusinessObject& sample, std::initializer_list<std::u16string_view> except) {
  IntfPtr<IDBFieldDefs> defs;
  query.GetFieldDefs(defs);
  if (!defs) throw EFailure(kNoCurrentRowText);
  const std::int32_t n = defs->GetCount();
  columns_.assign(static_cast<std::size_t>(n > 0 ? n : 0), -1);
  for (std::int32_t i = 0; i < n; ++i) {
    IntfPtr<IDBFieldDef> def;
    defs->GetFieldDef(i, def);
    if (!def) continue;
    const WideString name = def->GetFieldName();
    bool skipped = false;
    for (std::u16string_view e : except) skipped = skipped || SameText(name, e);
    if (!skipped) columns_[static_cast<std::size_t>(i)] = sample.IndexOfProp(name);
  }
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
