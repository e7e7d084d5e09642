// The company manager against the reference host: load with the condition,
// the three save routines, the deletion guard and report, the look-ups, the
// registration of the service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "f_Routines.h"
#include "f_Accessors.h"
#include "f_SaveTypes.h"
#include "f_ServiceLibrary.h"
#include "f_ZDGXHLQYXXImpl.h"
#include "reply_package.h"
#include "test_host.h"

using namespace zdgxhl;

namespace {

// The values the tests vary. SFHGT has a default, so a list of four texts describes a company with
// the flag off. The pointers must outlive the struct, which string literals do.
struct CompanyData {
  const char16_t* NSRSBH;
  const char16_t* QYMC;
  const char16_t* ZGSWJG;
  const char16_t* ZGSWJGMC;
  bool SFHGT = false;
};

// Fills one record without a key: QYID is left unset because the insert gives the row its key.
// Whatever is not in CompanyData gets a fixed text, the same for every company.
IntfPtr<IZDGXHLQYXXItem> MakeCompany(const CompanyData& d) {
  IntfPtr<IZDGXHLQYXXItem> r = NewAs<IZDGXHLQYXXItem, TZDGXHLQYXXItem>();
  r->SetKJYWRID(999);  // not the current agent: the insert uses the current one
  r->SetNSRSBH(d.NSRSBH);
  r->SetQYMC(d.QYMC);
  r->SetZGSWJG(d.ZGSWJG);
  r->SetZGSWJGMC(d.ZGSWJGMC);
  // Derived from NSRSBH so that it differs between companies: "N1" gives "DJN1".
  r->SetDJXH(WideString(u"DJ") + d.NSRSBH);
  r->SetLXDZ(u"地址");
  r->SetHYDM(u"66");
  r->SetHYMC(u"货币金融服务");
  r->SetXSJGDM(u"X1");
  r->SetSSGLYDM(u"S1");
  r->SetSFHGT(d.SFHGT);
  return r;
}

// Add receives a plain pointer while callers pass temporaries that end with the statement, so the
// collection has to keep its own reference to each record.
IntfPtr<IZDGXHLQYXXItems> ItemsOf(std::initializer_list<IntfPtr<IZDGXHLQYXXItem>> records) {
  IntfPtr<IZDGXHLQYXXItems> items = NewAs<IZDGXHLQYXXItems, TZDGXHLQYXXItems>();
  for (const auto& r : records) items->Add(r.get());
  return items;
}

// One host with its database and one manager per test. The tests drive the manager through its
// interface, then check the outcome in the table itself, in the log or in the error information.
class CompanyManager : public ::testing::Test {
 protected:
  zhost::HostEnvironment& Env() { return host_.Env(); }
  // Counts the rows of all agents, not just the current one's. The condition is put into the
  // statement as it stands, so text values need their own quotes.
  std::int64_t Rows(const std::string& where = "1=1") {
    return Env().Database().QueryInt("SELECT COUNT(*) FROM ZDGXHLQYXXB WHERE " + where, -1);
  }
  std::int32_t Agent() { return Env().Config().KJYWRID; }
  // Copies code and text into a pair, so that a test can compare both at once. ErrorInfo hands out
  // the manager's own object: what is set on it through one reference is seen by the next call.
  std::pair<std::int32_t, WideString> Error() {
    IntfPtr<IErrorInfo> e;
    mgr_->ErrorInfo(e);
    WideString text;
    e->GetErrorText(text);
    return {e->GetErrorCode(), text};
  }
  // Starts from an empty reference, which LoadObjects fills with a new collection. EXPECT is used
  // because the fatal ASSERT macros cannot appear in a function that returns a value.
  IntfPtr<IZDGXHLQYXXItems> Load(IZDGXHLQYXXCondition* condition = nullptr) {
    IntfPtr<IZDGXHLQYXXItems> items;
    EXPECT_EQ(mgr_->LoadObjects(items, condition, nullptr), 0);
    return items;
  }
  // Inserts the companies and loads them back (with their keys).
  IntfPtr<IZDGXHLQYXXItems> Store(std::initializer_list<CompanyData> companies) {
    IntfPtr<IZDGXHLQYXXItems> items = NewAs<IZDGXHLQYXXItems, TZDGXHLQYXXItems>();
    for (const CompanyData& d : companies) items->Add(MakeCompany(d).get());
    EXPECT_EQ(mgr_->SaveObjects(items.get(), kSaveTypeInsert, nullptr), 0);
    // Returns all rows of the current agent, so a second call in the same test would also bring
    // back the companies of the first.
    return Load();
  }

