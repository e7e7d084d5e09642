// The platform layer on 32-bit Windows: window classes through user32, BSTR
// through oleaut32, code page 936 and UTF-8 through the Win32 conversions,
// the clock and sleep through the Win32 API.
#include "zplatform.h"

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cwchar>
#include <functional>
#include <mutex>

// winnt.h maps these names to its intrinsics; ours are plain functions.
#undef InterlockedIncrement
#undef InterlockedDecrement

namespace zplat {

// ---------------------------------------------------------------- window classes
namespace {
// The module that contains an address (the library passes an address inside
// itself as its instance).
::HINSTANCE ModuleOf(HINSTANCE instance) {
  if (!instance) return nullptr;
  HMODULE m = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(instance), &m))
    return m;
  return static_cast<::HINSTANCE>(instance);
}
}  // namespace

std::uint16_t RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName) return 0;
  ::WNDCLASSA w{};
  w.style = wc->style;
  w.lpfnWndProc = reinterpret_cast<WNDPROC>(wc->lpfnWndProc);
  w.cbClsExtra = wc->cbClsExtra;
  w.cbWndExtra = wc->cbWndExtra;
  w.hInstance = wc->hInstance ? ModuleOf(wc->hInstance) : GetModuleHandleA(nullptr);
  w.lpszMenuName = wc->lpszMenuName;
  w.lpszClassName = wc->lpszClassName;
  return ::RegisterClassA(&w);
}

bool GetClassInfoA(HINSTANCE instance, const char* name, WNDCLASSA* out) {
  if (!name || !out) return false;
  ::WNDCLASSA w{};
  if (!::GetClassInfoA(ModuleOf(instance), name, &w)) return false;
  *out = WNDCLASSA{};
  out->style = w.style;
  out->lpfnWndProc = reinterpret_cast<void*>(w.lpfnWndProc);
  out->cbClsExtra = w.cbClsExtra;
  out->cbWndExtra = w.cbWndExtra;
  out->hInstance = w.hInstance;
  out->lpszClassName = name;
  return true;
}

bool UnregisterClassA(const char* name, HINSTANCE instance) {
  if (!name) return false;
  return ::UnregisterClassA(name, instance ? ModuleOf(instance) : GetModuleHandleA(nullptr)) != 0;
}

// ---------------------------------------------------------------- BSTR
BSTR SysAllocStringLen(const char16_t* text, std::uint32_t len) {
  return reinterpret_cast<BSTR>(::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text), len));
}
void SysFreeString(BSTR s) { ::SysFreeString(reinterpret_cast<::BSTR>(s)); }
std::uint32_t SysStringLen(BSTR s) { return ::SysStringLen(reinterpret_cast<::BSTR>(s)); }

// ---------------------------------------------------------------- code pages
namespace {
constexpr UINT kGbk = 936;

std::u16string Decode(UINT cp, std::string_view bytes) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) throw EncodingError("invalid or unmappable byte sequence");
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                      reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

std::string Encode(UINT cp, std::u16string_view text) {
  if (text.empty()) return {};
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
        throw EncodingError("lone surrogate at offset " + std::to_string(i));
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      throw EncodingError("lone surrogate at offset " + std::to_string(i));
    }
  }
  const wchar_t* w = reinterpret_cast<const wchar_t*>(text.data());
  int wn = static_cast<int>(text.size());
  BOOL usedDefault = FALSE;
  DWORD flags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL* used = cp == CP_UTF8 ? nullptr : &usedDefault;
  int n = WideCharToMultiByte(cp, flags, w, wn, nullptr, 0, nullptr, used);
  if (n <= 0 || usedDefault) throw EncodingError("character not representable in the code page");
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(cp, flags, w, wn, out.data(), n, nullptr, used);
  return out;
}
}  // namespace

std::string Utf16ToGbk(std::u16string_view text) { return Encode(kGbk, text); }
std::u16string GbkToUtf16(std::string_view bytes) { return Decode(kGbk, bytes); }
std::string Utf16ToUtf8(std::u16string_view text) { return Encode(CP_UTF8, text); }
std::u16string Utf8ToUtf16(std::string_view bytes) { return Decode(CP_UTF8, bytes); }
std::string GbkToUtf8(std::string_view bytes) { return Utf16ToUtf8(GbkToUtf16(bytes)); }
std::string Utf8ToGbk(std::string_view bytes) { return Utf16ToGbk(Utf8ToUtf16(bytes)); }

