// The host's database as the library sees it: queries and commands over
// SQLite, nested transactions, refusals and the value conversions; and the
// tests' wrapper in front of it that records statements and refuses chosen ones.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "core/host_core.h"
#include "db/sqlite_db.h"
#include "f_DateUtils.h"
#include "faulty_database.h"
#include "scratch_dir.h"

using namespace zdgxhl;
using zhost::SqliteDatabase;

namespace {

class Db : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = zhost::NewSqliteDatabase(":memory:");
    ASSERT_TRUE(db_);
    ASSERT_TRUE(db_->ExecScript("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, AMT REAL, D TEXT);"));
    db_->CreateQuery(0, q_);
    db_->CreateCommand(0, c_);
    ASSERT_TRUE(q_ && c_);
    faults_ = New<ztest::FaultyDatabase>(db_);
    faults_->CreateQuery(0, fq_);
    faults_->CreateCommand(0, fc_);
    ASSERT_TRUE(fq_ && fc_);
  }

 public:
  bool Exec(const std::u16string& sql) { return c_->ExecSQL(sql); }
  // The same through the wrapper with the faults.
  bool FaultyExec(const std::u16string& sql) { return fc_->ExecSQL(sql); }
  SqliteDatabase* Db_() { return db_.get(); }

 protected:
  std::int64_t Count() { return db_->QueryInt("SELECT COUNT(*) FROM T"); }
  std::string Names() {
    std::string r;
    IntfPtr<IDBQuery> q;
    db_->CreateQuery(0, q);
    EXPECT_TRUE(q->OpenSQL(u"SELECT NAME FROM T ORDER BY ID"));
    IntfPtr<IDBFields> f;
    q->GetFields(f);
    for (; !q->Eof(); q->Next()) {
      IntfPtr<IDBValue> v;
      f->GetField(0, v);
      r += zhost::ToUtf8(v->AsString()) + ";";
    }
    return r;
  }
  IntfPtr<SqliteDatabase> db_;
  IntfPtr<IDBQuery> q_;
  IntfPtr<IDBCommand> c_;
  IntfPtr<ztest::FaultyDatabase> faults_;
  IntfPtr<IDBQuery> fq_;
  IntfPtr<IDBCommand> fc_;
};

// ---------------------------------------------------------------- transactions
TEST_F(Db, InnerRollbackKeepsOuterWork) {
  ASSERT_TRUE(db_->BeginTrans());
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('outer')"));
  ASSERT_TRUE(db_->BeginTrans());
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('inner')"));
  ASSERT_TRUE(db_->RollbackTrans());
  EXPECT_EQ(Names(), "outer;");
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('after')"));
  ASSERT_TRUE(db_->CommitTrans());
  EXPECT_EQ(db_->TransactionDepth(), 0);
  EXPECT_EQ(Names(), "outer;after;");
}

TEST_F(Db, InnerCommitDoesNotCommitTheOuterWork) {
  ASSERT_TRUE(db_->BeginTrans());
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('outer')"));
  ASSERT_TRUE(db_->BeginTrans());
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('inner')"));
  ASSERT_TRUE(db_->CommitTrans());  // releases the savepoint only
  EXPECT_EQ(db_->TransactionDepth(), 1);
  ASSERT_TRUE(db_->RollbackTrans());  // the outer rollback undoes the inner "commit" too
  EXPECT_EQ(Count(), 0);
}

TEST(DbFile, InnerCommitIsInvisibleToAnotherConnectionUntilTheOuterCommit) {
  ztest::ScratchDir dir("db");
  const std::string path = (dir / "t.db").string();
  IntfPtr<SqliteDatabase> writer = zhost::NewSqliteDatabase(path);
  IntfPtr<SqliteDatabase> reader = zhost::NewSqliteDatabase(path);
  ASSERT_TRUE(writer && reader);
  ASSERT_TRUE(writer->ExecScript("CREATE TABLE T (NAME TEXT);"));
  IntfPtr<IDBCommand> c;
  writer->CreateCommand(0, c);
  ASSERT_TRUE(writer->BeginTrans());
  ASSERT_TRUE(writer->BeginTrans());
  ASSERT_TRUE(c->ExecSQL(u"INSERT INTO T (NAME) VALUES ('inner')"));
  ASSERT_TRUE(writer->CommitTrans());
  EXPECT_EQ(reader->QueryInt("SELECT COUNT(*) FROM T", -1), 0);
  ASSERT_TRUE(writer->CommitTrans());
  EXPECT_EQ(reader->QueryInt("SELECT COUNT(*) FROM T", -1), 1);
}

