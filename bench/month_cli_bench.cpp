// A month through the command at scale: one company, one income summary of N
// detail rows, `zdgxhl declare submit --all` and `zdgxhl declare feedback
// --all` against the bureau simulator, `zdgxhl income import` of a CSV of N
// rows, `income export` and `income print` of the month's list (up to
// 100,000 rows), and `income import` of an xlsx workbook of up to 200,000
// rows. Each step is a process of its own; its CPU time (user + system),
// wall time and peak resident size come from wait4. Every size runs against a
// bureau process of its own, whose peak is read when it ends.
//
// Baselines, measured in the same run on the same data:
// - scan-and-write: the details' row query of the report stepped through the
//   reference host's query object and written as text with stdio, as many
//   bytes as the report has (the report benchmark's baseline);
// - prepared insert: the N detail rows inserted with one prepared statement
//   in one transaction (this is also how the details are put in place).
//
//   month_cli_bench [--check] [N...]      (default: 10000 100000 1000000)
//
// Targets, as ratios within this run: peak memory of zdgxhl at the largest
// size within 30 MB of the smallest; submit CPU time within 2x the
// scan-and-write baseline; import CPU time within 4x the prepared-insert
// baseline; the bureau's peak within 50 MB from the smallest to the largest.
// The ratios are printed at every size; with --check the program exits 1
// when a target at the largest size is missed (the small size CI runs is
// measured for the record: its start-up parts dominate). Exits 2 when a step
// fails: the month must be accepted and fed back at every size.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/host_core.h"
#include "db/sqlite_db.h"
#include "excel/workbook.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kAgent = "913100007777777771";
constexpr const char* kAgentDjxh = "10113100000000000001";
constexpr const char* kSwjgdm = "13100000000";
constexpr const char* kSwjgmc = "上海市税务局";
constexpr const char* kCompany = "91310000600000000X";
constexpr const char* kCompanyName = "示例银行股份有限公司";

struct Usage {
  double Cpu = 0, Wall = 0;
  double PeakMB = 0;
  int Status = -1;
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "month_cli_bench: %s\n", what.c_str());
  std::exit(2);
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Starts argv with standard output to `out` (and standard error to `err`).
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) Die("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

Usage Wait(pid_t pid, std::chrono::steady_clock::time_point started) {
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) Die("wait4 failed");
  Usage u;
  u.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  u.Cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
  u.PeakMB = static_cast<double>(ru.ru_maxrss) / 1024.0;
  u.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return u;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// One run of the command; a failed step ends the benchmark.
struct Cli {
  std::string Exe, Data, Log;
  Usage Run(std::vector<std::string> args, const std::string& out = "/dev/null") const {
    args.insert(args.begin(), {Exe, "--data", Data, "--yes"});
    const auto t = std::chrono::steady_clock::now();
    Usage u = Wait(Spawn(args, out, Log), t);
    if (u.Status != 0) {
      std::string cmd;
      for (const auto& a : args) cmd += a + " ";
      Die("step failed (" + std::to_string(u.Status) + "): " + cmd + "\n" + ReadAll(Log));
    }
    return u;
  }
};

sqlite3* OpenDb(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("cannot open " + path);
  sqlite3_busy_timeout(db, 5000);
  return db;
}

void Exec(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) Die(std::string("sql: ") + (msg ? msg : "") + "\n" + sql);
}

