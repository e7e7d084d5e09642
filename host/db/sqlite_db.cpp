/*
 * Runs SQL text on one SQLite connection and hands results out through the library's database
 * interfaces. A statement arrives as UTF-16, is checked and turned into UTF-8, and is then either
 * stepped to its end by Run or walked row by row by a Query. Queries still stepping are registered
 * as cursors, and each must read its remaining rows before another statement changes the data.
 * Prepared statements are taken out of a small kept list while in use and put back afterwards.
 * Nested transactions are counted in depth_: the outermost is a real transaction, inner ones are
 * savepoints.
 */
#include "sqlite_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/host_core.h"
#include "f_DateUtils.h"
#include "zplatform.h"

namespace zhost {

using namespace zdgxhl;

namespace {

// Both sides go through unsigned char because toupper is undefined for negative values, which the
// bytes of UTF-8 text can be where char is signed.
bool SameNameAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Used on what follows a statement or a number; a null pointer counts as nothing left.
bool OnlyBlanks(const char* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (!std::isspace(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Whether running the statement changes what a query would read: a statement
// that writes, or a rollback (which SQLite reports as read-only).
bool ChangesData(sqlite3_stmt* st, const char* text) {
  // The test below matches the beginning of the text, so "ROLLBACK TO name" counts as well as a
  // plain "ROLLBACK".
  if (!sqlite3_stmt_readonly(st)) return true;
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  static const char kRollback[] = "ROLLBACK";
  for (std::size_t i = 0; i + 1 < sizeof kRollback; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != kRollback[i]) return false;
  return true;
}

// A statement that may change the schema (a kept statement could then report
// the columns of the old one before its next step prepares it again).
bool ChangesSchema(const char* text) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  for (const char* word : {"CREATE", "ALTER", "DROP"}) {
    // The terminating zero of a short text matches no letter, so the comparison stops there and
    // cannot run past the end.
    std::size_t i = 0;
    while (word[i] && std::toupper(static_cast<unsigned char>(text[i])) == word[i]) ++i;
    if (!word[i]) return true;
  }
  return false;
}

// ---------------------------------------------------------------- query objects
class Query;

// A value is a view, not a copy: it remembers the column and looks up the cell of the query's
// current row at each call. After Next the same object therefore reads the next row. It also holds
// the query alive.
class Value : public TInterfacedImpl<IDBValue> {
 public:
  Value(IntfPtr<Query> q, std::size_t col, std::uint64_t generation)
      : q_(std::move(q)), col_(col), generation_(generation) {}
  WideString STDCALL AsString() override;
  std::int32_t STDCALL AsInteger() override;
  double STDCALL AsFloat() override;
  TDateTime STDCALL AsDateTime() override;
  bool STDCALL IsNull() override;

 private:
  const SqliteDatabase::Cell* CellNow();
  IntfPtr<Query> q_;
  std::size_t col_;
  std::uint64_t generation_;
};

// Both lookups leave the value null when the index is out of range or the name is unknown, so a
// caller has to test for that.
class Fields : public TInterfacedImpl<IDBFields> {
 public:
  explicit Fields(IntfPtr<Query> q) : q_(std::move(q)) {}
  std::int32_t STDCALL GetCount() override;
  void STDCALL GetField(std::int32_t index, IntfPtr<IDBValue>& value) override;
  void STDCALL FieldByName(const WideString& name, IntfPtr<IDBValue>& value) override;

 private:
  IntfPtr<Query> q_;
};

class FieldDef : public TInterfacedImpl<IDBFieldDef> {
 public:
  explicit FieldDef(WideString name) : name_(std::move(name)) {}
  WideString STDCALL GetFieldName() override { return name_; }

 private:
  WideString name_;
};

// The columns of a result, made once for a list of names (SqliteDatabase::
// ColumnDefs) and never changed: the same definitions go to every caller.
class FieldDefs : public TInterfacedImpl<IDBFieldDefs> {
 public:
  // Definitions are built once in column order, so an index here is the same index as in the
  // result's rows.
  explicit FieldDefs(const std::vector<std::string>& names) {
    defs_.reserve(names.size());
    for (const std::string& n : names) defs_.push_back(NewAs<IDBFieldDef, FieldDef>(FromUtf8(n)));
  }
  std::int32_t STDCALL GetCount() override { return static_cast<std::int32_t>(defs_.size()); }
  void STDCALL GetFieldDef(std::int32_t index, IntfPtr<IDBFieldDef>& def) override {
    def.Reset();
    if (index < 0 || index >= GetCount()) return;
    def = defs_[static_cast<std::size_t>(index)];
  }

 private:
  std::vector<IntfPtr<IDBFieldDef>> defs_;
};

// A query steps its statement as the caller walks it and holds only a window
// of rows: a result of up to kWindowRows rows is read whole when it opens (and
// its statement ends at once), a longer one is read kWindowRows at a time.
// RecordCount of a longer result is a count query over the same statement;
// First after the window moved on runs the statement again. Before any other
// statement changes the data (or a rollback undoes changes), the database asks
// every query still stepping to read the rest of its rows, so what the caller
// walks is what the database held when the query opened, as it would be with
// the whole result read at once.
class Query : public TInterfacedImpl<IDBQuery>, public SqliteDatabase::Cursor {
 public:
  // The limit of a single read while walking; writing statements and Detach pass SIZE_MAX instead.
  static constexpr std::size_t kWindowRows = 256;

  // The reference held here keeps the connection open as long as a query exists, so the destructor
  // can still hand its statement back.
  explicit Query(IntfPtr<SqliteDatabase> db) : db_(std::move(db)) {}
  ~Query() override { Finish(); }

  bool STDCALL OpenSQL(const WideString& sql) override {
    try {
      // Closing first means a failed open leaves an empty query, not the rows of the one before.
      Close();
      std::string text;
      if (!db_->AdmitLibraryStatement(sql, text)) return false;
      sqlite3_stmt* st = db_->PrepareOne(text);
      if (!st) return false;
      // The text is kept because it is needed again: as the key for handing the statement back,
      // for counting and for a second run by First.
      sql_ = std::move(text);
      stmt_ = st;
      columns_.clear();
      defs_.Reset();
      const int cols = sqlite3_column_count(st);
      for (int c = 0; c < cols; ++c) {
        const char* name = sqlite3_column_name(st, c);
        columns_.emplace_back(name ? name : "");
      }
      // a statement that changes data runs to its end now, like a command
      const bool writes = !sqlite3_stmt_readonly(st);
      // The others read their remaining rows before the first step of this statement can change
      // them.
      if (writes) db_->DetachCursors(this);
      // Registration comes before Fill because a short result ends inside it, and Finish then
      // takes the query off the list. Added afterwards, the query would stay listed even after its
      // destruction, since Finish does nothing without a statement.
      db_->AddCursor(this);
      if (!Fill(writes ? SIZE_MAX : kWindowRows)) {
        Close();
        return false;
      }
      return true;
    } catch (...) {
      Close();
      return false;
    }
  }
  // Once the statement has ended, the rows passed plus the rows held are the whole result. While
  // it is still open the total comes from CountRows and is remembered in count_, so repeated calls
  // cost nothing more.
  std::int32_t STDCALL RecordCount() override {
    if (!stmt_) return static_cast<std::int32_t>(before_ + rows_.size());
    if (count_ < 0) count_ = db_->CountRows(sql_);
    return static_cast<std::int32_t>(count_);
  }
  std::int32_t STDCALL FieldCount() override { return static_cast<std::int32_t>(columns_.size()); }
  // Numbers start at 1: with 256 rows before the window and pos_ 3 the answer is 260. Past the end
  // it stays at the last row's number, and for an empty result it is 0.
  std::int32_t STDCALL RecNo() override {
    if (rows_.empty()) return static_cast<std::int32_t>(before_);
    std::size_t p = pos_ < rows_.size() ? pos_ : rows_.size() - 1;
    return static_cast<std::int32_t>(before_ + p + 1);
  }
  // Enough as a test because Next refills an exhausted window at once: the position stands at the
  // end only when no row is left.
  bool STDCALL Eof() override { return pos_ >= rows_.size(); }
  void STDCALL First() override {
    if (before_ == 0) {
      pos_ = 0;
      return;
    }
    // the window has moved on: run the statement again from its first row
    Finish();
    rows_.clear();
    pos_ = before_ = 0;
    // The second run may find a different number of rows, so the old count is dropped.
    count_ = -1;
    sqlite3_stmt* st = db_->PrepareOne(sql_);
    if (!st) return;
    stmt_ = st;
    db_->AddCursor(this);
    Fill(kWindowRows);
  }
  void STDCALL Next() override {
    if (pos_ >= rows_.size()) return;
    ++pos_;
    // At the end of the window with the statement still open, the next part replaces it. With 300
    // rows, the 256th call sets before_ to 256 and loads the remaining 44. before_ has to grow
    // before the window is cleared, as Fill works out the total from it.
    if (pos_ == rows_.size() && stmt_) {
      before_ += rows_.size();
      rows_.clear();
      pos_ = 0;
      Fill(kWindowRows);
    }
  }
  void STDCALL Close() override {
    // Must come before sql_ is cleared, since the statement is handed back under that text.
    Finish();
    rows_.clear();
    columns_.clear();
    defs_.Reset();
    sql_.clear();
    pos_ = before_ = 0;
    count_ = -1;
    // OpenSQL closes first, so a reopened query also gets a new number and CellAt turns away
    // values of the earlier result.
    ++generation_;
  }
  void STDCALL GetFields(IntfPtr<IDBFields>& fields) override {
    fields = NewAs<IDBFields, Fields>(IntfPtr<Query>(this));
  }
  void STDCALL GetFieldDefs(IntfPtr<IDBFieldDefs>& defs) override {
    // Taken from the database's shared lists, so queries with the same column names can share one
    // set of definitions.
    if (!defs_) defs_ = db_->ColumnDefs(columns_);
    defs = defs_;
  }

  // The database is about to change: read the rest of the rows now.
  void Detach() override {
    if (!stmt_) return;
    if (pos_ > 0) {  // the rows already walked are not needed again
      // Moving the walked rows into before_ leaves RecNo unchanged: position 10 in the first
      // window gives 11 both before and after.
      before_ += pos_;
      rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(pos_));
      pos_ = 0;
    }
    // Reading to the end also finishes the statement, which takes this query off the cursor list.
    Fill(SIZE_MAX);
  }

  // For fields and values: the current row's cell, nullptr when there is none.
  const SqliteDatabase::Cell* CellAt(std::size_t col, std::uint64_t generation) const {
    // An outdated generation or a position past the end yields no cell, which the value methods
    // report as NULL, zero or empty text.
    if (generation != generation_ || pos_ >= rows_.size()) return nullptr;
    const auto& row = rows_[pos_];
    return col < row.size() ? &row[col] : nullptr;
  }
  // Where two columns share a name the first one wins; the other can be reached only by index.
  int ColumnIndex(const std::string& name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (SameNameAscii(columns_[i], name)) return static_cast<int>(i);
    return -1;
  }
  std::uint64_t Generation() const { return generation_; }

 private:
  // Appends up to max rows; the statement ends when it has no more. False
  // when SQLite failed while stepping (the failure is reported as a refusal).
  bool Fill(std::size_t max) {
    const std::size_t cols = columns_.size();
    // With max 256 and exactly 256 rows, the loop ends before SQLITE_DONE is seen and the
    // statement stays open. The next Fill then adds no row, sets the total to 256 and finishes.
    for (std::size_t n = 0; n < max; ++n) {
      int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_ROW) {
        rows_.emplace_back(cols);
        SqliteDatabase::ReadRow(stmt_, rows_.back());
        continue;
      }
      if (rc != SQLITE_DONE) {
        // Reported first, because the message is read from the connection's latest error and
        // Finish makes further SQLite calls.
        db_->StepFailed(sql_);
        Finish();
        return false;
      }
      // The end is reached, so the total is known without a count query.
      if (count_ < 0) count_ = static_cast<std::int64_t>(before_ + rows_.size());
      Finish();
      return true;
    }
    return true;
  }
  // May be called repeatedly: only the first call after an open finds a statement. It is handed
  // back for reuse, not finalized, and from then on belongs to the database.
  void Finish() {
    if (!stmt_) return;
    db_->RemoveCursor(this);
    db_->KeepStatement(sql_, stmt_);
    stmt_ = nullptr;
  }

  IntfPtr<SqliteDatabase> db_;
  std::string sql_;
  sqlite3_stmt* stmt_ = nullptr;  // while rows remain to be read
  std::vector<std::string> columns_;
  IntfPtr<IDBFieldDefs> defs_;  // the definitions of columns_, taken when first asked for
  std::vector<std::vector<SqliteDatabase::Cell>> rows_;  // the window
  std::size_t pos_ = 0;     // current row within the window
  std::size_t before_ = 0;  // rows walked before the window
  // -1 as long as the total is not known.
  std::int64_t count_ = -1;
  std::uint64_t generation_ = 0;  // changes with every open/close: values of an old result read as NULL
};

std::int32_t STDCALL Fields::GetCount() { return q_->FieldCount(); }
void STDCALL Fields::GetField(std::int32_t index, IntfPtr<IDBValue>& value) {
  value.Reset();
  if (index < 0 || index >= q_->FieldCount()) return;
  value = NewAs<IDBValue, Value>(q_, static_cast<std::size_t>(index), q_->Generation());
}
void STDCALL Fields::FieldByName(const WideString& name, IntfPtr<IDBValue>& value) {
  value.Reset();
  int i = q_->ColumnIndex(ToUtf8(name));
  if (i < 0) return;
  value = NewAs<IDBValue, Value>(q_, static_cast<std::size_t>(i), q_->Generation());
}

const SqliteDatabase::Cell* Value::CellNow() { return q_->CellAt(col_, generation_); }

// NULL and a missing row both give empty text; IsNull does not tell those two apart either. Blob
// bytes are read as UTF-8, like text.
WideString STDCALL Value::AsString() {
  const SqliteDatabase::Cell* c = CellNow();
  if (!c) return {};
  switch (c->Type) {
    case SQLITE_INTEGER: {
      const std::string digits = std::to_string(c->Int);  // ASCII: widened as it is
      return WideString(digits.begin(), digits.end());
    }
    case SQLITE_FLOAT: {
      const std::string digits = RealToText(c->Float);  // ASCII: widened as it is
      return WideString(digits.begin(), digits.end());
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: return FromUtf8(c->Text);
    default: return {};
  }
}

// Fractions round to the nearest integer, halves away from zero, and results outside 32 bits stop
// at the limit: 2.5 gives 3 and 3000000000 gives 2147483647. Text has to be a number as a whole,
// apart from blanks around it: "12.5 " gives 13, "12abc" gives 0.
std::int32_t STDCALL Value::AsInteger() {
  const SqliteDatabase::Cell* c = CellNow();
  if (!c) return 0;
  auto clamp = [](long long v) -> std::int32_t {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
  };
  switch (c->Type) {
    case SQLITE_INTEGER: return clamp(c->Int);
    case SQLITE_FLOAT: return std::isfinite(c->Float) ? clamp(std::llround(c->Float)) : 0;
    case SQLITE_TEXT: {
      const char* s = c->Text.c_str();
      char* end = nullptr;
      double d = std::strtod(s, &end);
      if (end == s || !OnlyBlanks(end) || !std::isfinite(d)) return 0;
      return clamp(std::llround(d));
    }
    default: return 0;
  }
}

// The same rule for text as in AsInteger, without rounding: "1.5 " gives 1.5, "1.5kg" gives 0.
double STDCALL Value::AsFloat() {
  const SqliteDatabase::Cell* c = CellNow();
  if (!c) return 0;
  switch (c->Type) {
    case SQLITE_INTEGER: return static_cast<double>(c->Int);
    case SQLITE_FLOAT: return c->Float;
    case SQLITE_TEXT: {
      const char* s = c->Text.c_str();
      char* end = nullptr;
      double d = std::strtod(s, &end);
      return end != s && OnlyBlanks(end) && std::isfinite(d) ? d : 0.0;
    }
    default: return 0;
  }
}

// A stored number is taken as the date value itself; only text is parsed. Text that is not a valid
// date gives 0, the same as NULL.
TDateTime STDCALL Value::AsDateTime() {
  const SqliteDatabase::Cell* c = CellNow();
  if (!c) return 0;
  switch (c->Type) {
    case SQLITE_INTEGER: return static_cast<double>(c->Int);
    case SQLITE_FLOAT: return c->Float;
    case SQLITE_TEXT: {
      double d = 0;
      return ParseDateTimeText(c->Text, d) ? d : 0.0;
    }
    default: return 0;
  }
}

// Also true when there is no current row or the value belongs to an earlier result.
bool STDCALL Value::IsNull() {
  const SqliteDatabase::Cell* c = CellNow();
  return !c || c->Type == SQLITE_NULL;
}

class Command : public TInterfacedImpl<IDBCommand> {
 public:
  explicit Command(IntfPtr<SqliteDatabase> db) : db_(std::move(db)) {}
  // Passing no Result allows the shared INSERT path in RunLibraryStatement. Exceptions end here
  // and become a plain failure for the caller.
  bool STDCALL ExecSQL(const WideString& sql) override {
    try {
      return db_->RunLibraryStatement(sql, nullptr);
    } catch (...) {
      return false;
    }
  }

 private:
  IntfPtr<SqliteDatabase> db_;
};

}  // namespace

// ---------------------------------------------------------------- helpers
std::string RealToText(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "" : (v > 0 ? "Inf" : "-Inf");
  char buf[64];
  // Whole numbers below 1e15 are written without exponent or decimal point: 3.0 becomes "3", and a
  // negative zero loses its sign.
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
    std::string s = buf;
    return s == "-0" ? "0" : s;
  }
  // Fifteen significant digits drop the noise of binary fractions: the sum of 0.1 and 0.2 is
  // written as "0.3".
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Accepts year, month and day separated by "-" or "/", optionally followed by a time with seconds
// and a fraction. The output is written only on success, so a caller's value survives a failed
// parse.
bool ParseDateTimeText(const std::string& text, double& out) {
  std::size_t i = 0, n = text.size();
  while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  // Reads at least one and at most maxDigits digits and leaves the position behind them, so
  // "2024-1-5" is as good as "2024-01-05".
  auto number = [&](int maxDigits, int& v) {
    int d = 0;
    v = 0;
    while (i < n && d < maxDigits && std::isdigit(static_cast<unsigned char>(text[i]))) {
      v = v * 10 + (text[i] - '0');
      ++i;
      ++d;
    }
    return d > 0;
  };
  int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (!number(4, y) || i >= n || (text[i] != '-' && text[i] != '/')) return false;
  ++i;
  if (!number(2, m) || i >= n || (text[i] != '-' && text[i] != '/')) return false;
  ++i;
  if (!number(2, d)) return false;
  if (i < n) {
    if (text[i] != ' ' && text[i] != 'T') return false;
    while (i < n && (text[i] == ' ' || text[i] == 'T')) ++i;
    if (!number(2, h) || i >= n || text[i] != ':') return false;
    ++i;
    if (!number(2, mi)) return false;
    if (i < n && text[i] == ':') {
      ++i;
      if (!number(2, s)) return false;
      if (i < n && text[i] == '.') {
        ++i;
        int frac = 0, digits = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
          // Only three digits count and the rest are skipped without rounding: ".1239" gives 123
          // ms, while ".5" is filled up to 500 ms.
          if (digits < 3) frac = frac * 10 + (text[i] - '0'), ++digits;
          ++i;
        }
        while (digits < 3) frac *= 10, ++digits;
        ms = frac;
      }
    }
  }
  // Anything left over makes the whole text invalid, instead of a date being taken from its
  // beginning.
  if (i != n) return false;
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(y, m, d, date) || !TryEncodeTime(h, mi, s, ms, time)) return false;
  // In a TDateTime the fraction is the time of day even for negative days, so it is moved away
  // from zero: day -2 at 06:00 is -2.25, not -1.75.
  out = date >= 0 ? date + time : date - time;
  return true;
}

