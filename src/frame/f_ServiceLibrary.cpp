#include "f_ServiceLibrary.h"

#include <algorithm>

#include "f_AccessorCore.h"
#include "f_Errors.h"
#include "f_Routines.h"

#define ZDGXHL_EXPORT ZPLATFORM_LIBRARY_EXPORT

namespace zdgxhl {

namespace {

struct TProcEntry {
  TProcedure Proc;
  int Order;
};

std::vector<TProcEntry>& InitEntries() {
  static std::vector<TProcEntry> list;
  return list;
}
std::vector<TProcEntry>& FinalEntries() {
  static std::vector<TProcEntry> list;
  return list;
}

void AddProc(std::vector<TProcEntry>& list, TProcedure proc, int order) {
  if (!proc) return;
  for (const TProcEntry& e : list)
    if (e.Proc == proc) return;
  auto pos = std::find_if(list.begin(), list.end(), [&](const TProcEntry& e) { return e.Order > order; });
  list.insert(pos, TProcEntry{proc, order});
}

std::vector<TProcedure> ProcsOf(const std::vector<TProcEntry>& list) {
  std::vector<TProcedure> r;
  for (const TProcEntry& e : list) r.push_back(e.Proc);
  return r;
}

// Set when the state is destroyed at process end: the module's unload hook
// may run after that and must not touch it then.
bool g_stateGone = false;

// Process-wide state of the loaded library.
struct TLibraryState {
  void(STDCALL* FactoryGetter)(IServiceFactory**) = nullptr;
  INamedClassList* Registry = nullptr;  // holds one reference
  zplat::HWND SavedAppHandle = 0;
  AnsiString Path;
  AnsiString Folder;
  ~TLibraryState() { g_stateGone = true; }
};

TLibraryState& State() {
  static TLibraryState s;
  return s;
}

// The address of a local function: identifies this module for the window system.
void ModuleAnchor() {}

}  // namespace

void AddInitProc(TProcedure proc, int order) { AddProc(InitEntries(), proc, order); }
void AddFinalProc(TProcedure proc, int order) { AddProc(FinalEntries(), proc, order); }

const std::vector<TProcedure>& InitProcList() {
  static thread_local std::vector<TProcedure> snapshot;
  snapshot = ProcsOf(InitEntries());
  return snapshot;
}
const std::vector<TProcedure>& FinalProcList() {
  static thread_local std::vector<TProcedure> snapshot;
  snapshot = ProcsOf(FinalEntries());
  return snapshot;
}

bool IsFactoryAvailable() { return State().FactoryGetter != nullptr; }

IntfPtr<IServiceFactory> GetServiceFactory() {
  if (!State().FactoryGetter) throw EFailure(u"宿主服务工厂不存在，无法访问宿主服务。");
  IServiceFactory* raw = nullptr;
  State().FactoryGetter(&raw);
  if (!raw) throw EFailure(u"宿主服务工厂不存在，无法访问宿主服务。");
  return IntfPtr<IServiceFactory>::Adopt(raw);
}

IntfPtr<INamedClassList> GetServiceRegistry() {
  TLibraryState& s = State();
  if (s.Registry) return IntfPtr<INamedClassList>(s.Registry);
  if (!IsFactoryAvailable()) return nullptr;
  IntfPtr<IListService> lists;
  GetServiceFactory()->GetListService(lists);
  if (!lists) return nullptr;
  IntfPtr<INamedClassList> reg;
  lists->GetNamedClassList(kServiceClassListKind, reg);
  if (reg) s.Registry = IntfPtr<INamedClassList>(reg).Detach();
  return reg;
}

void RegisterServiceClass(const WideString& name, const TServiceClass* cls) {
  if (name.empty()) return;
  IntfPtr<INamedClassList> reg = GetServiceRegistry();
  if (!reg) return;
  std::int32_t i = reg->IndexOf(name);
  if (i >= 0)
    reg->SetObject(i, cls);
  else
    reg->AddObject(name, cls);
}

void RegisterServiceClass(const GUID& iid, const TServiceClass* cls) { RegisterServiceClass(GUIDToString(iid), cls); }

void UnregisterServiceClass(const WideString& name) {
  IntfPtr<INamedClassList> reg = GetServiceRegistry();
  if (!reg) return;
  std::int32_t i = reg->IndexOf(name);
  if (i >= 0) reg->Delete(i);
}

void UnregisterServiceClass(const GUID& iid) { UnregisterServiceClass(GUIDToString(iid)); }

void GetParamValue(const AnsiString& params, const AnsiString& key, AnsiString& value) {
  value.clear();
  if (key.empty()) return;
  std::size_t p = params.find(key + "=");
  if (p == AnsiString::npos) return;
  std::size_t start = p + key.size() + 1;
  std::size_t end = params.find(';', start);
  value = params.substr(start, end == AnsiString::npos ? AnsiString::npos : end - start);
}

AnsiString LibraryPath() { return State().Path; }
AnsiString LibraryFolder() { return State().Folder; }

void FrameModuleInit() {
  TLibraryState& s = State();
  zplat::WNDCLASSA wc{};
  if (zplat::GetClassInfoA(reinterpret_cast<zplat::HINSTANCE>(&ModuleAnchor), kHostWindowClass, &wc) &&
      wc.lpfnWndProc) {
    auto* table = static_cast<const THostFactoryTable*>(wc.lpfnWndProc);
    s.FactoryGetter = table->GetFactory;
  } else {
    s.FactoryGetter = nullptr;
  }
}

void FrameModuleFinal() {
  if (g_stateGone) return;
  TLibraryState& s = State();
  s.FactoryGetter = nullptr;
  ClearAccessorCaches();
  if (INamedClassList* r = s.Registry) {
    s.Registry = nullptr;
    try {
      r->Release();
    } catch (...) {
      // Unloading: a registry that fails to go must not stop the rest of the
      // shutdown.
    }
  }
  if (s.SavedAppHandle != 0) {
    zplat::AppSetHandle(s.SavedAppHandle);
    s.SavedAppHandle = 0;
  }
  s.Path.clear();
  s.Folder.clear();
}

namespace {

WideString BstrText(zplat::BSTR s) { return s ? WideString(s, zplat::SysStringLen(s)) : WideString(); }

void SetBstr(zplat::BSTR* target, const WideString& text) {
  if (!target) return;
  if (*target) zplat::SysFreeString(*target);
  *target = zplat::SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

}  // namespace

}  // namespace zdgxhl

ZPLATFORM_MODULE_HOOKS(zdgxhl::FrameModuleInit, zdgxhl::FrameModuleFinal)

using namespace zdgxhl;

extern "C" {

ZDGXHL_EXPORT void STDCALL SetAppHandle_50F165E61988(zplat::HWND handle) {
  try {
    State().SavedAppHandle = zplat::AppGetHandle();
    zplat::AppSetHandle(handle);
  } catch (...) {
    // No exception crosses the exported boundary; without the host's window
    // the library's messages go without an owner.
  }
}

ZDGXHL_EXPORT void STDCALL SetServiceFactory_50F165E61988(void* factory) { (void)factory; }

ZDGXHL_EXPORT void STDCALL ServicesInit_50F165E61988(zplat::BSTR params) {
  try {
    AnsiString text;
    bool gbk = true;
    try {
      text = zplat::Utf16ToGbk(BstrText(params));
    } catch (...) {
      text = U8(BstrText(params));
      gbk = false;
    }
    AnsiString path;
    GetParamValue(text, "SERVICEDLL", path);
    State().Path = path;
    // The last delimiter that is a character of its own: the second byte of a
    // GBK character may be 0x5C ("\\"), as in 淺 or 乗.
    std::size_t cut = AnsiString::npos;
    for (std::size_t i = 0; i < path.size();) {
      const unsigned char c = static_cast<unsigned char>(path[i]);
      if (c == '\\' || c == '/') cut = i;
      std::size_t n = 1;
      if (gbk && c >= 0x81 && c <= 0xFE && i + 1 < path.size()) {
        const unsigned char next = static_cast<unsigned char>(path[i + 1]);
        n = (next >= 0x30 && next <= 0x39 && i + 3 < path.size()) ? 4 : 2;  // GB18030 four-byte form
      }
      i += n;
    }
    State().Folder = cut == AnsiString::npos ? AnsiString() : path.substr(0, cut + 1);
  } catch (...) {
    // No exception crosses the exported boundary; parameters that cannot be
    // read leave the library's path unknown and the units still start.
  }
  std::vector<TProcedure> procs = ProcsOf(InitEntries());
  for (std::size_t i = 0; i < procs.size(); ++i) {
    if (!procs[i]) continue;
    try {
      procs[i]();
    } catch (...) {
      // One unit that fails to start does not keep the others from starting;
      // no exception crosses the exported boundary.
    }
  }
}

ZDGXHL_EXPORT void STDCALL ServicesFinal_50F165E61988() {
  std::vector<TProcedure> procs = ProcsOf(FinalEntries());
  for (std::size_t i = procs.size(); i-- > 0;) {
    if (!procs[i]) continue;
    try {
      procs[i]();
    } catch (...) {
      // One unit that fails to finish does not keep the others from
      // finishing; no exception crosses the exported boundary.
    }
  }
}

ZDGXHL_EXPORT const TServiceClass* STDCALL GetServiceClass_50F165E61988(zplat::BSTR name, zplat::BSTR* errorText) {
  const TServiceClass* result = nullptr;
  WideString error;
  try {
    WideString n = BstrText(name);
    IntfPtr<INamedClassList> reg = GetServiceRegistry();
    if (!reg) throw EFailure(u"服务注册表不可用：宿主服务工厂不存在。");
    std::int32_t i = reg->IndexOf(n);
    if (i < 0)
      error = Format(u"%s服务不存在或尚未注册！", {n});
    else
      result = static_cast<const TServiceClass*>(reg->GetObject(i));
  } catch (...) {
    error = FailureMessage(std::current_exception());
    result = nullptr;
  }
  try {
    SetBstr(errorText, error);
  } catch (...) {
    // No exception crosses the exported boundary: the caller gets the result
    // without its text.
  }
  return result;
}

}  // extern "C"
