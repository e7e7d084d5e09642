#include "f_HostLog.h"

#include "f_DebugIntf.h"
#include "f_ServiceLibrary.h"
#include "f_WideText.h"

namespace zdgxhl {

namespace {
IntfPtr<IDebugger> HostDebugger() {
  IntfPtr<IDebugger> dbg;
  if (!IsFactoryAvailable()) return dbg;
  try {
    IntfPtr<IServiceFactory> f = GetServiceFactory();
    if (f) f->GetDebugger(dbg);
  } catch (...) {
    dbg.Reset();
  }
  return dbg;
}

// Log and message texts never fail: a character the code page cannot hold
// becomes "?" in the narrow form.
AnsiString AnsiForLog(const WideString& text) {
  try {
    return zplat::Utf16ToGbk(text);
  } catch (...) {
    AnsiString r;
    for (char16_t c : text) {
      try {
        r += zplat::Utf16ToGbk(std::u16string_view(&c, 1));
      } catch (...) {
        r += '?';
      }
    }
    return r;
  }
}
}  // namespace

void ShowMsg(const WideString& text, const WideString& caption, std::int32_t flags) {
  try {
    IntfPtr<IDebugger> dbg = HostDebugger();
    if (dbg && dbg->IsActive()) dbg->ShowMessage(AnsiForLog(text), AnsiForLog(caption), flags);
  } catch (...) {
    // A message the host cannot show changes nothing of the operation.
  }
}

void TraceEnter(const WideString& name, const WideString& info) {
  try {
    IntfPtr<IDebugger> dbg = HostDebugger();
    if (dbg && dbg->IsActive()) dbg->EnterProc(name, info);
  } catch (...) {
    // A trace is no part of the operation.
  }
}

void TraceLeave(const WideString& name, const WideString& info) {
  try {
    IntfPtr<IDebugger> dbg = HostDebugger();
    if (dbg && dbg->IsActive()) dbg->LeaveProc(name, info);
  } catch (...) {
    // A trace is no part of the operation.
  }
}

void LogError(const WideString& text, const WideString& extra, std::int32_t level) {
  try {
    IntfPtr<IDebugger> dbg = HostDebugger();
    if (!dbg) return;
    if (!text.empty() && text[0] == u'[')
      dbg->WriteTaggedError(text, extra, level);
    else
      dbg->WriteError(AnsiForLog(text), AnsiForLog(extra), level);
  } catch (...) {
    // The log itself failed: there is nowhere left to report it, and a log
    // line never fails the operation that writes it.
  }
}

void LogRefusedSQL(const char16_t* operation, const WideString& sql) {
  LogError(u"[" + WideString(operation) + u"]" + sql);
}

}  // namespace zdgxhl
