// The schema file: every table the library reads and writes, with every
// column its statements name; the statements as the library sends them run
// against it; a database of an unknown schema version is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/host_core.h"
#include "db/schema.h"
#include "scratch_dir.h"

using zhost::SqliteDatabase;
using zdgxhl::IntfPtr;

namespace {

// Applies the real schema file to SQLite databases and probes the result through table and column
// listings, key violations, sample statements and reopening. SchemaDb gives a test its own
// in-memory database with the schema already applied, so rows from one test can't reach another.
// The version tests call PrepareSchema directly instead, on databases or schema texts prepared to
// be refused. They look at the tables left behind as well as at the returned flag.
IntfPtr<SqliteDatabase> SchemaDb() {
  IntfPtr<SqliteDatabase> db = zhost::NewSqliteDatabase(":memory:");
  std::string schema, error;
  // ASSERT macros return without a value and so can't be used in a function that returns the
  // database. EXPECT records the failure and carries on.
  EXPECT_TRUE(zhost::LoadSchemaText(zhost::DefaultHostDataDir(), schema, &error)) << error;
  bool created = false;
  EXPECT_TRUE(zhost::PrepareSchema(*db, schema, &created, &error)) << error;
  EXPECT_TRUE(created);
  return db;
}

// Table -> the columns the library's statements and records name.
const std::vector<std::pair<std::string, std::vector<std::string>>>& ExpectedTables() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Apart from SBCXRZB, a column added to the schema must be added here too, because the
  // test compares the counts as well as the names.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
      {"ZDGXHLQYXXB",
       {"QYID", "KJYWRID", "NSRSBH", "QYMC", "ZGSWJG", "ZGSWJGMC", "DJXH", "LXDZ", "LXDH", "YZBM", "DZXX", "CWFZR",
        "FRDB", "HYDM", "HYMC", "JJLX", "JJLXMC", "BSRXM", "XSJGDM", "DWLSGXDM", "ZGSWSKFJDM", "SSGLYDM", "SFHGT"}},
      {"ZDGXHLSBHZB",
       {"KJYWRID", "QYID", "WYID", "SBWYID", "SDYF", "SRE", "MSSD", "ZYKCJZE", "KCJJCXMHJ", "YNSSDE", "SL", "YNSE",
        "SJYJSE", "SJYNSE", "BZ"}},
      {"ZDGXHLSBMXB",
       {"KJYWRID", "HZWYID", "WYID", "XM", "ZZLX", "ZZHM", "QSRQ", "ZZRQ", "SDYF", "SDXM", "SRE", "MSSD", "ZYKCJZE",
        "KCJJCXMHJ", "YNSSDE", "SL", "YNSE", "JMSE", "SJYNSE", "BZ", "SBWYID"}},
      {"ZDGXHLSBXXB",
       {"KJYWRID", "WYSBH", "YZPZXH", "SWJGDM", "SWJGMC", "SFHGT", "WYID", "QYSL", "SDYF", "KJYF", "SRE", "MSSD",
        "ZYKCJZE", "KCJJCXMHJ", "YNSSDE", "SL", "YNSE", "SJYNSE", "BZ", "SFMXSB", "SBLX", "SBCS", "XZCS", "SBBZ",
        "SBSJ", "SBFKBZ", "SBFKSJ", "SBFKXX", "KKFKBZ", "KKFKXX", "ZFSJ", "ZFFKBZ", "ZFFKXX", "ZFPCH", "MD5BM"}},
      {"SBCXRZB", {"CXQWYSBH"}},
      {"ZDGXHL_MXB",
       {"KJYWRID", "HZBH", "SSGSNSRSBH", "SSGSMC", "SFHGT", "SFMXSB", "QSRQ", "ZZRQ", "SDYF", "SRE", "MSSD",
        "ZYKCJZE", "KCJJCXMHJ", "YNSSDE", "SL", "YNSE", "JMSE", "YINGKJSE", "YSBSE", "SJYNSE", "ZGSWJGDM",
        "ZGSWJGMC"}},
      {"ZDGXHL_SBB",
       {"KJYWRID", "WYSBH", "SDYF", "KJYF", "SBBZ", "SBSJ", "SBFKBZ", "SBFKSJ", "SBFKXX", "ZGSWJGDM", "SFHGT"}},
      {"ZDGXHLFJXXB",
       {"QYID", "KJYWRID", "NSRSBH", "QYMC", "ZGSWJG", "ZGSWJGMC", "DJXH", "LXDZ", "LXDH", "YZBM", "DZXX", "CWFZR",
        "FRDB", "HYDM", "HYMC", "JJLX", "JJLXMC", "BSRXM", "XSJGDM", "DWLSGXDM", "ZGSWSKFJDM", "SSGLYDM", "GXSJ"}},
  };
  return tables;
}

