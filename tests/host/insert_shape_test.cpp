// One-row INSERTs of literals run through a prepared statement of their
// shape: the rows stored are the rows the statement text stores when SQLite
// parses it (kinds and values), statements of other forms run as they stand,
// and a refused row is refused with SQLite's reason.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/host_core.h"
#include "db/insert_shape.h"
#include "db/sqlite_db.h"

namespace {

using zdgxhl::IntfPtr;
using zhost::SqliteDatabase;

// Feeds the same INSERT texts to the host's database and to a bare SQLite connection and compares
// the stored rows, then checks directly which texts InsertShape accepts and what it extracts. The
// columns differ in affinity because SQLite converts values by it: text '0042' becomes the number
// 42 in the NUMERIC column B, while the untyped A keeps a literal's own kind. A literal bound with
// the wrong type therefore shows up as a different row.
constexpr const char* kTable =
    "CREATE TABLE T (ID TEXT PRIMARY KEY, N INTEGER, R REAL, S TEXT, A, B NUMERIC);";

// Every row of T as text: typeof and quote() of each column, in ID order.
std::string Rows(sqlite3* db) {
  std::string out;
  sqlite3_stmt* st = nullptr;
  // quote() writes a value as an SQL literal, so the text '12' and the number 12 stay distinct. It
  // gives the word NULL for a null, which keeps each column a real string; a null pointer could
  // not be turned into std::string below.
  sqlite3_prepare_v2(db,
                     "SELECT quote(ID), typeof(N)||':'||quote(N), typeof(R)||':'||quote(R), typeof(S)||':'||quote(S), "
                     "typeof(A)||':'||quote(A), typeof(B)||':'||quote(B) FROM T ORDER BY ID",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < 6; ++c) out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))) + "|";
    out += "\n";
  }
  sqlite3_finalize(st);
  return out;
}

TEST(InsertShape, RowsStoredAreThoseTheStatementTextStores) {
  const std::vector<std::string> statements = {
      "INSERT INTO T(ID, N, R, S, A, B) VALUES('a', 1, 1.5, 'x', 2, 3)",
      "insert into T (ID, N, R, S, A, B) values ( 'b' , -7 , -0.25 , 'it''s' , 2.50 , '0042' ) ;",
      "INSERT INTO T(ID, N, R, S, A, B) VALUES('c', 9223372036854775807, 1e3, '', -0, NULL)",
      "INSERT INTO T(ID, N, R, S, A, B) VALUES('d', +5, 1001.0000, '示例银行', 'text', 12.0)",
      "INSERT INTO T(ID, N, R, S, A, B) VALUES('e', 007, 123456789012.3456, 'a,b)c', 1E-2, '12')",
      // not of the shape: run as they stand
      "INSERT INTO T(ID, N, R, S, A, B) VALUES('f', 1 + 1, abs(-2), 'y', 9223372036854775808, 0x10)",
      "INSERT INTO T(ID, N) SELECT 'g', 3",
      "INSERT INTO T(ID, N) VALUES('h', 1), ('i', 2)",
      "INSERT INTO T(ID, S) VALUES('j', 'x') -- a comment",
      "INSERT INTO T DEFAULT VALUES",
  };
  IntfPtr<SqliteDatabase> db = zhost::NewSqliteDatabase(":memory:");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->ExecScript(kTable));
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &plain), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(plain, kTable, nullptr, nullptr, nullptr), SQLITE_OK);
  // Round 0 stores the rows as written. Round 1 repeats the statements with a changed ID, so the
  // same shapes meet new values.
  for (int round = 0; round < 2; ++round)  // the second time through the kept statements
    for (const std::string& sql : statements) {
      if (round == 1 && sql.find("DEFAULT VALUES") != std::string::npos) continue;  // no ID to change
      std::string text = sql;
      if (round == 1) {
        const std::size_t q = text.find('\'');
        // The first quote opens the ID, so 'a' becomes '2a'. In the two-row statement only 'h'
        // changes; 'i' repeats its key, so SQLite refuses the whole statement and '2h' is not
        // stored either.
        if (q != std::string::npos) text.insert(q + 1, "2");  // another ID
      }
      const bool ours = db->RunLibraryStatement(zhost::FromUtf8(text), nullptr);
      const bool theirs = sqlite3_exec(plain, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
      // Agreement is what counts, not success: a statement refused by both sides passes.
      EXPECT_EQ(ours, theirs) << text << ": " << db->LastError();
    }
  EXPECT_EQ(Rows(db->Handle()), Rows(plain));
  sqlite3_close(plain);
}

