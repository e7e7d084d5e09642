/*
 * Implements the objects the host hands to the service library: error information, string lists,
 * column descriptions, a recording debugger, class lists and the factory that finds or creates
 * services. HostSession makes a factory current and publishes it through a registered window class
 * whose procedure field holds a table of routines; GetFactoryRoutine then gives out the current
 * factory. The factory serves registered objects by interface identifier and creates others by
 * name, from the host's creators or the class list. Variables registered with it are set to nil
 * when services end, so that has to happen while those variables still exist.
 */
#include "host_core.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "zplatform.h"

namespace zhost {

using namespace zdgxhl;

// When the converter throws, ASCII is kept and every other unit becomes "?", the well-formed ones
// too, so logging and file name code gets some text in any case.
std::string ToUtf8(const WideString& s) {
  try {
    return zplat::Utf16ToUtf8(s);
  } catch (...) {
    std::string r;
    for (char16_t c : s) r += (c < 0x80) ? static_cast<char>(c) : '?';
    return r;
  }
}

WideString FromUtf8(const std::string& s) {
  try {
    return zplat::Utf8ToUtf16(s);
  } catch (...) {
    WideString r;
    for (char c : s) r += static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'?';
    return r;
  }
}

namespace {
// Folds only a to z, by subtracting 32 (97 to 65); all other characters have to match exactly.
// Names in the string and class lists are compared this way.
bool SameTextAscii(const WideString& a, const WideString& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}
WideString FromGbkLenient(const AnsiString& s) {
  try {
    return zplat::GbkToUtf16(s);
  } catch (...) {
    return FromUtf8(s);
  }
}
}  // namespace

// ---------------------------------------------------------------- error information
void STDCALL ErrorInfo::Clear() {
  code_ = 0;
  text_.clear();
}
void STDCALL ErrorInfo::SetError(std::int32_t code, const WideString& text) {
  code_ = code;
  text_ = text;
}
std::int32_t STDCALL ErrorInfo::GetErrorCode() { return code_; }
void STDCALL ErrorInfo::GetErrorText(WideString& text) { text = text_; }
void STDCALL ErrorInfo::Assign(IErrorInfo* source) {
  if (!source) {
    Clear();
    return;
  }
  code_ = source->GetErrorCode();
  source->GetErrorText(text_);
}
IntfPtr<IErrorInfo> NewErrorInfo() { return NewAs<IErrorInfo, ErrorInfo>(); }
void STDCALL NewErrorInfoRoutine(IErrorInfo** result) {
  if (!result) return;
  *result = NewErrorInfo().Detach();
}

// ---------------------------------------------------------------- string list
std::int32_t STDCALL WideStrings::Add(const WideString& text) {
  items_.push_back(text);
  return static_cast<std::int32_t>(items_.size()) - 1;
}
void STDCALL WideStrings::GetString(std::int32_t index, WideString& text) {
  text = index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)] : WideString();
}
std::int32_t STDCALL WideStrings::IndexOf(const WideString& text) {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (SameTextAscii(items_[i], text)) return static_cast<std::int32_t>(i);
  return -1;
}
// The length test guards s[name.size()], and the = right after the name keeps "Level" from
// matching "LevelMax=1". The first match is rewritten with the caller's spelling of the name;
// without one the pair is appended.
void STDCALL WideStrings::SetValue(const WideString& name, const WideString& value) {
  for (WideString& s : items_)
    if (s.size() > name.size() && s[name.size()] == u'=' && SameTextAscii(s.substr(0, name.size()), name)) {
      s = name + u"=" + value;
      return;
    }
  items_.push_back(name + u"=" + value);
}
void STDCALL WideStrings::GetValue(const WideString& name, WideString& value) {
  value.clear();
  for (const WideString& s : items_)
    if (s.size() > name.size() && s[name.size()] == u'=' && SameTextAscii(s.substr(0, name.size()), name)) {
      value = s.substr(name.size() + 1);
      return;
    }
}
IntfPtr<IWideStrings> NewWideStrings() { return NewAs<IWideStrings, WideStrings>(); }

