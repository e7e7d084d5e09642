// The host's database schema: the tables the library reads and writes,
// created from the schema file shipped in the host's data ("schema.sql").
//
// A new (empty) database gets the whole schema in one transaction; the file's
// last statement stamps the version (PRAGMA user_version). An existing
// database must carry exactly the version this host knows, otherwise it is
// refused: the host never guesses at tables it did not create.
#pragma once

#include <string>
#include <vector>

#include "db/sqlite_db.h"

namespace zhost {

constexpr int kSchemaVersion = 1;
constexpr const char* kSchemaFileName = "schema.sql";
constexpr const char* kDatabaseFileName = "zdgxhl.db";

// The folder of the host's shipped data (schema, code tables, column file).
std::string DefaultHostDataDir();

// Reads the schema file of a host data folder; false with *error when missing.
bool LoadSchemaText(const std::string& hostDataDir, std::string& text, std::string* error);
// The version the schema text stamps (its "PRAGMA user_version = N"); -1 when none.
int SchemaTextVersion(const std::string& schemaText);

// Creates the schema in an empty database, or checks the version of a
// database that has one. *created tells which happened.
bool PrepareSchema(SqliteDatabase& db, const std::string& schemaText, bool* created, std::string* error);

// Introspection for the host and tests.
std::vector<std::string> TableNames(SqliteDatabase& db);
std::vector<std::string> ColumnNames(SqliteDatabase& db, const std::string& table);
int DatabaseSchemaVersion(SqliteDatabase& db);

}  // namespace zhost