  // Must stay declared before mgr_: members are built in this order and destroyed in reverse, so
  // the host exists for the manager's whole life.
  ztest::TestHost host_;
  IntfPtr<TZDGXHLQYXXMgr> mgr_ = New<TZDGXHLQYXXMgr>();
};

TEST_F(CompanyManager, ColumnDescriptionComesFromTheDataFolder) {
  IntfPtr<IColumnInfos> columns;
  mgr_->ColumnInfos(columns);
  ASSERT_TRUE(columns);
  EXPECT_GT(columns->GetColumnCount(), 0);

  std::filesystem::remove(Env().Folders().Data + "ZDGXHLQYXX.dat");
  Env().Debug().ClearLines();
  // A new manager, so that the answer cannot come from a description that mgr_ has already read.
  IntfPtr<TZDGXHLQYXXMgr> other = New<TZDGXHLQYXXMgr>();
  other->ColumnInfos(columns);
  ASSERT_TRUE(columns);
  // The variable still held the full description from above, so a count of 0 also shows that it
  // was replaced. Without the file the caller gets an empty description, not a null one.
  EXPECT_EQ(columns->GetColumnCount(), 0);
  auto errors = Env().Debug().Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], u"[TZDGXHLQYXXMgr.DoInitColumnInfos] 系统缺少文件，请联系软件供应商。");
}

TEST_F(CompanyManager, InsertedCompaniesLoadBackForTheCurrentAgentOnly) {
  // The flag is set to true here because false could also come from a column that was never
  // written.
  IntfPtr<IZDGXHLQYXXItem> a = MakeCompany({u"N1", u"上海甲", u"13101010000", u"国家税务总局上海市黄浦区税务局", true});
  ASSERT_EQ(mgr_->SaveObjects(ItemsOf({a}).get(), kSaveTypeInsert, nullptr), 0);
  // another agent's company in the same table
  ASSERT_TRUE(Env().Database().ExecScript(
      "INSERT INTO ZDGXHLQYXXB(KJYWRID, NSRSBH, QYMC, SFHGT) VALUES(" + std::to_string(Agent() + 1) +
      ", 'N9', '别家', 0)"));

  IntfPtr<IZDGXHLQYXXItems> items = Load();
  ASSERT_EQ(items->GetCount(), 1);
  IntfPtr<IZDGXHLQYXXItem> r;
  items->GetItems(0, r);
  // The record was inserted without a key, so a positive number here was given by the database.
  EXPECT_GT(r->GetQYID(), 0);
  EXPECT_EQ(r->GetKJYWRID(), Agent());
  // Properties are addressed by position: 0 and 1 are the agent and the key, which differ by
  // design, and 2 to 22 are compared as text.
  for (std::int32_t i = 2; i < 23; ++i) {  // every field but the agent and the key
    WideString name, want, got;
    a->GetPropName(i, name);
    a->GetPropText(i, want);
    r->GetPropText(i, got);
    EXPECT_EQ(got, want) << U8(name);
  }
  // rows are appended to a given collection
  EXPECT_EQ(mgr_->LoadObjects(items, nullptr, nullptr), 0);
  // The same row is read a second time, and 1 + 1 = 2: the load neither clears the collection nor
  // looks for duplicates.
  EXPECT_EQ(items->GetCount(), 2);
}

