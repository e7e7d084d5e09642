// One level of the host database's transaction, held by a scope.
//
// Begin opens the level; Commit ends it with its work kept; a level still
// open when the scope ends (an early return, a failure leaving the routine)
// is rolled back. A refused CommitTrans has already closed the level with its
// work undone (see f_DBIntf.h), so neither Commit nor the destructor calls
// RollbackTrans after it: a second rollback would undo the caller's level.
//
//   TTransaction trans(db);
//   if (!trans.Begin()) return failure;   // nothing was written
//   ... statements ...
//   if (!trans.Commit()) return failure;  // the level is gone, its work undone
#pragma once

#include "f_DBIntf.h"

namespace zdgxhl {

class TTransaction {
 public:
  explicit TTransaction(IDBMechanism* db) : db_(db) {}
  ~TTransaction() { Rollback(); }
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  // False when the database refused it (no level was opened), or when a level
  // of this object is already open.
  bool Begin() {
    if (open_ || !db_) return false;
    open_ = db_->BeginTrans();
    return open_;
  }
  // True when the level's work is kept. False when the database refused it
  // (the level is closed, its work undone) or no level was open.
  bool Commit() {
    if (!open_) return false;
    open_ = false;
    return db_->CommitTrans();
  }
  // Undoes an open level; nothing when none is open.
  void Rollback() {
    if (!open_) return;
    open_ = false;
    db_->RollbackTrans();
  }
  bool Open() const { return open_; }

 private:
  IDBMechanism* db_;
  bool open_ = false;
};

}  // namespace zdgxhl
