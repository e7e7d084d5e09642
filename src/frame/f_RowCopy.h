// The copy of a query's current row into a business object, the one way
// every manager turns stored rows into records.
//
// Each column whose name is a property of the record (ASCII case ignored)
// goes to that property through the record's text conversion, so a stored
// text the property refuses raises the record's conversion failure. A NULL
// column gives the property its type's zero (0, "", false, 0.0 money or
// date), never a text the property would refuse. Columns without a property
// are passed over; so is a column the query does not deliver.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "f_BusinessObject.h"
#include "f_DBIntf.h"

namespace zdgxhl {

// The columns of one query matched once against a record class, for a walk
// that fills many records of that class (a streamed list of a month).
class TRowCopy {
 public:
  // sample: a record of the class to fill; except: column names never copied.
  TRowCopy(IDBQuery& query, const TBusinessObject& sample, std::initializer_list<std::u16string_view> except = {});

  // Copies the query's current row into target, a record of the sample's
  // class. Raises EFailure when the query has no current row.
  void Fill(IDBQuery& query, TBusinessObject& target) const;

 private:
  std::vector<std::int32_t> columns_;  // the property index of each column, -1 when none
};

// The one-record form: matches and copies the current row.
void CopyRow(IDBQuery& query, TBusinessObject& target);

// Sets a property to its type's zero (what a NULL column reads as).
void AssignZero(TBusinessObject& target, const TPropInfo& prop);

}  // namespace zdgxhl