// ---------------------------------------------------------------- database
IntfPtr<SqliteDatabase> SqliteDatabase::Open(const std::string& path, std::string* error) {
  IntfPtr<SqliteDatabase> db(new SqliteDatabase());
  db->EndConstruction();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db->db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually supplies a handle even when opening fails; the message is read from it, and
    // the destructor closes it when db goes out of scope.
    if (error) *error = db->db_ ? sqlite3_errmsg(db->db_) : sqlite3_errstr(rc);
    return nullptr;
  }
  sqlite3_extended_result_codes(db->db_, 1);
  // A lock held by another connection is waited for up to 5000 ms before a statement fails as
  // busy.
  sqlite3_busy_timeout(db->db_, 5000);
  // Double-quoted string literals are part of the statements the library sends.
#ifdef SQLITE_DBCONFIG_DQS_DML
  sqlite3_db_config(db->db_, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
  sqlite3_db_config(db->db_, SQLITE_DBCONFIG_DQS_DDL, 1, nullptr);
#endif
  std::string err;
  // SQLite holds this setting per connection and ignores a change inside a transaction, so it is
  // made here, before any BEGIN.
  if (!db->ExecScript("PRAGMA foreign_keys = ON;", &err)) {
    if (error) *error = err;
    return nullptr;
  }
  return db;
}

