// Linux platform layer: window-class registry, BSTR, application object,
// clock and interlocked counters. Code pages and the XML reader live in
// codepage_linux.cpp and xml_linux.cpp.
#include "zplatform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace zplat {

// ---------------------------------------------------------------- window classes
namespace {

struct ClassEntry {
  WNDCLASSA wc;           // string members point into the strings below
  std::string name;
  std::string menuName;
  bool hasMenuName = false;
  std::uint16_t atom = 0;
  bool IsGlobal() const { return (wc.style & CS_GLOBALCLASS) != 0; }
};

// Class names compare without regard to ASCII case, as the window system does.
bool SameClassName(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct ClassRegistry {
  std::mutex mutex;
  std::list<ClassEntry> entries;  // a list keeps entry addresses stable
  std::uint16_t nextAtom = 0xC000;

  std::uint16_t NewAtom() {
    // Atoms of registered classes live in 0xC000..0xFFFF; skip any in use.
    for (;;) {
      std::uint16_t a = nextAtom;
      nextAtom = nextAtom == 0xFFFF ? 0xC000 : static_cast<std::uint16_t>(nextAtom + 1);
      bool used = false;
      for (const auto& e : entries) used = used || e.atom == a;
      if (!used) return a;
    }
  }
};

ClassRegistry& Registry() {
  static ClassRegistry* r = new ClassRegistry();  // never destroyed: used from static destructors
  return *r;
}

}  // namespace

std::uint16_t RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) return 0;
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.entries.size() >= 0x4000) return 0;  // atom space exhausted
  bool global = (wc->style & CS_GLOBALCLASS) != 0;
  for (const auto& e : r.entries) {
    if (!SameClassName(e.name, wc->lpszClassName)) continue;
    // A class exists when the same module already has one of that name, or
    // when a global one is registered while another global one exists.
    if (e.wc.hInstance == wc->hInstance || (global && e.IsGlobal())) return 0;
  }
  ClassEntry& e = r.entries.emplace_back();
  e.wc = *wc;
  e.name = wc->lpszClassName;
  e.hasMenuName = wc->lpszMenuName != nullptr;
  if (e.hasMenuName) e.menuName = wc->lpszMenuName;
  e.wc.lpszClassName = e.name.c_str();
  e.wc.lpszMenuName = e.hasMenuName ? e.menuName.c_str() : nullptr;
  e.atom = r.NewAtom();
  return e.atom;
}

bool GetClassInfoA(HINSTANCE instance, const char* name, WNDCLASSA* out) {
  if (!name || !out) return false;
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const ClassEntry* found = nullptr;
  // The module's own classes first, then the global ones.
  for (const auto& e : r.entries) {
    if (SameClassName(e.name, name) && e.wc.hInstance == instance && !e.IsGlobal()) {
      found = &e;
      break;
    }
  }
  if (!found) {
    for (const auto& e : r.entries) {
      if (SameClassName(e.name, name) && e.IsGlobal()) {
        found = &e;
        break;
      }
    }
  }
  if (!found) return false;
  *out = found->wc;
  return true;
}

bool UnregisterClassA(const char* name, HINSTANCE instance) {
  if (!name) return false;
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Prefer the module's local class over a global one of the same module.
  auto pick = r.entries.end();
  for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
    if (!SameClassName(it->name, name) || it->wc.hInstance != instance) continue;
    if (!it->IsGlobal()) {
      pick = it;
      break;
    }
    if (pick == r.entries.end()) pick = it;
  }
  if (pick == r.entries.end()) return false;
  r.entries.erase(pick);
  return true;
}

// ---------------------------------------------------------------- BSTR
BSTR SysAllocStringLen(const char16_t* text, std::uint32_t len) {
  // Byte count prefix, the text, a terminating zero; the count must fit in 32 bits.
  constexpr std::uint64_t kMaxChars = (std::numeric_limits<std::uint32_t>::max() - 8) / 2;
  if (len > kMaxChars) return nullptr;
  std::size_t bytes = sizeof(std::uint32_t) + (static_cast<std::size_t>(len) + 1) * sizeof(char16_t);
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (!block) return nullptr;
  std::uint32_t byteLen = len * static_cast<std::uint32_t>(sizeof(char16_t));
  std::memcpy(block, &byteLen, sizeof byteLen);
  auto* chars = reinterpret_cast<char16_t*>(block + sizeof(std::uint32_t));
  if (text && len)
    std::memcpy(chars, text, static_cast<std::size_t>(len) * sizeof(char16_t));
  else if (len)
    std::memset(chars, 0, static_cast<std::size_t>(len) * sizeof(char16_t));
  chars[len] = 0;
  return chars;
}

void SysFreeString(BSTR s) {
  if (!s) return;
  std::free(reinterpret_cast<unsigned char*>(s) - sizeof(std::uint32_t));
}

std::uint32_t SysStringLen(BSTR s) {
  if (!s) return 0;
  std::uint32_t byteLen;
  std::memcpy(&byteLen, reinterpret_cast<const unsigned char*>(s) - sizeof(std::uint32_t), sizeof byteLen);
  return byteLen / static_cast<std::uint32_t>(sizeof(char16_t));
}

// ---------------------------------------------------------------- application
namespace {
std::atomic<HWND> g_appHandle{0};

struct AppCallback {
  std::mutex mutex;
  std::function<void()> callback;
};
AppCallback& AppState() {
  static AppCallback* a = new AppCallback();
  return *a;
}
}  // namespace

HWND AppGetHandle() { return g_appHandle.load(); }
void AppSetHandle(HWND handle) { g_appHandle.store(handle); }

void AppSetProcessMessages(std::function<void()> callback) {
  AppCallback& a = AppState();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.callback = std::move(callback);
}

void AppProcessMessages() {
  std::function<void()> cb;
  {
    AppCallback& a = AppState();
    std::lock_guard<std::mutex> lock(a.mutex);
    cb = a.callback;
  }
  // Called outside the lock so the callback may replace itself.
  if (cb) cb();
}

// ---------------------------------------------------------------- clock
namespace {
// NaN means "not fixed".
std::atomic<double> g_fixedNow{std::numeric_limits<double>::quiet_NaN()};

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
constexpr std::int64_t kDelphiEpochOffset = 25569;  // 1970-01-01 as days since 1899-12-30
}  // namespace

double Now() {
  double fixed = g_fixedNow.load();
  if (!std::isnan(fixed)) return fixed;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::time_t secs = ts.tv_sec;
  std::tm local{};
  localtime_r(&secs, &local);
  std::int64_t days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                    static_cast<unsigned>(local.tm_mday)) +
                      kDelphiEpochOffset;
  int sec = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays inside the day
  std::int64_t ms = ((static_cast<std::int64_t>(local.tm_hour) * 60 + local.tm_min) * 60 + sec) * 1000 +
                    ts.tv_nsec / 1000000;
  return static_cast<double>(days) + static_cast<double>(ms) / 86400000.0;
}

void SetFixedNow(double value) { g_fixedNow.store(value); }
void ClearFixedNow() { g_fixedNow.store(std::numeric_limits<double>::quiet_NaN()); }

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---------------------------------------------------------------- counters
std::int32_t InterlockedIncrement(std::int32_t* target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
std::int32_t InterlockedDecrement(std::int32_t* target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

}  // namespace zplat

namespace zplat {

std::filesystem::path NativePath(std::u16string_view name) {
  std::string s = Utf16ToUtf8(name);
  for (char& c : s)
    if (c == '\\') c = '/';  // the host's folders may end with the Windows delimiter
  return std::filesystem::path(s);
}

}  // namespace zplat