std::string One(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  std::string r;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
      sqlite3_column_text(st, 0))
    r = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return r;
}

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The prepared-insert baseline: n details of the summary in one transaction.
Usage InsertDetails(const std::string& dbPath, const std::string& hzwyid, long n) {
  sqlite3* db = OpenDb(dbPath);
  const double cpu = CpuNow();
  const auto t = std::chrono::steady_clock::now();
  Exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  const char* sql =
      "INSERT INTO ZDGXHLSBMXB (KJYWRID, HZWYID, WYID, XM, ZZLX, ZZHM, SDYF, SDXM, QSRQ, ZZRQ, SRE, MSSD, ZYKCJZE, "
      "KCJJCXMHJ, YNSSDE, SL, YNSE, JMSE, SJYNSE, BZ) VALUES (1, ?, ?, ?, '01', ?, '201508', '0701', "
      "'2015-08-01 00:00:00', '2015-08-31 00:00:00', ?, 0, 0, 0, ?, 20, ?, 0, ?, '')";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) Die(std::string("insert: ") + sqlite3_errmsg(db));
  char wyid[32], xm[32], zzhm[32];
  for (long i = 1; i <= n; ++i) {
    std::snprintf(wyid, sizeof wyid, "MX%010ld", i);
    std::snprintf(xm, sizeof xm, "股东%ld", i);
    std::snprintf(zzhm, sizeof zzhm, "3101011990%08ld", i);
    const double sre = 100 + static_cast<double>(i % 7);
    sqlite3_bind_text(st, 1, hzwyid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, wyid, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, xm, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, zzhm, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 5, sre);
    sqlite3_bind_double(st, 6, sre);
    sqlite3_bind_double(st, 7, sre * 0.2);
    sqlite3_bind_double(st, 8, sre * 0.2);
    if (sqlite3_step(st) != SQLITE_DONE) Die(std::string("insert: ") + sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(db, "COMMIT");
  Usage u;
  u.Cpu = CpuNow() - cpu;
  u.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  sqlite3_close(db);
  return u;
}

// The scan-and-write baseline: the report's row query stepped through the
// reference host's query object (as the report benchmark's baseline does),
// every column read as text and written with stdio, padded to `bytes` in all.
Usage ScanAndWrite(const std::string& dbPath, const std::string& hzwyid, std::uintmax_t bytes, const std::string& out) {
  using zdgxhl::IntfPtr;
  IntfPtr<zhost::SqliteDatabase> db = zhost::NewSqliteDatabase(dbPath);
  if (!db) Die("cannot open " + dbPath);
  const double cpu = CpuNow();
  const auto t = std::chrono::steady_clock::now();
  const std::string sql =
      "SELECT xm, ZZLX, ZZHM, \"0701\" AS SDXM, '' as QSRQ, '' as ZZRQ, SRE, MSSD, 0 as YLBX, 0 as YLOBX, 0 as SYBX, "
      "0 as ZFGJJ, 0 as CCYZ, 0 as YXKCSF, 0 as QT, 0 as SQKCXMHJ, 0 as FYKCBZ, ZYKCJZE, YNSSDE, SL, 0 as SSKCS, YNSE, "
      "0 as JMSE, 0 as YSBSE, SJYNSE, '' as nsrsbh, '' as nsrid, '' as GJ, BZ FROM ZDGXHLSBMXB AS k WHERE "
      "k.kjywrid=1 and k.sdyf='201508' and k.HZWYID='" + hzwyid + "' ORDER BY k.sdyf DESC";
  IntfPtr<zdgxhl::IDBQuery> q;
  db->CreateQuery(0, q);
  if (!q->OpenSQL(zhost::FromUtf8(sql))) Die("scan: " + db->LastError());
  FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) Die("cannot write " + out);
  std::uintmax_t written = 0;
  std::string line;
  for (q->First(); !q->Eof(); q->Next()) {
    IntfPtr<zdgxhl::IDBFields> fields;
    q->GetFields(fields);
    line.clear();
    for (std::int32_t c = 0; c < fields->GetCount(); ++c) {
      IntfPtr<zdgxhl::IDBValue> v;
      fields->GetField(c, v);
      line += "<c>" + zhost::ToUtf8(v->AsString()) + "</c>";
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
    written += line.size();
  }
  // the rest of the report's bytes, so that both write as much
  const std::string pad(64 * 1024, ' ');
  while (written < bytes) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(pad.size(), bytes - written));
    std::fwrite(pad.data(), 1, n, f);
    written += n;
  }
  std::fclose(f);
  Usage u;
  u.Cpu = CpuNow() - cpu;
  u.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  return u;
}