TEST(Schema, CreatesEveryTableWithEveryColumn) {
  IntfPtr<SqliteDatabase> db = SchemaDb();
  std::vector<std::string> tables = zhost::TableNames(*db);
  for (const auto& [table, columns] : ExpectedTables()) {
    SCOPED_TRACE(table);
    // Fatal on purpose: without the table its column list means nothing. It ends the whole test,
    // so tables later in the list go unchecked until this one exists.
    ASSERT_NE(std::find(tables.begin(), tables.end(), table), tables.end());
    std::vector<std::string> actual = zhost::ColumnNames(*db, table);
    std::set<std::string> have(actual.begin(), actual.end());
    for (const std::string& c : columns) EXPECT_TRUE(have.count(c)) << "missing column " << c;
    // "SELECT *" rows are copied into records by column name: the tables the
    // library owns carry no columns of the host's own
    if (table != "SBCXRZB") {
      // The loop above looked for each expected name, so an equal count then rules out extra
      // columns. SBCXRZB is exempt because only the one column used in a lookup is listed for it.
      EXPECT_EQ(actual.size(), columns.size());
    }
  }
  EXPECT_EQ(zhost::DatabaseSchemaVersion(*db), zhost::kSchemaVersion);
}

TEST(Schema, KeysAreAssignedByTheDatabase) {
  IntfPtr<SqliteDatabase> db = SchemaDb();
  for (const char* table : {"ZDGXHLQYXXB", "ZDGXHLFJXXB"}) {
    SCOPED_TRACE(table);
    std::string t = table;
    // QYID is left out of both inserts so that the database has to supply it. The rows share
    // KJYWRID 1, which therefore can't be unique by itself.
    ASSERT_TRUE(db->ExecScript("INSERT INTO " + t + " (KJYWRID, DJXH) VALUES (1, 'a');"
                               "INSERT INTO " + t + " (KJYWRID, DJXH) VALUES (1, 'b');"));
    // The inner query sorts before group_concat joins the values, so the text doesn't depend on
    // scan order. "1,2" means numbering starts at 1 in each table, separately from the other.
    EXPECT_EQ(db->QueryText("SELECT group_concat(QYID) FROM (SELECT QYID FROM " + t + " ORDER BY QYID)"), "1,2");
  }
  // a summary's or detail's WYID and a declaration version's WYSBH identify one row
  EXPECT_TRUE(db->ExecScript("INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID) VALUES (1, 1, 'W1')"));
  // QYID differs from the row above while WYID repeats, so a key made of WYID and QYID together
  // would wrongly let this through.
  EXPECT_FALSE(db->ExecScript("INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID) VALUES (1, 2, 'W1')"));
  EXPECT_TRUE(db->ExecScript("INSERT INTO ZDGXHLSBXXB (KJYWRID, WYSBH, WYID) VALUES (1, 'S1', 'A')"));
  // Here WYSBH repeats and WYID differs: several rows may describe one WYID, but each needs its
  // own WYSBH.
  EXPECT_FALSE(db->ExecScript("INSERT INTO ZDGXHLSBXXB (KJYWRID, WYSBH, WYID) VALUES (1, 'S1', 'B')"));
}

