// A thin SQLite wrapper for the bureau's state: every value enters a
// statement as a bound parameter, never as SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace bureau {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Blob {
  std::string Bytes;
};
// A blob of this many zero bytes, written afterwards in pieces (DbBlob) so
// that a large value is never held whole.
struct ZeroBlob {
  std::uint64_t Size = 0;
};
using DbParam = std::variant<std::nullptr_t, long long, std::string, Blob, ZeroBlob>;

struct DbRow {
  std::vector<std::string> Names;
  std::vector<std::optional<std::string>> Values;
  std::string Text(const std::string& name) const;  // empty for NULL
  long long Int(const std::string& name, long long fallback = 0) const;
  bool IsNull(const std::string& name) const;
};

class Db {
 public:
  Db() = default;
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Open(const std::string& path);  // throws DbError
  void Exec(const std::string& sql);   // several statements, no parameters
  // One statement; returns the rows (none for statements without results).
  std::vector<DbRow> Query(const std::string& sql, const std::vector<DbParam>& params = {});
  // One statement; returns the last inserted row id.
  long long Run(const std::string& sql, const std::vector<DbParam>& params = {});
  void Begin() { Exec("BEGIN IMMEDIATE"); }
  void Commit() { Exec("COMMIT"); }
  void Rollback();

 private:
  friend class DbBlob;
  sqlite3* db_ = nullptr;
};

// Writes a stored blob (made with ZeroBlob) in order, piece by piece.
class DbBlob {
 public:
  DbBlob(Db& db, const char* table, const char* column, long long rowid);  // throws DbError
  ~DbBlob();
  DbBlob(const DbBlob&) = delete;
  DbBlob& operator=(const DbBlob&) = delete;
  void Write(std::string_view bytes);  // throws DbError past the blob's end
 private:
  Db& db_;
  sqlite3_blob* blob_ = nullptr;
  std::uint64_t offset_ = 0;
};

}  // namespace bureau