TEST_F(Db, OuterRollbackUndoesEveryLevel) {
  ASSERT_TRUE(db_->BeginTrans());
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('a')"));
  for (int level = 0; level < 3; ++level) {
    ASSERT_TRUE(db_->BeginTrans());
    ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('b')"));
  }
  for (int level = 0; level < 3; ++level) ASSERT_TRUE(db_->CommitTrans());
  EXPECT_EQ(Count(), 4);
  ASSERT_TRUE(db_->RollbackTrans());
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(db_->TransactionDepth(), 0);
}

TEST_F(Db, OuterCommitKeepsCommittedInnerLevels) {
  ASSERT_TRUE(db_->BeginTrans());
  ASSERT_TRUE(db_->BeginTrans());
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('kept')"));
  ASSERT_TRUE(db_->CommitTrans());
  ASSERT_TRUE(db_->BeginTrans());
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('undone')"));
  ASSERT_TRUE(db_->RollbackTrans());
  ASSERT_TRUE(db_->CommitTrans());
  EXPECT_EQ(Names(), "kept;");
}

TEST_F(Db, UnbalancedEndsAnswerFalse) {
  EXPECT_FALSE(db_->CommitTrans());
  EXPECT_FALSE(db_->RollbackTrans());
  ASSERT_TRUE(db_->BeginTrans());
  ASSERT_TRUE(db_->CommitTrans());
  EXPECT_FALSE(db_->CommitTrans());
}

TEST_F(Db, RefusedCommitIsNotReportedAsACommit) {
  // SQLite itself refuses the commit: a deferred foreign key still broken.
  ASSERT_TRUE(db_->ExecScript("PRAGMA foreign_keys = ON; CREATE TABLE P (ID INTEGER PRIMARY KEY); "
                              "CREATE TABLE C (PID INTEGER REFERENCES P (ID) DEFERRABLE INITIALLY DEFERRED);"));
  ASSERT_TRUE(db_->BeginTrans());
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('x')"));
  ASSERT_TRUE(Exec(u"INSERT INTO C (PID) VALUES (42)"));
  EXPECT_FALSE(db_->CommitTrans());
  EXPECT_NE(db_->LastError().find("FOREIGN KEY"), std::string::npos) << db_->LastError();
  EXPECT_EQ(db_->TransactionDepth(), 0);
  EXPECT_EQ(Count(), 0);  // nothing half-open, nothing committed
  ASSERT_TRUE(db_->BeginTrans());  // and the database is usable again
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('y')"));
  ASSERT_TRUE(db_->CommitTrans());
  EXPECT_EQ(Names(), "y;");
}

// The wrapper's refused transaction statements leave the levels as SQLite's
// refusals do: a refused commit closes its level with its work undone, a
// refused begin opens none, the caller's level and work stay.
TEST_F(Db, WrapperRefusesTransactionStatementsAsTheDatabaseWould) {
  struct Case {
    const char* Refused;
    int Levels;               // levels opened before the refused step (1 or 2)
    bool RefuseBegin;         // the refusal meets the next begin instead of a commit
    const char* NamesAfter;   // what the table holds once the outer level (if any) commits
  };
  const Case cases[] = {
      {"COMMIT", 1, false, ""},
      {"BEGIN", 0, true, "outer;"},
      {"RELEASE", 2, false, "outer;"},
      {"SAVEPOINT", 1, true, "outer;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Refused);
    ASSERT_TRUE(db_->ExecScript("DELETE FROM T;"));
    if (c.Levels == 0) {
      faults_->FailNextMatching(c.Refused);
      EXPECT_FALSE(faults_->BeginTrans());
      EXPECT_EQ(db_->TransactionDepth(), 0);
      ASSERT_TRUE(FaultyExec(u"INSERT INTO T (NAME) VALUES ('outer')"));  // runs outside a transaction
    } else {
      ASSERT_TRUE(faults_->BeginTrans());
      ASSERT_TRUE(FaultyExec(u"INSERT INTO T (NAME) VALUES ('outer')"));
      if (c.Levels == 2) {
        ASSERT_TRUE(faults_->BeginTrans());
        ASSERT_TRUE(FaultyExec(u"INSERT INTO T (NAME) VALUES ('inner')"));
      }
      faults_->FailNextMatching(c.Refused);
      if (c.RefuseBegin) {
        EXPECT_FALSE(faults_->BeginTrans());
      } else {
        EXPECT_FALSE(faults_->CommitTrans());
      }
      EXPECT_EQ(db_->LastError(), "refused by the test fault switch");
      EXPECT_EQ(db_->TransactionDepth(), c.Levels == 2 || c.RefuseBegin ? 1 : 0);
      if (db_->TransactionDepth() > 0) {
        EXPECT_TRUE(faults_->CommitTrans());
      }
    }
    EXPECT_EQ(db_->TransactionDepth(), 0);
    EXPECT_EQ(Names(), c.NamesAfter);
  }
}

// ---------------------------------------------------------------- refusals and the fault switch
TEST_F(Db, RefusedStatementAnswersFalseAndKeepsTheMessage) {
  std::vector<std::pair<std::string, std::string>> seen;
  db_->SetRefusalSink([&](const std::string& sql, const std::string& msg) { seen.emplace_back(sql, msg); });
  EXPECT_FALSE(Exec(u"INSERT INTO NOSUCH (A) VALUES (1)"));
  EXPECT_NE(db_->LastError().find("no such table"), std::string::npos) << db_->LastError();
  EXPECT_FALSE(q_->OpenSQL(u"SELECT NOPE FROM T"));
  EXPECT_NE(db_->LastError().find("no such column"), std::string::npos) << db_->LastError();
  EXPECT_FALSE(Exec(u"INSERT INTO T (NAME) VALUES ('a'); DELETE FROM T"));  // one statement per call
  EXPECT_EQ(Count(), 0);
  EXPECT_FALSE(Exec(u""));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, "INSERT INTO NOSUCH (A) VALUES (1)");
  EXPECT_EQ(db_->LastRefusedSQL(), "");  // the empty statement
}

