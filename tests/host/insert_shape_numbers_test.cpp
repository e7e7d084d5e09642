// The numbers and texts of a shaped insert are those SQLite reads from the
// statement's text, bit for bit: decimals of every length (the short ones are
// read without strtod), and texts in every plane of UTF-16; a statement with
// a lone surrogate is refused, not stored.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/host_core.h"
#include "db/insert_shape.h"
#include "db/sqlite_db.h"

namespace {

using zdgxhl::IntfPtr;

TEST(InsertShapeNumbers, DecimalsAreReadAsSQLiteReadsThem) {
  std::vector<std::string> texts = {"0.0",  "-0.00", "0.1",   "0.2",   "0.3",  ".5",  "5.", "+1.25", "1046.00",
                                    "20.0025", "-12.345", "999999999999999.0", "99999999999999.99",
                                    "123456789012.345", "0.000000000000001", "1234567890123456.0", "3.14159265358979323846"};
  std::mt19937_64 rng(20150817);
  for (int i = 0; i < 3000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 17);
    std::string m;
    for (int d = 0; d < digits; ++d) m += static_cast<char>('0' + rng() % 10);
    const std::size_t point = rng() % (m.size() + 1);
    std::string t = (rng() % 3 == 0 ? "-" : "") + m.substr(0, point) + "." + m.substr(point);
    if (t == "." || t == "-.") t += "0";
    texts.push_back(t);
  }
  IntfPtr<zhost::SqliteDatabase> db = zhost::NewSqliteDatabase(":memory:");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->ExecScript("CREATE TABLE T (ID INTEGER PRIMARY KEY, R REAL, Q REAL);"));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // R through the shaped statement, Q from the same text parsed by SQLite
    const std::string sql = "INSERT INTO T(ID, R) VALUES(" + std::to_string(i) + ", " + texts[i] + ")";
    ASSERT_TRUE(db->RunLibraryStatement(zhost::FromUtf8(sql), nullptr)) << sql << ": " << db->LastError();
    ASSERT_TRUE(db->ExecScript("UPDATE T SET Q = " + texts[i] + " WHERE ID = " + std::to_string(i) + ";"));
  }
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db->Handle(), "SELECT ID, R, Q FROM T ORDER BY ID", -1, &st, nullptr), SQLITE_OK);
  std::size_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const double r = sqlite3_column_double(st, 1), q = sqlite3_column_double(st, 2);
    EXPECT_EQ(std::memcmp(&r, &q, sizeof r), 0) << texts[static_cast<std::size_t>(sqlite3_column_int(st, 0))];
    ++rows;
  }
  sqlite3_finalize(st);
  EXPECT_EQ(rows, texts.size());
}

TEST(InsertShapeNumbers, TextsOfEveryPlaneAreStoredAndALoneSurrogateIsRefused) {
  IntfPtr<zhost::SqliteDatabase> db = zhost::NewSqliteDatabase(":memory:");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->ExecScript("CREATE TABLE T (ID INTEGER PRIMARY KEY, S TEXT);"));
  const std::u16string text = u"a\u00e9\u4e2d\U0001F600'z";  // 1, 2, 3 and 4 bytes in UTF-8, a quote
  std::u16string quoted;
  for (char16_t c : text) quoted += c == u'\'' ? u"''" : std::u16string(1, c);
  ASSERT_TRUE(db->RunLibraryStatement(u"INSERT INTO T(ID, S) VALUES(1, '" + quoted + u"')", nullptr))
      << db->LastError();
  EXPECT_EQ(db->QueryInt("SELECT COUNT(*) FROM T WHERE S = 'a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80''z'", -1), 1);

  for (const std::u16string& bad : {std::u16string(u"x") + char16_t(0xD800), std::u16string(1, char16_t(0xDC00)) + u"y"}) {
    EXPECT_FALSE(db->RunLibraryStatement(u"INSERT INTO T(ID, S) VALUES(2, '" + bad + u"')", nullptr));
    EXPECT_NE(db->LastError().find("not valid UTF-16"), std::string::npos) << db->LastError();
  }
  EXPECT_EQ(db->QueryInt("SELECT COUNT(*) FROM T", -1), 1);
}

}  // namespace