IntfPtr<SqliteDatabase> NewSqliteDatabase(const std::string& path, std::string* error) {
  return SqliteDatabase::Open(path, error);
}

SqliteDatabase::~SqliteDatabase() {
  // Prepared statements go first, because sqlite3_close_v2 keeps the connection alive until the
  // last of them is finalized.
  for (auto& [shape, st] : shaped_) sqlite3_finalize(st);
  ForgetKept();
  if (db_) sqlite3_close_v2(db_);
}

void STDCALL SqliteDatabase::CreateQuery(std::int32_t, IntfPtr<IDBQuery>& query) {
  query = NewAs<IDBQuery, Query>(IntfPtr<SqliteDatabase>(this));
}

void STDCALL SqliteDatabase::CreateCommand(std::int32_t, IntfPtr<IDBCommand>& command) {
  command = NewAs<IDBCommand, Command>(IntfPtr<SqliteDatabase>(this));
}

// The common end of a refused statement: message and text are stored before the sink is told. An
// exception from the sink is swallowed, so reporting cannot change the outcome for the caller.
void SqliteDatabase::Refuse(const std::string& sql, const std::string& message) {
  lastError_ = message;
  lastRefusedSql_ = sql;
  if (sink_) {
    try {
      sink_(sql, message);
    } catch (...) {
    }
  }
}

