#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cerrno>
#include <cstring>

#include <filesystem>

#include "bureau_util.h"
#include "excel/probe_child.h"
#include "f_DateUtils.h"
#include "f_ServiceLibrary.h"
#include "files/base_funcs.h"

namespace zfuzz {

namespace fs = std::filesystem;

std::vector<Section> SplitSections(std::string_view data, const std::string& defaultName) {
  std::vector<Section> out;
  std::size_t pos = 0;
  auto isMarker = [&](std::size_t at) { return data.compare(at, 3, "@@ ") == 0; };
  if (!isMarker(0)) {
    std::size_t next = data.find("\n@@ ");
    std::size_t end = next == std::string_view::npos ? data.size() : next;
    out.push_back({defaultName, std::string(data.substr(0, end))});
    if (next == std::string_view::npos) return out;
    pos = next + 1;
  }
  while (pos < data.size() && isMarker(pos)) {
    std::size_t eol = data.find('\n', pos);
    std::string name(data.substr(pos + 3, (eol == std::string_view::npos ? data.size() : eol) - pos - 3));
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (eol == std::string_view::npos) {
      out.push_back({name, {}});
      break;
    }
    std::size_t start = eol + 1;
    std::size_t next = data.find("\n@@ ", start);
    std::size_t end = next == std::string_view::npos ? data.size() : next;
    out.push_back({name, std::string(data.substr(start, end - start))});
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return out;
}

zhost::ScriptedNetManager::Outcome OutcomeOf(const std::vector<Section>& sections) {
  zhost::ScriptedNetManager::Outcome o;
  for (const Section& s : sections) {
    if (s.Name != "result") continue;
    const std::size_t eol = s.Bytes.find('\n');
    const std::string line = s.Bytes.substr(0, eol);
    auto number = [](const char* p, char** end) {
      const long long v = std::strtoll(p, end, 10);
      return static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    };
    char* end = nullptr;
    o.Result = number(line.c_str(), &end);
    o.ErrorCode = number(end, &end);
    if (eol != std::string::npos) o.ErrorText = WideOf(std::string_view(s.Bytes).substr(eol + 1));
  }
  // A network manager reports a failed exchange with its code.
  if (o.Result != 0 && o.ErrorCode == 0) o.ErrorCode = o.Result;
  return o;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "\n==zfuzz== invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// ---------------------------------------------------------------- host
namespace {

constexpr int kRunsPerHost = 2000;

zhost::HostConfig FuzzConfig() {
  zhost::HostConfig c;
  c.KJYWRID = 1;
  c.NSRSBH = "91310000132206339K";
  c.NSRMC = "中国证券登记结算有限责任公司上海分公司";
  c.SWJGDM = "13101150000";
  c.SWJGMC = "国家税务总局上海市浦东新区税务局";
  c.SWDJZH = "91310000132206339K";
  c.BTFDWBH = "310115000001";
  c.DZBSZHH = "3101150001";
  c.Registrations = {
      {"13101150000", "国家税务总局上海市浦东新区税务局", "10113101150000012345", false},
      {"13100000000", "国家税务总局上海市税务局", "10113100000000099999", true},
  };
  c.SDYF = "201507";
  c.KJYF = "201508";
  return c;
}

FuzzHost* g_host = nullptr;

// The spreadsheet readers keep their children instead of forking the process
// for every workbook (ZFUZZ_FORK_PROBE=1: a fork per workbook, as the host
// does). Their starter is forked here, before main, while the process has one
// thread: a child forked once libFuzzer's threads run can inherit a lock of
// the sanitizer's allocator that one of them held, and wait on it for ever.
const bool g_readerChildrenKept = [] {
  const char* forkProbe = std::getenv("ZFUZZ_FORK_PROBE");
  const bool keep = !forkProbe || std::string(forkProbe) != "1";
  zhost::excel::KeepReaderChildren(keep);
  return keep;
}();

void CloseAtExit() {
  delete g_host;
  g_host = nullptr;
  zhost::excel::EndReaderChildren();
}

}  // namespace

FuzzHost& FuzzHost::Get() {
  if (!g_host) {
    g_host = new FuzzHost();
    std::atexit(CloseAtExit);
  }
  return *g_host;
}

FuzzHost& FuzzHost::BeginRun() {
  FuzzHost& h = Get();
  if (++h.runs_ > kRunsPerHost) {
    h.Close();
    h.Open();
    h.runs_ = 1;
  }
  return h;
}

// SQLite's own heap outside the sanitizer's allocator: SQLite is not the code
// under test, and the sanitizer's bookkeeping of its many small allocations
// (quarantine, a stack trace for each) costs more than the statements. Blocks
// carry their size in front (glibc's allocator directly, as the sanitizer
// does not know these blocks). ZFUZZ_SANITIZED_SQLITE=1 keeps SQLite on the
// sanitizer's heap, so that a replay with leak detection sees a statement or
// a result that the host never releases.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {
constexpr std::size_t kSizeHead = 16;  // keeps SQLite's 8-byte alignment
void* SqlMalloc(int n) {
  auto* p = static_cast<char*>(__libc_malloc(static_cast<std::size_t>(n) + kSizeHead));
  if (!p) return nullptr;
  *reinterpret_cast<std::size_t*>(p) = static_cast<std::size_t>(n);
  return p + kSizeHead;
}
void SqlFree(void* p) {
  if (p) __libc_free(static_cast<char*>(p) - kSizeHead);
}
void* SqlRealloc(void* p, int n) {
  if (!p) return SqlMalloc(n);
  auto* q = static_cast<char*>(__libc_realloc(static_cast<char*>(p) - kSizeHead, static_cast<std::size_t>(n) + kSizeHead));
  if (!q) return nullptr;
  *reinterpret_cast<std::size_t*>(q) = static_cast<std::size_t>(n);
  return q + kSizeHead;
}
int SqlSize(void* p) { return p ? static_cast<int>(*reinterpret_cast<std::size_t*>(static_cast<char*>(p) - kSizeHead)) : 0; }
int SqlRoundup(int n) { return (n + 7) & ~7; }
int SqlInit(void*) { return SQLITE_OK; }
void SqlShutdown(void*) {}

void UseOwnSqliteHeap() {
  static const sqlite3_mem_methods methods{SqlMalloc, SqlFree, SqlRealloc, SqlSize, SqlRoundup, SqlInit, SqlShutdown,
                                           nullptr};
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) Fail("SQLite's heap cannot be set");
}

// The host and the harness use SQLite from the fuzzing thread alone: no mutex
// around every statement and allocation, and no count of the heap's use
// (which takes a mutex on every allocation).
void UseSqliteSingleThreaded() {
  if (sqlite3_config(SQLITE_CONFIG_SINGLETHREAD) != SQLITE_OK || sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK)
    Fail("SQLite's threading mode cannot be set");
}
}  // namespace

FuzzHost::FuzzHost() {
  UseSqliteSingleThreaded();
  const char* sanitized = std::getenv("ZFUZZ_SANITIZED_SQLITE");
  if (!sanitized || std::string(sanitized) != "1") UseOwnSqliteHeap();
  std::string tmpl = (fs::temp_directory_path() / "zdgxhl-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) Fail("cannot create a temporary folder");
  root_ = tmpl;
  Open();
}

FuzzHost::~FuzzHost() {
  Close();
  for (auto& [folder, fd] : folderFds_)
    if (fd >= 0) ::close(fd);
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void FuzzHost::Open() {
  std::error_code ec;
  fs::remove_all(root_, ec);
  fs::create_directories(root_, ec);
  zhost::HostOptions o;
  o.DataFolder = root_;
  o.InMemoryDatabase = true;
  o.FixedNow = zdgxhl::EncodeDateTime(2015, 8, 17, 9, 30, 15, 123);
  o.UI.AssumeYes = true;
  o.UI.Quiet = true;
  o.WriteLogFiles = false;
  o.BaseFuncs.Pbkdf2Iterations = 1000;
  o.BaseFuncs.MaxUnzipBytes = 16ull * 1024 * 1024;
  o.NewFolderConfig = FuzzConfig();
  std::string error;
  env_ = zhost::HostEnvironment::Open(o, &error);
  if (!env_) Fail("fuzz host: " + error);
  zdgxhl::FrameModuleInit();
  std::u16string params = u"SERVICEDLL=" + zhost::FromUtf8(root_ + "/libzdgxhl.so");
  zplat::BSTR b = zplat::SysAllocStringLen(params.data(), static_cast<std::uint32_t>(params.size()));
  ServicesInit_50F165E61988(b);
  zplat::SysFreeString(b);
  if (clean_.empty()) clean_ = Pages();
}

void FuzzHost::Close() {
  if (!env_) return;
  for (auto& release : releases_) release();
  releases_.clear();
  ServicesFinal_50F165E61988();
  env_->Factory().EndServices();
  zdgxhl::FrameModuleFinal();
  env_.reset();
}

void FuzzHost::Exec(const std::string& sql) {
  std::string error;
  if (!Db().ExecScript(sql, &error)) Fail("harness statement refused: " + error + "\n" + sql);
}

std::int64_t FuzzHost::QueryInt(const std::string& sql) {
  bool ok = false;
  std::int64_t v = Db().QueryInt(sql, -1, &ok);
  if (!ok) Fail("harness query refused: " + Db().LastError() + "\n" + sql);
  return v;
}

std::string FuzzHost::Pages() {
  sqlite3* db = Db().Handle();
  sqlite3_int64 size = 0;
  // An in-memory image (after a restore) is read in place; otherwise SQLite copies it.
  if (const unsigned char* p = sqlite3_serialize(db, "main", &size, SQLITE_SERIALIZE_NOCOPY))
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(size));
  unsigned char* copy = sqlite3_serialize(db, "main", &size, 0);
  if (!copy) Fail(std::string("cannot read the database's pages: ") + sqlite3_errmsg(db));
  std::string pages(reinterpret_cast<const char*>(copy), static_cast<std::size_t>(size));
  sqlite3_free(copy);
  return pages;
}

void FuzzHost::Deserialize(const std::string& pages) {
  ZFUZZ_CHECK(Db().TransactionDepth() == 0, "a restore inside a transaction");
  auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(pages.size()));
  if (!buffer) Fail("out of memory for the database's pages");
  std::memcpy(buffer, pages.data(), pages.size());
  const auto size = static_cast<sqlite3_int64>(pages.size());
  const int rc = sqlite3_deserialize(Db().Handle(), "main", buffer, size, size,
                                     SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) Fail(std::string("cannot restore the database: ") + sqlite3_errstr(rc));
}

bool FuzzHost::Holds(const std::string& pages) {
  sqlite3_int64 size = 0;
  const unsigned char* p = sqlite3_serialize(Db().Handle(), "main", &size, SQLITE_SERIALIZE_NOCOPY);
  return p && static_cast<std::size_t>(size) == pages.size() && std::memcmp(p, pages.data(), pages.size()) == 0;
}

void FuzzHost::Restore(const std::string& key, const std::function<void(FuzzHost&)>& arrange) {
  auto it = arranged_.find(key);
  if (it == arranged_.end()) {
    Deserialize(clean_);
    arrange(*this);
    it = arranged_.emplace(key, Pages()).first;
  }
  if (!Holds(it->second)) Deserialize(it->second);
  restored_ = &it->second;
}

void FuzzHost::EndRun() {
  // Drain what the run did not use.
  while (Net().Pending() > 0) {
    zdgxhl::IntfPtr<zdgxhl::INetRequest> r;
    Net().CreateRequest(u"0000", r);
    Net().Send(r.get());
  }
  Net().ClearRequests();
  ZFUZZ_CHECK(Db().TransactionDepth() == 0, "a transaction was left open");
  for (const std::string* d : {&Folders().Work, &Folders().Receive, &Folders().Output}) Empty(*d);
}

// Removes what the folder holds. Its descriptor stays open from one run to the
// next and its entries are read after a rewind into a buffer on the stack: a
// directory iterator would open, read twice and close the folder and allocate
// a 32 KB buffer for it every run, which under the sanitizer costs more than
// the removals. Plain files are unlinked by name; folders go with all they
// hold. A folder removed (and maybe made again) by the run can no longer be
// read through its old descriptor: it is opened anew.
void FuzzHost::Empty(const std::string& folder) {
  int& fd = folderFds_.try_emplace(folder, -1).first->second;
  alignas(8) char buf[8192];
  for (int round = 0, reopened = 0; round < 1000; ++round) {
    if (fd < 0) fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // no such folder: nothing to empty
    ::lseek(fd, 0, SEEK_SET);
    const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) {  // a live folder reads at least "." and ".."
      ::close(fd);
      fd = -1;
      if (reopened++) return;
      continue;
    }
    bool removed = false;
    for (long at = 0; at < n; at += reinterpret_cast<const dirent64*>(buf + at)->d_reclen) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      removed = true;
      if (e->d_type != DT_DIR && ::unlinkat(fd, e->d_name, 0) == 0) continue;
      std::error_code ec;
      fs::remove_all(fs::path(folder) / e->d_name, ec);
    }
    if (!removed) return;  // read again from the start until nothing is left
  }
}