TEST_F(Db, FaultSwitchRefusesExactlyTheNthStatement) {
  faults_->RecordStatements(true);
  faults_->FailNth(3);
  std::vector<bool> results;
  for (int i = 1; i <= 5; ++i)
    results.push_back(FaultyExec(u"INSERT INTO T (NAME) VALUES ('" + std::u16string(1, u'0' + i) + u"')"));
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, true, true}));
  EXPECT_EQ(Names(), "1;2;4;5;");  // the refused statement did not run
  EXPECT_EQ(faults_->Statements().size(), 5u);  // the refused one among them
  EXPECT_EQ(faults_->Statements()[2], "INSERT INTO T (NAME) VALUES ('3')");
}

TEST_F(Db, FaultSwitchCountsQueriesAndCommandsAlike) {
  faults_->FailNth(2);
  EXPECT_TRUE(fq_->OpenSQL(u"SELECT * FROM T"));
  EXPECT_FALSE(FaultyExec(u"INSERT INTO T (NAME) VALUES ('x')"));
  EXPECT_TRUE(fq_->OpenSQL(u"SELECT * FROM T"));
  faults_->FailNth(1);
  EXPECT_FALSE(fq_->OpenSQL(u"SELECT * FROM T"));
  EXPECT_TRUE(fq_->Eof());  // a refused open leaves the query closed
}

TEST_F(Db, FaultSwitchRefusesTheNextMatchingStatementOnce) {
  std::vector<std::string> refused;
  db_->SetRefusalSink([&](const std::string& sql, const std::string&) { refused.push_back(sql); });
  faults_->FailNextMatching("'b'");
  EXPECT_TRUE(FaultyExec(u"INSERT INTO T (NAME) VALUES ('a')"));
  EXPECT_FALSE(FaultyExec(u"INSERT INTO T (NAME) VALUES ('b')"));
  EXPECT_TRUE(FaultyExec(u"INSERT INTO T (NAME) VALUES ('b')"));
  EXPECT_EQ(Names(), "a;b;");
  EXPECT_EQ(db_->LastError(), "refused by the test fault switch");
  EXPECT_EQ(refused, (std::vector<std::string>{"INSERT INTO T (NAME) VALUES ('b')"}));
}

TEST_F(Db, ClearedFaultsRefuseNothing) {
  faults_->FailNth(1);
  faults_->FailNextMatching("INSERT");
  faults_->ClearFaults();
  EXPECT_TRUE(FaultyExec(u"INSERT INTO T (NAME) VALUES ('a')"));
}

