// The tax manager against the reference host: loading with the filters and
// the progress view, the single-record statements, the save reports, the
// summary status, and the registration of the service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "f_Accessors.h"
#include "f_DateUtils.h"
#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_ServiceLibrary.h"
#include "f_ZDGXHLTaxMgrImpl.h"
#include "test_host.h"
#include "ui/ui_service.h"

using namespace zdgxhl;

namespace {

// A text that does not parse is recorded as a failure of the running test, which then carries on
// with whatever value the currency holds.
Currency Money(const char* text) {
  Currency c;
  EXPECT_TRUE(Currency::TryParse(text, c)) << text;
  return c;
}

// Reads in binary mode so that report files can be compared byte for byte with fixtures. A file
// that cannot be opened records a failure and yields an empty string.
std::string ReadBytes(const WideString& fileName) {
  std::ifstream in(U8(fileName), std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << U8(fileName);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes an SQL text literal by doubling each single quote and enclosing the whole: O'Brien becomes
// 'O''Brien'.
std::string Quote(const std::string& text) {
  std::string r = "'";
  for (char c : text) {
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

// The fixture writes rows straight into the host's tables and then works through the manager, so a
// test can compare the manager's view with the stored data. Agent 1 is the one whose rows the
// manager is expected to see; the helpers take another kjywrid for rows that must stay out.
class TaxMgr : public ::testing::Test {
 protected:
  // The host is a member and so already exists when the manager is fetched. The error object is
  // taken once, and the tests go on reading it after later calls, which relies on the manager
  // reporting through that same object.
  void SetUp() override {
    mgr_ = GetDataTransManager();
    ASSERT_TRUE(mgr_);
    mgr_->ErrorInfo(error_);
    ASSERT_TRUE(error_);
  }

  // Reaches the methods the tests call on the class itself, such as CompanyByQYID, ReloadCompanies
  // and UpdateSummaryStatus. It holds only while the accessor hands out a TZDGXHLTaxMgr, because
  // the cast result is dereferenced unchecked.
  TZDGXHLTaxMgr& Impl() { return *dynamic_cast<TZDGXHLTaxMgr*>(ObjectOf(mgr_.get())); }

  // The counter gives each company its own NSRSBH (N1, N2 and so on). The QYID is chosen by the
  // database and read back as the maximum, which relies on the newest row having the highest
  // number. The manager is not told about the row; NewSummary reloads the register when a lookup
  // misses.
  std::int32_t AddCompany(const std::string& qymc, const std::string& zgswjg = "13101150000",
                          const std::string& zgswjgmc = "国家税务总局上海市浦东新区税务局", bool sfhgt = false,
                          int kjywrid = 1) {
    host_.Exec("INSERT INTO ZDGXHLQYXXB (KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) VALUES (" +
               std::to_string(kjywrid) + ", 'N" + std::to_string(++companies_) + "', " + Quote(qymc) + ", " +
               Quote(zgswjg) + ", " + Quote(zgswjgmc) + ", " + (sfhgt ? "1" : "0") + ")");
    return static_cast<std::int32_t>(host_.QueryInt("SELECT MAX(QYID) FROM ZDGXHLQYXXB"));
  }

  // The sre text goes into the statement unquoted, so a caller can pass a number or a quoted SQL
  // literal to store text in the amount column. wyid is also put unescaped inside the BZ literal
  // and must therefore hold no single quote. The qyid need not belong to a company.
  void AddSummaryRow(const std::string& wyid, std::int32_t qyid, const std::string& sre = "100",
                     const std::string& sdyf = "201507", const std::string& sbwyid = "", int kjywrid = 1) {
    host_.Exec("INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SBWYID, SDYF, SRE, SL, BZ) VALUES (" +
               std::to_string(kjywrid) + ", " + std::to_string(qyid) + ", " + Quote(wyid) + ", " + Quote(sbwyid) +
               ", " + Quote(sdyf) + ", " + sre + ", 20, 'row " + wyid + "')");
  }

  // The taxable amount equals the income and both tax columns are computed in SQL at 20 percent,
  // so sre 100 stores 20 in YNSE and SJYNSE. No summary has to exist for hzwyid, which lets tests
  // build details without a parent.
  void AddDetailRow(const std::string& hzwyid, const std::string& wyid, const std::string& sre,
                    const std::string& xm = "张三", int kjywrid = 1) {
    host_.Exec("INSERT INTO ZDGXHLSBMXB (KJYWRID, HZWYID, WYID, XM, ZZLX, ZZHM, QSRQ, ZZRQ, SDYF, SDXM, SRE, MSSD, "
               "ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, YNSE, JMSE, SJYNSE) VALUES (" +
               std::to_string(kjywrid) + ", " + Quote(hzwyid) + ", " + Quote(wyid) + ", " + Quote(xm) +
               ", '201', '3101', '2015-07-01 00:00:00', '2015-07-31 00:00:00', '201507', '0701', " + sre +
               ", 0, 0, 0, " + sre + ", 20, " + sre + " * 0.2, 0, " + sre + " * 0.2)");
  }

  // A caller that passes result judges the return value itself; without it anything but 0 is a
  // test failure that shows the manager's error text. The collection starts out empty, so the
  // manager has to create it.
  IntfPtr<IZDGXHLTaxSummaryItems> LoadSummaries(IZDGXHLQueryCondition* condition = nullptr,
                                                IProgressView* view = nullptr, std::int32_t* result = nullptr) {
    IntfPtr<IZDGXHLTaxSummaryItems> items;
    std::int32_t r = mgr_->LoadSummaryObjects(items, condition, view);
    if (result) *result = r;
    else EXPECT_EQ(r, 0) << ErrorText();
    return items;
  }

  // Callers test the returned reference to learn whether the collection holds that identifier.
  IntfPtr<IZDGXHLTaxSummaryItem> Summary(IZDGXHLTaxSummaryItems* items, const WideString& wyid) {
    IntfPtr<IZDGXHLTaxSummaryItem> s;
    items->ItemByWYID(wyid, s);
    return s;
  }

  // Builds a summary in memory only; nothing is stored until it is saved. With the default empty
  // wyid the identifier is left for the insert to fill in.
  IntfPtr<IZDGXHLTaxSummaryItem> NewSummary(std::int32_t qyid, const char* sre, const WideString& wyid = u"") {
    IntfPtr<IZDGXHLTaxSummaryItem> s;
    mgr_->NewSummaryItem(s);
    IntfPtr<IZDGXHLQYXXItem> company = Impl().CompanyByQYID(qyid);
    // The manager keeps a loaded register, and AddCompany writes past it into the table. A company
    // added after the last load is missed at first and found after the reload.
    if (!company) {
      Impl().ReloadCompanies();
      company = Impl().CompanyByQYID(qyid);
    }
    EXPECT_TRUE(company) << qyid;
    s->SetQYXXItem(company.get());
    s->SetWYID(wyid);
    s->SetSRE(Money(sre));
    s->SetSL(Currency::FromInt(20));
    // Must follow SRE and SL, from which the tax is worked out: 12.345 at 20 percent gives a YNSE
    // of 2.469. Amounts a test sets afterwards do not change the result.
    s->CalcTax();
    return s;
  }

  // Builds a detail in memory. The rate is not set here but comes with the new item, and an income
  // of 1000.005 gives a tax of 200.001. Without wyid the identifier the item was made with is left
  // alone.
  IntfPtr<IZDGXHLTaxDetailItem> NewDetail(const WideString& hzwyid, const char* sre, const WideString& wyid = u"") {
    IntfPtr<IZDGXHLTaxDetailItem> d;
    mgr_->NewDetailItem(d);
    d->SetHZWYID(hzwyid);
    if (!wyid.empty()) d->SetWYID(wyid);
    d->SetXM(u"李四");
    d->SetSRE(Money(sre));
    d->CalcTax();
    return d;
  }

  std::string ErrorText() {
    WideString t;
    error_->GetErrorText(t);
    return U8(t);
  }
  std::int32_t ErrorCode() { return error_->GetErrorCode(); }

  // Matches a part of a line, so callers include the bracketed method name to tie the entry to the
  // place that logged it.
  bool AnyErrorLineContains(const std::string& part) {
    for (const std::string& line : host_.ErrorLines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // Declared before the references below, so it is built before them and destroyed after them: the
  // manager and error references are let go while the host still exists.
  ztest::TestHost host_;
  IntfPtr<IZDGXHLTaxMgr> mgr_;
  IntfPtr<IErrorInfo> error_;
  int companies_ = 0;
};

// ---------------------------------------------------------------- loading summaries
TEST_F(TaxMgr, LoadsTheAgentsSummariesWithTheirCompanies) {
  std::int32_t a = AddCompany("上海甲公司");
  std::int32_t other = AddCompany("他人公司", "13101150000", "x", false, 2);
  // The income of 1234.5 has no detail behind it, so the status update that runs during a load
  // must leave it as stored.
  AddSummaryRow("H1", a, "1234.5");
  AddSummaryRow("H2", other, "10", "201507", "", 2);  // another agent's
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries();
  ASSERT_EQ(items->GetCount(), 1);
  IntfPtr<IZDGXHLTaxSummaryItem> s = Summary(items.get(), u"H1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetKJYWRID(), 1);
  EXPECT_EQ(s->GetSRE(), Money("1234.5"));
  EXPECT_EQ(s->GetSL(), Currency::FromInt(20));
  EXPECT_EQ(s->GetBZ(), u"row H1");
  ASSERT_TRUE(s->GetQYXXItem());
  EXPECT_EQ(s->GetQYXXItem()->GetQYID(), a);
  EXPECT_EQ(s->GetQYXXItem()->GetQYMC(), u"上海甲公司");
  // No detail row belongs to H1, so the flag has to be off after loading.
  EXPECT_FALSE(s->GetSFMXSB());
}

TEST_F(TaxMgr, SummaryOfAMissingCompanyIsKeptOutAndLogged) {
  std::int32_t a = AddCompany("甲");
  AddSummaryRow("H1", a);
  // No company has QYID 999. The load must still return 0, which LoadSummaries checks, and mention
  // the dropped row in the log.
  AddSummaryRow("ORPHAN", 999);
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries();
  ASSERT_EQ(items->GetCount(), 1);
  EXPECT_TRUE(Summary(items.get(), u"H1"));
  EXPECT_TRUE(AnyErrorLineContains("[TZDGXHLTaxMgr.LoadSummaryObjects]"));
  EXPECT_TRUE(AnyErrorLineContains("ORPHAN"));
}

// Four summaries over three companies are arranged so that each filter picks out a different set.
// The expected lists name the identifiers that must remain.
TEST_F(TaxMgr, SummaryFilters) {
  std::int32_t pd = AddCompany("上海浦东股份", "13101150000", "国家税务总局上海市浦东新区税务局", false);
  std::int32_t hp = AddCompany("黄浦O'Brien实业", "13101010000", "国家税务总局上海市黄浦区税务局", false);
  // The one stock-connect company. Its authority name holds 上海市税务局 without a break, while the
  // other two have a district in between, so the part search for that text finds K7 alone.
  std::int32_t hk = AddCompany("沪港通公司", "13100000000", "国家税务总局上海市税务局", true);
  AddSummaryRow("P7", pd, "1", "201507");
  // P8 and K7 share declaration D1 across two companies; P7 and H7 have an empty SBWYID and make
  // up the undeclared set.
  AddSummaryRow("P8", pd, "1", "201508", "D1");
  AddSummaryRow("H7", hp, "1", "201507");
  AddSummaryRow("K7", hk, "1", "201507", "D1");

  struct Case {
    const char* Name;
    std::function<void(IZDGXHLQueryCondition*)> Set;
    std::vector<WideString> Expected;
  };
  // Two filters need a second flag. An empty SBWYID restricts nothing until IgnoreEmptyStrSBWYID
  // is false, and SFHGT has no effect until IgnoreHGT is false. With IgnoreHGT false and SFHGT
  // untouched, the ordinary companies remain.
  const std::vector<Case> cases = {
      {"defaults", [](IZDGXHLQueryCondition*) {}, {u"P7", u"P8", u"H7", u"K7"}},
      {"name part", [](IZDGXHLQueryCondition* c) { c->SetName(u"浦东"); }, {u"P7", u"P8"}},
      {"name with quote", [](IZDGXHLQueryCondition* c) { c->SetName(u"O'Brien"); }, {u"H7"}},
      {"name is case-sensitive", [](IZDGXHLQueryCondition* c) { c->SetName(u"o'brien"); }, {}},
      {"authority code equal", [](IZDGXHLQueryCondition* c) { c->SetSWJGDM(u"13101010000"); }, {u"H7"}},
      {"authority code not a part", [](IZDGXHLQueryCondition* c) { c->SetSWJGDM(u"1310101"); }, {}},
      {"authority name part", [](IZDGXHLQueryCondition* c) { c->SetSWJGMC(u"上海市税务局"); }, {u"K7"}},
      {"income month", [](IZDGXHLQueryCondition* c) { c->SetSDYF(u"201508"); }, {u"P8"}},
      {"declaration", [](IZDGXHLQueryCondition* c) { c->SetSBWYID(u"D1"); }, {u"P8", u"K7"}},
      {"undeclared only",
       [](IZDGXHLQueryCondition* c) { c->SetIgnoreEmptyStrSBWYID(false); },
       {u"P7", u"H7"}},
      {"stock connect ignored by default", [](IZDGXHLQueryCondition* c) { c->SetSFHGT(true); },
       {u"P7", u"P8", u"H7", u"K7"}},
      {"stock connect only",
       [](IZDGXHLQueryCondition* c) {
         c->SetSFHGT(true);
         // Without this the value set just before is ignored, as the preceding case shows with the
         // same SetSFHGT call.
         c->SetIgnoreHGT(false);
       },
       {u"K7"}},
      {"ordinary only", [](IZDGXHLQueryCondition* c) { c->SetIgnoreHGT(false); }, {u"P7", u"P8", u"H7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    IntfPtr<IZDGXHLQueryCondition> condition;
    // A new condition for each case, so that no filter carries over into the next one.
    mgr_->NewQueryCondition(condition);
    c.Set(condition.get());
    IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries(condition.get());
    ASSERT_TRUE(items);
    EXPECT_EQ(items->GetCount(), static_cast<std::int32_t>(c.Expected.size()));
    // The count above and the presence of each identifier together pin the exact set, whatever
    // order the rows arrive in.
    for (const WideString& w : c.Expected) EXPECT_TRUE(Summary(items.get(), w)) << U8(w);
  }
}

// A caller may pass the collection of an earlier load again: it is emptied first, so old items do
// not mix with the new rows.
TEST_F(TaxMgr, GivenCollectionIsClearedBeforeLoading) {
  std::int32_t a = AddCompany("甲");
  AddSummaryRow("H1", a);
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  mgr_->NewSummaryItems(items);
  // This item was never stored, so it can only be in the result if the collection was not cleared.
  items->Add(NewSummary(a, "5", u"STALE").get());
  ASSERT_EQ(mgr_->LoadSummaryObjects(items, nullptr, nullptr), 0);
  ASSERT_EQ(items->GetCount(), 1);
  EXPECT_EQ(items->IndexOfWYID(u"STALE"), -1);
}

// The limit is tested from both sides: 999 rows leave the view unshown, and one more row shows it.
TEST_F(TaxMgr, ProgressViewShownFromAThousandRows) {
  std::int32_t a = AddCompany("甲");
  // Adds the rows W<from> to W<to>, both ends included, in one recursive statement. With from
  // equal to to, the recursion stops after its first row.
  auto addRows = [&](int from, int to) {
    host_.Exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(to) + ") INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SDYF, SRE, SL) SELECT 1, " +
               std::to_string(a) + ", 'W' || i, '201507', 1, 20 FROM n");
  };
  addRows(1, 999);
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries(nullptr, view.get());
  EXPECT_EQ(items->GetCount(), 999);
  // Below the limit the view is not shown, but its maximum, position and text are still kept up
  // and it is still finished, so Finish may arrive without a Show.
  EXPECT_EQ(view->Count("Show"), 0);
  EXPECT_EQ(view->Max(), 999);
  EXPECT_EQ(view->Position(), 999);
  EXPECT_EQ(view->Text(), u"正在加载数据[999/999]");
  EXPECT_EQ(view->Count("Finish"), 1);

  addRows(1000, 1000);
  // A new view, so the counts of the first load do not add to those of the second.
  view = New<zhost::RecordingProgressView>();
  items = LoadSummaries(nullptr, view.get());
  EXPECT_EQ(items->GetCount(), 1000);
  EXPECT_EQ(view->Count("Show"), 1);
  EXPECT_EQ(view->Count("Finish"), 1);
}

TEST_F(TaxMgr, RefusedSummaryQuery) {
  // A matching row exists, so the empty collection below is the work of the refused query and not
  // of an empty table.
  AddSummaryRow("H1", AddCompany("甲"));
  host_.FailNextStatementMatching("FROM ZDGXHLSBHZB");
  std::int32_t r = 0;
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries(nullptr, nullptr, &r);
  EXPECT_EQ(r, -1);
  // The manager creates the collection even when the load fails, so a caller gets an empty one
  // rather than a null reference.
  ASSERT_TRUE(items);
  EXPECT_EQ(items->GetCount(), 0);
  EXPECT_EQ(ErrorCode(), kErrDatabase);
  // The user sees a general message; the statement itself goes to the log, which the next check
  // reads.
  EXPECT_EQ(ErrorText(), "执行数据库操作失败，请联系服务商。");
  EXPECT_TRUE(AnyErrorLineContains("[TZDGXHLTaxMgr.LoadSummaryObjects]SELECT * FROM ZDGXHLSBHZB WHERE KJYWRID = 1"));
}

TEST_F(TaxMgr, UnreadableSummaryRowIsReportedAsMessage) {
  std::int32_t a = AddCompany("甲");
  // The inner quotes belong to the SQL, so the amount column receives the text abc. The query then
  // succeeds and the failure arises when the row is turned into an item.
  AddSummaryRow("H1", a, "'abc'");
  std::int32_t r = 0;
  LoadSummaries(nullptr, nullptr, &r);
  EXPECT_EQ(r, -1);
  // Reported as a message, not as a database failure: the text names the property and the
  // offending value, so the user can find the bad row.
  EXPECT_EQ(ErrorCode(), kErrMessage);
  EXPECT_EQ(ErrorText(),
            "[TZDGXHLTaxMgr.LoadSummaryObjects]异常:给[TZDGXHLTaxSummaryItem.SRE]属性赋值异常，[abc]不是正确的金额数据格式。");
}

// ---------------------------------------------------------------- loading details
TEST_F(TaxMgr, DetailLoadNeedsTheSummary) {
  // The condition here names no summary, and the detail load must refuse to run without one. The
  // collection is still emptied, so the detail added beforehand does not survive.
  IntfPtr<IZDGXHLTaxDetailItems> items;
  mgr_->NewDetailItems(items);
  items->Add(NewDetail(u"H1", "1").get());
  IntfPtr<IZDGXHLQueryCondition> condition;
  mgr_->NewQueryCondition(condition);
  EXPECT_EQ(mgr_->LoadDetailObjects(items, condition.get(), nullptr), -1);
  EXPECT_EQ(items->GetCount(), 0);
  // The refusal sets neither code nor text, so a caller has to go by the return value and cannot
  // rely on the error object to notice it.
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(ErrorText(), "");
  IntfPtr<IZDGXHLTaxDetailItems> none;
  EXPECT_EQ(mgr_->LoadDetailObjects(none, nullptr, nullptr), -1);
  ASSERT_TRUE(none);  // created even so
  EXPECT_EQ(none->GetCount(), 0);
}

// D1 and D2 are the rows of summary H1 for agent 1. D3 repeats D1's name under another summary,
// and D4 repeats it under H1 for another agent, so a name search that forgot either restriction
// would return too many rows.
TEST_F(TaxMgr, DetailFiltersAndRowValues) {
  AddDetailRow("H1", "D1", "100", "王小明");
  AddDetailRow("H1", "D2", "200", "O'Neil");
  AddDetailRow("H2", "D3", "300", "王小明");
  AddDetailRow("H1", "D4", "400", "王小明", 2);  // another agent's
  // AddDetailRow gives each detail the same document type and number; D2 gets its own so that the
  // document filters have something to tell apart.
  host_.Exec("UPDATE ZDGXHLSBMXB SET ZZLX = '199', ZZHM = 'X12345' WHERE WYID = 'D2'");

  struct Case {
    const char* Name;
    std::function<void(IZDGXHLQueryCondition*)> Set;
    std::vector<WideString> Expected;
  };
  const std::vector<Case> cases = {
      {"all of the summary", [](IZDGXHLQueryCondition*) {}, {u"D1", u"D2"}},
      {"name part", [](IZDGXHLQueryCondition* c) { c->SetName(u"小"); }, {u"D1"}},
      {"name with quote", [](IZDGXHLQueryCondition* c) { c->SetName(u"O'N"); }, {u"D2"}},
      {"document type equal", [](IZDGXHLQueryCondition* c) { c->SetZZLX(u"199"); }, {u"D2"}},
      {"document type not a part", [](IZDGXHLQueryCondition* c) { c->SetZZLX(u"19"); }, {}},
      {"document number part", [](IZDGXHLQueryCondition* c) { c->SetZZHM(u"234"); }, {u"D2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    IntfPtr<IZDGXHLQueryCondition> condition;
    mgr_->NewQueryCondition(condition);
    // For a detail load WYID means the summary whose details are wanted, not a detail. It is set
    // before the case's own filter, since without it the load returns -1.
    condition->SetWYID(u"H1");
    c.Set(condition.get());
    IntfPtr<IZDGXHLTaxDetailItems> items;
    IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
    ASSERT_EQ(mgr_->LoadDetailObjects(items, condition.get(), view.get()), 0) << ErrorText();
    ASSERT_EQ(items->GetCount(), static_cast<std::int32_t>(c.Expected.size()));
    // Unlike the summary filters, the position is checked too: D1 must come before D2.
    for (std::size_t i = 0; i < c.Expected.size(); ++i) {
      IntfPtr<IZDGXHLTaxDetailItem> d;
      items->GetItems(static_cast<std::int32_t>(i), d);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->GetWYID(), c.Expected[i]);
    }
    // The view is shown here for one or two rows and even for the case that finds none; the limit
    // of a thousand belongs to the summary load.
    EXPECT_EQ(view->Count("Show"), 1);
    EXPECT_EQ(view->Count("Finish"), 1);
  }

  IntfPtr<IZDGXHLQueryCondition> condition;
  mgr_->NewQueryCondition(condition);
  condition->SetWYID(u"H1");
  // Within H1 this name part fits D1 alone, so item 0 can be compared field by field below.
  condition->SetName(u"王");
  IntfPtr<IZDGXHLTaxDetailItems> items;
  ASSERT_EQ(mgr_->LoadDetailObjects(items, condition.get(), nullptr), 0);
  IntfPtr<IZDGXHLTaxDetailItem> d;
  items->GetItems(0, d);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->GetHZWYID(), u"H1");
  EXPECT_EQ(d->GetXM(), u"王小明");
  EXPECT_EQ(d->GetZZLX(), u"201");
  EXPECT_EQ(d->GetQSRQ(), EncodeDateTime(2015, 7, 1));
  EXPECT_EQ(d->GetZZRQ(), EncodeDateTime(2015, 7, 31));
  EXPECT_EQ(d->GetSDXM(), u"0701");
  EXPECT_EQ(d->GetSRE(), Money("100"));
  // 20 percent of 100, as AddDetailRow computed it in the table; the load has to bring it back
  // unchanged.
  EXPECT_EQ(d->GetYNSE(), Money("20"));
  EXPECT_EQ(d->GetSL(), Money("20"));
}

// ---------------------------------------------------------------- statements and money
TEST_F(TaxMgr, MoneyIsStoredWithTwoDecimalsHalfAwayAndReadBack) {
  std::int32_t a = AddCompany("甲");
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  mgr_->NewSummaryItems(items);
  // The value 12.345 is an exact half at the third decimal and must become 12.35, not 12.34. Its
  // tax of 2.469 is rounded on its own to 2.47.
  IntfPtr<IZDGXHLTaxSummaryItem> s = NewSummary(a, "12.345");
  // 20.0025 lies below the half cent and is stored as 20.00. It is set after CalcTax ran, so it
  // does not enter the tax.
  s->SetSJYJSE(Money("20.0025"));
  // A negative half must move away from zero, to -0.01, rather than up to 0.
  s->SetMSSD(Money("-0.005"));
  s->SetBZ(u"O'Brien's 备注");
  items->Add(s.get());
  ASSERT_EQ(mgr_->SaveSummaryObjects(items.get(), kSaveTypeInsert, nullptr), 0) << ErrorText();
  ASSERT_FALSE(s->GetWYID().empty());  // a new unique identifier from the host
  // The insert wrote the new identifier back into the item, which is how the stored row is found
  // here.
  const std::string where = " FROM ZDGXHLSBHZB WHERE WYID = " + Quote(U8(s->GetWYID()));
  EXPECT_EQ(host_.QueryText("SELECT printf('%.4f', SRE)" + where), "12.3500");
  EXPECT_EQ(host_.QueryText("SELECT printf('%.4f', SJYJSE)" + where), "20.0000");
  EXPECT_EQ(host_.QueryText("SELECT printf('%.4f', MSSD)" + where), "-0.0100");
  EXPECT_EQ(host_.QueryText("SELECT printf('%.4f', YNSE)" + where), "2.4700");  // 2.469 in memory
  EXPECT_EQ(host_.QueryText("SELECT BZ" + where), "O'Brien's 备注");
  EXPECT_EQ(host_.QueryInt("SELECT QYID" + where), a);
  // The test sets no SDYF on the item, so the month has been supplied by the manager's side.
  EXPECT_EQ(host_.QueryText("SELECT SDYF" + where), "201507");

  IntfPtr<IZDGXHLTaxSummaryItems> loaded = LoadSummaries();
  // Compared with s, which still holds the unrounded amounts, this copy shows what a later session
  // would see.
  IntfPtr<IZDGXHLTaxSummaryItem> back = Summary(loaded.get(), s->GetWYID());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetSRE(), Money("12.35"));
  EXPECT_EQ(back->GetSJYJSE(), Money("20"));
  EXPECT_EQ(back->GetYNSE(), Money("2.47"));
  EXPECT_EQ(back->GetBZ(), u"O'Brien's 备注");
}

// Every money column of the detail update gets its own field.
TEST_F(TaxMgr, DetailUpdateWritesEachAmountToItsOwnColumn) {
  // The parent has to exist: a detail save brings its summary up to date afterwards and returns -1
  // when it cannot find it.
  AddSummaryRow("H1", AddCompany("甲"));
  AddDetailRow("H1", "D1", "1");
  IntfPtr<IZDGXHLTaxDetailItems> items;
  mgr_->NewDetailItems(items);
  IntfPtr<IZDGXHLTaxDetailItem> d = NewDetail(u"H1", "1", u"D1");
  // No two values are equal, so two columns swapped in the update statement would show up at once.
  // They need not agree with each other as tax figures, since the save does not recompute them.
  const std::pair<const char*, const char*> amounts[] = {{"SRE", "101"},      {"MSSD", "102"}, {"ZYKCJZE", "103"},
                                                         {"KCJJCXMHJ", "104"}, {"YNSSDE", "105"}, {"SL", "16"},
                                                         {"YNSE", "107"},     {"JMSE", "108"}, {"SJYNSE", "109"}};
  for (const auto& [column, value] : amounts) {
    WideString error;
    // The properties are set by column name, and CalcTax is not called again, so the nine values
    // reach the save as given.
    ASSERT_TRUE(d->SetPropTextByName(W(column), W(value), error)) << column;
  }
  items->Add(d.get());
  ASSERT_EQ(mgr_->SaveDetailObjects(items.get(), kSaveTypeUpdate, nullptr), 0) << ErrorText();
  for (const auto& [column, value] : amounts) {
    SCOPED_TRACE(column);
    EXPECT_EQ(host_.QueryText(std::string("SELECT printf('%.0f', ") + column + ") FROM ZDGXHLSBMXB WHERE WYID = 'D1'"),
              value);
  }
}

// One detail is taken through insert, update and delete by the same item. The identifier that the
// insert assigns is what the two later saves use to find the row.
TEST_F(TaxMgr, DetailColumnsRoundTrip) {
  AddSummaryRow("H1", AddCompany("甲"));
  IntfPtr<IZDGXHLTaxDetailItems> items;
  mgr_->NewDetailItems(items);
  IntfPtr<IZDGXHLTaxDetailItem> d = NewDetail(u"H1", "1000.005", u"");
  d->SetWYID(u"");  // the insert asks the host for one
  d->SetXM(u"O'Neil 王");
  d->SetZZLX(u"201");
  d->SetZZHM(u"310101199001011234");
  d->SetQSRQ(EncodeDateTime(2015, 7, 1));
  // A time that is not midnight, to show that date columns keep hours, minutes and seconds.
  d->SetZZRQ(EncodeDateTime(2015, 7, 31, 23, 59, 58));
  d->SetSDYF(u"201507");
  d->SetSDXM(u"0701");
  // An exact half at the third decimal, stored as 1.24.
  d->SetJMSE(Money("1.235"));
  d->SetBZ(u"备注'");
  items->Add(d.get());
  ASSERT_EQ(mgr_->SaveDetailObjects(items.get(), kSaveTypeInsert, nullptr), 0) << ErrorText();
  ASSERT_FALSE(d->GetWYID().empty());
  const std::string where = " FROM ZDGXHLSBMXB WHERE WYID = " + Quote(U8(d->GetWYID()));
  EXPECT_EQ(host_.QueryInt("SELECT KJYWRID" + where), 1);
  EXPECT_EQ(host_.QueryText("SELECT HZWYID" + where), "H1");
  EXPECT_EQ(host_.QueryText("SELECT XM" + where), "O'Neil 王");
  EXPECT_EQ(host_.QueryText("SELECT QSRQ" + where), "2015-07-01 00:00:00");
  EXPECT_EQ(host_.QueryText("SELECT ZZRQ" + where), "2015-07-31 23:59:58");
  EXPECT_EQ(host_.QueryText("SELECT printf('%.4f', SRE)" + where), "1000.0100");
  EXPECT_EQ(host_.QueryText("SELECT printf('%.4f', YNSE)" + where), "200.0000");  // 200.001 in memory
  EXPECT_EQ(host_.QueryText("SELECT printf('%.4f', JMSE)" + where), "1.2400");
  EXPECT_EQ(host_.QueryText("SELECT printf('%.4f', SL)" + where), "20.0000");
  EXPECT_EQ(host_.QueryText("SELECT BZ" + where), "备注'");

  // update changes the row in place; KJYWRID stays
  d->SetXM(u"改名");
  // No CalcTax follows, so this changes the income and leaves the tax at its former value; the
  // save writes what the item holds.
  d->SetSRE(Money("50"));
  ASSERT_EQ(mgr_->SaveDetailObjects(items.get(), kSaveTypeUpdate, nullptr), 0) << ErrorText();
  EXPECT_EQ(host_.QueryText("SELECT XM" + where), "改名");
  EXPECT_EQ(host_.QueryText("SELECT printf('%.2f', SRE)" + where), "50.00");
  // Still one row, so the update changed the existing detail instead of adding a second.
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBMXB"), 1);

  ASSERT_EQ(mgr_->SaveDetailObjects(items.get(), kSaveTypeDelete, nullptr), 0) << ErrorText();
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBMXB"), 0);
}

// ---------------------------------------------------------------- summary save reports
TEST_F(TaxMgr, SummarySaveReports) {
  std::int32_t a = AddCompany("甲");
  AddSummaryRow("TAKEN", a);
  struct Case {
    const char* Name;
    std::vector<WideString> WYIDs;
    const char16_t* SaveType;
    const char16_t* Report;
    int RowsAfter;
    const char* Golden;  // the report as GBK bytes, when there is a fixture
  };
  // In the first case TAKEN collides with the stored row, yet N2 after it is still inserted: a
  // refused summary is counted and the batch goes on. An unrecognised save type handles the two
  // records without storing them, and the report closes without any counts.
  const Case cases[] = {
      {"three inserts, one refused", {u"N1", u"TAKEN", u"N2"}, kSaveTypeInsert,
       u"共处理3条记录，其中：新增成功2条，新增失败1条。", 3, "summary_save_insert_report.txt"},
      {"unrecognised save type", {u"N3", u"N4"}, u"SAVETYPE=insert;", u"共处理2条记录，其中。", 3,
       "summary_save_unknown_type_report.txt"},
      {"updates", {u"N1", u"N2"}, kSaveTypeUpdate, u"共处理2条记录，其中：更新成功2条。", 3, nullptr},
      {"deletes", {u"N1", u"N2", u"TAKEN"}, kSaveTypeDelete, u"共处理3条记录，其中：删除成功3条。", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    IntfPtr<IZDGXHLTaxSummaryItems> items;
    mgr_->NewSummaryItems(items);
    for (const WideString& w : c.WYIDs) items->Add(NewSummary(a, "10", w).get());
    // The result is 0 even with a refused insert among the rows; the caller learns of that from
    // the counts in the report.
    ASSERT_EQ(mgr_->SaveSummaryObjects(items.get(), c.SaveType, nullptr), 0);
    ASSERT_EQ(ErrorCode(), kErrReportFile);
    WideString fileName;
    error_->GetErrorText(fileName);
    // The last five characters are the whole suffix, dot included.
    EXPECT_EQ(fileName.substr(fileName.size() - 5), u".~tmp");
    const std::string bytes = ReadBytes(fileName);
    ASSERT_GE(bytes.size(), 2u);
    // GBK, not UTF-8: "共" is B9 B2
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xB9);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xB2);
    // Decoding the bytes and comparing the full text also shows that nothing, such as a line end,
    // follows the sentence.
    EXPECT_EQ(FromAnsi(bytes), c.Report);
    if (c.Golden) {
      // The fixture holds the expected bytes themselves, so this check does not depend on FromAnsi
      // being right.
      EXPECT_EQ(bytes, ReadBytes(W(std::string(ZDGXHL_SOURCE_DIR "/tests/fixtures/income/") + c.Golden)));
    }
    EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBHZB"), c.RowsAfter);
  }
  // The refused insert of TAKEN is also logged with its statement, although the save as a whole
  // counted as a success.
  EXPECT_TRUE(AnyErrorLineContains("[TZDGXHLTaxMgr.SaveSummaryObject_Insert]INSERT INTO ZDGXHLSBHZB"));
  // After four batches no transaction may be left open, or the next save would run inside it.
  EXPECT_EQ(host_.Db().TransactionDepth(), 0);
}

// The rows are stored even when the report cannot be written afterwards:
// the result stays true to the table (a host that retried would store them
// twice).
TEST_F(TaxMgr, StoredSummariesAreASuccessEvenWithoutTheirReport) {
  std::int32_t a = AddCompany("甲");
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  mgr_->NewSummaryItems(items);
  items->Add(NewSummary(a, "10", u"R1").get());
  // the work folder turned into a file: no report can be written there
  const std::string work = host_.WorkDir();
  // Done after the manager exists and before the save, so what fails is the writing of the report
  // and not the set-up.
  std::filesystem::remove_all(work);
  // WorkDir ends with a separator. Dropping that last character gives the name under which a plain
  // file takes the folder's place.
  std::ofstream(work.substr(0, work.size() - 1)) << "x";
  EXPECT_EQ(mgr_->SaveSummaryObjects(items.get(), kSaveTypeInsert, nullptr), 0);
  EXPECT_NE(ErrorCode(), kErrReportFile) << "a report was written after all";
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE WYID = 'R1'"), 1);
  // The host outlives the test body, so the folder is put back before the fixture is torn down.
  std::filesystem::remove(work.substr(0, work.size() - 1));
  std::filesystem::create_directories(work);
}

// An empty collection and a null one are told apart: the first returns 0 with a message that there
// is nothing to do, the second returns -1.
TEST_F(TaxMgr, EmptySaves) {
  IntfPtr<IZDGXHLTaxSummaryItems> summaries;
  mgr_->NewSummaryItems(summaries);
  EXPECT_EQ(mgr_->SaveSummaryObjects(summaries.get(), kSaveTypeInsert, nullptr), 0);
  EXPECT_EQ(ErrorCode(), kErrMessage);
  EXPECT_EQ(ErrorText(), "没有可处理的数据。");
  IntfPtr<IZDGXHLTaxDetailItems> details;
  mgr_->NewDetailItems(details);
  // Clears the message of the summary save; the same code and text are expected next and must come
  // from the detail save.
  error_->Clear();
  EXPECT_EQ(mgr_->SaveDetailObjects(details.get(), kSaveTypeInsert, nullptr), 0);
  EXPECT_EQ(ErrorCode(), kErrMessage);
  EXPECT_EQ(ErrorText(), "没有可处理的数据。");
  EXPECT_EQ(mgr_->SaveSummaryObjects(nullptr, kSaveTypeInsert, nullptr), -1);
  EXPECT_EQ(mgr_->SaveDetailObjects(nullptr, kSaveTypeInsert, nullptr), -1);
}

// The stored row needs a QYID, which an item without a company cannot supply. Such an item counts
// as one failed insert, and the valid summary before it is still stored.
TEST_F(TaxMgr, SummaryWithoutCompanyIsCountedAsFailure) {
  std::int32_t a = AddCompany("甲");
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  mgr_->NewSummaryItems(items);
  items->Add(NewSummary(a, "10", u"OK").get());
  IntfPtr<IZDGXHLTaxSummaryItem> bare;
  // Made directly by the manager, because NewSummary would attach a company.
  mgr_->NewSummaryItem(bare);
  bare->SetWYID(u"BARE");
  items->Add(bare.get());
  ASSERT_EQ(mgr_->SaveSummaryObjects(items.get(), kSaveTypeInsert, nullptr), 0);
  WideString fileName;
  error_->GetErrorText(fileName);
  EXPECT_EQ(FromAnsi(ReadBytes(fileName)), u"共处理2条记录，其中：新增成功1条，新增失败1条。");
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE WYID = 'BARE'"), 0);
  EXPECT_TRUE(AnyErrorLineContains("[TZDGXHLTaxMgr.SaveSummaryObject_Insert]"));
}

// Either end of the batch's transaction refused: the save fails as a database
// failure, logged under the save with the statement, its view closed once,
// nothing stored and no level left open.
TEST_F(TaxMgr, RefusedTransactionEndsFailTheBatchOnce) {
  struct Case {
    const char* refused;
    const char* logged;
  };
  const Case cases[] = {
      {"BEGIN", "[TZDGXHLTaxMgr.SaveSummaryObjects]BEGIN TRANSACTION"},
      {"COMMIT", "[TZDGXHLTaxMgr.SaveSummaryObjects]COMMIT TRANSACTION"},
  };
  const std::int32_t a = AddCompany("甲");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    IntfPtr<IZDGXHLTaxSummaryItems> items;
    mgr_->NewSummaryItems(items);
    // Both rounds insert the same identifier; the second can do so only because the first left
    // nothing behind.
    items->Add(NewSummary(a, "10", u"N1").get());
    IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
    host_.FailNextStatementMatching(c.refused);
    EXPECT_EQ(mgr_->SaveSummaryObjects(items.get(), kSaveTypeInsert, view.get()), -1);
    EXPECT_EQ(ErrorCode(), kErrDatabase);
    EXPECT_TRUE(AnyErrorLineContains(c.logged));
    EXPECT_EQ(view->Count("Finish"), 1);
    // In the COMMIT round the insert had already run, so an empty table shows that the row was
    // rolled back.
    EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBHZB"), 0);
    EXPECT_EQ(host_.Db().TransactionDepth(), 0);
  }
}

// ---------------------------------------------------------------- detail saves
TEST_F(TaxMgr, DetailSaveStopsAtTheFirstRefusal) {
  AddSummaryRow("H1", AddCompany("甲"), "999");
  // This detail belongs to another summary, yet it blocks the insert: a WYID has to be unique over
  // the whole table, not just within its summary.
  AddDetailRow("OTHER", "TAKEN", "1");
  IntfPtr<IZDGXHLTaxDetailItems> items;
  mgr_->NewDetailItems(items);
  items->Add(NewDetail(u"H1", "100", u"M1").get());
  items->Add(NewDetail(u"H1", "200", u"TAKEN").get());  // refused: the identifier exists
  items->Add(NewDetail(u"H1", "300", u"M3").get());
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
  EXPECT_EQ(mgr_->SaveDetailObjects(items.get(), kSaveTypeInsert, view.get()), -1);
  // M1 was written before the refusal and is kept, so a failed detail save can leave part of the
  // batch in the table.
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBMXB WHERE WYID = 'M1'"), 1);
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBMXB WHERE WYID = 'M3'"), 0);
  // The view announces a row before it is written: the refused second row is still mentioned, the
  // third is not.
  EXPECT_EQ(view->Texts(), (std::vector<WideString>{u"正在新增[1/3]", u"正在新增[2/3]"}));
  EXPECT_EQ(view->Count("Finish"), 1);
  EXPECT_EQ(host_.Db().TransactionDepth(), 0);
  // the summary was not brought up to date
  EXPECT_EQ(host_.QueryText("SELECT printf('%.2f', SRE) FROM ZDGXHLSBHZB WHERE WYID = 'H1'"), "999.00");
}

// After storing the details the manager sums them into their summary. The stored income of 999 has
// to give way to 300.30.
TEST_F(TaxMgr, DetailSaveUpdatesTheParentSummary) {
  AddSummaryRow("H1", AddCompany("甲"), "999");
  // These three columns are not sums of details. They get recognisable values here so the checks
  // below can show that the refresh leaves them alone.
  host_.Exec("UPDATE ZDGXHLSBHZB SET SJYJSE = 7, BZ = '原备注', SL = 10 WHERE WYID = 'H1'");
  IntfPtr<IZDGXHLTaxDetailItems> items;
  mgr_->NewDetailItems(items);
  items->Add(NewDetail(u"H1", "100.10").get());
  items->Add(NewDetail(u"H1", "200.20").get());
  ASSERT_EQ(mgr_->SaveDetailObjects(items.get(), kSaveTypeInsert, nullptr), 0) << ErrorText();
  const std::string where = " FROM ZDGXHLSBHZB WHERE WYID = 'H1'";
  EXPECT_EQ(host_.QueryText("SELECT printf('%.2f', SRE)" + where), "300.30");
  EXPECT_EQ(host_.QueryText("SELECT printf('%.2f', YNSSDE)" + where), "300.30");
  // The sum of the details' own taxes, 20.02 and 40.04. Applying the summary's rate of 10 percent
  // to 300.30 would have given 30.03 instead.
  EXPECT_EQ(host_.QueryText("SELECT printf('%.2f', YNSE)" + where), "60.06");
  EXPECT_EQ(host_.QueryText("SELECT printf('%.2f', SJYNSE)" + where), "60.06");
  EXPECT_EQ(host_.QueryText("SELECT printf('%.2f', SL)" + where), "10.00");
  EXPECT_EQ(host_.QueryText("SELECT printf('%.2f', SJYJSE)" + where), "7.00");
  EXPECT_EQ(host_.QueryText("SELECT BZ" + where), "原备注");
}

// The details are stored first and the summary is looked up afterwards. A missing parent therefore
// gives -1 while both rows remain in the table, so here -1 does not mean that nothing was saved.
TEST_F(TaxMgr, DetailSaveWithoutParentKeepsTheDetails) {
  AddSummaryRow("H1", AddCompany("甲"));
  IntfPtr<IZDGXHLTaxDetailItems> items;
  mgr_->NewDetailItems(items);
  items->Add(NewDetail(u"NOPE", "100").get());
  items->Add(NewDetail(u"NOPE", "200").get());
  EXPECT_EQ(mgr_->SaveDetailObjects(items.get(), kSaveTypeInsert, nullptr), -1);
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBMXB WHERE HZWYID = 'NOPE'"), 2);
  EXPECT_EQ(ErrorCode(), kErrMessage);
  // The message names the identifier that was not found.
  EXPECT_NE(ErrorText().find("NOPE"), std::string::npos);
}

// ---------------------------------------------------------------- summary status
// Each amount of the summary is the sum of its own column of the details,
// and the view is finished also when a query is refused.
TEST_F(TaxMgr, SummaryStatusSumsEachColumnAndAlwaysFinishesTheView) {
  std::int32_t a = AddCompany("甲");
  AddSummaryRow("H1", a, "1");
  AddDetailRow("H1", "D1", "100");
  AddDetailRow("H1", "D2", "300");
  // The values for D1 and D2 differ in each column, so a sum taken from the wrong column gives a
  // different total: MSSD must come to 1 + 10 = 11 and SJYNSE to 32 + 320 = 352.
  host_.Exec("UPDATE ZDGXHLSBMXB SET MSSD = 1, ZYKCJZE = 2, KCJJCXMHJ = 4, YNSSDE = 8, YNSE = 16, SJYNSE = 32 "
             "WHERE WYID = 'D1'");
  host_.Exec("UPDATE ZDGXHLSBMXB SET MSSD = 10, ZYKCJZE = 20, KCJJCXMHJ = 40, YNSSDE = 80, YNSE = 160, "
             "SJYNSE = 320 WHERE WYID = 'D2'");
  IntfPtr<IZDGXHLTaxSummaryItem> s = NewSummary(a, "1", u"H1");
  // Called without a view to show that one is optional. The update changes the item in memory and
  // the stored row alike, and the loop below checks both.
  ASSERT_TRUE(Impl().UpdateSummaryStatus(s.get(), nullptr).ok());
  const std::pair<const char*, Currency> sums[] = {
      {"SRE", s->GetSRE()},         {"MSSD", s->GetMSSD()}, {"ZYKCJZE", s->GetZYKCJZE()},
      {"KCJJCXMHJ", s->GetKCJJCXMHJ()}, {"YNSSDE", s->GetYNSSDE()}, {"YNSE", s->GetYNSE()},
      {"SJYNSE", s->GetSJYNSE()}};
  const char* want[] = {"400", "11", "22", "44", "88", "176", "352"};
  for (std::size_t i = 0; i < std::size(sums); ++i) {
    SCOPED_TRACE(sums[i].first);
    EXPECT_EQ(sums[i].second, Money(want[i]));
    EXPECT_EQ(host_.QueryText(std::string("SELECT printf('%.0f', ") + sums[i].first +
                              ") FROM ZDGXHLSBHZB WHERE WYID = 'H1'"),
              want[i]);
  }
  // The update runs two queries, first counting the details and then summing them. Each is refused
  // in turn, because either one could leave the progress view open.
  for (const char* refused : {"COUNT(", "SUM("}) {
    SCOPED_TRACE(refused);
    IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
    host_.FailNextStatementMatching(refused);
    EXPECT_FALSE(Impl().UpdateSummaryStatus(s.get(), view.get()).ok());
    EXPECT_EQ(view->Count("Finish"), 1);
  }
}

// The same summary is updated first without details and then with one, to show which fields follow
// the details and which belong to the summary itself.
TEST_F(TaxMgr, SummaryStatusFollowsTheDetails) {
  std::int32_t a = AddCompany("甲");
  AddSummaryRow("H1", a, "555");
  IntfPtr<IZDGXHLTaxSummaryItem> s = NewSummary(a, "555", u"H1");
  s->SetSL(Money("15"));
  s->SetSJYJSE(Money("3"));
  s->SetBZ(u"保持");
  // Set although no detail exists, so that the first update has to switch it off.
  s->SetSFMXSB(true);
  // Kept from the calculation at 20 percent, 111 for an income of 555. SetSL came later and did
  // not recompute it.
  const Currency ynse = s->GetYNSE();

  ASSERT_TRUE(Impl().UpdateSummaryStatus(s.get(), nullptr).ok());
  EXPECT_FALSE(s->GetSFMXSB());
  // With no details there is nothing to sum, and the amounts entered by hand are kept instead of
  // being set to zero.
  EXPECT_EQ(s->GetSRE(), Money("555"));
  EXPECT_EQ(s->GetYNSE(), ynse);

  AddDetailRow("H1", "D1", "100");
  AddDetailRow("H1", "D9", "100", "他人", 2);  // another agent's detail does not count
  IntfPtr<zhost::RecordingProgressView> view = New<zhost::RecordingProgressView>();
  ASSERT_TRUE(Impl().UpdateSummaryStatus(s.get(), view.get()).ok());
  EXPECT_TRUE(s->GetSFMXSB());
  EXPECT_EQ(s->GetSRE(), Money("100"));
  EXPECT_EQ(s->GetYNSSDE(), Money("100"));
  // Taken from the detail's own tax; the summary's rate of 15 percent would have given 15.
  EXPECT_EQ(s->GetYNSE(), Money("20"));
  EXPECT_EQ(s->GetSJYNSE(), Money("20"));
  EXPECT_EQ(s->GetSL(), Money("15"));
  EXPECT_EQ(s->GetSJYJSE(), Money("3"));
  EXPECT_EQ(s->GetBZ(), u"保持");
  EXPECT_EQ(view->Count("Show"), 1);
  EXPECT_EQ(view->Count("Finish"), 1);
  // written back
  EXPECT_EQ(host_.QueryText("SELECT printf('%.2f', SRE) FROM ZDGXHLSBHZB WHERE WYID = 'H1'"), "100.00");
  EXPECT_EQ(host_.QueryText("SELECT BZ FROM ZDGXHLSBHZB WHERE WYID = 'H1'"), "保持");

  // loading runs it too
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries();
  // Looks at a freshly loaded item, not at s, so the flag and the amount come from the status
  // update that the load runs for each summary.
  IntfPtr<IZDGXHLTaxSummaryItem> loaded = Summary(items.get(), u"H1");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->GetSFMXSB());
  EXPECT_EQ(loaded->GetSRE(), Money("100"));

  // A missing item gives a failed result instead of a crash.
  EXPECT_FALSE(Impl().UpdateSummaryStatus(nullptr, nullptr).ok());
}

// A summary whose details cannot be summed is still listed with its stored
// amounts: the load succeeds and reports the refused statement once, under
// the status update's name; the next summary is brought up to date as usual.
TEST_F(TaxMgr, ALoadListsASummaryWhoseStatusCannotBeReadAndReportsIt) {
  std::int32_t a = AddCompany("甲");
  AddSummaryRow("H1", a, "555");
  AddSummaryRow("H2", a, "7");
  AddDetailRow("H1", "D1", "100");
  AddDetailRow("H2", "D2", "300");
  // Refuses one statement only, the first count, which belongs to H1 because the load takes it
  // before H2. The count for H2 then runs normally.
  host_.FailNextStatementMatching("COUNT(");
  std::int32_t result = -1;
  IntfPtr<IZDGXHLTaxSummaryItems> items = LoadSummaries(nullptr, nullptr, &result);
  // The return value and the error object are separate signals here: the load succeeds, and the
  // refused count is still found in the error code.
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->GetCount(), 2);
  EXPECT_EQ(ErrorCode(), kErrDatabase);
  EXPECT_TRUE(AnyErrorLineContains("[TZDGXHLTaxMgr.UpdateSummaryStatus]SELECT COUNT(*)"));
  IntfPtr<IZDGXHLTaxSummaryItem> refused = Summary(items.get(), u"H1");
  IntfPtr<IZDGXHLTaxSummaryItem> summed = Summary(items.get(), u"H2");
  ASSERT_TRUE(refused && summed);
  // The stored amount, not the 100 of its detail, since the sum was not reached.
  EXPECT_EQ(refused->GetSRE(), Money("555"));
  EXPECT_FALSE(refused->GetSFMXSB());
  EXPECT_EQ(summed->GetSRE(), Money("300"));
  EXPECT_TRUE(summed->GetSFMXSB());
}

// ---------------------------------------------------------------- deleting summaries
TEST_F(TaxMgr, DeletingASummaryRemovesItsDetails) {
  std::int32_t a = AddCompany("甲");
  AddSummaryRow("H1", a);
  AddSummaryRow("H2", a);
  AddDetailRow("H1", "D1", "1");
  AddDetailRow("H1", "D2", "1");
  AddDetailRow("H2", "D3", "1");
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  mgr_->NewSummaryItems(items);
  // The item is built afresh and never loaded; its WYID is enough to tie it to the stored row.
  items->Add(NewSummary(a, "1", u"H1").get());
  ASSERT_EQ(mgr_->SaveSummaryObjects(items.get(), kSaveTypeDelete, nullptr), 0);
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE WYID = 'H1'"), 0);
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBMXB WHERE HZWYID = 'H1'"), 0);
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBMXB WHERE HZWYID = 'H2'"), 1);

  // the summary row refused: no detail is touched
  items->Clear();
  items->Add(NewSummary(a, "1", u"H2").get());
  // Refusing the summary's own delete shows the order of the work: the summary row goes first, and
  // its details follow only if that succeeded. The other order would lose D3 while H2 stays.
  host_.FailNextStatementMatching("DELETE FROM ZDGXHLSBHZB");
  // A refused delete is counted in the report like any other refused row, and the save still
  // returns 0.
  ASSERT_EQ(mgr_->SaveSummaryObjects(items.get(), kSaveTypeDelete, nullptr), 0);
  WideString fileName;
  error_->GetErrorText(fileName);
  EXPECT_EQ(FromAnsi(ReadBytes(fileName)), u"共处理1条记录，其中：删除失败1条。");
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE WYID = 'H2'"), 1);
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM ZDGXHLSBMXB WHERE HZWYID = 'H2'"), 1);
}

// ---------------------------------------------------------------- tax authority names
TEST_F(TaxMgr, TaxAuthorityNames) {
  AddCompany("甲", "A1", "浦东税务局");
  AddCompany("乙", "A1", "浦东税务局");  // same pair: once
  AddCompany("丙", "A2", "浦东税务局");  // same name under another code: again
  AddCompany("丁", "A3", "  ");
  // The spaces decide only whether a name counts as blank; the name itself is returned with them,
  // untrimmed.
  AddCompany("戊", "A4", " 黄浦 ");
  AddCompany("己", "A5", "他人税务局", false, 2);
  IntfPtr<IWideStrings> list = NewWideStrings();
  // An entry that the call has to clear before it fills the list.
  list->Add(u"stale");
  ASSERT_EQ(mgr_->GetSWJGMCList(list), 0);
  std::vector<WideString> names;
  for (std::int32_t i = 0; i < list->GetCount(); ++i) {
    WideString t;
    list->GetString(i, t);
    names.push_back(t);
  }
  // Both sides are sorted before they are compared, so the order of the list is left open.
  std::sort(names.begin(), names.end());
  std::vector<WideString> expected = {u" 黄浦 ", u"浦东税务局", u"浦东税务局"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  // A refused query is a failure, not an empty answer: -1, and the list the
  // caller passed holds nothing stale.
  host_.FailNextStatementMatching("SELECT DISTINCT");
  EXPECT_EQ(mgr_->GetSWJGMCList(list), -1);
  EXPECT_EQ(list->GetCount(), 0);
  IntfPtr<IWideStrings> none;
  host_.FailNextStatementMatching("SELECT DISTINCT");
  EXPECT_EQ(mgr_->GetSWJGMCList(none), -1);
  ASSERT_TRUE(none);
  // The list is created even when the query is refused, so a caller can read its count without a
  // null check.
  EXPECT_EQ(none->GetCount(), 0);
  // The refusal is not sticky: the next call answers again.
  ASSERT_EQ(mgr_->GetSWJGMCList(none), 0);
  EXPECT_EQ(none->GetCount(), 3);
}

// ---------------------------------------------------------------- the operations that do nothing
TEST_F(TaxMgr, DetailSpreadsheetOperationsDoNothing) {
  IntfPtr<IZDGXHLTaxDetailItems> items;
  EXPECT_EQ(mgr_->ImportDetailObjects(items, nullptr, nullptr), 0);
  EXPECT_FALSE(items);
  EXPECT_EQ(mgr_->ExportDetailObjects(nullptr, nullptr), 0);
  EXPECT_EQ(mgr_->PrintDetailObjects(nullptr, nullptr), 0);
}

// ---------------------------------------------------------------- registration and the company manager
TEST_F(TaxMgr, RegisteredUnderItsIdentifier) {
  const WideString key = GUIDToString(IZDGXHLTaxMgr::IID);
  // Hosts look the service up by this text, so the interface's identifier must not change.
  EXPECT_EQ(key, u"{37CC718E-3BB6-45EA-8398-20A764F9FA91}");
  zplat::BSTR name = zplat::SysAllocStringLen(key.data(), static_cast<std::uint32_t>(key.size()));
  zplat::BSTR errorText = nullptr;
  const TServiceClass* cls = GetServiceClass_50F165E61988(name, &errorText);
  // The caller owns both strings: the key it allocated and any error text the lookup handed back.
  // They are freed before the assertion, which could leave the test early.
  zplat::SysFreeString(name);
  if (errorText) zplat::SysFreeString(errorText);
  ASSERT_TRUE(cls);
  EXPECT_STREQ(cls->ClassName, "TZDGXHLTaxMgr");
  // the accessor hands out the instance the factory keeps
  IntfPtr<IInterface> registered;
  host_.Factory().GetService(IZDGXHLTaxMgr::IID, registered);
  // Both routes must give the same object. With two instances the host and the plug-in would hold
  // separate registers and separate error objects.
  EXPECT_EQ(registered.As<IZDGXHLTaxMgr>(), mgr_);
}

}  // namespace

// A company manager of the host's choosing, registered in the factory: the
// tax manager must use it, because it reaches the register only through the
// accessor.
namespace {

// LoadObjects is scripted to return one company that is in no table, or to fail on request. The
// creation of items, collections and conditions is passed on to the real manager, so the tax
// manager receives genuine objects; most other members give a fixed empty or failing answer.
class ScriptedCompanyMgr : public TInterfacedImpl<IZDGXHLQYXXMgr> {
 public:
  explicit ScriptedCompanyMgr(IntfPtr<IZDGXHLQYXXMgr> real) : real_(std::move(real)) {}
  // Set by the test between two calls to make the next load fail.
  bool Fail = false;
  // Counts failed loads as well, because LoadObjects raises it before it looks at Fail.
  int Loads = 0;
  // Handed out by ErrorInfo, from which the tax manager has to fetch the code and text after a
  // failed load.
  IntfPtr<IErrorInfo> Error = NewErrorInfo();

  // IBusinessObject: a bare object without properties.
  void STDCALL GetObjectName(WideString& n) override { n.clear(); }
  std::int32_t STDCALL GetRefCount() override { return RefCount(); }
  std::int32_t STDCALL GetPropKind(std::int32_t) override { return -1; }
  std::int32_t STDCALL GetPropKindByName(const WideString&) override { return -1; }
  std::int32_t STDCALL GetPropCount() override { return 0; }
  void STDCALL GetPropName(std::int32_t, WideString& n) override { n.clear(); }
  void STDCALL GetPropText(std::int32_t, WideString& v) override { v.clear(); }
  void STDCALL GetPropTextByName(const WideString&, WideString& v) override { v.clear(); }
  void STDCALL SetObjectName(const WideString&) override {}
  bool STDCALL SetPropText(std::int32_t, const WideString&, WideString&) override { return false; }
  bool STDCALL SetPropTextByName(const WideString&, const WideString&, WideString&) override { return false; }
  TBusinessObject* STDCALL GetObject() override { return nullptr; }
  bool STDCALL AssignFrom(IBusinessObject*, WideString&) override { return false; }
  void STDCALL Clear() override {}
  bool STDCALL HasProperty(const WideString&) override { return false; }
  std::int32_t STDCALL IndexOfProperty(const WideString&) override { return -1; }

  void STDCALL NewItem(IntfPtr<IZDGXHLQYXXItem>& item) override { real_->NewItem(item); }
  void STDCALL NewItems(IntfPtr<IZDGXHLQYXXItems>& items) override { real_->NewItems(items); }
  std::int32_t STDCALL DownloadQYXX(const WideString&, const WideString&, IZDGXHLQYXXItem*,
                                    const TSelectKjywrEvent&) override {
    return -1;
  }
  std::int32_t STDCALL LoadObjects(IntfPtr<IZDGXHLQYXXItems>& items, IZDGXHLQYXXCondition*,
                                   IProgressView*) override {
    ++Loads;
    if (Fail) {
      Error->SetError(4711, u"登记信息不可用");
      return -1;
    }
    // Follows the calling convention of the loads: a null collection is created, a given one is
    // used.
    if (!items) real_->NewItems(items);
    IntfPtr<IZDGXHLQYXXItem> c;
    real_->NewItem(c);
    c->SetKJYWRID(1);
    // The summary row in the test refers to this number, so it finds its company only if the
    // register came from this object.
    c->SetQYID(42);
    c->SetQYMC(u"脚本公司");
    items->Add(c.get());
    return 0;
  }
  std::int32_t STDCALL SaveObjects(IZDGXHLQYXXItems*, const WideString&, IProgressView*) override { return -1; }
  std::int32_t STDCALL ExportObjects(IFileCell*, IProgressView*) override { return -1; }
  std::int32_t STDCALL PrintObjects(IPrintRequest*, IProgressView*) override { return -1; }
  void STDCALL ColumnInfos(IntfPtr<IColumnInfos>& infos) override { infos.Reset(); }
  void STDCALL ErrorInfo(IntfPtr<IErrorInfo>& info) override { info = Error; }
  bool STDCALL IsCompanyExistByNSRSBH(const WideString&) override { return false; }
  bool STDCALL IsCompanyExistByNSRMC(const WideString&) override { return false; }
  void STDCALL NewCondition(IntfPtr<IZDGXHLQYXXCondition>& c) override { real_->NewCondition(c); }
  std::int32_t STDCALL GetSWJGMCList(IntfPtr<IWideStrings>&) override { return -1; }
  std::int32_t STDCALL UpdateQYXX(IZDGXHLQYXXItems*, IProgressView*) override { return -1; }

 private:
  // Keeps the real manager alive after the test has removed it from the factory.
  IntfPtr<IZDGXHLQYXXMgr> real_;
};

TEST(TaxMgrCompanies, ReachedOnlyThroughTheAccessor) {
  ztest::TestHost host;
  // the host hands out its own company manager before the tax manager exists
  IntfPtr<IZDGXHLQYXXMgr> real = GetZDGXHLQYXXMgr();
  ASSERT_TRUE(real);
  IntfPtr<ScriptedCompanyMgr> scripted = New<ScriptedCompanyMgr>(real);
  host.Factory().UnregisterService(IZDGXHLQYXXMgr::IID);
  // The cast names the interface under which the object is registered, so that the identifier and
  // the pointer agree.
  host.Factory().RegisterService(IZDGXHLQYXXMgr::IID, static_cast<IZDGXHLQYXXMgr*>(scripted.get()));

  // Has to come after the swap, since the register is loaded for the first time while the manager
  // is being made.
  IntfPtr<IZDGXHLTaxMgr> mgr = GetDataTransManager();
  ASSERT_TRUE(mgr);
  EXPECT_EQ(scripted->Loads, 1);  // the register is loaded when the manager is made
  // Company 42 has no row in the database. A manager that read the company table itself would drop
  // this summary as an orphan.
  host.Exec("INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SDYF, SRE, SL) VALUES (1, 42, 'S42', '201507', 1, 20)");
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  ASSERT_EQ(mgr->LoadSummaryObjects(items, nullptr, nullptr), 0);
  EXPECT_EQ(scripted->Loads, 2);  // and again for every load
  ASSERT_EQ(items->GetCount(), 1);
  IntfPtr<IZDGXHLTaxSummaryItem> s;
  items->GetItems(0, s);
  ASSERT_TRUE(s && s->GetQYXXItem());
  EXPECT_EQ(s->GetQYXXItem()->GetQYMC(), u"脚本公司");

  // a failing register: its error information is copied, nothing is loaded
  scripted->Fail = true;
  // The collection still holds S42 from the load before; it must be emptied although this load
  // fails.
  EXPECT_EQ(mgr->LoadSummaryObjects(items, nullptr, nullptr), -1);
  EXPECT_EQ(items->GetCount(), 0);
  IntfPtr<IErrorInfo> error;
  mgr->ErrorInfo(error);
  // The code set by the scripted manager arrives unchanged, so the user sees the cause in the
  // register and not a general failure of the tax manager.
  EXPECT_EQ(error->GetErrorCode(), 4711);
  WideString text;
  error->GetErrorText(text);
  EXPECT_EQ(text, u"登记信息不可用");
}

// The manager must be obtainable without a register; the missing service comes to light at the
// first load, as -1 with a message.
TEST(TaxMgrCompanies, NoCompanyManager) {
  ztest::TestHost host;
  // Done before the tax manager is made, so its first attempt to reach the register already fails.
  host.Factory().RefuseCreation(GUIDToString(IZDGXHLQYXXMgr::IID));
  IntfPtr<IZDGXHLTaxMgr> mgr = GetDataTransManager();
  ASSERT_TRUE(mgr);  // made even so
  IntfPtr<IZDGXHLTaxSummaryItems> items;
  EXPECT_EQ(mgr->LoadSummaryObjects(items, nullptr, nullptr), -1);
  IntfPtr<IErrorInfo> error;
  mgr->ErrorInfo(error);
  WideString text;
  error->GetErrorText(text);
  EXPECT_EQ(text, u"创建工具箱系统管理接口失败！");
  bool logged = false;
  // Here the whole line is compared, so the log entry must be the name in brackets followed by the
  // same message and nothing else.
  for (const std::string& line : host.ErrorLines())
    logged = logged || line == "[ZDGXHLQYXXMgr]创建工具箱系统管理接口失败！";
  EXPECT_TRUE(logged);
}

}  // namespace
