// A thin SQLite wrapper for the bureau's state: every value enters a
// statement as a bound parameter, never as SQL text.
#pragma once

#include <sqlite3.h>

#include <optional>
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
using DbParam = std::variant<std::nullptr_t, long long, std::string, Blob>;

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
  sqlite3* db_ = nullptr;
};

}  // namespace bureau