// With single set, exactly one statement is accepted and it may be reused from the kept list;
// otherwise the statements in the text run one after another up to the first failure. The result
// holds the rows of the last statement that ran, and stays untouched if that text fails at its
// first one.
bool SqliteDatabase::Run(const std::string& sql, Result* result, bool single) {
  const char* p = sql.c_str();
  const char* end = p + sql.size();
  bool any = false;
  while (p < end) {
    // A single statement run before (a transaction's own statements, a
    // count) is taken as it was kept; its text was checked then.
    sqlite3_stmt* st = single ? TakeKept(sql) : nullptr;
    // A kept statement skips the parser, so the tail starts at the end: nothing is left over and
    // the loop stops.
    const char* tail = end;
    int rc = SQLITE_OK;
    if (!st) rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &st, &tail);
    if (rc != SQLITE_OK) {
      Refuse(sql, sqlite3_errmsg(db_));
      return false;
    }
    if (!st) {  // blanks or a comment only
      p = tail;
      if (OnlyBlanks(p) || p >= end) break;
      continue;
    }
    if (single && !OnlyBlanks(tail)) {
      sqlite3_finalize(st);
      Refuse(sql, "only one statement may be sent at a time");
      return false;
    }
    any = true;
    // Has to happen before the first step, after which the other queries could no longer read the
    // old rows.
    if (ChangesData(st, p)) DetachCursors();
    const bool schema = ChangesSchema(p);
    // Kept statements were prepared for the old columns; the changing statement itself is not kept
    // either, further down.
    if (schema) ForgetKept();
    Result r;
    const int cols = sqlite3_column_count(st);
    for (int c = 0; c < cols; ++c) {
      const char* name = sqlite3_column_name(st, c);
      r.Columns.emplace_back(name ? name : "");
    }
    for (;;) {
      rc = sqlite3_step(st);
      if (rc != SQLITE_ROW) break;
      r.Rows.emplace_back(static_cast<std::size_t>(cols));
      ReadRow(st, r.Rows.back());
    }
    if (rc != SQLITE_DONE) {
      // Copied before finalizing, as the text belongs to the connection and later calls may
      // replace it.
      std::string msg = sqlite3_errmsg(db_);
      sqlite3_finalize(st);
      Refuse(sql, msg);
      // Autocommit being on while levels are still counted means SQLite ended the transaction by
      // itself, as it can on a full disk. The flag makes the outer levels unwind without sending
      // SQL for a transaction that is gone.
      if (depth_ > 0 && sqlite3_get_autocommit(db_)) broken_ = true;
      return false;
    }
    if (single && !schema)
      KeepStatement(sql, st);
    else
      sqlite3_finalize(st);
    if (result) *result = std::move(r);
    p = tail;
    if (single) break;
  }
  if (!any && single) {
    Refuse(sql, "empty statement");
    return false;
  }
  return true;
}

