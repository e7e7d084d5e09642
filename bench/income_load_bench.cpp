// Loading income summaries: every summary finds its company by a keyed
// look-up, so the time per row stays flat as the number of summaries grows.
// Loads 10,000 and 100,000 summaries over a register of 10,000 companies and
// fails (exit 1) when the time per row of the two differs by more than 1.5x.
// Build it optimised (the default preset, RelWithDebInfo): without
// optimisation the fixed cost of loading the register weighs on the smaller
// load.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "env/host_environment.h"
#include "f_Accessors.h"
#include "f_ServiceLibrary.h"
#include "f_ZDGXHLTaxMgrIntf.h"

using namespace zdgxhl;

namespace {

constexpr int kCompanies = 10000;
constexpr double kBound = 1.5;

bool Exec(zhost::SqliteDatabase& db, const std::string& sql) {
  std::string error;
  if (db.ExecScript(sql, &error)) return true;
  std::fprintf(stderr, "statement refused: %s\n%s\n", error.c_str(), sql.c_str());
  return false;
}

// Replaces the summaries by `rows` new ones spread over the companies.
bool FillSummaries(zhost::SqliteDatabase& db, int rows) {
  return Exec(db, "DELETE FROM ZDGXHLSBHZB") &&
         Exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                      ") INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SBWYID, SDYF, SRE, MSSD, ZYKCJZE, KCJJCXMHJ, "
                      "YNSSDE, SL, YNSE, SJYJSE, SJYNSE, BZ) SELECT 1, (SELECT MIN(QYID) FROM ZDGXHLQYXXB) + (i % " +
                      std::to_string(kCompanies) +
                      "), 'W' || i, '', '201507', 1000, 0, 0, 0, 1000, 20, 200, 0, 200, '' FROM n");
}

// Seconds per loaded row of the best of `runs` loads.
double TimePerRow(IZDGXHLTaxMgr* mgr, int rows, int runs) {
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    IntfPtr<IZDGXHLTaxSummaryItems> items;
    auto start = std::chrono::steady_clock::now();
    std::int32_t result = mgr->LoadSummaryObjects(items, nullptr, nullptr);
    auto end = std::chrono::steady_clock::now();
    if (result != 0 || !items || items->GetCount() != rows) {
      std::fprintf(stderr, "load failed: result %d, %d rows of %d\n", result, items ? items->GetCount() : -1, rows);
      std::exit(2);
    }
    best = std::min(best, std::chrono::duration<double>(end - start).count());
  }
  return best / rows;
}

}  // namespace

int main() {
  std::string folder = (std::filesystem::temp_directory_path() / "zdgxhl-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 2;
  int status = 0;
  {
    zhost::HostOptions options;
    options.DataFolder = folder;
    options.InMemoryDatabase = true;
    options.UI.Recording = true;
    options.WriteLogFiles = false;
    std::string error;
    auto env = zhost::HostEnvironment::Open(options, &error);
    if (!env) {
      std::fprintf(stderr, "host: %s\n", error.c_str());
      return 2;
    }
    env->Config().KJYWRID = 1;
    FrameModuleInit();
    std::u16string params = u"SERVICEDLL=";
    zplat::BSTR b = zplat::SysAllocStringLen(params.data(), static_cast<std::uint32_t>(params.size()));
    ServicesInit_50F165E61988(b);
    zplat::SysFreeString(b);

    zhost::SqliteDatabase& db = env->Database();
    if (!Exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(kCompanies) +
                      ") INSERT INTO ZDGXHLQYXXB (KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) SELECT 1, "
                      "'N' || i, '公司' || i, '13101150000', '浦东', 0 FROM n"))
      return 2;
    {
      IntfPtr<IZDGXHLTaxMgr> mgr = GetDataTransManager();
      if (!mgr) return 2;
      if (!FillSummaries(db, 10000)) return 2;
      const double small = TimePerRow(mgr.get(), 10000, 3);
      if (!FillSummaries(db, 100000)) return 2;
      const double large = TimePerRow(mgr.get(), 100000, 2);
      const double ratio = std::max(small, large) / std::min(small, large);
      std::printf("companies %d\n", kCompanies);
      std::printf("10,000 summaries:  %.2f us per row\n", small * 1e6);
      std::printf("100,000 summaries: %.2f us per row\n", large * 1e6);
      std::printf("ratio %.2f (bound %.1f): %s\n", ratio, kBound, ratio <= kBound ? "flat" : "NOT FLAT");
      status = ratio <= kBound ? 0 : 1;
    }
    ServicesFinal_50F165E61988();
    env->Factory().ClearServiceRefs();
    FrameModuleFinal();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}
