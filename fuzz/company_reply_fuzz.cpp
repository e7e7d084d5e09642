// The company and registration reply (exchange "6002"): the package walk over
// the received files (the reply head, the changes file, the sealed archive
// "qyjbxx.zip" and what it unpacks to) and the payload XML, through the
// company download and the registration download of the supplementary
// manager, against the reference host.
//
// Input: sections (see fuzz_support.h). A section "qyjbxx.zip/<entry>" is an
// entry of the archive the harness zips and seals with the host's scheme, so
// that the fuzzer reaches the unpacked payload; a section "download" chooses
// the exchange: "registration" (any text starting with "r") the registration
// download, otherwise the company download; a section "result" the
// exchange's outcome (see OutcomeOf); any other section is a received file of
// that name.
//
// Invariants: the download stores exactly one company when it answers 0 and
// none otherwise, with error information set; the registration download
// hands out a stored record or sets error information.
#include <cstdint>
#include <string>

#include "f_QYXXPackage.h"
#include "f_Routines.h"
#include "f_ZDGXHLFJXXImpl.h"
#include "f_ZDGXHLQYXXImpl.h"
#include "fuzz_support.h"

using namespace zdgxhl;
using File = zhost::ScriptedNetManager::File;

namespace {

void STDCALL PickFirst(void*, IKjywrInfoList* list, IntfPtr<IKjywrInfo>& selected) {
  selected.Reset();
  if (list && list->GetCount() > 0) list->GetItem(0, selected);
}

std::vector<File> ReplyFiles(const std::vector<zfuzz::Section>& sections) {
  std::vector<File> files;
  std::vector<std::pair<std::string, std::string>> archive;
  std::size_t archiveAt = std::string::npos;
  const std::string prefix = "qyjbxx.zip/";
  for (const auto& s : sections) {
    if (s.Name == "download" || s.Name == "result") continue;
    if (s.Name.compare(0, prefix.size(), prefix) == 0) {
      if (archiveAt == std::string::npos) archiveAt = files.size();
      archive.emplace_back(s.Name.substr(prefix.size()), s.Bytes);
      continue;
    }
    files.push_back({zfuzz::WideOf(s.Name.empty() ? "unnamed" : s.Name), s.Bytes});
  }
  if (archiveAt != std::string::npos) {
    std::string zip = zfuzz::ZipOf(archive);
    files.insert(files.begin() + static_cast<std::ptrdiff_t>(archiveAt), File{u"qyjbxx.zip", zfuzz::Sealed(zip)});
  }
  return files;
}

std::int32_t ErrorCode(IErrorInfo* e) { return e ? e->GetErrorCode() : 0; }

// The reply carries the head and nothing else: the download then fails as
// documented, without a text.
bool HeadOnly(const std::vector<File>& files) {
  bool head = false;
  for (const File& f : files) {
    if (!SameText(ExtractFileName(f.Name), kReplyHeadFile)) return false;
    head = true;
  }
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zfuzz::FuzzHost& host = zfuzz::FuzzHost::BeginRun();
  const auto sections = zfuzz::SplitSections(std::string_view(reinterpret_cast<const char*>(data), size), "qyxx.xml");
  const std::vector<File> files = ReplyFiles(sections);
  bool registration = false;
  for (const auto& s : sections)
    if (s.Name == "download") registration = !s.Bytes.empty() && s.Bytes[0] == 'r';
  host.Restore("no companies",
               [](zfuzz::FuzzHost& h) { h.Exec("DELETE FROM ZDGXHLQYXXB; DELETE FROM ZDGXHLFJXXB;"); });

  zhost::ScriptedNetManager::Outcome outcome = zfuzz::OutcomeOf(sections);
  outcome.Files = files;
  host.Net().Push(std::move(outcome));
  if (!registration) {
    // One manager for every run of a host: its start-up (statements, the
    // column descriptions from the data folder) does not depend on the input,
    // and a download clears its error information and takes everything else
    // from its arguments and the reply.
    static IntfPtr<TZDGXHLQYXXMgr> kept;
    if (!kept) {
      kept = New<TZDGXHLQYXXMgr>();
      host.OnRenew([] { kept.Reset(); });
    }
    TZDGXHLQYXXMgr* mgr = kept.get();
    std::int32_t r = mgr->DownloadQYXX(u"91310000132200821H", u"10013101000000012345", nullptr,
                                       TSelectKjywrEvent{&PickFirst, nullptr});
    IntfPtr<IErrorInfo> e;
    mgr->ErrorInfo(e);
    const std::int64_t rows = host.QueryInt("SELECT COUNT(*) FROM ZDGXHLQYXXB");
    ZFUZZ_CHECK(r == 0 || r == -1, "DownloadQYXX answered " + std::to_string(r));
    if (r == 0) {
      ZFUZZ_CHECK(rows == 1, "a successful download stored " + std::to_string(rows) + " companies");
    } else {
      ZFUZZ_CHECK(rows == 0, "a failed download stored " + std::to_string(rows) + " companies");
      ZFUZZ_CHECK(ErrorCode(e.get()) != 0 || HeadOnly(files), "a failed download without error information");
    }
  } else {  // the registration download of the supplementary manager
    IntfPtr<TZDGXHLFJXXMgr> mgr = New<TZDGXHLFJXXMgr>();
    IntfPtr<IZDGXHLFJXXItem> item;
    mgr->GetItemBYDJXH(u"10113101150000012345", item);
    IntfPtr<IErrorInfo> e;
    mgr->ErrorInfo(e);
    const std::int64_t rows = host.QueryInt("SELECT COUNT(*) FROM ZDGXHLFJXXB");
    if (item) {
      ZFUZZ_CHECK(rows == 1, "a handed-out registration record is stored " + std::to_string(rows) + " times");
    } else {
      ZFUZZ_CHECK(rows == 0, "a failed registration download stored a record");
      ZFUZZ_CHECK(ErrorCode(e.get()) != 0, "a failed registration download without error information");
    }
  }
  host.EndRun();
  return 0;
}
