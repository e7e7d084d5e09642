#include "sqlite_db.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/host_core.h"
#include "f_DateUtils.h"
#include "zplatform.h"

namespace zhost {

using namespace zdgxhl;

namespace {

bool SameNameAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool OnlyBlanks(const char* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (!std::isspace(static_cast<unsigned char>(*s))) return false;
  return true;
}

// ---------------------------------------------------------------- query objects
class Query;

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

class FieldDefs : public TInterfacedImpl<IDBFieldDefs> {
 public:
  explicit FieldDefs(std::vector<std::string> names) : names_(std::move(names)) {}
  std::int32_t STDCALL GetCount() override { return static_cast<std::int32_t>(names_.size()); }
  void STDCALL GetFieldDef(std::int32_t index, IntfPtr<IDBFieldDef>& def) override {
    def.Reset();
    if (index < 0 || index >= GetCount()) return;
    def = NewAs<IDBFieldDef, FieldDef>(FromUtf8(names_[static_cast<std::size_t>(index)]));
  }

 private:
  std::vector<std::string> names_;
};

class Query : public TInterfacedImpl<IDBQuery> {
 public:
  explicit Query(IntfPtr<SqliteDatabase> db) : db_(std::move(db)) {}

  bool STDCALL OpenSQL(const WideString& sql) override {
    try {
      Close();
      SqliteDatabase::Result r;
      if (!db_->RunLibraryStatement(sql, &r)) return false;
      result_ = std::move(r);
      pos_ = 0;
      return true;
    } catch (...) {
      Close();
      return false;
    }
  }
  std::int32_t STDCALL RecordCount() override { return static_cast<std::int32_t>(result_.Rows.size()); }
  std::int32_t STDCALL FieldCount() override { return static_cast<std::int32_t>(result_.Columns.size()); }
  std::int32_t STDCALL RecNo() override {
    if (result_.Rows.empty()) return 0;
    std::size_t p = pos_ < result_.Rows.size() ? pos_ : result_.Rows.size() - 1;
    return static_cast<std::int32_t>(p + 1);
  }
  bool STDCALL Eof() override { return pos_ >= result_.Rows.size(); }
  void STDCALL First() override { pos_ = 0; }
  void STDCALL Next() override {
    if (pos_ < result_.Rows.size()) ++pos_;
  }
  void STDCALL Close() override {
    result_ = SqliteDatabase::Result{};
    pos_ = 0;
    ++generation_;
  }
  void STDCALL GetFields(IntfPtr<IDBFields>& fields) override {
    fields = NewAs<IDBFields, Fields>(IntfPtr<Query>(this));
  }
  void STDCALL GetFieldDefs(IntfPtr<IDBFieldDefs>& defs) override {
    defs = NewAs<IDBFieldDefs, FieldDefs>(result_.Columns);
  }

  // For fields and values: the current row's cell, nullptr when there is none.
  const SqliteDatabase::Cell* CellAt(std::size_t col, std::uint64_t generation) const {
    if (generation != generation_ || pos_ >= result_.Rows.size()) return nullptr;
    const auto& row = result_.Rows[pos_];
    return col < row.size() ? &row[col] : nullptr;
  }
  int ColumnIndex(const std::string& name) const {
    for (std::size_t i = 0; i < result_.Columns.size(); ++i)
      if (SameNameAscii(result_.Columns[i], name)) return static_cast<int>(i);
    return -1;
  }
  std::uint64_t Generation() const { return generation_; }

 private:
  IntfPtr<SqliteDatabase> db_;
  SqliteDatabase::Result result_;
  std::size_t pos_ = 0;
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

WideString STDCALL Value::AsString() {
  const SqliteDatabase::Cell* c = CellNow();
  if (!c) return {};
  switch (c->Type) {
    case SQLITE_INTEGER: return FromUtf8(std::to_string(c->Int));
    case SQLITE_FLOAT: return FromUtf8(RealToText(c->Float));
    case SQLITE_TEXT:
    case SQLITE_BLOB: return FromUtf8(c->Text);
    default: return {};
  }
}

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

bool STDCALL Value::IsNull() {
  const SqliteDatabase::Cell* c = CellNow();
  return !c || c->Type == SQLITE_NULL;
}

class Command : public TInterfacedImpl<IDBCommand> {
 public:
  explicit Command(IntfPtr<SqliteDatabase> db) : db_(std::move(db)) {}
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
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
    std::string s = buf;
    return s == "-0" ? "0" : s;
  }
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

bool ParseDateTimeText(const std::string& text, double& out) {
  std::size_t i = 0, n = text.size();
  while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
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
          if (digits < 3) frac = frac * 10 + (text[i] - '0'), ++digits;
          ++i;
        }
        while (digits < 3) frac *= 10, ++digits;
        ms = frac;
      }
    }
  }
  if (i != n) return false;
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(y, m, d, date) || !TryEncodeTime(h, mi, s, ms, time)) return false;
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
    if (error) *error = db->db_ ? sqlite3_errmsg(db->db_) : sqlite3_errstr(rc);
    return nullptr;
  }
  sqlite3_extended_result_codes(db->db_, 1);
  sqlite3_busy_timeout(db->db_, 5000);
  // Double-quoted string literals are part of the statements the library sends.
