// The transaction contract between the library and the reference host: a
// save that runs inside a caller's transaction and meets a refused commit of
// its own level leaves the caller's level open with the caller's work in it
// (the host has already closed the refused level), for every manager that
// saves inside a transaction.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_Transaction.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLQYXXImpl.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "f_ZDGXHLTaxMgrImpl.h"
#include "test_host.h"

using namespace zdgxhl;

namespace {

// Runs manager saves and the scoped TTransaction against a database wrapper that can be told to
// fail the next matching statement. Arrange seeds the tables, the fixture publishes its host
// through CurrentHost, and each SaveCase supplies a save that runs one level below a transaction
// opened by the test. The order inside a case matters: rows are counted first, then the caller's
// level opens and gets its own row, and the fault is armed just before the save.
void Arrange(ztest::TestHost& host) {
  host.Exec("INSERT INTO ZDGXHLQYXXB (QYID, KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) VALUES "
            "(7, 1, '913100000000000007', '上市公司7', '13101150000', '浦东', 0), "
            "(8, 1, '913100000000000008', '上市公司8', '13101150000', '浦东', 0)");
  // SBWYID starts empty, so the save that sets it to W1 leaves a visible trace if its work is
  // kept.
  host.Exec("INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SBWYID, SDYF, SRE, SL, YNSE, SJYNSE) VALUES "
            "(1, 7, 'S1', '', '201507', 1000, 20, 200, 200)");
  // SBBZ starts at 0 for the same reason: the declaration case changes it to 2 and then looks for
  // that value.
  host.Exec("INSERT INTO ZDGXHLSBXXB (KJYWRID, WYSBH, SWJGDM, SWJGMC, SFHGT, WYID, QYSL, SDYF, KJYF, SRE, SL, SBLX, "
            "SBCS, XZCS, SBBZ, SBFKBZ, KKFKBZ, ZFFKBZ) VALUES (1, 'W1', '13101150000', '浦东', 0, '201507000001', 1, "
            "'201507', '201508', 1000, 20, 0, 1, 0, 0, 0, 0, -2)");
  host.Exec("INSERT INTO ZDGXHL_MXB (KJYWRID, HZBH, SSGSNSRSBH, SSGSMC, SFHGT, SFMXSB, QSRQ, ZZRQ, SDYF, SRE) VALUES "
            "(1, 'HZ1', '913100000000000007', '上市公司7', 0, 1, '2015-07-01', '2015-07-31', '201507', 10)");
  host.Exec("INSERT INTO ZDGXHL_SBB (KJYWRID, WYSBH, SDYF, KJYF, SBBZ, SBFKBZ, SBFKXX, ZGSWJGDM, SFHGT) VALUES "
            "(1, 'HZSB1', '201507', '201508', 0, 0, '', '13101150000', 0)");
}

// A save whose records could not be loaded has not been tried.
bool Unarranged() {
  // The caller expects false from a save, so returning false alone would pass for a refused
  // commit. Recording a failure here keeps a case that never reached its save from looking
  // successful.
  ADD_FAILURE() << "the records to save were not loaded";
  return false;
}

struct SaveCase {
  const char* Name;
  const char* Table;    // the table the save writes
  // Evaluated after the refused commit and expected to match no row. A delete leaves nothing to
  // match, so those cases end in "AND 0", which is never true, and rely on the comparison of row
  // counts instead.
  const char* Changed;  // a condition that holds only when the save's work was kept
  std::function<bool()> Save;  // true when the save reported success
};

// Returns a reference to the pointer so that the fixture can assign through it. The save functions
// capture nothing, and this is how one of them reaches the host of the running test.
ztest::TestHost*& CurrentHost() {
  static ztest::TestHost* host = nullptr;
  return host;
}
ztest::TestHost* Current() { return CurrentHost(); }

class TransactionContract : public ::testing::Test {
 protected:
  void SetUp() override {
    Arrange(host_);
    CurrentHost() = &host_;
  }
  // Cleared before the fixture and its host are destroyed, so the pointer never outlives what it
  // points to.
  void TearDown() override { CurrentHost() = nullptr; }
  // GoogleTest builds a new fixture for each test, so the two tests don't share a host. The cases
  // inside the first one do, which is why each has to undo its own work.
  ztest::TestHost host_;
};

TEST_F(TransactionContract, RefusedCommitOfANestedSaveLeavesTheCallersLevelAndWork) {
  const std::vector<SaveCase> cases = {
      {"company insert", "ZDGXHLQYXXB", "NSRSBH = 'NEW'",
       [] {
         IntfPtr<TZDGXHLQYXXMgr> mgr = New<TZDGXHLQYXXMgr>();
         IntfPtr<IZDGXHLQYXXItems> items = NewAs<IZDGXHLQYXXItems, TZDGXHLQYXXItems>();
         IntfPtr<IZDGXHLQYXXItem> r = NewAs<IZDGXHLQYXXItem, TZDGXHLQYXXItem>();
         r->SetNSRSBH(u"NEW");
         r->SetQYMC(u"新公司");
         items->Add(r.get());
         return mgr->SaveObjects(items.get(), kSaveTypeInsert, nullptr) == 0;
       }},
      {"company delete", "ZDGXHLQYXXB", "QYID = 8 AND 0",
       [] {
         IntfPtr<TZDGXHLQYXXMgr> mgr = New<TZDGXHLQYXXMgr>();
         IntfPtr<IZDGXHLQYXXItems> all, chosen = NewAs<IZDGXHLQYXXItems, TZDGXHLQYXXItems>();
         // All companies are loaded first, and only the one with QYID 8 is put in the list to
         // delete, so the save works on a record that exists.
         if (mgr->LoadObjects(all, nullptr, nullptr) != 0) return Unarranged();
         IntfPtr<IZDGXHLQYXXItem> r;
         all->ItemByQYID(8, r);
         chosen->Add(r.get());
         return mgr->SaveObjects(chosen.get(), kSaveTypeDelete, nullptr) == 0;
       }},
      {"income summaries", "ZDGXHLSBHZB", "WYID = 'S1' AND SBWYID = 'W1'",
       [] {
         IntfPtr<TZDGXHLTaxMgr> mgr = New<TZDGXHLTaxMgr>();
         IntfPtr<IZDGXHLTaxSummaryItems> items;
         IntfPtr<IZDGXHLQueryCondition> condition;
         mgr->NewQueryCondition(condition);
         condition->SetWYID(u"S1");
         if (mgr->LoadSummaryObjects(items, condition.get(), nullptr) != 0 || items->GetCount() != 1)
           return Unarranged();
         IntfPtr<IZDGXHLTaxSummaryItem> s;
         items->GetItems(0, s);
         s->SetSBWYID(u"W1");
         return mgr->SaveSummaryObjects(items.get(), kSaveTypeUpdate, nullptr) == 0;
       }},
      {"declarations", "ZDGXHLSBXXB", "WYSBH = 'W1' AND SBBZ = 2",
       [] {
         IntfPtr<TZDGXHLDeclareMgr> mgr = New<TZDGXHLDeclareMgr>();
         IntfPtr<IZDGXHLDeclareInfos> infos, chosen;
         mgr->NewDeclareInfos(chosen);
         if (mgr->LoadDeclareInfos(infos, u"201507", nullptr) != 0) return Unarranged();
         for (std::int32_t i = 0; i < infos->GetCount(); ++i) {
           IntfPtr<IZDGXHLDeclareInfo> d;
           infos->GetItems(i, d);
           if (d->GetWYSBH() == u"W1") chosen->Add(d.get());
         }
         if (chosen->GetCount() != 1) return Unarranged();
         IntfPtr<IZDGXHLDeclareInfo> d;
         chosen->GetItems(0, d);
         d->SetSBBZ(2);
         return mgr->SaveDeclareInfos(chosen.get(), kSaveTypeUpdate, nullptr) == 0;
       }},
      {"summary-data items", "ZDGXHL_MXB", "HZBH = 'HZ1' AND SSGSMC = '改名'",
       [] {
         IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
         IntfPtr<IZDGXHLTaxHZItems> items = NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>();
         IntfPtr<IZDGXHLTaxHZItem> it = NewAs<IZDGXHLTaxHZItem, TZDGXHLTaxHZItem>();
         it->SetKJYWRID(1);
         it->SetHZBH(u"HZ1");
         it->SetSSGSNSRSBH(u"913100000000000007");
         it->SetSSGSMC(u"改名");
         it->SetSFMXSB(1);
         it->SetSDYF(u"201507");
         items->Add(it.get());
         WideString type = kSaveTypeUpdate;
         return mgr->SaveObjects(items.get(), type, nullptr) == 0;
       }},
      {"summary-data download", "ZDGXHL_MXB", "HZBH = 'HZNEW'",
       [] {
         ztest::TestHost* host = Current();
         host->Net().PushFiles(
             {{u"zdhzsj.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><zdhzsjlb><zdhzsj><hzsjbh>HZNEW</hzsjbh>"
               "<ssgsnsrsbh>913100000000000007</ssgsnsrsbh><sfhgt>0</sfhgt><jymxbz>1</jymxbz><skssqq>2015-07-01"
               "</skssqq><skssqz>2015-07-31</skssqz><sre>5</sre></zdhzsj></zdhzsjlb></taxML>"}});
         IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
         IntfPtr<IZDGXHLTaxHZItems> items;
         const bool ok = mgr->DownLoadHZXX(items, nullptr);
         // A download that stopped early would also return false and leave the table unchanged,
         // passing for the wrong reason. A request sent and one parsed item show that it got as
         // far as having something to store.
         if (host->Net().Requests().empty() || !items || items->GetCount() != 1)
           ADD_FAILURE() << "the download ended before it stored anything";
         return ok;
       }},
      {"summary-data declarations", "ZDGXHL_SBB", "WYSBH = 'HZSB1' AND 0",
       [] {
         IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
         IntfPtr<IZDGXHLHZDeclareInfos> infos = NewAs<IZDGXHLHZDeclareInfos, TZDGXHLHZDeclareInfos>();
         IntfPtr<IZDGXHLHZDeclareInfo> d = NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>();
         d->SetWYSBH(u"HZSB1");
         infos->Add(d.get());
         WideString type = kSaveTypeDelete;
         return mgr->SaveObjects(infos.get(), type, nullptr) == 0;
       }},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ztest::FaultyDatabase& db = host_.Faults();  // the database as the library sees it
    // Taken before any transaction is open, as the figure to return to. In the company delete it
    // is 2, and losing company 8 would make it 1.
    const std::int64_t before = host_.QueryInt(std::string("SELECT COUNT(*) FROM ") + c.Table);
    ASSERT_TRUE(db.BeginTrans());
    host_.Exec("INSERT INTO SBCXRZB (KJYWRID, CXQWYSBH) VALUES (1, 'C1')");  // the caller's own work
    // The test already holds the outer level, so the save's own level is a savepoint and its
    // commit is a RELEASE. That makes this fault hit the save's commit and not its inserts or
    // updates.
    db.FailNextMatching("RELEASE");
    EXPECT_FALSE(c.Save()) << "a save whose commit was refused reports success";
    // A save that never reached its commit would leave the fault armed, and it would then strike a
    // later statement.
    db.ClearFaults();
    EXPECT_EQ(db.Target().TransactionDepth(), 1) << "the caller's level was closed";
    // A rollback sent after the refused commit would land on the caller's level and take this row
    // with it, giving 0.
    EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM SBCXRZB"), 1) << "the caller's work is gone";
    EXPECT_EQ(host_.QueryInt(std::string("SELECT COUNT(*) FROM ") + c.Table + " WHERE " + c.Changed), 0)
        << "the refused level's work was kept";
    // Covers both directions: a kept insert would give one more row than before, a kept delete one
    // less.
    EXPECT_EQ(host_.QueryInt(std::string("SELECT COUNT(*) FROM ") + c.Table), before);
    // If the caller's level was wrongly closed, the check above has already reported it and there
    // is nothing left to roll back.
    if (db.Target().TransactionDepth() > 0) {
      EXPECT_TRUE(db.RollbackTrans());
    }
    // The next case shares this database and expects exactly one row here, so the caller's row
    // must be gone by now.
    EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM SBCXRZB"), 0);
  }
}

// The helper itself: a refused commit is never followed by a rollback, an
// open level is rolled back when the scope ends, a refused begin opens none.
TEST_F(TransactionContract, ScopedTransactionClosesExactlyItsOwnLevel) {
  ztest::FaultyDatabase& db = host_.Faults();  // the database as the library sees it
  ASSERT_TRUE(db.BeginTrans());
  host_.Exec("INSERT INTO SBCXRZB (KJYWRID, CXQWYSBH) VALUES (1, 'C1')");
  {
    TTransaction t(&db);
    ASSERT_TRUE(t.Begin());
    host_.Exec("INSERT INTO SBCXRZB (KJYWRID, CXQWYSBH) VALUES (1, 'C2')");
  }  // not committed: rolled back
  EXPECT_EQ(db.Target().TransactionDepth(), 1);
  // C2 went with the inner level and C1 stayed, so the count is 1 and not 2 or 0.
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM SBCXRZB"), 1);
  {
    TTransaction t(&db);
    ASSERT_TRUE(t.Begin());
    host_.Exec("INSERT INTO SBCXRZB (KJYWRID, CXQWYSBH) VALUES (1, 'C3')");
    db.FailNextMatching("RELEASE");
    EXPECT_FALSE(t.Commit());
    // The helper must count its level as closed even though the commit failed. Otherwise its
    // destructor would roll back again, and the only level left to hit is the caller's.
    EXPECT_FALSE(t.Open());
  }
  EXPECT_EQ(db.Target().TransactionDepth(), 1);
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM SBCXRZB"), 1);
  {
    TTransaction t(&db);
    // Beginning a nested level issues a SAVEPOINT, so this fault stops the level from opening at
    // all. The destructor then has nothing to close, and the depth stays at 1.
    db.FailNextMatching("SAVEPOINT");
    EXPECT_FALSE(t.Begin());
  }
  EXPECT_EQ(db.Target().TransactionDepth(), 1);
  {
    TTransaction t(&db);
    ASSERT_TRUE(t.Begin());
    host_.Exec("INSERT INTO SBCXRZB (KJYWRID, CXQWYSBH) VALUES (1, 'C4')");
    // Committing an inner level only merges C4 into the caller's level; it becomes permanent with
    // the CommitTrans below.
    EXPECT_TRUE(t.Commit());
  }
  EXPECT_EQ(db.Target().TransactionDepth(), 1);
  EXPECT_TRUE(db.CommitTrans());
  // C1 and C4 remain: C2 was rolled back at the end of its scope, and C3 was lost with its refused
  // commit.
  EXPECT_EQ(host_.QueryInt("SELECT COUNT(*) FROM SBCXRZB"), 2);
}

}  // namespace