namespace {
// The statement as UTF-8. Room for ASCII at first (the usual statement, and
// a block the sanitizers' builds fill and poison only as far as it goes),
// grown to the most UTF-8 can need at the first other character. False on a
// lone surrogate.
bool StatementUtf8(std::u16string_view s, std::string& out) {
  out.resize(s.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
      continue;
    }
    // Three bytes per UTF-16 unit are enough: a single unit needs at most three, and a surrogate
    // pair needs four for its two units.
    if (out.size() < s.size() * 3) out.resize(s.size() * 3);
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c > 0xDBFF || i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      // Joins the pair and steps over its second half: D83D DE00 gives 10000 + F400 + 200 = 1F600
      // (hex).
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    if (c < 0x800) {
      out[n++] = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      out[n++] = static_cast<char>(0xE0 | (c >> 12));
      out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      out[n++] = static_cast<char>(0xF0 | (c >> 18));
      out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    // The last byte is the same for every length above ASCII. For E9 the branch above writes C3
    // and this line A9.
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.resize(n);
  return true;
}
}  // namespace

// The strict conversion decides; the ToUtf8 text is used only to report the refused statement.
bool SqliteDatabase::AdmitLibraryStatement(const WideString& sql, std::string& text) {
  if (StatementUtf8(sql, text)) return true;
  Refuse(ToUtf8(sql), "statement text is not valid UTF-16");
  return false;
}

bool SqliteDatabase::RunLibraryStatement(const WideString& sql, Result* result) {
  std::string text;
  if (!AdmitLibraryStatement(sql, text)) return false;
  // A caller that wants no rows may have its INSERT run through a shared prepared statement. When
  // handled stays false, the text runs below as it stands.
  if (!result) {
    bool handled = false;
    const bool ok = RunShapedInsert(text, handled);
    if (handled) return ok;
  }
  return Run(text, result, true);
}

void SqliteDatabase::ForgetKept() {
  for (auto& [text, st] : kept_) sqlite3_finalize(st);
  kept_.clear();
}

// Taking a statement out of the list makes the caller its owner, so two users of the same text can
// never step one statement at once.
sqlite3_stmt* SqliteDatabase::TakeKept(const std::string& sql) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->first != sql) continue;
    sqlite3_stmt* st = it->second;
    kept_.erase(it);
    return st;
  }
  return nullptr;
}