// ---------------------------------------------------------------- column descriptions
namespace {
// Holds a copy of its column, so it stays usable after LoadFromFile has replaced the list it came
// from.
class ColumnInfo : public TInterfacedImpl<IColumnInfo> {
 public:
  explicit ColumnInfo(ColumnInfos::Column c) : c_(std::move(c)) {}
  std::int32_t STDCALL GetColumnKind() override { return c_.Kind; }
  std::int32_t STDCALL GetColumnWidth() override { return c_.Width; }
  void STDCALL GetColumnName(WideString& name) override { name = c_.Name; }
  void STDCALL GetColumnCaption(WideString& caption) override { caption = c_.Caption; }

 private:
  ColumnInfos::Column c_;
};
}  // namespace

void STDCALL ColumnInfos::GetColumn(std::int32_t index, IntfPtr<IColumnInfo>& column) {
  column.Reset();
  if (index < 0 || index >= GetColumnCount()) return;
  column = NewAs<IColumnInfo, ColumnInfo>(columns_[static_cast<std::size_t>(index)]);
}

bool STDCALL ColumnInfos::LoadFromFile(const WideString& fileName) {
  try {
    std::ifstream f(ToUtf8(fileName), std::ios::binary);
    if (!f) return false;
    std::vector<Column> cols;
    std::string line;
    while (std::getline(f, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> parts;
      std::stringstream ss(line);
      std::string part;
      while (std::getline(ss, part, '|')) parts.push_back(part);
      // One bad line refuses the whole file. A field that is no number makes std::stoi throw,
      // which ends in the catch below; columns_ is replaced only after the last line, so the
      // earlier columns survive.
      if (parts.size() < 4) return false;
      Column c;
      c.Name = FromUtf8(parts[0]);
      c.Caption = FromUtf8(parts[1]);
      c.Kind = std::stoi(parts[2]);
      c.Width = std::stoi(parts[3]);
      cols.push_back(c);
    }
    columns_ = std::move(cols);
    return true;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------- debugger
namespace {
// "2026-12-24 20:05:56.123": when a log line was written (local time).
std::string LogStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}
}  // namespace

void Debugger::SetLogFiles(const std::string& errorLog, const std::string& traceLog) {
  std::lock_guard<std::mutex> g(mu_);
  errorLog_ = errorLog;
  traceLog_ = traceLog;
}

// Masking happens when a line is recorded, so a secret has to be added before the first line that
// may hold it.
void Debugger::AddSecret(const WideString& secret) {
  std::lock_guard<std::mutex> g(mu_);
  // An empty secret would be found at every position, and Mask would go on inserting asterisks
  // without end.
  if (secret.empty()) return;
  for (const WideString& s : secrets_)
    if (s == secret) return;
  secrets_.push_back(secret);
}

// A short secret (a four-digit password) is masked only where it stands on its
// own, so that numbers merely containing its digits (time stamps, declaration
// numbers) stay readable; longer secrets are masked wherever they occur.
WideString Debugger::Mask(const WideString& text) const {
  constexpr std::size_t kShortSecret = 8;
  auto alnum = [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  };
  WideString r = text;
  // Reads secrets_ without locking: Record calls this with mu_ held, and the same thread must not
  // lock that mutex again.
  for (const WideString& s : secrets_) {
    std::size_t p = 0;
    while ((p = r.find(s, p)) != WideString::npos) {
      // With the secret "1234", "no 1234;" is masked, while in "20151234" the character before it
      // is a digit and the number stays.
      bool standalone = (p == 0 || !alnum(r[p - 1])) && (p + s.size() >= r.size() || !alnum(r[p + s.size()]));
      if (s.size() >= kShortSecret || standalone) {
        r.replace(p, s.size(), u"***");
        p += 3;
      } else {
        p += 1;
      }
    }
  }
  return r;
}

void Debugger::Record(Kind k, const WideString& text, const WideString& extra) {
  // The sink is copied under the lock and called after it is released, so a sink that logs or asks
  // for Lines() does not lock mu_ twice.
  std::function<void(const WideString&)> sink;
  WideString masked;
  {
    std::lock_guard<std::mutex> g(mu_);
    masked = Mask(text);
    // Recent lines only: a long session would otherwise keep every trace line.
    if (lines_.size() >= kMaxRecordedLines) lines_.erase(lines_.begin(), lines_.begin() + kMaxRecordedLines / 2);
    lines_.push_back(Line{k, masked, Mask(extra)});
    const std::string& file = (k == Kind::Error || k == Kind::TaggedError) ? errorLog_ : traceLog_;
    if (!file.empty()) {
      const std::string line = ToUtf8(masked);
      const char* tag = k == Kind::Enter ? "ENTER " : k == Kind::Leave ? "LEAVE " : k == Kind::Message ? "MSG " : "ERROR ";
      // The library writes the result of every declaration through its error
      // log, the successful ones too: those two lines are information.
      if (k == Kind::Error || k == Kind::TaggedError) {
        if (line.rfind("申报结果:[", 0) == 0) {
          // Remembers the outcome for the detail line that follows in a later call. That line is
          // INFO only after "申报结果:[0]" and resets the flag, so a detail line on its own stays
          // ERROR.
          resultOk_ = line == "申报结果:[0]";
          if (resultOk_) tag = "INFO ";
        } else if (line.rfind("申报结果：", 0) == 0) {
          if (resultOk_) tag = "INFO ";
          resultOk_ = false;
        }
      }
      // Opened for appending at each line and closed again, so the line is handed to the system at
      // once. A file that cannot be opened is passed over and the operation goes on.
      std::ofstream f(file, std::ios::app | std::ios::binary);
      if (f) f << LogStamp() << " " << tag << line << "\n";
    }
    if (k == Kind::Message) sink = sink_;
  }
  if (sink) sink(masked);
}

void STDCALL Debugger::EnterProc(const WideString& name, const WideString& info) { Record(Kind::Enter, name, info); }
void STDCALL Debugger::LeaveProc(const WideString& name, const WideString& info) { Record(Kind::Leave, name, info); }
void STDCALL Debugger::ShowMessage(const AnsiString& text, const AnsiString& caption, std::int32_t) {
  Record(Kind::Message, FromGbkLenient(text), FromGbkLenient(caption));
}
void STDCALL Debugger::WriteError(const AnsiString& text, const AnsiString& extra, std::int32_t) {
  Record(Kind::Error, FromGbkLenient(text), FromGbkLenient(extra));
}
void STDCALL Debugger::WriteTaggedError(const WideString& text, const WideString& extra, std::int32_t) {
  Record(Kind::TaggedError, text, extra);
}

std::vector<Debugger::Line> Debugger::Lines() const {
  std::lock_guard<std::mutex> g(mu_);
  return lines_;
}
std::vector<WideString> Debugger::Errors() const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<WideString> r;
  for (const Line& l : lines_)
    if (l.What == Kind::Error || l.What == Kind::TaggedError) r.push_back(l.Text);
  return r;
}
std::vector<WideString> Debugger::Messages() const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<WideString> r;
  for (const Line& l : lines_)
    if (l.What == Kind::Message) r.push_back(l.Text);
  return r;
}
void Debugger::ClearLines() {
  std::lock_guard<std::mutex> g(mu_);
  lines_.clear();
}