// ---------------------------------------------------------------- statements as the library sends them
TEST_F(Db, DoubleQuotedLiteralRuns) {
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME, AMT) VALUES ('张三', 100.00)"));
  ASSERT_TRUE(q_->OpenSQL(u"SELECT NAME AS xm, \"0701\" AS SDXM, '' as QSRQ, 0 as YLBX, AMT FROM T AS k WHERE k.NAME='张三'"));
  ASSERT_EQ(q_->RecordCount(), 1);
  IntfPtr<IDBFields> f;
  q_->GetFields(f);
  IntfPtr<IDBValue> v;
  f->FieldByName(u"sdxm", v);  // names match without regard to case
  ASSERT_TRUE(v);
  EXPECT_EQ(v->AsString(), u"0701");
  f->FieldByName(u"XM", v);
  EXPECT_EQ(v->AsString(), u"张三");
  f->FieldByName(u"YLBX", v);
  EXPECT_EQ(v->AsString(), u"0");
  f->FieldByName(u"NOPE", v);
  EXPECT_FALSE(v);
  IntfPtr<IDBFieldDefs> defs;
  q_->GetFieldDefs(defs);
  ASSERT_EQ(defs->GetCount(), 5);
  IntfPtr<IDBFieldDef> d;
  defs->GetFieldDef(1, d);
  EXPECT_EQ(d->GetFieldName(), u"SDXM");
  defs->GetFieldDef(5, d);
  EXPECT_FALSE(d);
}

// Definitions name the columns of the statement the query opened: the same
// for another query of those columns, new ones after a statement of other
// columns, and ones handed out earlier keep the names they had. More column
// lists than the database keeps still come out right.
TEST_F(Db, FieldDefsNameTheColumnsOfTheStatementOpened) {
  auto names = [](IDBQuery& q) {
    IntfPtr<IDBFieldDefs> defs;
    q.GetFieldDefs(defs);
    std::u16string r;
    for (std::int32_t i = 0; defs && i < defs->GetCount(); ++i) {
      IntfPtr<IDBFieldDef> d;
      defs->GetFieldDef(i, d);
      r += (d ? d->GetFieldName() : u"?") + u";";
    }
    return r;
  };
  IntfPtr<IDBQuery> other;
  db_->CreateQuery(0, other);
  ASSERT_TRUE(q_->OpenSQL(u"SELECT ID, NAME AS 名称 FROM T"));
  ASSERT_TRUE(other->OpenSQL(u"SELECT 1 AS ID, 2 AS 名称"));
  EXPECT_EQ(names(*q_), u"ID;名称;");
  EXPECT_EQ(names(*other), u"ID;名称;");
  IntfPtr<IDBFieldDefs> before;
  q_->GetFieldDefs(before);
  ASSERT_TRUE(q_->OpenSQL(u"SELECT NAME, AMT, D FROM T"));
  EXPECT_EQ(names(*q_), u"NAME;AMT;D;");
  ASSERT_EQ(before->GetCount(), 2);
  IntfPtr<IDBFieldDef> d;
  before->GetFieldDef(1, d);
  EXPECT_EQ(d->GetFieldName(), u"名称");
  q_->Close();
  EXPECT_EQ(names(*q_), u"");
  for (std::size_t i = 0; i < 2 * SqliteDatabase::kKeptColumnLists + 1; ++i) {
    const std::u16string column = u"C" + zhost::FromUtf8(std::to_string(i % (SqliteDatabase::kKeptColumnLists + 3)));
    ASSERT_TRUE(q_->OpenSQL(u"SELECT 1 AS " + column + u", 2 AS ID"));
    EXPECT_EQ(names(*q_), column + u";ID;");
  }
}

// A statement goes to SQLite as UTF-8 whatever it holds: texts of one to
// four UTF-8 bytes a character, first or last or both, come back as they were
// sent; a lone surrogate refuses the statement.
TEST_F(Db, StatementTextsReachTheDatabaseWhole) {
  const std::u16string texts[] = {u"", u"abc", u"é", u"张三", u"\U0001F600", u"a张\U0001F600é",
                                  u"\U0001F600" + std::u16string(600, u'x') + u"张"};
  for (const std::u16string& t : texts) {
    SCOPED_TRACE(zhost::ToUtf8(t));
    ASSERT_TRUE(q_->OpenSQL(u"SELECT '" + t + u"' AS X"));
    IntfPtr<IDBFields> f;
    q_->GetFields(f);
    IntfPtr<IDBValue> v;
    f->GetField(0, v);
    EXPECT_EQ(v->AsString(), t);
  }
  for (const std::u16string& bad : {std::u16string(1, u'\xD800'), std::u16string(1, u'\xDC00'),
                                    std::u16string(u"a") + u'\xD83D' + u"b"}) {
    EXPECT_FALSE(q_->OpenSQL(u"SELECT '" + bad + u"' AS X"));
    EXPECT_FALSE(Exec(u"INSERT INTO T (NAME) VALUES ('" + bad + u"')"));
  }
  EXPECT_EQ(Count(), 0);
}