// ---------------------------------------------------------------- packages
// Entries stored as they are (no compression): the archive is written by hand
// in a few microseconds, where libzip's writer sets up a deflate stream for
// each entry. Names go in as given, duplicates and empty ones included.
namespace {
std::uint32_t Crc32(const std::string& bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}
void Put16(std::string& o, std::uint32_t v) {
  o += static_cast<char>(v & 0xFF);
  o += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& o, std::uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}
}  // namespace

std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  constexpr std::uint32_t kUtf8Names = 0x0800, kDate = 0x0021;  // 1980-01-01 00:00
  std::string out, central;
  for (const auto& [name, bytes] : entries) {
    const std::uint32_t crc = Crc32(bytes), offset = static_cast<std::uint32_t>(out.size());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const auto nameLen = static_cast<std::uint32_t>(name.size() & 0xFFFF);
    Put32(out, 0x04034b50);
    Put16(out, 20), Put16(out, kUtf8Names), Put16(out, 0), Put16(out, 0), Put16(out, kDate);
    Put32(out, crc), Put32(out, size), Put32(out, size);
    Put16(out, nameLen), Put16(out, 0);
    out.append(name, 0, nameLen);
    out += bytes;
    Put32(central, 0x02014b50);
    Put16(central, 20), Put16(central, 20), Put16(central, kUtf8Names), Put16(central, 0), Put16(central, 0);
    Put16(central, kDate);
    Put32(central, crc), Put32(central, size), Put32(central, size);
    Put16(central, nameLen), Put16(central, 0), Put16(central, 0), Put16(central, 0), Put16(central, 0);
    Put32(central, 0), Put32(central, offset);
    central.append(name, 0, nameLen);
  }
  const auto count = static_cast<std::uint32_t>(entries.size() & 0xFFFF);
  const auto centralAt = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0), Put16(out, 0), Put16(out, count), Put16(out, count);
  Put32(out, static_cast<std::uint32_t>(central.size())), Put32(out, centralAt), Put16(out, 0);
  return out;
}

std::string Sealed(const std::string& plain) {
  std::string sealed;
  zdgxhl::WideString param = zhost::FromUtf8(FuzzHost::Get().Env().Config().CryptParam);
  if (!zhost::EncryptBytesAesGcm(plain, sealed, param, 1000)) Fail("sealing a package failed");
  return sealed;
}

std::u16string WideOf(std::string_view bytes) {
  try {
    return zplat::Utf8ToUtf16(bytes);
  } catch (const zplat::EncodingError&) {
    std::u16string w;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      w.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        static_cast<unsigned char>(bytes[i + 1]) << 8));
    return w;
  }
}

}  // namespace zfuzz