// Statements in the form the library sends them (with sample values).
TEST(Schema, LibraryStatementsRun) {
  IntfPtr<SqliteDatabase> db = SchemaDb();
  IntfPtr<zdgxhl::IDBCommand> cmd;
  IntfPtr<zdgxhl::IDBQuery> q;
  db->CreateCommand(0, cmd);
  db->CreateQuery(0, q);
  // Order matters: the UPDATE relies on the first INSERT having received QYID 1, and the later
  // SELECTs read tables that the inserts have filled. The doubled quote in 'O''Neil' is the SQL
  // escape for a single one.
  const char* statements[] = {
      "INSERT INTO ZDGXHLQYXXB(KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, DJXH, LXDZ, LXDH, YZBM, DZXX, CWFZR, FRDB, "
      "HYDM, HYMC, JJLX, JJLXMC, BSRXM, XSJGDM, DWLSGXDM, ZGSWSKFJDM, SSGLYDM, SFHGT) VALUES (1, '600000', "
      "'浦发银行', '13101150000', '浦东', '1011', '', '', '', '', '', '', '6621', '', '', '', '', '', '', '', '', 0)",
      "UPDATE ZDGXHLQYXXB SET NSRSBH = '600000', QYMC = 'O''Neil', ZGSWJG = '', ZGSWJGMC = '', DJXH = '', LXDZ = '', "
      "LXDH = '', YZBM = '', DZXX = '', CWFZR = '', FRDB = '', HYDM = '', HYMC = '', JJLX = '', JJLXMC = '', BSRXM = "
      "'', XSJGDM = '', DWLSGXDM = '', ZGSWSKFJDM = '', SSGLYDM = '' WHERE QYID = 1",
      "INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SBWYID, SDYF, SRE, MSSD, ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, YNSE, "
      "SJYJSE, SJYNSE, BZ) VALUES (1, 1, 'H1', '', '201507', 100.00, 0.00, 0.00, 0.00, 100.00, 20.00, 20.00, 0.00, "
      "20.00, '')",
      "INSERT INTO ZDGXHLSBMXB (KJYWRID, HZWYID, WYID, XM, ZZLX, ZZHM, QSRQ, ZZRQ, SDYF, SDXM, SRE, MSSD, ZYKCJZE, "
      "KCJJCXMHJ, YNSSDE, SL, YNSE, JMSE, SJYNSE, BZ) VALUES (1, 'H1', 'M1', '张三', '01', '310101199001011234', "
      "'2015-07-01 00:00:00', '2015-07-31 00:00:00', '201507', '0701', 100.00, 0.00, 0.00, 0.00, 100.00, 20.00, "
      "20.00, 0.00, 20.00, '')",
      "SELECT (SUM(SRE) + 0.0) AS SRE ,(SUM(MSSD) + 0.0) AS MSSD,(SUM(ZYKCJZE) + 0.0) AS ZYKCJZE,(SUM(KCJJCXMHJ) + "
      "0.0) AS KCJJCXMHJ,(SUM(YNSSDE) + 0.0) AS YNSSDE,(SUM(YNSE) + 0.0) AS YNSE,(SUM(SJYNSE)  + 0.0) AS SJYNSE FROM "
      "ZDGXHLSBMXB WHERE KJYWRID = 1 AND HZWYID = 'H1'",
      "SELECT xm, ZZLX, ZZHM, \"0701\" AS SDXM, '' as QSRQ, '' as ZZRQ, SRE, MSSD, 0 as YLBX, 0 as YLOBX, 0 as SYBX, "
      "0 as ZFGJJ, 0 as CCYZ, 0 as YXKCSF, 0 as QT, 0 as SQKCXMHJ, 0 as FYKCBZ, ZYKCJZE, YNSSDE, SL, 0 as SSKCS, "
      "YNSE, 0 as JMSE, 0 as YSBSE, SJYNSE, '' as nsrsbh, '' as nsrid, '' as GJ, BZ FROM ZDGXHLSBMXB AS k  WHERE "
      "k.kjywrid=1 and k.sdyf='201507' and k.HZWYID='H1'  ORDER BY k.sdyf DESC",
      "select \"0701\" AS SDXM, SL, COUNT(1) + 0 as RecordCount, SUM(SRE) + 0.00 as SRE, SUM(YNSE) + 0.00 as YNSE, "
      "SUM(0) + 0.00 as JMSE, SUM(YNSSDE) + 0.00 as YNSSDE, SUM(SJYNSE) + 0.00 as SJYNSE, SUM(MSSD + KCJJCXMHJ) + "
      "0.00 as MSXMHJ from ZDGXHLSBMXB where KJYWRID = 1 and SDYF = '201507' and HZWYID = 'H1' group by SL ",
      "SELECT SRE, YNSE FROM ZDGXHLSBMXB WHERE KJYWRID = 1 AND SBWYID = '201507000001'",
      "SELECT A.* FROM ZDGXHLSBXXB A INNER JOIN (SELECT WYID, MAX(SBCS) AS SBCS FROM ZDGXHLSBXXB GROUP BY WYID) B "
      "ON A.WYID = B.WYID AND A.SBCS = B.SBCS WHERE A.KJYWRID = 1 AND A.SDYF = '201507'",
      "SELECT MAX(WYID) AS WYID FROM ZDGXHLSBXXB WHERE KJYWRID = 1 AND SDYF = '201507'",
      "SELECT * FROM SBCXRZB WHERE CXQWYSBH='SB0603_13100000000_20150817093015123_0_01'",
      "DELETE FROM ZDGXHL_SBB WHERE KJYWRID = 1 AND SDYF = '201507'",
      "delete from ZDGXHL_MXB where KJYWRID=1 and SDYF = '201507' and SSGSNSRSBH = '600000' and SFMXSB = 0",
      "UPDATE ZDGXHL_SBB SET KJYWRID = 1, SDYF = '201507', KJYF = '201508', SBBZ = 2, SBSJ = '2015-08-17 09:30:15', "
      "SBFKBZ = 5, SBFKSJ = '1899-12-30 00:00:00', SBFKXX = '', ZGSWJGDM = '13101150000' WHERE WYSBH = 'X'",
      "SELECT A.*, B.SBBZ, B.SBFKBZ FROM ZDGXHL_MXB A LEFT JOIN ZDGXHL_SBB B ON A.KJYWRID = B.KJYWRID AND A.SDYF = "
      "B.SDYF AND A.SFHGT = B.SFHGT AND (A.SFHGT = 1 OR (A.SFHGT = 0 AND A.ZGSWJGDM = B.ZGSWJGDM)) WHERE "
      "A.KJYWRID = 1 AND A.SDYF = '201507' AND ((B.SBBZ IN (0, 1)) OR (B.SBBZ IS NULL)) AND B.SBFKBZ <> 4 ",
      "SELECT * FROM ZDGXHLFJXXB WHERE DJXH = '10113101150000012345'",
  };
  for (const char* s : statements) {
    SCOPED_TRACE(s);
    std::u16string sql = zhost::FromUtf8(s);
    // The comparison is case-sensitive and the list holds both spellings, so both are tested.
    // Whatever doesn't start with a select goes to the command object, including the lower-case
    // delete.
    bool select = sql.rfind(u"SELECT", 0) == 0 || sql.rfind(u"select", 0) == 0;
    EXPECT_TRUE(select ? q->OpenSQL(sql) : cmd->ExecSQL(sql)) << db->LastError();
  }
  // Shows that the UPDATE really hit the inserted row, since a WHERE that matches nothing also
  // succeeds. The stored name has one quote.
  EXPECT_EQ(db->QueryText("SELECT QYMC FROM ZDGXHLQYXXB WHERE QYID = 1"), "O'Neil");
  // The statement sent 100.00, but the value is stored as a number, so the trailing zeros are gone
  // when it is read as text.
  EXPECT_EQ(db->QueryText("SELECT SRE FROM ZDGXHLSBHZB"), "100");
}

