// The summary-data reply (exchange "6075"): the received files, the payload
// "zdhzsj.xml" and its rows (texts, integers, dates and amounts of the
// bureau), through the summary-data manager's download against the reference
// host with two companies registered.
//
// Input: sections (see fuzz_support.h); a bare input is "zdhzsj.xml", a
// section "result" the exchange's outcome (see OutcomeOf).
// Invariants: a successful download stores exactly the items it hands out; a
// failed one leaves the month without summary data and sets error
// information.
#include <cstdint>
#include <string>

#include "f_Routines.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "fuzz_support.h"

using namespace zdgxhl;
using File = zhost::ScriptedNetManager::File;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zfuzz::FuzzHost& host = zfuzz::FuzzHost::BeginRun();
  const auto sections = zfuzz::SplitSections(std::string_view(reinterpret_cast<const char*>(data), size), "zdhzsj.xml");
  std::vector<File> files;
  for (const auto& s : sections)
    if (s.Name != "result") files.push_back({zfuzz::WideOf(s.Name.empty() ? "unnamed" : s.Name), s.Bytes});

  host.Restore("two companies", [](zfuzz::FuzzHost& h) {
    h.Exec(
        "DELETE FROM ZDGXHLQYXXB; DELETE FROM ZDGXHL_MXB; DELETE FROM ZDGXHL_SBB;"
        "INSERT INTO ZDGXHLQYXXB (KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) VALUES "
        "(1, '91310000MA1FL0001A', '上海甲股份有限公司', '13101150000', '国家税务总局上海市浦东新区税务局', 0),"
        "(1, '91310000MA1FL0002B', '上海乙股份有限公司', '13101150000', '国家税务总局上海市浦东新区税务局', 0);");
  });
  zhost::ScriptedNetManager::Outcome outcome = zfuzz::OutcomeOf(sections);
  outcome.Files = std::move(files);
  host.Net().Push(std::move(outcome));

  IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
  IntfPtr<IZDGXHLTaxHZItems> items;
  const bool ok = mgr->DownLoadHZXX(items, nullptr);
  IntfPtr<IErrorInfo> e;
  mgr->ErrorInfo(e);
  const std::int64_t rows = host.QueryInt("SELECT COUNT(*) FROM ZDGXHL_MXB WHERE KJYWRID = 1 AND SDYF = '201507'");
  if (ok) {
    ZFUZZ_CHECK(items, "a successful download without items");
    ZFUZZ_CHECK(rows == items->GetCount(), "the download handed out " + std::to_string(items->GetCount()) +
                                               " items and stored " + std::to_string(rows));
  } else {
    ZFUZZ_CHECK(rows == 0, "a failed download stored " + std::to_string(rows) + " rows");
    ZFUZZ_CHECK(e && e->GetErrorCode() != 0, "a failed download without error information");
  }
  host.EndRun();
  return 0;
}