struct Bureau {
  pid_t Pid = 0;
  std::chrono::steady_clock::time_point Started;
  std::string Url;
};

Bureau StartBureau(const std::string& exe, const std::string& folder) {
  const std::string scenario = folder + "/scenario.json";
  std::ofstream(scenario) << "{\"taxpayers\": [{\"nsrsbh\": \"" << kAgent << "\", \"djxh\": \"" << kAgentDjxh
                          << "\", \"row\": {\"KJYWRMC\": \"示例扣缴单位\", \"SB_KJYWRJBXX_SWJGBM\": \"" << kSwjgdm
                          << "\", \"SB_KJYWRJBXX_SWJGMC\": \"" << kSwjgmc << "\"}}]}\n";
  fs::create_directories(folder + "/bureau");
  Bureau b;
  b.Started = std::chrono::steady_clock::now();
  const std::string out = folder + "/bureau.out";
  b.Pid = Spawn({exe, "--data", folder + "/bureau", "--port", "0", "--scenario", scenario}, out, folder + "/bureau.err");
  for (int i = 0; i < 200; ++i) {  // 20 s at most
    const std::string text = ReadAll(out);
    const std::size_t p = text.find("listening on ");
    const std::size_t e = p == std::string::npos ? p : text.find('\n', p);
    if (e != std::string::npos) {
      b.Url = "http://" + text.substr(p + 13, e - p - 13);
      return b;
    }
    usleep(100000);
  }
  kill(b.Pid, SIGTERM);
  Die("the bureau did not start: " + ReadAll(folder + "/bureau.err"));
}

struct Result {
  long Rows = 0;
  long XlsxRows = 0;
  Usage Submit, Feedback, Import, ImportXlsx, Export, Print, ScanWrite, Insert, Bureau;
  std::string Outcome;
};

// The import sheet of m rows of the company's income as an xlsx workbook,
// written the way the host writes one (a row at a time, in flat memory):
// numbers as number cells, the other columns as text.
void WriteImportXlsx(const std::string& path, long m) {
  namespace xl = zhost::excel;
  xl::Workbook book;
  book.Sheets.emplace_back();
  xl::Sheet& sheet = book.Sheets.back();
  sheet.Name = "收入信息";
  auto text = [&](int row, int col, const std::string& t) {
    xl::Cell& c = sheet.Write(row, col);
    c.What = xl::Cell::Kind::Text;
    c.Text = t;
  };
  const char* titles[] = {"上市公司纳税人识别号", "上市公司名称", "收入额", "免税所得", "准予扣除的捐赠额", "备注", "是否沪港通"};
  for (int c = 0; c < 7; ++c) text(0, c, titles[c]);
  for (long i = 1; i <= m; ++i) {
    const int row = static_cast<int>(i);
    text(row, 0, kCompany);
    text(row, 1, kCompanyName);
    xl::Cell& sre = sheet.Write(row, 2);
    sre.What = xl::Cell::Kind::Number;
    sre.Number = static_cast<double>(2000 + i % 89);
    text(row, 5, "表格行" + std::to_string(i));
    text(row, 6, "否");
  }
  std::string error;
  if (!xl::WriteXlsx(book, path, error)) Die("cannot write " + path + ": " + error);
}