TEST(Schema, UnknownVersionIsRefused) {
  std::string schema, error;
  ASSERT_TRUE(zhost::LoadSchemaText(zhost::DefaultHostDataDir(), schema, &error));
  // Ties the file to the constant: raising the version in only one of the two places fails here.
  EXPECT_EQ(zhost::SchemaTextVersion(schema), zhost::kSchemaVersion);
  {
    IntfPtr<SqliteDatabase> db = zhost::NewSqliteDatabase(":memory:");
    // user_version is an integer SQLite keeps in the database header. The table makes this a
    // database already in use, with a version that isn't the known one.
    ASSERT_TRUE(db->ExecScript("CREATE TABLE X (A); PRAGMA user_version = 7;"));
    // Starts as true so that the false expected below must have been written by PrepareSchema.
    bool created = true;
    EXPECT_FALSE(zhost::PrepareSchema(*db, schema, &created, &error));
    EXPECT_FALSE(created);
    // The whole message is compared, including the known version 1, so raising kSchemaVersion
    // means changing this text too.
    EXPECT_EQ(error, "the database has schema version 7, this host knows version 1");
  }
  {  // tables of someone else's without any version
    IntfPtr<SqliteDatabase> db = zhost::NewSqliteDatabase(":memory:");
    ASSERT_TRUE(db->ExecScript("CREATE TABLE X (A);"));
    // A database that never set user_version reports 0, the same as an empty one; only the table X
    // tells them apart. The created flag is optional, hence the nullptr.
    EXPECT_FALSE(zhost::PrepareSchema(*db, schema, nullptr, &error));
    EXPECT_EQ(zhost::TableNames(*db), std::vector<std::string>{"X"});
  }
  {  // a schema file of another version is not applied either
    IntfPtr<SqliteDatabase> db = zhost::NewSqliteDatabase(":memory:");
    // This database is empty and would accept a schema, so the refusal can only come from the
    // text's version 2.
    EXPECT_FALSE(zhost::PrepareSchema(*db, "CREATE TABLE Y (A); PRAGMA user_version = 2;", nullptr, &error));
    EXPECT_TRUE(zhost::TableNames(*db).empty());
  }
  {  // a schema that fails half-way leaves nothing behind
    IntfPtr<SqliteDatabase> db = zhost::NewSqliteDatabase(":memory:");
    // The first CREATE succeeds and the second fails on the duplicate name. SQLite can roll back
    // table creation, so Y must be gone afterwards although it was created without error.
    EXPECT_FALSE(zhost::PrepareSchema(*db, "CREATE TABLE Y (A); CREATE TABLE Y (B); PRAGMA user_version = 1;",
                                      nullptr, &error));
    EXPECT_TRUE(zhost::TableNames(*db).empty());
    // Version 0 keeps the database looking unused, so a later attempt with a good schema isn't
    // turned away.
    EXPECT_EQ(zhost::DatabaseSchemaVersion(*db), 0);
  }
}