TEST_F(CompanyManager, ConditionFiltersByCodeAndByPartsOfNames) {
  Store({{u"N1", u"上海甲股份", u"13101010000", u"国家税务总局上海市黄浦区税务局"},
         {u"N2", u"上海乙股份", u"13101050000", u"国家税务总局上海市长宁区税务局"},
         {u"N3", u"深圳丙科技", u"14403050000", u"国家税务总局深圳市南山区税务局"}});
  // The three filters and the NSRSBH values expected back, listed in ascending order. An empty
  // filter does not restrict the list, and filled ones must all hold: in the seventh case the code
  // fits only N1 and the name part only N2, so nothing is found.
  struct Case {
    const char16_t *swjgdm, *swjgmc, *qymc;
    std::vector<WideString> want;
  } cases[] = {
      {u"", u"", u"", {u"N1", u"N2", u"N3"}},
      {u"13101050000", u"", u"", {u"N2"}},
      {u"1310105", u"", u"", {}},  // the code matches exactly
      {u"", u"上海", u"", {u"N1", u"N2"}},
      {u"", u"南山", u"", {u"N3"}},
      {u"", u"", u"股份", {u"N1", u"N2"}},
      {u"13101010000", u"上海", u"乙", {}},
      {u"", u"O'Neil", u"", {}},  // a quote in the filter is a character, not SQL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(WideString(c.swjgdm) + u"|" + c.swjgmc + u"|" + c.qymc));
    IntfPtr<IZDGXHLQYXXCondition> cond;
    mgr_->NewCondition(cond);
    cond->SetSWJGDM(c.swjgdm);
    cond->SetSWJGMC(c.swjgmc);
    cond->SetCXQYMC(c.qymc);
    cond->SetSBZT(u"9");  // ignored by the company list
    IntfPtr<IZDGXHLQYXXItems> items = Load(cond.get());
    std::vector<WideString> got;
    for (std::int32_t i = 0; i < items->GetCount(); ++i) {
      IntfPtr<IZDGXHLQYXXItem> r;
      items->GetItems(i, r);
      got.push_back(r->GetNSRSBH());
    }
    // The order of the loaded rows is not part of what is checked, so the result is sorted to
    // match the order of the expected list.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(CompanyManager, LoadFailureIsLoggedWithoutErrorInformation) {
  Store({{u"N1", u"甲", u"1", u"局"}});
  ASSERT_TRUE(Env().Database().ExecScript("INSERT INTO ZDGXHLQYXXB(KJYWRID, NSRSBH, ZGSWJG, SFHGT) VALUES(" +
                                          std::to_string(Agent()) + ", 'N2', '9', 'x')"));  // read last
  Env().Debug().ClearLines();
  IntfPtr<IZDGXHLQYXXItems> items;
  // N1 is read whole. N2 then fails on its SFHGT value 'x', which is no boolean, and that ends the
  // load with -1.
  EXPECT_EQ(mgr_->LoadObjects(items, nullptr, nullptr), -1);
  ASSERT_TRUE(items);
  // The 2 counts N2 as well: the record whose field failed is already in the collection, so after
  // -1 the last item may be only partly filled.
  EXPECT_EQ(items->GetCount(), 2);  // what was read before the failure stays
  auto errors = Env().Debug().Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            u"[TZDGXHLQYXXMgr.LoadObjects]异常:给[TZDGXHLQYXXItem.SFHGT]属性赋值异常，[x]不是正确的布尔数据格式。");
  // A caller learns of a failed load only from the result. The error information keeps code 0 and
  // an empty text.
  EXPECT_EQ(Error(), std::make_pair(0, WideString()));

  // a list the database refuses is a failure, not an empty list
  ASSERT_TRUE(Env().Database().ExecScript("DELETE FROM ZDGXHLQYXXB WHERE NSRSBH = 'N2'"));
  // The faulty row is gone, so the only thing that can fail now is the statement itself.
  host_.FailNextStatementMatching("SELECT * FROM ZDGXHLQYXXB");
  IntfPtr<IZDGXHLQYXXItems> none;
  EXPECT_EQ(mgr_->LoadObjects(none, nullptr, nullptr), -1);
  // Even a refused statement leaves the caller with a collection, an empty one, rather than a null
  // reference.
  EXPECT_EQ(none->GetCount(), 0);
  EXPECT_EQ(Error(), std::make_pair(0, WideString()));
}

