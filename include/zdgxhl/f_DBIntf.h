// Data access: the host's database, reached through SQL text.
//
// The library has no storage of its own. Every table it reads or writes lives
// in the host's database; the library composes statements (SQLFormat, %q for
// every text) and hands them to the objects below. All of them are
// implemented by the host.
//
// Contract:
// - IDBMechanism makes query and command objects; a manager takes one of each
//   when it is constructed and reuses them for its life.
// - A statement the database refuses is reported by the result (false), never
//   by an exception; the library logs the statement and goes on as each
//   operation says.
// - BeginTrans/CommitTrans/RollbackTrans may nest: the outermost pair is the
//   transaction, inner pairs must not commit the caller's work early.
// - Each call closes at most its own level. A BeginTrans that answers false
//   opened no level. A CommitTrans that answers false has closed its level
//   all the same, with that level's work undone (the reference host rolls the
//   level back): the caller must not call RollbackTrans for it, which would
//   undo the level around it. RollbackTrans closes its level whatever it
//   answers. The library holds every level in one TTransaction
//   (f_Transaction.h), which follows these rules.
// - IDBQuery walks its result rows in the order the database returns them;
//   GetFields describes the current row, GetFieldDefs the result's columns.
// - Column values are read as text (AsString, the form the library converts
//   into record properties), integer, floating point or date-time. A NULL
//   reads as empty text, 0 or 0.0; IsNull tells it apart.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

// The value of one column in the current row of a query.
struct IDBValue : IInterface {
  static constexpr GUID IID = MakeGUID("{1EEBC7A3-C2FB-479C-8FB7-73DD9246D3E6}");
  using Parent = IInterface;
  virtual WideString STDCALL AsString() = 0;
  virtual std::int32_t STDCALL AsInteger() = 0;
  virtual double STDCALL AsFloat() = 0;
  virtual TDateTime STDCALL AsDateTime() = 0;
  virtual bool STDCALL IsNull() = 0;
};

// The columns of the current row; nil for an index out of range or a name the
// result does not carry (names match case-insensitively).
struct IDBFields : IInterface {
  static constexpr GUID IID = MakeGUID("{B6F05103-4012-46E3-A713-A32880BF8242}");
  using Parent = IInterface;
  virtual std::int32_t STDCALL GetCount() = 0;
  virtual void STDCALL GetField(std::int32_t index, IntfPtr<IDBValue>& value) = 0;
  virtual void STDCALL FieldByName(const WideString& name, IntfPtr<IDBValue>& value) = 0;
};

// The description of one result column.
struct IDBFieldDef : IInterface {
  static constexpr GUID IID = MakeGUID("{2DF331E1-05F9-4F94-A3C7-F9F495AB92BD}");
  using Parent = IInterface;
  virtual WideString STDCALL GetFieldName() = 0;
};

struct IDBFieldDefs : IInterface {
  static constexpr GUID IID = MakeGUID("{3877D0DB-D5E4-49F4-B227-790D7D584BFD}");
  using Parent = IInterface;
  virtual std::int32_t STDCALL GetCount() = 0;
  // out: the column at index; nil out of range.
  virtual void STDCALL GetFieldDef(std::int32_t index, IntfPtr<IDBFieldDef>& def) = 0;
};

// A SELECT and its result. OpenSQL closes an earlier result first and leaves
// the query on the first row; false when the statement was refused.
struct IDBQuery : IInterface {
  static constexpr GUID IID = MakeGUID("{443F1AF8-71C7-4834-8E9A-4325D20E59E0}");
  using Parent = IInterface;
  virtual bool STDCALL OpenSQL(const WideString& sql) = 0;
  virtual std::int32_t STDCALL RecordCount() = 0;
  virtual std::int32_t STDCALL FieldCount() = 0;
  virtual std::int32_t STDCALL RecNo() = 0;  // 1-based number of the current row, 0 without rows
  virtual bool STDCALL Eof() = 0;
  virtual void STDCALL First() = 0;
  virtual void STDCALL Next() = 0;
  virtual void STDCALL Close() = 0;
  // out: the current row's columns and the result's column descriptions,
  // always delivered; without a current row (closed, refused, past the end)
  // the row's values read as NULL, and a refused or closed query describes
  // no columns. A caller still checks for nil, as a host may give none.
  virtual void STDCALL GetFields(IntfPtr<IDBFields>& fields) = 0;
  virtual void STDCALL GetFieldDefs(IntfPtr<IDBFieldDefs>& defs) = 0;
};

// A statement without a result (INSERT, UPDATE, DELETE); false when refused.
struct IDBCommand : IInterface {
  static constexpr GUID IID = MakeGUID("{D30D0A7F-89D6-437C-859A-38390B5C84D7}");
  using Parent = IInterface;
  virtual bool STDCALL ExecSQL(const WideString& sql) = 0;
};

// The host's database. The kind argument of CreateQuery/CreateCommand is 0
// (the host's main database). The transaction operations answer false when
// the database refused them (a commit that did not happen must not pass for
// one).
struct IDBMechanism : IInterface {
  static constexpr GUID IID = MakeGUID("{57681847-913F-4308-8427-5EA1E7710548}");
  using Parent = IInterface;
  // out: a new query or command over the database; nil when the host has no
  // database to give (the library then fails the operation that needs it).
  virtual void STDCALL CreateQuery(std::int32_t kind, IntfPtr<IDBQuery>& query) = 0;
  virtual void STDCALL CreateCommand(std::int32_t kind, IntfPtr<IDBCommand>& command) = 0;
  virtual bool STDCALL BeginTrans() = 0;
  virtual bool STDCALL CommitTrans() = 0;
  virtual bool STDCALL RollbackTrans() = 0;
};

}  // namespace zdgxhl