TEST(Schema, ExistingDatabaseOfThisVersionIsOpenedAsItIs) {
  ztest::ScratchDir dir("schema");
  // This has to be a real file, because a ":memory:" database disappears with its connection and
  // couldn't be opened a second time.
  const std::string path = (dir / "zdgxhl.db").string();
  std::string schema, error;
  ASSERT_TRUE(zhost::LoadSchemaText(zhost::DefaultHostDataDir(), schema, &error));
  {
    // Declared in an inner block so that this handle is released before the same path is opened
    // again below.
    IntfPtr<SqliteDatabase> db = zhost::NewSqliteDatabase(path);
    bool created = false;
    ASSERT_TRUE(zhost::PrepareSchema(*db, schema, &created, &error)) << error;
    EXPECT_TRUE(created);
    ASSERT_TRUE(db->ExecScript("INSERT INTO ZDGXHLQYXXB (KJYWRID, QYMC) VALUES (1, 'kept')"));
  }
  IntfPtr<SqliteDatabase> db = zhost::NewSqliteDatabase(path);
  // Preset to the opposite of the expected result, so an untouched flag would fail the test.
  bool created = true;
  ASSERT_TRUE(zhost::PrepareSchema(*db, schema, &created, &error)) << error;
  EXPECT_FALSE(created);
  // The row written through the first handle is still there, so preparing again neither recreated
  // nor emptied the table.
  EXPECT_EQ(db->QueryText("SELECT QYMC FROM ZDGXHLQYXXB"), "kept");
}

}  // namespace