TEST_F(CompanyManager, QuotedNameIsStoredAndFound) {
  Store({{u"N'1", u"O'Brien 股份", u"1", u"局"}});
  EXPECT_TRUE(mgr_->IsCompanyExistByNSRMC(u"O'Brien 股份"));
  EXPECT_TRUE(mgr_->IsCompanyExistByNSRSBH(u"N'1"));
  // The look-ups compare the whole name, unlike the name filters of the condition, which accept a
  // part of it.
  EXPECT_FALSE(mgr_->IsCompanyExistByNSRMC(u"O'Brien"));
  // Placed in the statement without doubling its quotes, this text would make the condition true
  // for the stored row and the answer would be true.
  EXPECT_FALSE(mgr_->IsCompanyExistByNSRSBH(u"' OR '1'='1"));
  // both look at every agent's companies
  ASSERT_TRUE(Env().Database().ExecScript("INSERT INTO ZDGXHLQYXXB(KJYWRID, NSRSBH, QYMC) VALUES(" +
                                          std::to_string(Agent() + 1) + ", 'N7', '别家')"));
  EXPECT_TRUE(mgr_->IsCompanyExistByNSRSBH(u"N7"));
  EXPECT_TRUE(mgr_->IsCompanyExistByNSRMC(u"别家"));
}