// ---------------------------------------------------------------- class lists
std::int32_t STDCALL NamedClassList::GetCount() { return static_cast<std::int32_t>(entries_.size()); }
std::int32_t STDCALL NamedClassList::IndexOf(const WideString& name) {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (SameTextAscii(entries_[i].first, name)) return static_cast<std::int32_t>(i);
  return -1;
}
// Adds without looking for the name. Of two equal names IndexOf finds the first, so a replacement
// needs SetObject. The handle is a plain pointer that the list neither copies nor frees.
std::int32_t STDCALL NamedClassList::AddObject(const WideString& name, const void* classHandle) {
  entries_.emplace_back(name, classHandle);
  return static_cast<std::int32_t>(entries_.size()) - 1;
}
void STDCALL NamedClassList::SetObject(std::int32_t index, const void* classHandle) {
  if (index >= 0 && index < GetCount()) entries_[static_cast<std::size_t>(index)].second = classHandle;
}
const void* STDCALL NamedClassList::GetObject(std::int32_t index) {
  return index >= 0 && index < GetCount() ? entries_[static_cast<std::size_t>(index)].second : nullptr;
}
void STDCALL NamedClassList::GetName(std::int32_t index, WideString& name) {
  name = index >= 0 && index < GetCount() ? entries_[static_cast<std::size_t>(index)].first : WideString();
}
void STDCALL NamedClassList::Delete(std::int32_t index) {
  if (index >= 0 && index < GetCount()) entries_.erase(entries_.begin() + index);
}