void SqliteDatabase::KeepStatement(const std::string& sql, sqlite3_stmt* st) {
  if (!st) return;
  // Resetting ends the statement's hold on the database; an idle statement left in mid-walk would
  // keep its read lock.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  for (const auto& [text, kept] : kept_) {
    // Two queries open on the same text each have a statement of their own; the second to come
    // back is surplus and is finalized.
    if (text == sql) {
      sqlite3_finalize(st);
      return;
    }
  }
  // The front holds the latest returned, so the one dropped from the back has gone unused the
  // longest.
  kept_.insert(kept_.begin(), {sql, st});
  if (kept_.size() > kKeptStatements) {
    sqlite3_finalize(kept_.back().second);
    kept_.pop_back();
  }
}

// Returns a statement the caller owns and has to give back through KeepStatement, or null after
// the reason has been reported with Refuse.
sqlite3_stmt* SqliteDatabase::PrepareOne(const std::string& sql) {
  if (sqlite3_stmt* st = TakeKept(sql)) return st;
  const char* p = sql.c_str();
  const char* end = p + sql.size();
  while (p < end) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &st, &tail) != SQLITE_OK) {
      Refuse(sql, sqlite3_errmsg(db_));
      return nullptr;
    }
    if (!st) {  // blanks or a comment only
      p = tail;
      continue;
    }
    if (!OnlyBlanks(tail)) {
      sqlite3_finalize(st);
      Refuse(sql, "only one statement may be sent at a time");
      return nullptr;
    }
    return st;
  }
  Refuse(sql, "empty statement");
  return nullptr;
}