// A refused lookup answers "no" (false, or -1 for the name list) and only logs
// the statement under the operation's name: the error information stays as
// it was, and the next call answers again.
TEST_F(CompanyManager, RefusedLookupFailsAndOnlyLogsTheStatement) {
  Store({{u"N1", u"甲", u"1", u"局"}});
  // One refused look-up per entry: the piece of SQL that picks the statement to fail, the call,
  // and the expected log line. A null log line means that only the beginning of the logged text is
  // compared.
  struct Case {
    const char* match;
    std::function<bool()> call;  // true when the call answered as refused
    const char16_t* logged;
  };
  const Case cases[] = {
      {"WHERE NSRSBH", [&] { return !mgr_->IsCompanyExistByNSRSBH(u"N1"); },
       u"[TZDGXHLQYXXMgr.IsCompanyExistByNSRSBH]SELECT * FROM ZDGXHLQYXXB WHERE NSRSBH = 'N1'"},
      {"WHERE QYMC", [&] { return !mgr_->IsCompanyExistByNSRMC(u"甲"); },
       u"[TZDGXHLQYXXMgr.IsCompanyExistByNSRMC]SELECT * FROM ZDGXHLQYXXB WHERE QYMC = '甲'"},
      {"SELECT DISTINCT",
       [&] {
         IntfPtr<IWideStrings> list;
         // All three must hold for the refusal: the failure code, a list created for the caller,
         // and no names in it.
         return mgr_->GetSWJGMCList(list) == kResultFailed && list && list->GetCount() == 0;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.match);
    IntfPtr<IErrorInfo> e;
    mgr_->ErrorInfo(e);
    // Puts a known error in place first. Had the look-up cleared or replaced it, the comparison
    // after the call would show it.
    e->SetError(kErrMessage, u"earlier");
    host_.FailNextStatementMatching(c.match);
    Env().Debug().ClearLines();
    EXPECT_TRUE(c.call());
    auto errors = Env().Debug().Errors();
    ASSERT_EQ(errors.size(), 1u);
    if (c.logged) {
      EXPECT_EQ(errors[0], c.logged);
    } else {
      // rfind with position 0 tests whether the text starts with this prefix. The rest of the
      // statement is left open.
      EXPECT_EQ(errors[0].rfind(u"[TZDGXHLQYXXMgr.GetSWJGMCList]SELECT DISTINCT ZGSWJG,ZGSWJGMC from ZDGXHLQYXXB", 0),
                0u);
    }
    EXPECT_EQ(Error(), std::make_pair(kErrMessage, WideString(u"earlier")));
    // The fault applied to one statement only, so the same call now gets its real answer and no
    // longer reports a refusal.
    EXPECT_FALSE(c.call());
  }
}

// Every column of the update gets its own field: each field set to a text of
// its own name and read back from its own column.
TEST_F(CompanyManager, UpdateWritesEachFieldToItsOwnColumn) {
  IntfPtr<IZDGXHLQYXXItems> items = Store({{u"N1", u"甲", u"1", u"局"}});
  IntfPtr<IZDGXHLQYXXItem> r;
  items->GetItems(0, r);
  // KJYWRID and SFHGT are missing from this list because the update does not write them, as the
  // test UpdateWritesTheFieldsButNotAgentNorFlag checks.
  const char* const columns[] = {"NSRSBH", "QYMC",  "ZGSWJG", "ZGSWJGMC", "DJXH",  "LXDZ",       "LXDH",
                                 "YZBM",   "DZXX",  "CWFZR",  "FRDB",     "HYDM",  "HYMC",       "JJLX",
                                 "JJLXMC", "BSRXM", "XSJGDM", "DWLSGXDM", "ZGSWSKFJDM", "SSGLYDM"};
  for (const char* c : columns) {
    WideString error;
    // Each text names its column, for example "v_LXDZ". If two columns were swapped in the
    // statement, LXDZ would read back as "v_LXDH".
    ASSERT_TRUE(r->SetPropTextByName(W(c), W(std::string("v_") + c), error)) << c;
  }
  ASSERT_EQ(mgr_->SaveObjects(items.get(), kSaveTypeUpdate, nullptr), 0);
  for (const char* c : columns) {
    SCOPED_TRACE(c);
    // No condition is needed, as the table holds a single row.
    EXPECT_EQ(Env().Database().QueryText(std::string("SELECT ") + c + " FROM ZDGXHLQYXXB"), std::string("v_") + c);
  }
}

// A deletion touches only the current agent's rows: a record that carries
// another agent's key deletes nothing.
TEST_F(CompanyManager, DeletionOfAnotherAgentsRowDeletesNothing) {
  ASSERT_TRUE(Env().Database().ExecScript("INSERT INTO ZDGXHLQYXXB (QYID, KJYWRID, NSRSBH, QYMC) VALUES (77, " +
                                          std::to_string(Agent() + 1) + ", 'X1', '他人')"));
  IntfPtr<IZDGXHLQYXXItem> other = MakeCompany({u"X1", u"他人", u"1", u"局"});
  // The key is real but the row belongs to Agent() + 1. The save still returns 0: deleting no row
  // is not an error.
  other->SetQYID(77);
  ASSERT_EQ(mgr_->SaveObjects(ItemsOf({other}).get(), kSaveTypeDelete, nullptr), 0);
  EXPECT_EQ(Rows("QYID = 77"), 1);
}

TEST_F(CompanyManager, UpdateWritesTheFieldsButNotAgentNorFlag) {
  IntfPtr<IZDGXHLQYXXItems> items = Store({{u"N1", u"甲", u"1", u"局", true}});
  IntfPtr<IZDGXHLQYXXItem> r;
  items->GetItems(0, r);
  r->SetQYMC(u"甲（更名）");
  r->SetZGSWJGMC(u"新局");
  // The flag was stored as true and is now changed along with the agent number. Neither change may
  // reach the table, or the row would move to another agent.
  r->SetSFHGT(false);
  r->SetKJYWRID(Agent() + 5);
  ASSERT_EQ(mgr_->SaveObjects(items.get(), kSaveTypeUpdate, nullptr), 0);
  // Joins the four columns into one text, so one comparison covers both the changed and the
  // unchanged ones. The "1" is the flag as it was inserted.
  EXPECT_EQ(Env().Database().QueryText("SELECT QYMC || '/' || ZGSWJGMC || '/' || SFHGT || '/' || KJYWRID FROM "
                                       "ZDGXHLQYXXB"),
            "甲（更名）/新局/1/" + std::to_string(Agent()));
}

TEST_F(CompanyManager, RefusedUpdateStopsWithTheDatabaseCode) {
  IntfPtr<IZDGXHLQYXXItems> items = Store({{u"N1", u"甲", u"1", u"局"}, {u"N2", u"乙", u"1", u"局"}});
  for (std::int32_t i = 0; i < 2; ++i) {
    IntfPtr<IZDGXHLQYXXItem> r;
    items->GetItems(i, r);
    r->SetLXDH(u"新电话");
  }
  // Counted from here: the first update passes and the second is refused.
  host_.FailNthStatement(2);
  EXPECT_EQ(mgr_->SaveObjects(items.get(), kSaveTypeUpdate, nullptr), -1);
  EXPECT_EQ(Error(), std::make_pair(kErrDatabase, WideString(kDatabaseFailureText)));
  // Unlike inserting and deleting, which are undone as a whole, an update that stops halfway keeps
  // the records already written.
  EXPECT_EQ(Rows("LXDH = '新电话'"), 1);  // the first record stays updated
}

TEST_F(CompanyManager, RefusedInsertStoresNothing) {
  IntfPtr<IZDGXHLQYXXItems> items =
      ItemsOf({MakeCompany({u"N1", u"甲", u"1", u"局"}), MakeCompany({u"N2", u"乙", u"1", u"局"})});
  // The statement is picked by the value it contains, so N1 has already been inserted when N2 is
  // refused. The zero rows below therefore show a rollback.
  host_.FailNextStatementMatching("'N2'");
  EXPECT_EQ(mgr_->SaveObjects(items.get(), kSaveTypeInsert, nullptr), -1);
  EXPECT_EQ(Error(), std::make_pair(kErrDatabase, WideString(kDatabaseFailureText)));
  EXPECT_EQ(Rows(), 0);
  // No transaction may stay open after the failure, or later statements on this connection would
  // run inside it.
  EXPECT_EQ(Env().Database().TransactionDepth(), 0);
}

TEST_F(CompanyManager, EmptyCollectionAndUnknownSaveType) {
  IntfPtr<IZDGXHLQYXXItems> empty = NewAs<IZDGXHLQYXXItems, TZDGXHLQYXXItems>();
  EXPECT_EQ(mgr_->SaveObjects(empty.get(), kSaveTypeInsert, nullptr), 0);
  // The result is 0 and yet a message is set, so a caller that wants to tell "nothing to do" from
  // "done" has to look at the error information.
  EXPECT_EQ(Error(), std::make_pair(kErrMessage, WideString(u"没有明细记录！")));

  IntfPtr<IZDGXHLQYXXItems> items = Store({{u"N1", u"甲", u"1", u"局"}});
  // Forgets the statements recorded during Store, so that the check after the loop sees only what
  // the refused calls sent.
  host_.Faults().ClearStatements();
  // A lower-case value, a text without the closing semicolon, an empty text and a bare word are
  // each refused before any statement is sent. None of them falls back to a default kind of save.
  for (const char16_t* type : {u"SAVETYPE=insert;", u"SAVETYPE=DELETE", u"", u"INSERT"}) {
    SCOPED_TRACE(U8(type));
    EXPECT_EQ(mgr_->SaveObjects(items.get(), type, nullptr), -1);
  }
  EXPECT_TRUE(host_.Faults().Statements().empty());
  EXPECT_EQ(Rows(), 1);
}

// The rows are gone once the deletion is committed: a report that cannot be
// written after it does not turn the deletion into a failure. The result is
// 0 without a report file, and the reason is logged under the deletion step.
TEST_F(CompanyManager, DeletionWhoseReportCannotBeWrittenIsStillDone) {
  IntfPtr<IZDGXHLQYXXItems> items = Store({{u"N1", u"甲", u"1", u"局"}});
  IntfPtr<IErrorInfo> e;
  mgr_->ErrorInfo(e);
  // Starts from a clean state, so that kErrNone below can be put down to the deletion and not to
  // an earlier call.
  e->Clear();
  // the work folder, where the report goes, replaced by a plain file
  std::filesystem::path work = host_.WorkDir();
  // A path such as "a/b/" has no file name, and its parent path is "a/b". Without the separator,
  // the path can be removed and then created again as a file.
  if (!work.has_filename()) work = work.parent_path();  // given with its trailing separator
  std::filesystem::remove_all(work);
  { std::ofstream(work) << "not a folder"; }
  Env().Debug().ClearLines();
  // The result is kept and checked later, so that the folder is put back before any check can end
  // the test.
  const std::int32_t result = mgr_->SaveObjects(items.get(), kSaveTypeDelete, nullptr);
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  EXPECT_EQ(result, kResultOk);
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Error().first, kErrNone);
  auto errors = Env().Debug().Errors();
  ASSERT_EQ(errors.size(), 1u);
  // Only the beginning is compared, as the rest gives the reason for the failed write.
  EXPECT_EQ(errors[0].rfind(u"[TZDGXHLQYXXMgr.DoSaveObject_delete]", 0), 0u) << U8(errors[0]);
}

