// The copy of a query row into a record: columns matched to properties by
// name, a NULL column read as the type's zero, a refused text raising the
// record's message, excluded columns left alone.
#include <gtest/gtest.h>

#include "f_Accessors.h"
#include "f_BusinessObject.h"
#include "f_Errors.h"
#include "f_RowCopy.h"
#include "test_host.h"

using namespace zdgxhl;

namespace {

// Runs small SELECTs through the test host's database and checks what CopyRow and TRowCopy leave
// in a record of six fields. Each field starts at something other than its type's zero, so a
// column that was never copied can be told from a NULL that cleared the field. The fixture's Open
// supplies the query, CopyRow does a single row in one call, and TRowCopy is built once and then
// fills a new record for each row.
struct IRowSample : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{0E6C2B71-8F4D-4C1A-A7E3-2D5B9C1F6A42}");
  using Parent = IBusinessObject;
};

class TRowSample : public TBusinessObjectImpl<IRowSample> {
  ZDGXHL_BUSINESS_CLASS(TRowSample, TBusinessObject)
 public:
  std::int32_t FQYID = 5;
  WideString FQYMC = u"before";
  bool FSFHGT = true;
  Currency FSRE = Currency::FromInt(9);
  TDate FSBRQ = 42000;
  std::int64_t FBIG = 11;
};
ZDGXHL_PROPERTIES(TRowSample, ZPROP(TRowSample, QYID), ZPROP(TRowSample, QYMC), ZPROP(TRowSample, SFHGT),
                  ZPROP(TRowSample, SRE), ZPROP_DATE(TRowSample, SBRQ), ZPROP(TRowSample, BIG))

class RowCopy : public ::testing::Test {
 protected:
  // Declared before the query so that it outlives it: members are destroyed in reverse order.
  ztest::TestHost host;
  IntfPtr<IDBQuery> query;

  IDBQuery& Open(const char16_t* sql) {
    GetDBMechanism()->CreateQuery(0, query);
    EXPECT_TRUE(query && query->OpenSQL(sql));
    return *query;
  }
};

TEST_F(RowCopy, ColumnsGoToTheirPropertiesAndNullsReadAsTheTypesZero) {
  struct Case {
    const char* Name;
    const char16_t* Sql;
    std::int32_t QYID;
    const char16_t* QYMC;
    bool SFHGT;
    // '1,234.50' loses its thousands comma and becomes 1234.5 * 10000 = 12345000; the untouched 9
    // reads as 90000.
    std::int64_t SRE;  // ten-thousandths
    double SBRQ;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a copy that went through
    // floating point would give ...992.
    std::int64_t BIG;
  };
  const Case cases[] = {
      {"values by their text", u"SELECT 12 AS QYID, 'A''B' AS QYMC, 1 AS SFHGT, '1,234.50' AS SRE, "
                               u"'2015-03-07' AS SBRQ, 9007199254740993 AS BIG",
       12, u"A'B", true, 12345000, 42070, 9007199254740993LL},
      {"every column NULL", u"SELECT NULL AS QYID, NULL AS QYMC, NULL AS SFHGT, NULL AS SRE, NULL AS SBRQ, "
                            u"NULL AS BIG",
       0, u"", false, 0, 0, 0},
      {"names in any case, unknown columns passed over", u"SELECT 3 AS qyid, 'x' AS NOSUCH, NULL AS sbrq",
       3, u"before", true, 90000, 0, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    IDBQuery& q = Open(c.Sql);
    IntfPtr<TRowSample> record = New<TRowSample>();
    CopyRow(q, *record);
    EXPECT_EQ(record->FQYID, c.QYID);
    EXPECT_EQ(record->FQYMC, c.QYMC);
    EXPECT_EQ(record->FSFHGT, c.SFHGT);
    EXPECT_EQ(record->FSRE.Value, c.SRE);
    EXPECT_DOUBLE_EQ(record->FSBRQ, c.SBRQ);
    EXPECT_EQ(record->FBIG, c.BIG);
    q.Close();
  }
}

TEST_F(RowCopy, OneMatchFillsEveryRowAndLeavesExcludedColumnsAlone) {
  IDBQuery& q = Open(u"SELECT 1 AS QYID, 'a' AS QYMC UNION ALL SELECT 2, NULL UNION ALL SELECT 3, 'c' ORDER BY 1");
  TRowSample sample;
  // The excluded name is given in lower case and still matches QYID. The sample only serves the
  // matching; the rows go into records of their own.
  const TRowCopy copy(q, sample, {u"qyid"});
  std::vector<WideString> names;
  for (q.First(); !q.Eof(); q.Next()) {
    IntfPtr<TRowSample> record = New<TRowSample>();
    copy.Fill(q, *record);
    EXPECT_EQ(record->FQYID, 5);  // excluded: the record's own value stays
    names.push_back(record->FQYMC);
  }
  EXPECT_EQ(names, (std::vector<WideString>{u"a", u"", u"c"}));
}

TEST_F(RowCopy, ATextThePropertyRefusesRaisesTheRecordsMessage) {
  IDBQuery& q = Open(u"SELECT 'abc' AS QYID");
  IntfPtr<TRowSample> record = New<TRowSample>();
  try {
    CopyRow(q, *record);
    // Without this, a copy that quietly accepted 'abc' would pass the test.
    FAIL() << "no failure raised";
  } catch (const EFailure& e) {
    EXPECT_EQ(e.Message(), u"给[TRowSample.QYID]属性赋值异常，[abc]不是正确的整型数据格式。");
  }
}

}  // namespace