TEST(InsertShape, OnlyPlainLiteralsOfOneRowMakeAShape) {
  const struct {
    const char* Sql;
    bool Shaped;
    std::size_t Values;
  } kCases[] = {
      {"INSERT INTO T(A, B) VALUES(1, 'x')", true, 2},
      {"  INSERT OR REPLACE INTO \"T\" ([A], `B`) VALUES (NULL, -1.5e-3);  ", true, 2},
      {"INSERT INTO T(A) VALUES(?)", false, 0},
      {"INSERT INTO T(A) VALUES(:a)", false, 0},
      {"INSERT INTO T(A) VALUES(1) /* note */", false, 0},
      {"INSERT INTO T(A) VALUES('open", false, 0},
      {"INSERT INTO T(A) VALUES(1); DELETE FROM T", false, 0},
      {"INSERT INTO T(A) VALUES(1x)", false, 0},
      {"INSERT INTO T(A) VALUES(99999999999999999999)", false, 0},
      {"UPDATE T SET A = 1", false, 0},
      {"INSERT INTO T(VALUESX) VALUES(1)", true, 1},
  };
  for (const auto& c : kCases) {
    std::string shape;
    std::vector<zhost::InsertValue> values;
    // The table covers parameters, comments, an unclosed text, a second statement, and an integer
    // beyond 64 bits, all of which must be turned down. The column VALUESX must not be taken for
    // the keyword VALUES.
    EXPECT_EQ(zhost::InsertShape(c.Sql, shape, values), c.Shaped) << c.Sql;
    if (c.Shaped) {
      EXPECT_EQ(values.size(), c.Values) << c.Sql;
    }
  }
  std::string shape;
  std::vector<zhost::InsertValue> values;
  ASSERT_TRUE(zhost::InsertShape("INSERT INTO T(A,B,C,D) VALUES('it''s', 12, -0.5, NULL)", shape, values));
  // Each literal becomes a "?" and the part from VALUES on is written in one fixed form, here
  // gaining a space. Statements differing only in their values thus share one shape text.
  EXPECT_EQ(shape, "INSERT INTO T(A,B,C,D) VALUES (?,?,?,?)");
  // The doubled quote is undone, since a bound value is taken as it is and not parsed again.
  EXPECT_EQ(values[0].Text, "it's");
  EXPECT_EQ(values[1].Integer, 12);
  // -0.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(values[2].Real, -0.5);
  EXPECT_EQ(values[3].What, zhost::InsertValue::Kind::Null);
}

TEST(InsertShape, ARefusedRowIsRefusedWithTheReasonAndTheTransactionGoesOn) {
  IntfPtr<SqliteDatabase> db = zhost::NewSqliteDatabase(":memory:");
  ASSERT_TRUE(db->ExecScript(kTable));
  ASSERT_TRUE(db->BeginTrans());
  EXPECT_TRUE(db->RunLibraryStatement(u"INSERT INTO T(ID, N) VALUES('a', 1)", nullptr));
  // Has the same shape as the row before and repeats its key, so the refusal comes from running
  // the statement, not from parsing it.
  EXPECT_FALSE(db->RunLibraryStatement(u"INSERT INTO T(ID, N) VALUES('a', 2)", nullptr));
  EXPECT_NE(db->LastError().find("UNIQUE"), std::string::npos) << db->LastError();
  // The same shape must work again right after a failure, and the open transaction must not have
  // been rolled back.
  EXPECT_TRUE(db->RunLibraryStatement(u"INSERT INTO T(ID, N) VALUES('b', 3)", nullptr));
  ASSERT_TRUE(db->CommitTrans());
  // 1 + 3 gives 4; had the refused row been stored, the sum would be different.
  EXPECT_EQ(db->QueryInt("SELECT SUM(N) FROM T", -1), 4);
}

}  // namespace