TEST_F(CompanyManager, DeletionKeepsCompaniesWithSummariesAndReportsInGBK) {
  // The percent sign in the first name has to appear in the report unchanged, so the name must not
  // be taken as part of a format.
  IntfPtr<IZDGXHLQYXXItems> items = Store({{u"N1", u"上海甲100%股份", u"1", u"局"}, {u"N2", u"乙", u"1", u"局"}});
  IntfPtr<IZDGXHLQYXXItem> kept;
  items->GetItems(1, kept);
  // One summary row that points to the second company's key is enough to keep that company from
  // being deleted.
  ASSERT_TRUE(Env().Database().ExecScript("INSERT INTO ZDGXHLSBHZB(KJYWRID, QYID, WYID, SDYF) VALUES(" +
                                          std::to_string(Agent()) + ", " + std::to_string(kept->GetQYID()) +
                                          ", 'W1', '202402')"));
  // A company that is kept is not a failure: the save returns 0, and only the report tells which
  // ones stayed.
  ASSERT_EQ(mgr_->SaveObjects(items.get(), kSaveTypeDelete, nullptr), 0);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Rows("NSRSBH = 'N2'"), 1);

  auto [code, file] = Error();
  // After a successful deletion the error information carries the report: the code says that a
  // file was written and the text is its path.
  ASSERT_EQ(code, kErrReportFile);
  EXPECT_EQ(file.substr(file.size() - 5), u".~tmp");
  const std::string rule = "===================================================\r\n";
  const std::string want = rule + "删除上市公司登记信息\r\n" + rule + "\r\n上市公司[上海甲100%股份]删除成功！" +
                           "\r\n上市公司[乙]不能删除，因为存在股息红利所得扣缴报告表数据" + "\r\n" + rule +
                           "共选择了[2]家上市公司，其中[1]家被成功删除。\r\n" + rule;
  // Compares raw bytes, so the encoding and the CRLF line ends are checked too. The expected text
  // is UTF-8 here and is converted to GBK first.
  EXPECT_EQ(ztest::ReadFileBytes(zplat::NativePath(file)), zplat::Utf8ToGbk(want));
}