// A list is made the first time its kind is asked for and kept, so whoever registers classes under
// a kind and whoever looks them up share one list.
void STDCALL ListService::GetNamedClassList(std::int32_t kind, IntfPtr<INamedClassList>& list) {
  auto it = lists_.find(kind);
  if (it == lists_.end()) it = lists_.emplace(kind, NewAs<INamedClassList, NamedClassList>()).first;
  list = it->second;
}

// ---------------------------------------------------------------- factory
ServiceFactory::ServiceFactory() : lists_(New<ListService>()), debugger_(New<Debugger>()) {}

ServiceFactory::~ServiceFactory() { ClearServiceRefs(); }

void STDCALL ServiceFactory::GetService(const GUID& iid, IntfPtr<IInterface>& service) {
  service.Reset();
  for (auto& s : services_)
    if (s.first == iid) {
      service = s.second;
      return;
    }
}

bool STDCALL ServiceFactory::CreateService(const WideString& name, const GUID& iid, IntfPtr<IInterface>& service) {
  service.Reset();
  try {
    for (const WideString& r : refused_)
      if (SameTextAscii(r, name)) return false;
    createCounts_[name]++;
    IntfPtr<IInterface> obj;
    auto it = creators_.find(name);
    // A creator of the host goes before a class of the same name in the class list, which lets the
    // host supply its own object.
    if (it != creators_.end()) {
      obj = it->second();
    } else {
      IntfPtr<INamedClassList> classes = ServiceClasses();
      std::int32_t i = classes->IndexOf(name);
      if (i < 0) return false;
      auto* cls = static_cast<const TServiceClass*>(classes->GetObject(i));
      if (!cls || !cls->Create) return false;
      obj = IntfPtr<IInterface>::Adopt(cls->Create());
    }
    if (!obj) return false;
    void* out = nullptr;
    // QueryInterface returns a pointer with a reference of its own, so it is adopted without
    // another AddRef; obj lets go of the first one on return.
    if (obj->QueryInterface(iid, &out) != S_OK || !out) return false;
    service = IntfPtr<IInterface>::Adopt(static_cast<IInterface*>(out));
    return true;
  } catch (...) {
    // No exception may cross the interface into the caller, so one thrown on the way ends as false
    // with a nil service.
    service.Reset();
    return false;
  }
}

// A second registration for the same identifier replaces the object but keeps its place, and with
// it its turn in EndServices.
void STDCALL ServiceFactory::RegisterService(const GUID& iid, IInterface* service) {
  for (auto& s : services_)
    if (s.first == iid) {
      s.second = IntfPtr<IInterface>(service);
      return;
    }
  services_.emplace_back(iid, IntfPtr<IInterface>(service));
}

bool STDCALL ServiceFactory::IsServiceRefRegistered(IInterface** ref) {
  for (IInterface** r : refs_)
    if (r == ref) return true;
  return false;
}

void STDCALL ServiceFactory::RegisterServiceRef(IInterface** ref) {
  if (ref && !IsServiceRefRegistered(ref)) refs_.push_back(ref);
}

