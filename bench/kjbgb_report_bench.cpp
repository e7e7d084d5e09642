// The withholding report streams its rows: writing it for 1,000,000 detail
// rows needs no more memory than for 10,000 (bound: 20 MB more peak memory),
// and each further row costs within 1.5x of what it costs a baseline that
// runs the same row query and writes the same number of bytes with plain
// stdio. The cost of a row is the growth of the CPU time from 10,000 to
// 1,000,000 rows divided by the rows added: the start-up work of the writer
// (code tables, the head of the document, the files) is paid once and says
// nothing about the rows, and at 10,000 rows it is a good part of the time.
// The ratios of the whole times at each size are printed beside it.
//
// Each size is measured in a process of its own (this program started again
// with "--run"), so that the peak resident size of one measurement is not
// that of another; the data is filled beforehand by a process of its own
// ("--fill") into a database file. Rows come from the reference host's
// queries, as in the command.
// Times are the process's CPU time (user and system), so that other work on
// the machine does not decide the comparison; the wall-clock times are
// printed beside them. Build it optimised (the default preset,
// RelWithDebInfo). Exits 1 when a bound is not kept.
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "env/host_environment.h"
#include "f_Accessors.h"
#include "f_ComImpl.h"
#include "f_DateUtils.h"
#include "f_Routines.h"
#include "f_ServiceLibrary.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLDeclarePackage.h"
#include "f_ZDGXHLFJXXImpl.h"

using namespace zdgxhl;