// A name the code page cannot hold does not turn a done deletion into a
// failure: the row is gone, the result says so, the report shows "?".
TEST_F(CompanyManager, DeletionOfANameGBKCannotHoldSucceedsWithAReplacedReport) {
  // U+1F600 lies outside GBK and takes two UTF-16 units, yet the report shows a single "?" for it.
  IntfPtr<IZDGXHLQYXXItems> items = Store({{u"N1", u"甲\U0001F600", u"1", u"局"}});
  ASSERT_EQ(mgr_->SaveObjects(items.get(), kSaveTypeDelete, nullptr), 0);
  EXPECT_EQ(Rows(), 0);
  auto [code, file] = Error();
  ASSERT_EQ(code, kErrReportFile);
  const std::string report = ztest::ReadFileBytes(zplat::NativePath(file));
  EXPECT_NE(report.find(zplat::Utf8ToGbk("上市公司[甲?]删除成功！")), std::string::npos);
}

TEST_F(CompanyManager, DeletionWhoseGuardIsRefusedDeletesNothing) {
  IntfPtr<IZDGXHLQYXXItems> items = Store({{u"N1", u"甲", u"1", u"局"}, {u"N2", u"乙", u"1", u"局"}});
  IntfPtr<IZDGXHLQYXXItem> second;
  items->GetItems(1, second);
  // The guard query is run for each company by its key. The first company passes it and the second
  // one's query is refused, which must undo the whole deletion.
  host_.FailNextStatementMatching("ZDGXHLSBHZB WHERE QYID = " + std::to_string(second->GetQYID()));
  EXPECT_EQ(mgr_->SaveObjects(items.get(), kSaveTypeDelete, nullptr), -1);
  EXPECT_EQ(Error().first, kErrDatabase);
  EXPECT_EQ(Rows(), 2);  // the first deletion is rolled back with the rest
  EXPECT_EQ(Env().Database().TransactionDepth(), 0);
}