void* STDCALL ServiceFactory::GetFunction(const WideString& name) {
  if (name == u"NewErrorInfo") return reinterpret_cast<void*>(&NewErrorInfoRoutine);
  return nullptr;
}

void STDCALL ServiceFactory::GetListService(IntfPtr<IListService>& service) {
  service = IntfPtr<IListService>(static_cast<IListService*>(lists_.get()));
}

void STDCALL ServiceFactory::GetDebugger(IntfPtr<IDebugger>& debugger) {
  debugger = IntfPtr<IDebugger>(static_cast<IDebugger*>(debugger_.get()));
}

void ServiceFactory::AddCreator(const WideString& name, Creator creator) { creators_[name] = std::move(creator); }

void ServiceFactory::UnregisterService(const GUID& iid) {
  for (auto it = services_.begin(); it != services_.end(); ++it)
    if (it->first == iid) {
      services_.erase(it);
      break;
    }
  // refs_ does not record which service a variable holds, so all of them are set to nil, including
  // those of services that stay.
  ClearServiceRefs();
}

// Writes nil into the variables without calling Release through them. The addresses stay
// registered, so the variables must still exist at each call.
void ServiceFactory::ClearServiceRefs() {
  for (IInterface** r : refs_)
    if (r) *r = nullptr;
}

void ServiceFactory::EndServices() {
  ClearServiceRefs();
  // Forgets the addresses, because the variables may be gone by the time the destructor runs
  // ClearServiceRefs.
  refs_.clear();
  // The newest service ends first, so one may still use those registered before it. Each leaves
  // the list before its release, and a lookup made while it ends no longer finds it.
  while (!services_.empty()) {
    IntfPtr<IInterface> last = std::move(services_.back().second);
    services_.pop_back();
    last.Reset();
  }
}

int ServiceFactory::CreateCount(const WideString& name) const {
  auto it = createCounts_.find(name);
  return it == createCounts_.end() ? 0 : it->second;
}

IntfPtr<INamedClassList> ServiceFactory::ServiceClasses() {
  IntfPtr<INamedClassList> l;
  lists_->GetNamedClassList(kServiceClassListKind, l);
  return l;
}

// ---------------------------------------------------------------- session
namespace {
// A plain pointer without a reference; the session's factory_ keeps the object alive while it is
// set.
ServiceFactory* g_current = nullptr;
void STDCALL GetFactoryRoutine(IServiceFactory** factory) {
  if (!factory) return;
  *factory = nullptr;
  if (g_current) {
    g_current->AddRef();
    *factory = g_current;
  }
}
void STDCALL UnloadRoutine() {}
const THostFactoryTable kTable{&GetFactoryRoutine, &UnloadRoutine};
}  // namespace

HostSession::HostSession(IntfPtr<ServiceFactory> factory) : factory_(std::move(factory)) {
  g_current = factory_.get();
  zplat::WNDCLASSA wc{};
  wc.style = zplat::CS_GLOBALCLASS;
  // The field carries the address of kTable, not a window procedure: the class serves as a name by
  // which code in the same process finds the table, and no window may be made from it.
  wc.lpfnWndProc = const_cast<THostFactoryTable*>(&kTable);
  wc.lpszClassName = kHostWindowClass;
  zplat::UnregisterClassA(kHostWindowClass, nullptr);
  zplat::RegisterClassA(&wc);
}

HostSession::~HostSession() {
  factory_->ClearServiceRefs();
  zplat::UnregisterClassA(kHostWindowClass, nullptr);
  g_current = nullptr;
}

ServiceFactory* HostSession::Current() { return g_current; }

// Plain replacement, not printf: Fill("%s of %s", "2", "5") gives "2 of 5", and with a single %s
// the second text is unused.
std::string Fill(const char* pattern, const std::string& a, const std::string& b) {
  std::string s = pattern;
  std::size_t p = s.find("%s");
  if (p != std::string::npos) s.replace(p, 2, a);
  p = s.find("%s");
  if (p != std::string::npos) s.replace(p, 2, b);
  return s;
}

}  // namespace zhost
