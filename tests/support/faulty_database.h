// A wrapper around the host's database for tests, in the way of a forwarding
// environment: it stands where the library finds its IDBMechanism, forwards
// every call to the host's SqliteDatabase, and on the way records the
// library's statements and refuses the one a test chose.
//
// - FailNth(n) refuses the n-th library statement from now (OpenSQL/ExecSQL;
//   1 = the next one). FailNextMatching(text) refuses the next statement whose
//   text contains text: a library statement, or one of the transaction
//   statements the database would run (BEGIN, SAVEPOINT zdgxhl_spN, COMMIT,
//   RELEASE zdgxhl_spN, ROLLBACK, ROLLBACK TO zdgxhl_spN).
// - A refused statement is not run. It is reported as the database reports a
//   statement SQLite refuses (LastError "refused by the test fault switch",
//   the refusal sink), and a refused transaction statement leaves the levels
//   as the database leaves them when SQLite refuses it: a refused commit has
//   closed its level with its work undone, a refused begin opens none.
// - With recording on, Statements() holds the library statements run or
//   refused since then, in order; the host's own statements (ExecScript,
//   QueryInt, the count and window queries of a walk) are not among them.
//
//   IntfPtr<FaultyDatabase> faults = New<FaultyDatabase>(db);
//   global.SetDBMechanism(IntfPtr<IDBMechanism>(faults.get()));
//   faults->FailNextMatching("INSERT INTO ZDGXHLSBXXB");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/sqlite_db.h"
#include "f_ComImpl.h"
#include "f_DBIntf.h"

namespace ztest {

class FaultyDatabase : public zdgxhl::TInterfacedImpl<zdgxhl::IDBMechanism> {
 public:
  explicit FaultyDatabase(zdgxhl::IntfPtr<zhost::SqliteDatabase> target) : target_(std::move(target)) {}

  void STDCALL CreateQuery(std::int32_t kind, zdgxhl::IntfPtr<zdgxhl::IDBQuery>& query) override;
  void STDCALL CreateCommand(std::int32_t kind, zdgxhl::IntfPtr<zdgxhl::IDBCommand>& command) override;
  bool STDCALL BeginTrans() override;
  bool STDCALL CommitTrans() override;
  bool STDCALL RollbackTrans() override;

  void FailNth(int n) { countdown_ = n > 0 ? n : 0; }
  void FailNextMatching(const std::string& textUtf8) { match_ = textUtf8; }
  void ClearFaults() {
    countdown_ = 0;
    match_.clear();
  }
  void RecordStatements(bool on) { recording_ = on; }
  const std::vector<std::string>& Statements() const { return statements_; }
  void ClearStatements() { statements_.clear(); }

  zhost::SqliteDatabase& Target() { return *target_; }

  // A library statement on its way: recorded, then false (reported) when a
  // fault refuses it.
  bool Admit(const zdgxhl::WideString& sql);

 private:
  bool Hits(const std::string& sql, bool counted);
  // A transaction statement on its way: false (reported) when refused.
  bool AdmitControl(const std::string& sql);

  zdgxhl::IntfPtr<zhost::SqliteDatabase> target_;
  int countdown_ = 0;
  std::string match_;
  bool recording_ = false;
  std::vector<std::string> statements_;
};

}  // namespace ztest