TEST_F(Db, QueryWalksRowsAndFieldsFollowTheCurrentRow) {
  for (const char16_t* n : {u"a", u"b", u"c"}) ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('" + std::u16string(n) + u"')"));
  ASSERT_TRUE(q_->OpenSQL(u"SELECT ID, NAME FROM T ORDER BY ID"));
  EXPECT_EQ(q_->RecordCount(), 3);
  EXPECT_EQ(q_->FieldCount(), 2);
  IntfPtr<IDBFields> f;
  q_->GetFields(f);
  IntfPtr<IDBValue> name;
  f->FieldByName(u"NAME", name);
  std::u16string seen;
  std::vector<std::int32_t> recNos;
  for (q_->First(); !q_->Eof(); q_->Next()) {
    seen += name->AsString();
    recNos.push_back(q_->RecNo());
  }
  EXPECT_EQ(seen, u"abc");
  EXPECT_EQ(recNos, (std::vector<std::int32_t>{1, 2, 3}));
  q_->Next();  // past the end stays at the end
  EXPECT_TRUE(q_->Eof());
  EXPECT_TRUE(name->IsNull());
  q_->First();
  EXPECT_EQ(name->AsString(), u"a");
  // a new result: values of the old one read as NULL, never as another row's data
  ASSERT_TRUE(q_->OpenSQL(u"SELECT NAME FROM T WHERE 0"));
  EXPECT_EQ(q_->RecordCount(), 0);
  EXPECT_EQ(q_->RecNo(), 0);
  EXPECT_TRUE(q_->Eof());
  EXPECT_TRUE(name->IsNull());
  EXPECT_EQ(name->AsString(), u"");
}

TEST_F(Db, RefusedOpenLeavesAnEmptyResult) {
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('a')"));
  ASSERT_TRUE(q_->OpenSQL(u"SELECT NAME FROM T"));
  EXPECT_FALSE(q_->OpenSQL(u"SELECT FROM"));
  EXPECT_EQ(q_->RecordCount(), 0);
  EXPECT_TRUE(q_->Eof());
}

TEST_F(Db, QuotesInLiteralsAndUnicodeSurviveTheRoundTrip) {
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('O''Brien 股份 ￥')"));
  EXPECT_EQ(Names(), "O'Brien 股份 ￥;");
}

// ---------------------------------------------------------------- value conversions
struct ValueCase {
  const char* Expr;
  std::u16string Text;
  std::int32_t Int;
  double Float;
  bool Null;
};

TEST_F(Db, ValueConversions) {
  const ValueCase cases[] = {
      {"100.00 + 0.0", u"100", 100, 100.0, false},        // an integral REAL has no ".0"
      {"1234.50", u"1234.5", 1235, 1234.5, false},          // AsInteger rounds
      {"12.345 + 0.0", u"12.345", 12, 12.345, false},
      {"0.1 + 0.2", u"0.3", 0, 0.30000000000000004, false},  // 15 significant digits, like the database text
      {"-0.0", u"0", 0, 0.0, false},
      {"SUM(0) + 0.00", u"0", 0, 0.0, false},
      {"COUNT(1) + 0", u"1", 1, 1.0, false},
      {"'201507'", u"201507", 201507, 201507.0, false},
      {"' 42 '", u" 42 ", 42, 42.0, false},
      {"'abc'", u"abc", 0, 0.0, false},
      {"NULL", u"", 0, 0.0, true},
      {"(SELECT SUM(AMT) FROM T WHERE 0)", u"", 0, 0.0, true},  // a sum over nothing
      {"9007199254740993", u"9007199254740993", INT32_MAX, 9007199254740992.0, false},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.Expr);
    ASSERT_TRUE(q_->OpenSQL(u"SELECT " + zhost::FromUtf8(c.Expr) + u" AS V"));
    IntfPtr<IDBFields> f;
    q_->GetFields(f);
    IntfPtr<IDBValue> v;
    f->GetField(0, v);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->AsString(), c.Text);
    EXPECT_EQ(v->AsInteger(), c.Int);
    EXPECT_DOUBLE_EQ(v->AsFloat(), c.Float);
    EXPECT_EQ(v->IsNull(), c.Null);
  }
}