// Lets a failed step in a Query have the same effects as one in Run: the refusal is reported and a
// transaction ended by SQLite is noticed.
void SqliteDatabase::StepFailed(const std::string& sql) {
  Refuse(sql, sqlite3_errmsg(db_));
  if (depth_ > 0 && sqlite3_get_autocommit(db_)) broken_ = true;
}

std::int64_t SqliteDatabase::CountRows(const std::string& sql) {
  // the statement as a subquery; its own text may end with a semicolon
  std::string body = sql;
  while (!body.empty() && (std::isspace(static_cast<unsigned char>(body.back())) || body.back() == ';')) body.pop_back();
  std::int64_t n = -1;
  sqlite3_stmt* st = nullptr;
  // The line break before the closing parenthesis ends a "--" comment at the end of the text,
  // which would otherwise swallow the parenthesis.
  if (sqlite3_prepare_v2(db_, ("SELECT COUNT(*) FROM (" + body + "\n)").c_str(), -1, &st, nullptr) == SQLITE_OK && st &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  if (n >= 0) return n;
  // not usable as a subquery: step the statement itself
  st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK || !st) {
    sqlite3_finalize(st);
    return -1;
  }
  int rc;
  // Rows are only counted, not read; a failure on the way makes the result -1 instead of a partial
  // count.
  for (n = 0; (rc = sqlite3_step(st)) == SQLITE_ROW;) ++n;
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? n : -1;
}

// The caller sizes the row to the column count and passes fresh cells: for NULL or an empty text
// only Type is set, so old content would show through.
void SqliteDatabase::ReadRow(sqlite3_stmt* st, std::vector<Cell>& row) {
  for (std::size_t c = 0; c < row.size(); ++c) {
    const int col = static_cast<int>(c);
    Cell& cell = row[c];
    cell.Type = sqlite3_column_type(st, col);
    switch (cell.Type) {
      case SQLITE_INTEGER: cell.Int = sqlite3_column_int64(st, col); break;
      case SQLITE_FLOAT: cell.Float = sqlite3_column_double(st, col); break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const void* data = cell.Type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, col))
                                                    : sqlite3_column_blob(st, col);
        // Asked after the text or blob call, so the length is that of the UTF-8 form just fetched.
        // Using it keeps zero bytes inside the data.
        const int len = sqlite3_column_bytes(st, col);
        if (data && len > 0) cell.Text.assign(static_cast<const char*>(data), static_cast<std::size_t>(len));
        break;
      }
      default: break;
    }
  }
}