#ifdef SQLITE_DBCONFIG_DQS_DML
  sqlite3_db_config(db->db_, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
  sqlite3_db_config(db->db_, SQLITE_DBCONFIG_DQS_DDL, 1, nullptr);
#endif
  std::string err;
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
  if (db_) sqlite3_close_v2(db_);
}

void STDCALL SqliteDatabase::CreateQuery(std::int32_t, IntfPtr<IDBQuery>& query) {
  query = NewAs<IDBQuery, Query>(IntfPtr<SqliteDatabase>(this));
}

void STDCALL SqliteDatabase::CreateCommand(std::int32_t, IntfPtr<IDBCommand>& command) {
  command = NewAs<IDBCommand, Command>(IntfPtr<SqliteDatabase>(this));
}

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

bool SqliteDatabase::FaultHits(const std::string& sql, bool counted) {
  if (!failMatch_.empty() && sql.find(failMatch_) != std::string::npos) {
    failMatch_.clear();
    return true;
  }
  if (counted && failCountdown_ > 0 && --failCountdown_ == 0) return true;
  return false;
}

bool SqliteDatabase::Run(const std::string& sql, Result* result, bool single) {
  const char* p = sql.c_str();
  const char* end = p + sql.size();
  bool any = false;
  while (p < end) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &st, &tail);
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
    Result r;
    int cols = sqlite3_column_count(st);
    for (int c = 0; c < cols; ++c) {
      const char* name = sqlite3_column_name(st, c);
      r.Columns.emplace_back(name ? name : "");
    }
    for (;;) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        std::vector<Cell> row(static_cast<std::size_t>(cols));
        for (int c = 0; c < cols; ++c) {
          Cell& cell = row[static_cast<std::size_t>(c)];
          cell.Type = sqlite3_column_type(st, c);
          switch (cell.Type) {
            case SQLITE_INTEGER: cell.Int = sqlite3_column_int64(st, c); break;
            case SQLITE_FLOAT: cell.Float = sqlite3_column_double(st, c); break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
              const void* data = cell.Type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, c))
                                                          : sqlite3_column_blob(st, c);
              int len = sqlite3_column_bytes(st, c);
              if (data && len > 0) cell.Text.assign(static_cast<const char*>(data), static_cast<std::size_t>(len));
              break;
            }
            default: break;
          }
        }
        r.Rows.push_back(std::move(row));
        continue;
      }
      break;
    }
    if (rc != SQLITE_DONE) {
      std::string msg = sqlite3_errmsg(db_);
      sqlite3_finalize(st);
      Refuse(sql, msg);
      if (depth_ > 0 && sqlite3_get_autocommit(db_)) broken_ = true;
      return false;
    }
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

bool SqliteDatabase::RunLibraryStatement(const WideString& sql, Result* result) {
  std::string text;
  try {
    text = zplat::Utf16ToUtf8(sql);
  } catch (...) {
    if (recording_) statements_.push_back(ToUtf8(sql));
    Refuse(ToUtf8(sql), "statement text is not valid UTF-16");
    return false;
  }
  if (recording_) statements_.push_back(text);
  if (FaultHits(text, true)) {
    Refuse(text, "refused by the test fault switch");
    return false;
  }
  return Run(text, result, true);
}

bool SqliteDatabase::RunControl(const std::string& sql) {
  if (FaultHits(sql, false)) {
    Refuse(sql, "refused by the test fault switch");
    return false;
  }
  return Run(sql, nullptr, true);
}

bool STDCALL SqliteDatabase::BeginTrans() {
  try {
    if (depth_ == 0) {
      if (!RunControl("BEGIN")) return false;
      broken_ = false;
    } else if (!broken_) {
      if (!RunControl("SAVEPOINT zdgxhl_sp" + std::to_string(depth_))) return false;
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
      bool ok = RunControl("COMMIT");
      if (!ok && !sqlite3_get_autocommit(db_)) {
        std::string msg = lastError_;
        Run("ROLLBACK", nullptr, true);  // a commit that failed leaves nothing half-open
        lastError_ = msg;
      }
      depth_ = 0;
      return ok;
    }
    bool ok = RunControl("RELEASE zdgxhl_sp" + std::to_string(depth_ - 1));
    if (!ok) {  // keep the level consistent: undo it instead
      std::string msg = lastError_;
      std::string sp = "zdgxhl_sp" + std::to_string(depth_ - 1);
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
    if (broken_) {
      if (--depth_ == 0) broken_ = false;
      return true;
    }
    if (depth_ == 1) {
      bool ok = RunControl("ROLLBACK");
      if (!ok && !sqlite3_get_autocommit(db_)) Run("ROLLBACK", nullptr, true);
      depth_ = 0;
      return ok;
    }
    std::string sp = "zdgxhl_sp" + std::to_string(depth_ - 1);
    bool ok = RunControl("ROLLBACK TO " + sp);
    if (ok) ok = Run("RELEASE " + sp, nullptr, true);
    --depth_;
    return ok;
  } catch (...) {
    return false;
  }
}

bool SqliteDatabase::ExecScript(const std::string& sqlUtf8, std::string* error) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sqlUtf8.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    if (error) *error = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return false;
  }
  return true;
}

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

void SqliteDatabase::FailNth(int n) { failCountdown_ = n > 0 ? n : 0; }
void SqliteDatabase::FailNextMatching(const std::string& textUtf8) { failMatch_ = textUtf8; }
void SqliteDatabase::ClearFaults() {
  failCountdown_ = 0;
  failMatch_.clear();
}

}  // namespace zhost
