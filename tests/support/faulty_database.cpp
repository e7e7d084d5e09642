#include "faulty_database.h"

#include "core/host_core.h"
#include "zplatform.h"

namespace ztest {

using namespace zdgxhl;

namespace {

const char* const kRefusal = "refused by the test fault switch";

class FaultyQuery : public TInterfacedImpl<IDBQuery> {
 public:
  FaultyQuery(IntfPtr<FaultyDatabase> db, IntfPtr<IDBQuery> target) : db_(std::move(db)), target_(std::move(target)) {}

  bool STDCALL OpenSQL(const WideString& sql) override {
    if (db_->Admit(sql)) return target_->OpenSQL(sql);
    target_->Close();  // a refused statement leaves the query closed, as a refused open does
    return false;
  }
  std::int32_t STDCALL RecordCount() override { return target_->RecordCount(); }
  std::int32_t STDCALL FieldCount() override { return target_->FieldCount(); }
  std::int32_t STDCALL RecNo() override { return target_->RecNo(); }
  bool STDCALL Eof() override { return target_->Eof(); }
  void STDCALL First() override { target_->First(); }
  void STDCALL Next() override { target_->Next(); }
  void STDCALL Close() override { target_->Close(); }
  void STDCALL GetFields(IntfPtr<IDBFields>& fields) override { target_->GetFields(fields); }
  void STDCALL GetFieldDefs(IntfPtr<IDBFieldDefs>& defs) override { target_->GetFieldDefs(defs); }

 private:
  IntfPtr<FaultyDatabase> db_;
  IntfPtr<IDBQuery> target_;
};

class FaultyCommand : public TInterfacedImpl<IDBCommand> {
 public:
  FaultyCommand(IntfPtr<FaultyDatabase> db, IntfPtr<IDBCommand> target)
      : db_(std::move(db)), target_(std::move(target)) {}

  bool STDCALL ExecSQL(const WideString& sql) override { return db_->Admit(sql) && target_->ExecSQL(sql); }

 private:
  IntfPtr<FaultyDatabase> db_;
  IntfPtr<IDBCommand> target_;
};

std::string Savepoint(int level) { return "zdgxhl_sp" + std::to_string(level); }

}  // namespace

void STDCALL FaultyDatabase::CreateQuery(std::int32_t kind, IntfPtr<IDBQuery>& query) {
  IntfPtr<IDBQuery> target;
  target_->CreateQuery(kind, target);
  query = target ? NewAs<IDBQuery, FaultyQuery>(IntfPtr<FaultyDatabase>(this), target) : IntfPtr<IDBQuery>();
}

void STDCALL FaultyDatabase::CreateCommand(std::int32_t kind, IntfPtr<IDBCommand>& command) {
  IntfPtr<IDBCommand> target;
  target_->CreateCommand(kind, target);
  command = target ? NewAs<IDBCommand, FaultyCommand>(IntfPtr<FaultyDatabase>(this), target) : IntfPtr<IDBCommand>();
}

bool FaultyDatabase::Hits(const std::string& sql, bool counted) {
  if (!match_.empty() && sql.find(match_) != std::string::npos) {
    match_.clear();
    return true;
  }
  return counted && countdown_ > 0 && --countdown_ == 0;
}

bool FaultyDatabase::Admit(const WideString& sql) {
  std::string text;
  try {
    text = zplat::Utf16ToUtf8(sql);
  } catch (...) {
    // Not valid UTF-16: the database refuses it itself, before any fault.
    if (recording_) statements_.push_back(zhost::ToUtf8(sql));
    return true;
  }
  if (recording_) statements_.push_back(text);
  if (!Hits(text, true)) return true;
  target_->Refuse(text, kRefusal);
  return false;
}

bool FaultyDatabase::AdmitControl(const std::string& sql) {
  if (!Hits(sql, false)) return true;
  target_->Refuse(sql, kRefusal);
  return false;
}

// The statements each level runs are those of SqliteDatabase; a level the
// database already lost (TransactionBroken) runs none.
bool STDCALL FaultyDatabase::BeginTrans() {
  const int depth = target_->TransactionDepth();
  if (depth == 0 && !AdmitControl("BEGIN")) return false;
  if (depth > 0 && !target_->TransactionBroken() && !AdmitControl("SAVEPOINT " + Savepoint(depth))) return false;
  return target_->BeginTrans();
}

bool STDCALL FaultyDatabase::CommitTrans() {
  const int depth = target_->TransactionDepth();
  if (depth == 0 || target_->TransactionBroken()) return target_->CommitTrans();
  if (AdmitControl(depth == 1 ? std::string("COMMIT") : "RELEASE " + Savepoint(depth - 1)))
    return target_->CommitTrans();
  // A commit SQLite refuses closes its level with the level's work undone
  // (the refusal stays the database's last error).
  target_->RollbackTrans();
  return false;
}

bool STDCALL FaultyDatabase::RollbackTrans() {
  const int depth = target_->TransactionDepth();
  if (depth == 0 || target_->TransactionBroken()) return target_->RollbackTrans();
  if (depth == 1) {
    // A refused rollback of the transaction still ends it.
    if (AdmitControl("ROLLBACK")) return target_->RollbackTrans();
    target_->RollbackTrans();
    return false;
  }
  if (AdmitControl("ROLLBACK TO " + Savepoint(depth - 1))) return target_->RollbackTrans();
  // A refused rollback of a savepoint leaves its work in the outer level and
  // closes the level.
  target_->CommitTrans();
  return false;
}

}  // namespace ztest