namespace {

constexpr double kTimeBound = 1.5;
constexpr double kMemoryBoundMB = 20.0;
constexpr char kDeclWYID[] = "201507000001";

// Seconds of CPU time this process has used.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU and wall-clock seconds of one piece of work.
struct Timing {
  double Cpu = 1e9, Wall = 1e9;
};
template <class F>
Timing Time(F&& work) {
  const double cpu = CpuSeconds();
  const auto wall = std::chrono::steady_clock::now();
  work();
  return {CpuSeconds() - cpu, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count()};
}
void KeepBest(Timing& best, const Timing& t) {
  best.Cpu = std::min(best.Cpu, t.Cpu);
  best.Wall = std::min(best.Wall, t.Wall);
}

// ---------------------------------------------------------------- one host over a data folder
class BenchHost {
 public:
  explicit BenchHost(const std::string& folder) {
    zhost::HostOptions options;
    options.DataFolder = folder;
    options.InMemoryDatabase = false;
    options.UI.Recording = true;
    options.WriteLogFiles = false;
    options.FixedNow = EncodeDateTime(2015, 8, 17, 9, 30, 15, 123);
    zhost::HostConfig config;
    config.KJYWRID = 1;
    config.NSRSBH = "91310000132206339K";
    config.SWJGDM = "13101150000";
    config.SWJGMC = "国家税务总局上海市浦东新区税务局";
    config.Registrations = {{"13101150000", "国家税务总局上海市浦东新区税务局", "10113101150000012345", false}};
    config.SDYF = "201507";
    config.KJYF = "201508";
    options.NewFolderConfig = config;
    std::string error;
    env = zhost::HostEnvironment::Open(options, &error);
    if (!env) {
      std::fprintf(stderr, "host: %s\n", error.c_str());
      std::exit(2);
    }
    FrameModuleInit();
    std::u16string params = u"SERVICEDLL=";
    zplat::BSTR b = zplat::SysAllocStringLen(params.data(), static_cast<std::uint32_t>(params.size()));
    ServicesInit_50F165E61988(b);
    zplat::SysFreeString(b);
  }
  ~BenchHost() {
    ServicesFinal_50F165E61988();
    env->Factory().ClearServiceRefs();
    FrameModuleFinal();
  }
  std::unique_ptr<zhost::HostEnvironment> env;
};

bool Exec(zhost::SqliteDatabase& db, const std::string& sql) {
  std::string error;
  if (db.ExecScript(sql, &error)) return true;
  std::fprintf(stderr, "statement refused: %s\n%s\n", error.c_str(), sql.c_str());
  return false;
}

// One company, one summary of the declaration and `rows` details of it.
int Fill(const std::string& folder, long rows) {
  BenchHost h(folder);
  zhost::SqliteDatabase& db = h.env->Database();
  const std::string n = std::to_string(rows);
  const bool ok =
      Exec(db, "INSERT INTO ZDGXHLQYXXB (QYID, KJYWRID, NSRSBH, QYMC, ZGSWJG, DJXH, LXDZ, ZGSWSKFJDM, SFHGT) VALUES "
               "(1, 1, '913100001000000001', '浦东股份&<A>有限公司', '13101150000', '10013101150000000001', "
               "'310115001', '13101150400', 0)") &&
      Exec(db, "INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SBWYID, SDYF, SRE, YNSSDE, SL, YNSE, SJYNSE) VALUES "
               "(1, 1, 'HZ0001', '" + std::string(kDeclWYID) + "', '201507', " + n + " * 100, " + n + " * 100, 20, " +
               n + " * 20, " + n + " * 20)") &&
      Exec(db, "BEGIN; WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < " + n +
                   ") INSERT INTO ZDGXHLSBMXB (KJYWRID, HZWYID, WYID, XM, ZZLX, ZZHM, SDYF, SDXM, SRE, YNSSDE, SL, "
                   "YNSE, SJYNSE, BZ) SELECT 1, 'HZ0001', printf('MX%08d', x), '股东' || x, '01', "
                   "printf('3101011990%08d', x), '201507', '0701', 100 + (x % 7), 100 + (x % 7), 20, 20, 20, "
                   "CASE WHEN x % 5 = 0 THEN '备注&' ELSE '' END FROM r; COMMIT;");
  return ok ? 0 : 2;
}

// The row query of the report, as the writer sends it.
std::string RowQuery() {
  return "SELECT xm, ZZLX, ZZHM, \"0701\" AS SDXM, '' as QSRQ, '' as ZZRQ, SRE, MSSD, 0 as YLBX, 0 as YLOBX, "
         "0 as SYBX, 0 as ZFGJJ, 0 as CCYZ, 0 as YXKCSF, 0 as QT, 0 as SQKCXMHJ, 0 as FYKCBZ, ZYKCJZE, YNSSDE, SL, "
         "0 as SSKCS, YNSE, 0 as JMSE, 0 as YSBSE, SJYNSE, '' as nsrsbh, '' as nsrid, '' as GJ, BZ FROM ZDGXHLSBMXB "
         "AS k  WHERE k.kjywrid=1 and k.sdyf='201507' and k.HZWYID='HZ0001'  ORDER BY k.sdyf DESC";
}

// The baseline: the same query through the same data access, every column
// read as text, and `bytes` bytes written with stdio.
void Baseline(IDBMechanism& mech, long rows, std::uintmax_t bytes, const std::string& file) {
  IntfPtr<IDBQuery> q;
  mech.CreateQuery(0, q);
  if (!q->OpenSQL(W(RowQuery()))) std::exit(2);
  FILE* f = std::fopen(file.c_str(), "wb");
  const std::uintmax_t perRow = bytes / static_cast<std::uintmax_t>(rows);
  std::string line;
  std::uintmax_t written = 0;
  for (q->First(); !q->Eof(); q->Next()) {
    IntfPtr<IDBFields> fields;
    q->GetFields(fields);
    line.clear();
    for (std::int32_t i = 0; i < 29; ++i) {
      IntfPtr<IDBValue> v;
      fields->GetField(i, v);
      line += U8(v->AsString());
    }
    line.resize(perRow, ' ');
    std::fwrite(line.data(), 1, line.size(), f);
    written += line.size();
  }
  std::string rest(bytes > written ? bytes - written : 0, ' ');
  std::fwrite(rest.data(), 1, rest.size(), f);
  std::fclose(f);
}

int Run(const std::string& folder, long rows) {
  BenchHost h(folder);
  zhost::SqliteDatabase* mech = &h.env->Database();
  const std::string work = h.env->Folders().Work;
  const std::string report = work + "TaxMLBd_BDA0610135_v1.1.xml";

  Timing writer, baseline;
  std::uintmax_t bytes = 0;
  const int runs = rows <= 100000 ? 5 : 2;  // best of several: the machine may be busy
  for (int run = 0; run < runs; ++run) {
    IntfPtr<TZDGXHLFJXXItem> fjxx = New<TZDGXHLFJXXItem>();
    fjxx->FNSRSBH = u"91310000132206339K";
    fjxx->FQYMC = W("中证登<上海>&分公司");
    fjxx->FDJXH = u"10113101150000012345";
    IntfPtr<TZDGXHLDeclareInfo> info = New<TZDGXHLDeclareInfo>();
    info->FWYID = W(kDeclWYID);
    info->FSDYF = u"201507";
    info->FSWJGDM = u"13101150000";
    info->FFJXXItem = IntfPtr<IZDGXHLFJXXItem>(static_cast<IZDGXHLFJXXItem*>(fjxx.get()));
    IntfPtr<TZDGXHLDeclareMgr> mgr = New<TZDGXHLDeclareMgr>();
    mgr->FDeclareInfo = IntfPtr<IZDGXHLDeclareInfo>(static_cast<IZDGXHLDeclareInfo*>(info.get()));

    std::int32_t result = -1;
    KeepBest(writer, Time([&] { result = GenerateRptKJBGB(*mgr, nullptr); }));
    if (result != 0) {
      WideString text;
      mgr->FErrorInfo->GetErrorText(text);
      std::fprintf(stderr, "report failed: %s\n", U8(text).c_str());
      return 2;
    }
    bytes = std::filesystem::file_size(report);
    KeepBest(baseline, Time([&] { Baseline(*mech, rows, bytes, work + "baseline.txt"); }));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld %.4f %.4f %.4f %.4f %ju %ld\n", rows, writer.Cpu, baseline.Cpu, writer.Wall, baseline.Wall, bytes,
              usage.ru_maxrss);
  std::error_code ec;
  std::filesystem::remove(report, ec);
  std::filesystem::remove(work + "baseline.txt", ec);
  return 0;
}

struct Measurement {
  long Rows = 0;
  double Writer = 0, Baseline = 0, WriterWall = 0, BaselineWall = 0;
  std::uintmax_t Bytes = 0;
  long MaxRssKB = 0;
};

bool Child(const std::string& self, const char* mode, const std::string& folder, long rows, Measurement* m) {
  const std::string cmd = "'" + self + "' " + mode + " " + std::to_string(rows) + " '" + folder + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[256] = {};
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  const int status = pclose(p);
  if (status != 0) return false;
  if (m) {
    if (!got) return false;
    return std::sscanf(buf, "%ld %lf %lf %lf %lf %ju %ld", &m->Rows, &m->Writer, &m->Baseline, &m->WriterWall,
                       &m->BaselineWall, &m->Bytes, &m->MaxRssKB) == 7;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) {
    const std::string mode = argv[1];
    const long rows = std::atol(argv[2]);
    if (mode == "--fill") return Fill(argv[3], rows);
    if (mode == "--run") return Run(argv[3], rows);
    return 2;
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::vector<Measurement> results;
  int status = 0;
  for (long rows : {10000L, 1000000L}) {
    std::string folder = (std::filesystem::temp_directory_path() / "zdgxhl-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 2;
    Measurement m;
    const bool ok = Child(self, "--fill", folder, rows, nullptr) && Child(self, "--run", folder, rows, &m);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!ok) {
      std::fprintf(stderr, "measurement of %ld rows failed\n", rows);
      return 2;
    }
    results.push_back(m);
    std::printf("%8ld rows: report %.3f s, baseline %.3f s of CPU (ratio %.2f; wall clock %.3f s and %.3f s), "
                "%.1f MB written, peak %.1f MB\n",
                m.Rows, m.Writer, m.Baseline, m.Writer / m.Baseline, m.WriterWall, m.BaselineWall,
                m.Bytes / 1048576.0, m.MaxRssKB / 1024.0);
  }
  const Measurement& small = results[0];
  const Measurement& large = results[1];
  const double rowsAdded = static_cast<double>(large.Rows - small.Rows);
  const double writerPerRow = (large.Writer - small.Writer) / rowsAdded;
  const double baselinePerRow = (large.Baseline - small.Baseline) / rowsAdded;
  const double perRow = baselinePerRow > 0 ? writerPerRow / baselinePerRow : 1e9;
  std::printf("cost of a row: report %.3f us, baseline %.3f us of CPU (ratio %.2f, bound %.1f): %s\n",
              writerPerRow * 1e6, baselinePerRow * 1e6, perRow, kTimeBound, perRow <= kTimeBound ? "kept" : "NOT KEPT");
  if (perRow > kTimeBound) status = 1;
  const double grown = (results[1].MaxRssKB - results[0].MaxRssKB) / 1024.0;
  std::printf("peak memory grows by %.1f MB from 10,000 to 1,000,000 rows (bound %.0f MB): %s\n", grown,
              kMemoryBoundMB, grown <= kMemoryBoundMB ? "streamed" : "NOT STREAMED");
  if (grown > kMemoryBoundMB) status = 1;
  std::printf("%s\n", status == 0 ? "bounds kept" : "BOUNDS NOT KEPT");
  return status;
}