TEST_F(Db, DateTimeTextReadsAsDayCount) {
  const struct {
    const char* Text;
    double Expected;
  } cases[] = {
      {"2015-08-17 09:30:15", EncodeDateTime(2015, 8, 17, 9, 30, 15)},
      {"2015-08-17", EncodeDateTime(2015, 8, 17)},
      {"2015/8/7 7:05", EncodeDateTime(2015, 8, 7, 7, 5)},
      {"2015-08-17T09:30:15.5", EncodeDateTime(2015, 8, 17, 9, 30, 15, 500)},
      {"1899-12-30 00:00:00", 0.0},
      {"2015-02-30", 0.0},   // no such day
      {"not a date", 0.0},
      {"", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    ASSERT_TRUE(Exec(u"DELETE FROM T"));
    ASSERT_TRUE(Exec(u"INSERT INTO T (D) VALUES ('" + zhost::FromUtf8(c.Text) + u"')"));
    ASSERT_TRUE(q_->OpenSQL(u"SELECT D FROM T"));
    IntfPtr<IDBFields> f;
    q_->GetFields(f);
    IntfPtr<IDBValue> v;
    f->GetField(0, v);
    EXPECT_DOUBLE_EQ(v->AsDateTime(), c.Expected);
  }
  // a stored day count is read as it is
  ASSERT_TRUE(q_->OpenSQL(u"SELECT 42174.5 AS D"));
  IntfPtr<IDBFields> f;
  q_->GetFields(f);
  IntfPtr<IDBValue> v;
  f->GetField(0, v);
  EXPECT_DOUBLE_EQ(v->AsDateTime(), 42174.5);
}

// ---------------------------------------------------------------- streaming long results
// Long results are read a window at a time; these walks cross many windows.
class DbStream : public Db {
 protected:
  static constexpr int kRows = 5000;
  void SetUp() override {
    Db::SetUp();
    ASSERT_TRUE(db_->ExecScript(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO T (NAME, AMT) SELECT 'r' || i, i FROM n;"));
  }
  // Walks the open query to its end: the IDs seen, in order, checking RecNo.
  std::vector<std::int64_t> Walk(IDBQuery& q) {
    std::vector<std::int64_t> ids;
    IntfPtr<IDBFields> f;
    q.GetFields(f);
    IntfPtr<IDBValue> id;
    f->FieldByName(u"ID", id);
    for (; !q.Eof(); q.Next()) {
      ids.push_back(std::stoll(zhost::ToUtf8(id->AsString())));
      EXPECT_EQ(q.RecNo(), static_cast<std::int32_t>(ids.size()));
    }
    return ids;
  }
  static std::vector<std::int64_t> Range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> r;
    for (std::int64_t i = from; i <= to; ++i) r.push_back(i);
    return r;
  }
};

TEST_F(DbStream, LongResultWalksInOrderWithItsCountAndGoesBackToTheFirstRow) {
  const struct {
    const char16_t* Sql;
    std::int64_t From, To;
  } cases[] = {
      {u"SELECT ID, NAME FROM T ORDER BY ID", 1, kRows},
      {u"SELECT ID FROM T WHERE ID > 1000 ORDER BY ID;", 1001, kRows},  // a trailing semicolon
      {u"SELECT ID FROM T ORDER BY ID -- a trailing comment", 1, kRows},
      {u"SELECT ID FROM T WHERE ID <= 300 ORDER BY ID", 1, 300},  // just past one window
      {u"SELECT ID FROM T WHERE ID <= 256 ORDER BY ID", 1, 256},  // exactly one window
      {u"SELECT ID FROM T WHERE ID <= 3 ORDER BY ID", 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(zhost::ToUtf8(c.Sql));
    const auto expected = Range(c.From, c.To);
    ASSERT_TRUE(q_->OpenSQL(c.Sql));
    EXPECT_EQ(q_->RecordCount(), static_cast<std::int32_t>(expected.size()));
    q_->First();
    EXPECT_EQ(Walk(*q_), expected);
    EXPECT_EQ(q_->RecNo(), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(q_->RecordCount(), static_cast<std::int32_t>(expected.size()));
    q_->First();  // back to the start after the whole walk
    EXPECT_EQ(q_->RecNo(), 1);
    EXPECT_EQ(Walk(*q_), expected);
  }
  // the count is asked in the middle of a walk
  ASSERT_TRUE(q_->OpenSQL(u"SELECT ID FROM T ORDER BY ID"));
  for (int i = 0; i < 1000; ++i) q_->Next();
  EXPECT_EQ(q_->RecNo(), 1001);
  EXPECT_EQ(q_->RecordCount(), kRows);
  EXPECT_EQ(q_->RecNo(), 1001);
}

TEST_F(DbStream, AWalkSeesTheRowsAsTheyWereWhenItOpened) {
  // Each change runs after the first 100 rows were walked; the walk goes on.
  const struct {
    const char* Name;
    std::function<bool(Db&)> Change;
  } cases[] = {
      {"update of the ordering column", [](Db& d) { return d.Exec(u"UPDATE T SET AMT = AMT + 100000 WHERE ID > 50"); }},
      {"delete of rows not yet walked", [](Db& d) { return d.Exec(u"DELETE FROM T WHERE ID > 200"); }},
      {"insert of rows after the walk's end", [](Db& d) { return d.Exec(u"INSERT INTO T (NAME, AMT) VALUES ('new', 999999)"); }},
      {"delete of everything by the host", [](Db& d) { return d.Db_()->ExecScript("DELETE FROM T;"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(db_->BeginTrans());
    ASSERT_TRUE(q_->OpenSQL(u"SELECT ID, AMT FROM T ORDER BY AMT"));
    std::vector<std::int64_t> ids;
    IntfPtr<IDBFields> f;
    q_->GetFields(f);
    IntfPtr<IDBValue> id;
    f->FieldByName(u"ID", id);
    for (; !q_->Eof() && ids.size() < 100; q_->Next()) ids.push_back(id->AsInteger());
    ASSERT_TRUE(c.Change(*this));
    EXPECT_EQ(q_->RecordCount(), kRows);
    for (; !q_->Eof(); q_->Next()) ids.push_back(id->AsInteger());
    EXPECT_EQ(ids, Range(1, kRows));
    ASSERT_TRUE(db_->RollbackTrans());
  }
}

TEST_F(DbStream, ARollbackDuringAWalkLeavesTheWalkWhole) {
  ASSERT_TRUE(db_->BeginTrans());
  ASSERT_TRUE(Exec(u"UPDATE T SET NAME = 'changed'"));
  ASSERT_TRUE(q_->OpenSQL(u"SELECT ID, NAME FROM T ORDER BY ID"));
  IntfPtr<IDBFields> f;
  q_->GetFields(f);
  IntfPtr<IDBValue> name;
  f->FieldByName(u"NAME", name);
  q_->Next();
  ASSERT_TRUE(db_->RollbackTrans());
  int changed = 0, rows = 1;
  for (; !q_->Eof(); q_->Next(), ++rows) changed += name->AsString() == u"changed";
  EXPECT_EQ(rows, kRows);
  EXPECT_EQ(changed, kRows - 1);  // the rows as the query read them
  EXPECT_EQ(Names().substr(0, 3), "r1;");  // and the rollback did undo the change
}

TEST_F(DbStream, AnUnfinishedWalkDoesNotHoldUpCommitsOrOtherStatements) {
  // through the tests' wrapper, which records the library statements
  faults_->RecordStatements(true);
  ASSERT_TRUE(faults_->BeginTrans());
  ASSERT_TRUE(fq_->OpenSQL(u"SELECT ID FROM T ORDER BY ID"));  // left after its first row
  EXPECT_EQ(fq_->RecordCount(), kRows);
  IntfPtr<IDBQuery> other;
  faults_->CreateQuery(0, other);
  ASSERT_TRUE(other->OpenSQL(u"SELECT ID FROM T WHERE ID > 4000 ORDER BY ID"));
  ASSERT_TRUE(FaultyExec(u"INSERT INTO T (NAME) VALUES ('x')"));
  ASSERT_TRUE(faults_->CommitTrans());
  EXPECT_TRUE(db_->ExecScript("CREATE TABLE U (A); DROP TABLE U;")) << db_->LastError();
  EXPECT_EQ(Walk(*other), Range(4001, kRows));
  EXPECT_EQ(Count(), kRows + 1);
  // the count and the windows are the host's own work, not library statements
  EXPECT_EQ(faults_->Statements(), (std::vector<std::string>{"SELECT ID FROM T ORDER BY ID",
                                                         "SELECT ID FROM T WHERE ID > 4000 ORDER BY ID",
                                                         "INSERT INTO T (NAME) VALUES ('x')"}));
}

TEST_F(DbStream, AFailureInTheMiddleOfAWalkIsReported) {
  // a function that fails on one chosen row
  auto failAt = [](sqlite3_context* ctx, int, sqlite3_value** argv) {
    const sqlite3_int64 v = sqlite3_value_int64(argv[0]);
    const sqlite3_int64 at = *static_cast<sqlite3_int64*>(sqlite3_user_data(ctx));
    if (v == at) sqlite3_result_error(ctx, "row refused", -1);
    else sqlite3_result_int64(ctx, v);
  };
  for (sqlite3_int64 at : {sqlite3_int64{10}, sqlite3_int64{3000}}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(sqlite3_create_function(db_->Handle(), "fail_at", 1, SQLITE_UTF8, &at, failAt, nullptr, nullptr),
              SQLITE_OK);
    std::vector<std::string> refused;
    db_->SetRefusalSink([&](const std::string& sql, const std::string& msg) { refused.push_back(sql + " | " + msg); });
    const bool opened = q_->OpenSQL(u"SELECT ID, fail_at(ID) AS V FROM T ORDER BY ID");
    if (at < 256) {
      EXPECT_FALSE(opened);  // within the first window: the open fails
      EXPECT_TRUE(q_->Eof());
    } else {
      ASSERT_TRUE(opened);
      EXPECT_EQ(Walk(*q_), Range(1, at - 1));  // the rows end where SQLite failed ...
    }
    // ... and the failure is reported with the statement
    EXPECT_EQ(refused, (std::vector<std::string>{"SELECT ID, fail_at(ID) AS V FROM T ORDER BY ID | row refused"}));
    EXPECT_EQ(db_->LastError(), "row refused");
  }
}

TEST_F(Db, KeysAssignedByTheDatabase) {
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('a')"));
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('b')"));
  ASSERT_TRUE(Exec(u"DELETE FROM T WHERE NAME = 'b'"));
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('c')"));
  EXPECT_EQ(db_->QueryInt("SELECT ID FROM T WHERE NAME = 'c'"), 3);  // never reused
}

}  // namespace

// A statement run before is kept for its next run: the rows are those of
// the moment, a changed table is read with its new columns, and two walks of
// the same text at once do not share one statement.
TEST_F(Db, AStatementRunAgainReadsTheDataAndSchemaOfTheMoment) {
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('a')"));
  EXPECT_EQ(Names(), "a;");
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('b')"));
  EXPECT_EQ(Names(), "a;b;");
  ASSERT_TRUE(Exec(u"UPDATE T SET NAME = 'c' WHERE NAME = 'a'"));
  EXPECT_EQ(Names(), "c;b;");

  ASSERT_TRUE(q_->OpenSQL(u"SELECT * FROM T"));
  EXPECT_EQ(q_->FieldCount(), 4);
  q_->Close();
  ASSERT_TRUE(Exec(u"ALTER TABLE T ADD COLUMN EXTRA TEXT DEFAULT 'x'"));
  ASSERT_TRUE(q_->OpenSQL(u"SELECT * FROM T"));
  EXPECT_EQ(q_->FieldCount(), 5);
  q_->Close();

  IntfPtr<IDBQuery> other;
  db_->CreateQuery(0, other);
  ASSERT_TRUE(q_->OpenSQL(u"SELECT NAME FROM T ORDER BY ID"));
  ASSERT_TRUE(other->OpenSQL(u"SELECT NAME FROM T ORDER BY ID"));
  other->Next();
  EXPECT_EQ(q_->RecNo(), 1);
  EXPECT_EQ(other->RecNo(), 2);
  q_->Close();
  other->Close();
  EXPECT_EQ(Names(), "c;b;");

  // A command kept from its first run changes the data again.
  ASSERT_TRUE(Exec(u"UPDATE T SET AMT = COALESCE(AMT, 0) + 1"));
  ASSERT_TRUE(Exec(u"UPDATE T SET AMT = COALESCE(AMT, 0) + 1"));
  EXPECT_EQ(db_->QueryInt("SELECT SUM(AMT) FROM T"), 4);
  ASSERT_TRUE(Exec(u"INSERT INTO T (NAME) VALUES ('d')"));
  EXPECT_EQ(db_->QueryInt("SELECT SUM(AMT) FROM T"), 4);
  EXPECT_EQ(Count(), 3);

  // A statement that fails is not kept as if it had run.
  EXPECT_FALSE(Exec(u"DELETE FROM MISSING"));
  EXPECT_FALSE(q_->OpenSQL(u"SELECT NAME FROM MISSING"));
  ASSERT_TRUE(db_->ExecScript("CREATE TABLE MISSING (NAME TEXT); INSERT INTO MISSING VALUES ('m');"));
  ASSERT_TRUE(q_->OpenSQL(u"SELECT NAME FROM MISSING"));
  EXPECT_EQ(q_->RecordCount(), 1);
  q_->Close();
  ASSERT_TRUE(Exec(u"DELETE FROM MISSING"));
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM MISSING"), 0);
}