// ---------------------------------------------------------------- application
// The application object belongs to the process, as on Linux where the
// platform layer is one shared library: here every module links its own copy
// (the host's program and the library's DLL), so the state lives in a small
// memory section named after the process, which each copy maps. The host's
// window handle set by one module is the one the others read, and the
// process-messages routine a host sets is the one the library calls.
namespace {

struct SharedApp {
  volatile LONG Lock;
  HWND Handle;
  void (*Pump)(void* context);  // code of the module that set the routine
  void* Context;
};

class AppSection {
 public:
  constexpr AppSection() = default;
  AppSection(const AppSection&) = delete;
  AppSection& operator=(const AppSection&) = delete;
  ~AppSection();
  SharedApp* Get();

 private:
  std::once_flag once_;
  HANDLE mapping_ = nullptr;
  SharedApp* view_ = nullptr;
  SharedApp local_{};  // when no section can be made: this module's own state
};

AppSection g_app;
std::mutex g_pumpMutex;
std::function<void()> g_processMessages;  // this module's routine, run through ModulePump

void ModulePump(void*) {
  std::function<void()> cb;
  {
    std::lock_guard<std::mutex> g(g_pumpMutex);
    cb = g_processMessages;
  }
  if (cb) cb();
}

SharedApp* AppSection::Get() {
  std::call_once(once_, [this] {
    wchar_t name[64];
    swprintf(name, 64, L"Local\\zdgxhl.application.%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedApp), name);
    if (mapping_) view_ = static_cast<SharedApp*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedApp)));
  });
  return view_ ? view_ : &local_;
}

// The module goes away (the DLL unloads after its DllMain ran): a routine of
// its own must not stay behind, and its view of the section is closed.
AppSection::~AppSection() {
  if (view_) {
    if (view_->Pump == &ModulePump) {
      view_->Pump = nullptr;
      view_->Context = nullptr;
    }
    UnmapViewOfFile(view_);
    view_ = nullptr;
  }
  if (mapping_) CloseHandle(mapping_);
  mapping_ = nullptr;
}

class AppLock {
 public:
  explicit AppLock(SharedApp* app) : app_(app) {
    while (InterlockedCompareExchange(&app_->Lock, 1, 0) != 0) SwitchToThread();
  }
  ~AppLock() { InterlockedExchange(&app_->Lock, 0); }
  AppLock(const AppLock&) = delete;
  AppLock& operator=(const AppLock&) = delete;

 private:
  SharedApp* app_;
};

}  // namespace

HWND AppGetHandle() {
  SharedApp* app = g_app.Get();
  AppLock lock(app);
  return app->Handle;
}
void AppSetHandle(HWND handle) {
  SharedApp* app = g_app.Get();
  AppLock lock(app);
  app->Handle = handle;
}
void AppSetProcessMessages(std::function<void()> callback) {
  const bool set = static_cast<bool>(callback);
  {
    std::lock_guard<std::mutex> g(g_pumpMutex);
    g_processMessages = std::move(callback);
  }
  SharedApp* app = g_app.Get();
  AppLock lock(app);
  app->Pump = set ? &ModulePump : nullptr;
  app->Context = nullptr;
}
void AppProcessMessages() {
  void (*pump)(void*) = nullptr;
  void* context = nullptr;
  {
    SharedApp* app = g_app.Get();
    AppLock lock(app);
    pump = app->Pump;
    context = app->Context;
  }
  if (pump) {
    pump(context);
    return;
  }
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// ---------------------------------------------------------------- clock
namespace {
std::atomic<bool> g_fixed{false};
std::atomic<double> g_fixedValue{0.0};
}  // namespace

double Now() {
  if (g_fixed.load()) return g_fixedValue.load();
  SYSTEMTIME st;
  GetLocalTime(&st);
  // days from 1899-12-30 to the date, then the time of day
  int y = st.wYear, m = st.wMonth, d = st.wDay;
  static const int cum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  long long yy = y - 1;
  long long days = yy * 365 + yy / 4 - yy / 100 + yy / 400 + cum[m - 1] + d - 1;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (leap && m > 2) ++days;
  double date = static_cast<double>(days - 693593);
  double time = (st.wHour * 3600000.0 + st.wMinute * 60000.0 + st.wSecond * 1000.0 + st.wMilliseconds) / 86400000.0;
  return date + time;
}
void SetFixedNow(double value) {
  g_fixedValue.store(value);
  g_fixed.store(true);
}
void ClearFixedNow() { g_fixed.store(false); }
void SleepMs(unsigned ms) { ::Sleep(ms); }

// ---------------------------------------------------------------- files
std::filesystem::path NativePath(std::u16string_view name) {
  return std::filesystem::path(std::wstring(reinterpret_cast<const wchar_t*>(name.data()), name.size()));
}

// ---------------------------------------------------------------- counters
std::int32_t InterlockedIncrement(std::int32_t* target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
std::int32_t InterlockedDecrement(std::int32_t* target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

}  // namespace zplat