TEST_F(CompanyManager, TaxAuthorityNamesOfTheAgentsCompanies) {
  // The names come from distinct pairs of code and name. N1 and N2 share a pair and count once, N3
  // has the same name under another code and counts again, and the blank name of N4 is dropped:
  // five companies give three names.
  Store({{u"N1", u"甲", u"A", u"黄浦局"},
         {u"N2", u"乙", u"A", u"黄浦局"},
         {u"N3", u"丙", u"B", u"黄浦局"},
         {u"N4", u"丁", u"C", u"  "},
         {u"N5", u"戊", u"D", u"南山局"}});
  IntfPtr<IWideStrings> list = NewWideStrings();
  // This entry must be gone afterwards: the list passed in is emptied before it is filled, whereas
  // LoadObjects appends to its collection.
  list->Add(u"old");
  ASSERT_EQ(mgr_->GetSWJGMCList(list), 0);
  std::vector<WideString> got;
  for (std::int32_t i = 0; i < list->GetCount(); ++i) {
    WideString s;
    list->GetString(i, s);
    got.push_back(s);
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<WideString>{u"南山局", u"黄浦局", u"黄浦局"}));

  // A null list is allowed as well: the manager then creates one for the caller.
  IntfPtr<IWideStrings> none;
  ASSERT_EQ(mgr_->GetSWJGMCList(none), 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->GetCount(), 3);
}

TEST(CompanyService, RegisteredUnderItsInterfaceIdentifier) {
  ztest::TestHostOptions options;
  // Keeps the host from registering the services itself, so that the look-up before ServicesInit
  // finds nothing and the effect of the call can be seen.
  options.RegisterLibraryServices = false;
  ztest::TestHost host(options);
  const WideString name = u"{1452DABD-7D83-4B4F-BA9B-F64B8CCA73AD}";
  zplat::BSTR bname = zplat::SysAllocStringLen(name.data(), static_cast<std::uint32_t>(name.size()));
  zplat::BSTR error = nullptr;
  EXPECT_EQ(GetServiceClass_50F165E61988(bname, &error), nullptr);
  zplat::SysFreeString(error);
  // Reset after each release, because the next look-up receives the same variable. An old pointer
  // left in it could be freed twice.
  error = nullptr;

  ServicesInit_50F165E61988(nullptr);
  const TServiceClass* cls = GetServiceClass_50F165E61988(bname, &error);
  ASSERT_NE(cls, nullptr);
  EXPECT_STREQ(cls->ClassName, "TZDGXHLQYXXMgr");
  IntfPtr<IInterface> made = IntfPtr<IInterface>::Adopt(cls->Create());
  // Asks the created object for the manager's interface. The check that follows fails if the
  // registered class does not support it.
  IntfPtr<IZDGXHLQYXXMgr> mgr = made.As<IZDGXHLQYXXMgr>();
  ASSERT_TRUE(mgr);
  EXPECT_EQ(std::u16string(ObjectOf(mgr.get())->ClassName()), u"TZDGXHLQYXXMgr");
  // the accessor of the other managers finds the same class through the host
  IntfPtr<IZDGXHLQYXXMgr> viaAccessor = GetZDGXHLQYXXMgr();
  ASSERT_TRUE(viaAccessor);
  EXPECT_EQ(std::u16string(ObjectOf(viaAccessor.get())->ClassName()), u"TZDGXHLQYXXMgr");
  zplat::SysFreeString(error);
  error = nullptr;

  ServicesFinal_50F165E61988();
  // After ServicesFinal the identifier is unknown again, just as it was before ServicesInit.
  EXPECT_EQ(GetServiceClass_50F165E61988(bname, &error), nullptr);
  zplat::SysFreeString(error);
  zplat::SysFreeString(bname);
}

}  // namespace
