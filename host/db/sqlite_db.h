// The host's database over SQLite 3: IDBMechanism with its queries, commands,
// fields and values.
//
// Contract (what the library relies on, see f_DBIntf.h):
// - A statement SQLite refuses makes OpenSQL/ExecSQL answer false; SQLite's
//   message is kept (LastError, and the refusal sink) and nothing is thrown.
//   Statements run exactly as sent, one statement per call; double-quoted
//   literals such as `"0701" AS SDXM` are accepted as Debian's SQLite does.
// - Transactions nest. The outermost BeginTrans/CommitTrans is the real
//   transaction; inner pairs are savepoints. An inner CommitTrans releases its
//   savepoint (the work still waits for the outer commit), an inner
//   RollbackTrans undoes its own level only, the outer RollbackTrans undoes
//   everything. A CommitTrans or RollbackTrans without a matching BeginTrans
//   answers false.
// - A query steps its rows from SQLite as the caller walks them and holds a
//   window of at most a few hundred rows, so a walk over a million rows runs
//   in the memory of a few hundred. RecordCount of a longer result is a count
//   query, First after the window moved on runs the statement again. Before a
//   statement changes the data (or a rollback undoes changes), every query
//   still stepping reads the rest of its rows, so a walk sees the rows as they
//   were when it opened. A failure of SQLite in the middle of a walk ends the
//   rows and is reported like a refused statement (LastError, the sink).
//   Fields and values handed out by GetFields/GetField follow the query's
//   current row (like the fields of a desktop data set), so a caller may keep
//   them across Next.
// - Value conversions: AsString gives the column's text; an integral REAL is
//   written without a fraction ("100", not "100.0"), other REALs with up to 15
//   significant digits ("1234.5", "12.35"); NULL gives "". AsDateTime reads
//   "yyyy-mm-dd[ hh:nn:ss[.zzz]]" text (or a stored day count) as a day count.
//
// Tests put a wrapper in front of it (tests/support/faulty_database.h) that
// records the library's statements and refuses chosen ones; the database
// itself runs every statement it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "f_ComImpl.h"
#include "f_DBIntf.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zhost {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

class SqliteDatabase : public zdgxhl::TInterfacedImpl<zdgxhl::IDBMechanism> {
 public:
  // Called for every refused statement with its text and SQLite's message (UTF-8).
  using RefusalSink = std::function<void(const std::string& sql, const std::string& message)>;

  // ":memory:" opens an in-memory database. Nil with *error on failure.
  static IntfPtr<SqliteDatabase> Open(const std::string& path, std::string* error = nullptr);
  ~SqliteDatabase() override;

  void STDCALL CreateQuery(std::int32_t kind, IntfPtr<zdgxhl::IDBQuery>& query) override;
  void STDCALL CreateCommand(std::int32_t kind, IntfPtr<zdgxhl::IDBCommand>& command) override;
  bool STDCALL BeginTrans() override;
  bool STDCALL CommitTrans() override;
  bool STDCALL RollbackTrans() override;

  // ---- host side (not library statements) ----
  // Runs one or more statements (a script); false with *error when refused.
  bool ExecScript(const std::string& sqlUtf8, std::string* error = nullptr);
  // The first column of the first row as text / integer; "" or fallback when none.
  std::string QueryText(const std::string& sqlUtf8, bool* ok = nullptr);
  std::int64_t QueryInt(const std::string& sqlUtf8, std::int64_t fallback = 0, bool* ok = nullptr);
  int TransactionDepth() const { return depth_; }
  // SQLite ended the open transaction itself (a failure in a statement): its
  // levels run no statements any more and their commits fail.
  bool TransactionBroken() const { return broken_; }
  const std::string& LastError() const { return lastError_; }
  const std::string& LastRefusedSQL() const { return lastRefusedSql_; }
  void SetRefusalSink(RefusalSink sink) { sink_ = std::move(sink); }
  // Reports a refused statement (LastError, LastRefusedSQL, the sink); also
  // for a statement a wrapper in front of the database refused to pass on.
  void Refuse(const std::string& sql, const std::string& message);
  sqlite3* Handle() const { return db_; }

