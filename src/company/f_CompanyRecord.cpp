// The row copy shared by the company and supplementary company records.
#include "f_CompanyRecord.h"

#include "f_Errors.h"

namespace zdgxhl {

void CopyRow(IDBQuery& query, TBusinessObject& record) {
  IntfPtr<IDBFieldDefs> defs;
  IntfPtr<IDBFields> fields;
  query.GetFieldDefs(defs);
  query.GetFields(fields);
  if (!defs || !fields) throw EFailure(u"查询结果的字段不可读。");
  for (std::int32_t i = 0, n = defs->GetCount(); i < n; ++i) {
    IntfPtr<IDBFieldDef> def;
    defs->GetFieldDef(i, def);
    if (!def) continue;
    WideString name = def->GetFieldName();
    // A column the record has no property for is skipped, so a query may select more than the
    // record can hold.
    if (!record.HasProp(name)) continue;
    IntfPtr<IDBValue> value;
    fields->GetField(i, value);
    // A missing value object becomes empty text, so a reused record does not keep the text of an
    // earlier row.
    record.SetPropTextNamed(name, value ? value->AsString() : WideString());
  }
}

}  // namespace zdgxhl