Result Measure(const fs::path& bin, long n) {
  std::string folder = (fs::temp_directory_path() / "zdgxhl-month-XXXXXX").string();
  if (!mkdtemp(folder.data())) Die("mkdtemp");
  Result r;
  r.Rows = n;
  Bureau bureau = StartBureau((bin / "bureau" / "zdgxhl-bureau").string(), folder);
  Cli cli{(bin / "cli" / "zdgxhl").string(), folder + "/data", folder + "/zdgxhl.err"};
  cli.Run({"init", "--agent-nsrsbh", kAgent, "--agent-name", "示例扣缴单位", "--agent-swjgdm", kSwjgdm,
           "--agent-swjgmc", kSwjgmc, "--bureau", bureau.Url});
  cli.Run({"period", "set", "--sdyf", "201508", "--kjyf", "201509"});
  cli.Run({"agent", "registration", "add", "--swjgdm", kSwjgdm, "--swjgmc", kSwjgmc, "--djxh", kAgentDjxh});
  cli.Run({"company", "add", "--nsrsbh", kCompany, "--name", kCompanyName, "--swjgdm", kSwjgdm, "--swjgmc", kSwjgmc});
  const std::string dbPath = folder + "/data/zdgxhl.db";
  sqlite3* db = OpenDb(dbPath);
  const std::string qyid = One(db, "SELECT QYID FROM ZDGXHLQYXXB");
  sqlite3_close(db);
  cli.Run({"income", "add", "--company", qyid, "--sre", "100"});
  db = OpenDb(dbPath);
  const std::string hzwyid = One(db, "SELECT WYID FROM ZDGXHLSBHZB");
  sqlite3_close(db);

  r.Insert = InsertDetails(dbPath, hzwyid, n);
  r.Submit = cli.Run({"declare", "submit", "--all"});
  r.Feedback = cli.Run({"declare", "feedback", "--all"});
  db = OpenDb(dbPath);
  r.Outcome = One(db, "SELECT 'SBBZ ' || SBBZ || ', SBFKBZ ' || SBFKBZ || ', KKFKBZ ' || KKFKBZ FROM ZDGXHLSBXXB");
  const std::string assigned = One(db, "SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE SBWYID <> ''");
  sqlite3_close(db);
  // the report as the library wrote it, for the size of the baseline's output
  std::uintmax_t reportBytes = 0;
  for (const auto& e : fs::directory_iterator(folder + "/data/work"))
    if (e.path().filename().string().rfind("TaxMLBd_", 0) == 0) reportBytes = std::max(reportBytes, e.file_size());
  r.ScanWrite = ScanAndWrite(dbPath, hzwyid, reportBytes, folder + "/baseline.txt");
  fs::remove(folder + "/baseline.txt");
  if (assigned != "1") Die("the summary does not belong to the declaration after the feedback");

  // The import: N rows of the company's income in a CSV.
  const std::string csv = folder + "/import.csv";
  {
    FILE* f = std::fopen(csv.c_str(), "wb");
    if (!f) Die("cannot write " + csv);
    std::fprintf(f, "上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n");
    for (long i = 1; i <= n; ++i) std::fprintf(f, "%s,%s,%ld,,,行%ld,否\n", kCompany, kCompanyName, 1000 + i % 97, i);
    std::fclose(f);
  }
  r.Import = cli.Run({"income", "import", csv});
  db = OpenDb(dbPath);
  const std::string imported = One(db, "SELECT COUNT(*) FROM ZDGXHLSBHZB") ;
  sqlite3_close(db);
  if (imported != std::to_string(n + 1)) Die("the import stored " + imported + " summaries, not " + std::to_string(n + 1));
  // The month's list of N + 1 summaries exported and printed (up to 100,000:
  // a PDF of a million rows is no month's print).
  if (n <= 100000) {
    r.Export = cli.Run({"income", "export", folder + "/income.xlsx"});
    r.Print = cli.Run({"income", "print"});
  }
  // The import of a workbook: up to 200,000 rows (other remarks, so that
  // none is a twin of a row already stored).
  r.XlsxRows = std::min(n, 200000L);
  const std::string xlsx = folder + "/import.xlsx";
  WriteImportXlsx(xlsx, r.XlsxRows);
  r.ImportXlsx = cli.Run({"income", "import", xlsx});
  db = OpenDb(dbPath);
  const std::string afterXlsx = One(db, "SELECT COUNT(*) FROM ZDGXHLSBHZB");
  sqlite3_close(db);
  if (afterXlsx != std::to_string(n + 1 + r.XlsxRows))
    Die("the workbook's import left " + afterXlsx + " summaries, not " + std::to_string(n + 1 + r.XlsxRows));

  kill(bureau.Pid, SIGTERM);
  r.Bureau = Wait(bureau.Pid, bureau.Started);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return r;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) check = true;
    else sizes.push_back(std::atol(argv[i]));
  }
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  // the build folder: bench/ is beside cli/ and bureau/
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path();
  std::vector<Result> results;
  for (long n : sizes) {
    Result r = Measure(bin, n);
    std::printf("%8ld details: %s\n", n, r.Outcome.c_str());
    // Every size must end as the first did: accepted, fed back, income kept.
    if (!results.empty() && r.Outcome != results.front().Outcome) {
      std::fprintf(stderr, "month_cli_bench: %ld details ended \"%s\", %ld ended \"%s\"\n", n, r.Outcome.c_str(),
                   results.front().Rows, results.front().Outcome.c_str());
      return 2;
    }
    auto line = [](const char* what, const Usage& u) {
      std::printf("    %-26s cpu %8.3f s  wall %8.3f s  peak %8.1f MB\n", what, u.Cpu, u.Wall, u.PeakMB);
    };
    line("declare submit", r.Submit);
    line("declare feedback", r.Feedback);
    line("income import (N rows)", r.Import);
    if (n <= 100000) {
      line("income export (N + 1 rows)", r.Export);
      line("income print (N + 1 rows)", r.Print);
    }
    char xlsxWhat[64];
    std::snprintf(xlsxWhat, sizeof xlsxWhat, "income import xlsx (%ld)", r.XlsxRows);
    line(xlsxWhat, r.ImportXlsx);
    line("bureau (whole run)", r.Bureau);
    std::printf("    %-26s cpu %8.3f s  wall %8.3f s\n", "baseline scan-and-write", r.ScanWrite.Cpu, r.ScanWrite.Wall);
    std::printf("    %-26s cpu %8.3f s  wall %8.3f s\n", "baseline prepared insert", r.Insert.Cpu, r.Insert.Wall);
    std::printf("    submit / scan-and-write %.2f (target 2), import / prepared insert %.2f (target 4)\n",
                Ratio(r.Submit.Cpu, r.ScanWrite.Cpu), Ratio(r.Import.Cpu, r.Insert.Cpu));
    // The workbook holds fewer rows than the baseline inserted: compared by the cost of a row.
    std::printf("    xlsx import per row / prepared insert per row %.2f\n",
                Ratio(r.ImportXlsx.Cpu / static_cast<double>(r.XlsxRows), r.Insert.Cpu / static_cast<double>(n)));
    std::fflush(stdout);
    results.push_back(r);
  }
  const Result& small = results.front();
  const Result& large = results.back();
  // The month's steps at N; the workbook's import (of at most 200,000 rows)
  // has a line of its own below.
  auto peak = [](const Result& r) { return std::max({r.Submit.PeakMB, r.Feedback.PeakMB, r.Import.PeakMB}); };
  const double zdgxhlGrowth = peak(large) - peak(small);
  const double bureauGrowth = large.Bureau.PeakMB - small.Bureau.PeakMB;
  const double submitRatio = Ratio(large.Submit.Cpu, large.ScanWrite.Cpu);
  const double importRatio = Ratio(large.Import.Cpu, large.Insert.Cpu);
  std::printf("from %ld to %ld details: zdgxhl peak grows %.1f MB (target 30), bureau peak grows %.1f MB (target 50)\n",
              small.Rows, large.Rows, zdgxhlGrowth, bureauGrowth);
  std::printf("from %ld to %ld workbook rows: the xlsx import's peak grows %.1f MB\n", small.XlsxRows, large.XlsxRows,
              large.ImportXlsx.PeakMB - small.ImportXlsx.PeakMB);
  const bool kept = zdgxhlGrowth <= 30 && bureauGrowth <= 50 && submitRatio <= 2 && importRatio <= 4;
  std::printf("at %ld details: submit ratio %.2f (target 2), import ratio %.2f (target 4): %s\n", large.Rows,
              submitRatio, importRatio, kept ? "targets kept" : "TARGETS NOT KEPT");
  return check && !kept ? 1 : 0;
}