  // Used by the query and command objects.
  struct Cell {
    int Type = 5;  // SQLITE_INTEGER 1, SQLITE_FLOAT 2, SQLITE_TEXT 3, SQLITE_BLOB 4, SQLITE_NULL 5
    std::int64_t Int = 0;
    double Float = 0;
    std::string Text;  // UTF-8 text or blob bytes
  };
  struct Result {
    std::vector<std::string> Columns;
    std::vector<std::vector<Cell>> Rows;
  };
  // One library statement: conversion, then SQLite. False when refused.
  bool RunLibraryStatement(const WideString& sql, Result* result);

  // Used by the streaming queries.
  struct Cursor {
    virtual void Detach() = 0;  // read the remaining rows now: the data is about to change

   protected:
    ~Cursor() = default;
  };
  // Conversion of a library statement to UTF-8 (text); false (reported)
  // when it is not valid UTF-16.
  bool AdmitLibraryStatement(const WideString& sql, std::string& text);
  // Prepares exactly one statement, or takes the one kept for the same text;
  // nullptr (reported) when SQLite refuses it.
  sqlite3_stmt* PrepareOne(const std::string& sql);
  // Hands back a statement of PrepareOne for the next run of the same text:
  // reset and kept (the least recently kept is finalized beyond
  // kKeptStatements), or finalized when one of that text is kept already.
  void KeepStatement(const std::string& sql, sqlite3_stmt* st);
  static constexpr std::size_t kKeptStatements = 32;
  // Reports a failure of sqlite3_step on the statement sql.
  void StepFailed(const std::string& sql);
  // The rows of a SELECT, counted without keeping them; -1 when it cannot run.
  std::int64_t CountRows(const std::string& sql);
  static void ReadRow(sqlite3_stmt* st, std::vector<Cell>& row);
  // The column definitions of a result with these column names: one
  // unchanging object per list of names, shared by every query whose
  // statement has those columns (the last kKeptColumnLists lists are kept).
  IntfPtr<zdgxhl::IDBFieldDefs> ColumnDefs(const std::vector<std::string>& columns);
  static constexpr std::size_t kKeptColumnLists = 16;
  void AddCursor(Cursor* c) { cursors_.push_back(c); }
  void RemoveCursor(Cursor* c);
  void DetachCursors(Cursor* except = nullptr);

 private:
  SqliteDatabase() = default;
  bool Run(const std::string& sql, Result* result, bool single);
  // A one-row INSERT of literals through the prepared statement of its shape
  // (insert_shape.h); handled false when it is not of that form.
  bool RunShapedInsert(const std::string& sql, bool& handled);

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> shaped_;  // shape -> prepared statement
  // Statements of single texts run before, newest first: a load or a listing
  // runs the same few statements over and over, and preparing one costs more
  // than running it on a small table.
  std::vector<std::pair<std::string, sqlite3_stmt*>> kept_;
  sqlite3_stmt* TakeKept(const std::string& sql);
  void ForgetKept();
  int depth_ = 0;
  bool broken_ = false;  // SQLite ended the transaction itself; commits now fail
  std::string lastError_, lastRefusedSql_;
  RefusalSink sink_;
  std::vector<Cursor*> cursors_;  // queries still stepping their statement
  // Column definitions by their names, newest first: a load opens the same
  // few statements again and again, each time asking for its columns.
  std::vector<std::pair<std::vector<std::string>, IntfPtr<zdgxhl::IDBFieldDefs>>> columnDefs_;
};

IntfPtr<SqliteDatabase> NewSqliteDatabase(const std::string& path, std::string* error = nullptr);

// Text of a REAL as the host hands it out ("100", "1234.5", "0.2").
std::string RealToText(double v);
// "yyyy-mm-dd[ hh:nn:ss[.zzz]]" (also "/" or "T" separators) as a day count.
bool ParseDateTimeText(const std::string& text, double& out);

}  // namespace zhost
