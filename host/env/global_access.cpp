/*
 * Answers the crypt parameter from a source function, as empty text when that is missing or
 * throws, and lets go of every service on Clear.
 */
#include "env/global_access.h"

namespace zhost {

void STDCALL GlobalAccess::GetCryptParam(WideString& param) {
  try {
    param = crypt_ ? crypt_() : WideString();
  } catch (...) {
    param.clear();
  }
}

void GlobalAccess::Clear() {
  db_.Reset();
  ui_.Reset();
  excel_.Reset();
  baseFuncs_.Reset();
  files_.Reset();
  print_.Reset();
  kjywr_.Reset();
  subApp_.Reset();
  sysConfig_.Reset();
  period_.Reset();
  net_.Reset();
  ca_.Reset();
  taxML_.Reset();
  crypt_ = nullptr;
}

}  // namespace zhost
