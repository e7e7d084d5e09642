/*
 * Loads the schema text, reads the version it stamps and brings a database to that version or
 * refuses it. PrepareSchema first checks that the text matches kSchemaVersion, then asks the
 * database for its own version and table names to choose between creating, accepting and refusing.
 * A database that already has tables is compared, never altered.
 */
#include "db/schema.h"

#include <sqlite3.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace zhost {

std::string DefaultHostDataDir() {
#ifdef ZDGXHL_HOST_DATA_DIR
  return ZDGXHL_HOST_DATA_DIR;
#else
  return "host/data";
#endif
}

bool LoadSchemaText(const std::string& hostDataDir, std::string& text, std::string* error) {
  std::string path = hostDataDir + "/" + kSchemaFileName;
  // Binary mode hands over the file's bytes as they are, without line-end translation.
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = "schema file not found: " + path;
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  text = ss.str();
  return true;
}

int SchemaTextVersion(const std::string& schemaText) {
  std::string upper;
  upper.reserve(schemaText.size());
  for (char c : schemaText) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::size_t p = upper.rfind("PRAGMA USER_VERSION");
  if (p == std::string::npos) return -1;
  p += 19;
  while (p < upper.size() && (upper[p] == ' ' || upper[p] == '=')) ++p;
  int v = 0, digits = 0;
  while (p < upper.size() && std::isdigit(static_cast<unsigned char>(upper[p]))) {
    v = v * 10 + (upper[p] - '0');
    ++p;
    ++digits;
  }
  return digits ? v : -1;
}

int DatabaseSchemaVersion(SqliteDatabase& db) {
  return static_cast<int>(db.QueryInt("PRAGMA user_version", 0));
}

std::vector<std::string> TableNames(SqliteDatabase& db) {
  std::vector<std::string> names;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.Handle(),
                         "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                         -1, &st, nullptr) != SQLITE_OK)
    return names;
  while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return names;
}

std::vector<std::string> ColumnNames(SqliteDatabase& db, const std::string& table) {
  std::vector<std::string> names;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.Handle(), "SELECT name FROM pragma_table_info(?1) ORDER BY cid", -1, &st, nullptr) !=
      SQLITE_OK)
    return names;
  // Binding the name as a value means quotes in it need no escaping.
  sqlite3_bind_text(st, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return names;
}

bool PrepareSchema(SqliteDatabase& db, const std::string& schemaText, bool* created, std::string* error) {
  if (created) *created = false;
  int fileVersion = SchemaTextVersion(schemaText);
  if (fileVersion != kSchemaVersion) {
    if (error)
      *error = "the schema file stamps version " + std::to_string(fileVersion) + ", this host knows version " +
               std::to_string(kSchemaVersion);
    return false;
  }
  int version = DatabaseSchemaVersion(db);
  // SQLite reports 0 for a database that was never stamped, so the lack of tables is checked too:
  // tables without a stamp fall through to the refusal below.
  if (version == 0 && TableNames(db).empty()) {
    std::string err;
    if (!db.ExecScript("BEGIN;\n" + schemaText + "\nCOMMIT;", &err)) {
      // The script stops at its first failing statement with BEGIN still open; this takes back the
      // tables made so far.
      db.ExecScript("ROLLBACK;");
      if (error) *error = "creating the schema failed: " + err;
      return false;
    }
    if (created) *created = true;
    return true;
  }
  if (version != kSchemaVersion) {
    if (error)
      *error = "the database has schema version " + std::to_string(version) + ", this host knows version " +
               std::to_string(kSchemaVersion);
    return false;
  }
  return true;
}

}  // namespace zhost