IntfPtr<IDBFieldDefs> SqliteDatabase::ColumnDefs(const std::vector<std::string>& columns) {
  for (std::size_t k = 0; k < columnDefs_.size(); ++k) {
    if (columnDefs_[k].first != columns) continue;
    // Moves the hit to the front and shifts those before it back by one: a hit on C in A, B, C
    // gives C, A, B. The entry dropped from the back is then the least recently used.
    if (k > 0) std::rotate(columnDefs_.begin(), columnDefs_.begin() + static_cast<std::ptrdiff_t>(k),
                           columnDefs_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    return columnDefs_.front().second;
  }
  IntfPtr<IDBFieldDefs> defs = NewAs<IDBFieldDefs, FieldDefs>(columns);
  if (columnDefs_.size() >= kKeptColumnLists) columnDefs_.pop_back();
  columnDefs_.insert(columnDefs_.begin(), {columns, defs});
  return defs;
}

void SqliteDatabase::RemoveCursor(Cursor* c) {
  for (std::size_t i = 0; i < cursors_.size(); ++i)
    if (cursors_[i] == c) {
      cursors_.erase(cursors_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// The statement about to run passes itself as the exception, since its own rows are still to come.
void SqliteDatabase::DetachCursors(Cursor* except) {
  // a cursor leaves the list when it has read its rows: walk a copy
  const std::vector<Cursor*> active = cursors_;
  for (Cursor* c : active)
    if (c != except) c->Detach();
}

// The first level sends BEGIN; at depth_ 1 the next one sends SAVEPOINT zdgxhl_sp1 and depth_
// becomes 2. The level is counted only after the SQL succeeded. In a broken transaction levels are
// counted without SQL, so that begins and ends still pair up.
bool STDCALL SqliteDatabase::BeginTrans() {
  try {
    if (depth_ == 0) {
      if (!Run("BEGIN", nullptr, true)) return false;
      broken_ = false;
    } else if (!broken_) {
      if (!Run("SAVEPOINT zdgxhl_sp" + std::to_string(depth_), nullptr, true)) return false;
    }
    ++depth_;
    return true;
  } catch (...) {
    return false;
  }
}

bool STDCALL SqliteDatabase::CommitTrans() {
  try {
    if (depth_ == 0) {
      lastError_ = "commit without a transaction";
      return false;
    }
    if (broken_) {
      // SQLite already ended the transaction: its work is gone, nothing to commit.
      if (--depth_ == 0) broken_ = false;
      lastError_ = "the transaction was rolled back by the database";
      return false;
    }
    if (depth_ == 1) {
      bool ok = Run("COMMIT", nullptr, true);
      // A COMMIT can fail, for instance on a lock, and leave the transaction open. It is then
      // undone, and the message of the COMMIT is put back in case the ROLLBACK fails with one of
      // its own.
      if (!ok && !sqlite3_get_autocommit(db_)) {
        std::string msg = lastError_;
        Run("ROLLBACK", nullptr, true);  // a commit that failed leaves nothing half-open
        lastError_ = msg;
      }
      depth_ = 0;
      return ok;
    }
    // A savepoint is named after the depth before it was opened, hence depth_ - 1. Releasing it
    // hands its changes to the level outside; they become permanent only with the outer COMMIT.
    bool ok = Run("RELEASE zdgxhl_sp" + std::to_string(depth_ - 1), nullptr, true);
    if (!ok) {  // keep the level consistent: undo it instead
      std::string msg = lastError_;
      std::string sp = "zdgxhl_sp" + std::to_string(depth_ - 1);
      // ROLLBACK TO undoes the changes but leaves the savepoint in place, so a RELEASE has to
      // follow.
      Run("ROLLBACK TO " + sp, nullptr, true);
      Run("RELEASE " + sp, nullptr, true);
      lastError_ = msg;
    }
    --depth_;
    return ok;
  } catch (...) {
    return false;
  }
}

bool STDCALL SqliteDatabase::RollbackTrans() {
  try {
    if (depth_ == 0) {
      lastError_ = "rollback without a transaction";
      return false;
    }
    // The work is already undone, so this level has what it asked for and reports success.
    if (broken_) {
      if (--depth_ == 0) broken_ = false;
      return true;
    }
    if (depth_ == 1) {
      bool ok = Run("ROLLBACK", nullptr, true);
      if (!ok && !sqlite3_get_autocommit(db_)) Run("ROLLBACK", nullptr, true);
      depth_ = 0;
      return ok;
    }
    std::string sp = "zdgxhl_sp" + std::to_string(depth_ - 1);
    bool ok = Run("ROLLBACK TO " + sp, nullptr, true);
    // Takes the savepoint itself away, so that its name is free for the next transaction at this
    // depth.
    if (ok) ok = Run("RELEASE " + sp, nullptr, true);
    --depth_;
    return ok;
  } catch (...) {
    return false;
  }
}

// Runs any number of statements without looking at them, so queries are detached and kept
// statements dropped in any case. A failure is returned only through *error; neither lastError_
// nor the sink learns of it.
bool SqliteDatabase::ExecScript(const std::string& sqlUtf8, std::string* error) {
  DetachCursors();
  ForgetKept();  // a script may change the schema
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sqlUtf8.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    if (error) *error = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return false;
  }
  return true;
}

// Gives the first cell of the first row as text. No rows, NULL and a failure all return an empty
// string; only *ok tells a failure from the others.
std::string SqliteDatabase::QueryText(const std::string& sqlUtf8, bool* ok) {
  Result r;
  bool good = Run(sqlUtf8, &r, true);
  if (ok) *ok = good;
  if (!good || r.Rows.empty() || r.Rows[0].empty()) return {};
  const Cell& c = r.Rows[0][0];
  switch (c.Type) {
    case SQLITE_INTEGER: return std::to_string(c.Int);
    case SQLITE_FLOAT: return RealToText(c.Float);
    case SQLITE_TEXT:
    case SQLITE_BLOB: return c.Text;
    default: return {};
  }
}

// The fallback stands for a failure, no rows, NULL and a blob alike. Text is read as far as its
// leading digits go, so "12abc" gives 12 here, where AsInteger gives 0.
std::int64_t SqliteDatabase::QueryInt(const std::string& sqlUtf8, std::int64_t fallback, bool* ok) {
  Result r;
  bool good = Run(sqlUtf8, &r, true);
  if (ok) *ok = good;
  if (!good || r.Rows.empty() || r.Rows[0].empty()) return fallback;
  const Cell& c = r.Rows[0][0];
  switch (c.Type) {
    case SQLITE_INTEGER: return c.Int;
    case SQLITE_FLOAT: return static_cast<std::int64_t>(std::llround(c.Float));
    case SQLITE_TEXT: return std::strtoll(c.Text.c_str(), nullptr, 10);
    default: return fallback;
  }
}

}  // namespace zhost
