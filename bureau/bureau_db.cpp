/*
 * Wraps a SQLite connection so that failures surface as DbError and handles are released when
 * their owner goes. Open must come first. Query binds the parameters, steps through the statement
 * and copies the whole result into rows of optional text; Run uses it for statements whose rows do
 * not matter. DbBlob then fills a value that was inserted as a zero blob, piece by piece in order.
 */
#include "bureau_db.h"

#include <cstdlib>

namespace bureau {

// NULL reads as an empty string, while an unknown column name throws; IsNull tells NULL from
// empty.
std::string DbRow::Text(const std::string& name) const {
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (Names[i] == name) return Values[i].value_or("");
  throw DbError("no column " + name);
}

long long DbRow::Int(const std::string& name, long long fallback) const {
  for (std::size_t i = 0; i < Names.size(); ++i) {
    if (Names[i] != name) continue;
    if (!Values[i]) return fallback;
    char* end = nullptr;
    long long v = std::strtoll(Values[i]->c_str(), &end, 10);
    // The whole text must be a number: "12" gives 12, while "12a" or an empty value gives the
    // fallback.
    return end && *end == '\0' && !Values[i]->empty() ? v : fallback;
  }
  throw DbError("no column " + name);
}

bool DbRow::IsNull(const std::string& name) const {
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (Names[i] == name) return !Values[i].has_value();
  throw DbError("no column " + name);
}

Db::~Db() {
  if (db_) sqlite3_close(db_);
}

void Db::Open(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite may hand back a handle even when opening fails; the message has to be read from it
    // before it is closed.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open " + path + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
}

void Db::Exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "error";
    sqlite3_free(err);
    throw DbError(msg);
  }
}

void Db::Rollback() {
  // The result is ignored because this runs in catch blocks: SQLite may have ended the transaction
  // already, and throwing would hide the first error.
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

namespace {
// Finalizes the statement on every way out of Query, including its throws.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() {
    if (s) sqlite3_finalize(s);
  }
};
}  // namespace

std::vector<DbRow> Db::Query(const std::string& sql, const std::vector<DbParam>& params) {
  Stmt st;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK)
    throw DbError(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite counts parameters from 1.
    int idx = int(i + 1), rc = SQLITE_OK;
    const DbParam& p = params[i];
    if (std::holds_alternative<std::nullptr_t>(p)) {
      rc = sqlite3_bind_null(st.s, idx);
    } else if (auto* n = std::get_if<long long>(&p)) {
      rc = sqlite3_bind_int64(st.s, idx, *n);
    } else if (auto* t = std::get_if<std::string>(&p)) {
      // the parameters outlive the statement: SQLite reads them in place
      rc = sqlite3_bind_text64(st.s, idx, t->data(), t->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else if (auto* b = std::get_if<Blob>(&p)) {
      rc = sqlite3_bind_blob64(st.s, idx, b->Bytes.data(), b->Bytes.size(), SQLITE_STATIC);
    } else if (auto* z = std::get_if<ZeroBlob>(&p)) {
      rc = sqlite3_bind_zeroblob64(st.s, idx, z->Size);
    }
    if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_));
  }
  std::vector<DbRow> rows;
  while (true) {
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw DbError(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    DbRow row;
    int n = sqlite3_column_count(st.s);
    for (int c = 0; c < n; ++c) {
      row.Names.emplace_back(sqlite3_column_name(st.s, c));
      if (sqlite3_column_type(st.s, c) == SQLITE_NULL) {
        row.Values.emplace_back(std::nullopt);
      } else {
        // Integers come back in their text form through this call as well. The length must be
        // asked for after it, since it may convert the value. An empty blob yields a null pointer,
        // hence the "" below.
        const void* data = sqlite3_column_blob(st.s, c);
        int len = sqlite3_column_bytes(st.s, c);
        row.Values.emplace_back(std::string(static_cast<const char*>(data ? data : ""), std::size_t(len)));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

long long Db::Run(const std::string& sql, const std::vector<DbParam>& params) {
  Query(sql, params);
  // The id means something only after an INSERT; following other statements it is still that of an
  // earlier one.
  return sqlite3_last_insert_rowid(db_);
}

DbBlob::DbBlob(Db& db, const char* table, const char* column, long long rowid) : db_(db) {
  if (sqlite3_blob_open(db_.db_, "main", table, column, rowid, 1, &blob_) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db_.db_);
    if (blob_) sqlite3_blob_close(blob_);
    blob_ = nullptr;
    throw DbError("cannot write " + std::string(table) + "." + column + ": " + msg);
  }
}

// Has to run before the connection closes, since SQLite will not close one with an open blob.
DbBlob::~DbBlob() {
  if (blob_) sqlite3_blob_close(blob_);
}

void DbBlob::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  const std::uint64_t size = std::uint64_t(sqlite3_blob_bytes(blob_));
  // Checked before writing, so nothing is written in part: with 8 of 10 bytes filled, 2 more fit
  // and 3 throw. As the blob's size is an int, passing this check also keeps the casts below in
  // range.
  if (offset_ + bytes.size() > size) throw DbError("blob written past its end");
  if (sqlite3_blob_write(blob_, bytes.data(), int(bytes.size()), int(offset_)) != SQLITE_OK)
    throw DbError(std::string("blob write: ") + sqlite3_errmsg(db_.db_));
  offset_ += bytes.size();
}

}  // namespace bureau
