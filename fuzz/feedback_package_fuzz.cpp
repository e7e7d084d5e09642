// A whole feedback package (zip bytes in) applied by SaveHQFKXX of the
// declaration manager or of the summary-data manager against the reference
// host's in-memory database, inside one transaction as the feedback exchange
// runs it: committed when the package was applied, rolled back otherwise.
//
// Input: sections (see fuzz_support.h). "manager" chooses who receives the
// package: "summary-data" (any text starting with "s") the summary-data
// manager, under the name of its declaration; otherwise the declaration
// manager, under the name of the declaration. "state" (a digit) chooses the stored
// declaration's state: 0 declared and awaiting feedback (default), 1 an
// amendment awaiting feedback, 2 accepted and awaiting the deduction, 3 an
// invalidation awaiting its answer. "digest" is the digest part of the
// package's name. "package" gives the archive's bytes as they are; otherwise
// every other section is an entry of the archive the harness zips.
//
// Invariants: a package that was not applied leaves the database as it was and
// says why (report or error information); every summary's SBWYID is empty or
// names a stored declaration of the same agent; no declaration is left locked
// (SBBZ 2) with its summaries released.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "f_Accessors.h"
#include "f_Routines.h"
#include "f_ZDGXHLDeclareFeedback.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLTaxHZFeedback.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "fuzz_support.h"

using namespace zdgxhl;

namespace {

const std::string kNumber = "SB0603_13101150000_20150817093015123_0_01";
const std::string kHZNumber = "SB0603_13101150000_20150817093015124_0_01";
const std::string kWYID = "201507000001";

void Arrange(zfuzz::FuzzHost& host, int state) {
  int sblx = 0, sbcs = 1, sbfkbz = 5, kkfkbz = 0, zffkbz = -2;
  std::string zfpch;
  if (state == 1) sblx = 1, sbcs = 2;
  if (state == 2) sbfkbz = 3, kkfkbz = 5;
  if (state == 3) sbfkbz = 3, zffkbz = 2, zfpch = "ZF20150817";
  host.Exec(
      "DELETE FROM ZDGXHLQYXXB; DELETE FROM ZDGXHLSBHZB; DELETE FROM ZDGXHLSBMXB; DELETE FROM ZDGXHLSBXXB;"
      "DELETE FROM SBCXRZB; DELETE FROM ZDGXHL_MXB; DELETE FROM ZDGXHL_SBB; DELETE FROM ZDGXHLFJXXB;"
      "INSERT INTO ZDGXHLQYXXB (QYID, KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) VALUES (1, 1, "
      "'913100000000000001', '上市公司1', '13101150000', '国家税务总局上海市浦东新区税务局', 0);"
      "INSERT INTO ZDGXHLFJXXB (KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, DJXH, GXSJ) VALUES (1, '91310000132206339K', "
      "'扣缴单位', '13101150000', '国家税务总局上海市浦东新区税务局', '10113101150000012345', '2015-08-17 09:30:15');");
  if (sbcs == 2)
    host.Exec("INSERT INTO ZDGXHLSBXXB (KJYWRID, WYSBH, YZPZXH, SWJGDM, SWJGMC, SFHGT, WYID, QYSL, SDYF, KJYF, SRE, "
              "YNSSDE, SL, YNSE, SJYNSE, BZ, SFMXSB, SBLX, SBCS, XZCS, SBBZ, SBSJ, SBFKBZ, SBFKSJ, SBFKXX, KKFKBZ, "
              "KKFKXX, ZFSJ, ZFFKBZ, ZFFKXX, ZFPCH, MD5BM) VALUES (1, 'SB0603_13101150000_20150816093015123_0_01', "
              "'Y0', '13101150000', '国家税务总局上海市浦东新区税务局', 0, '" + kWYID + "', 1, '201507', '201508', "
              "1000, 1000, 20, 200, 200, '', 1, 0, 1, 0, 3, '2015-08-16 10:00:00', 3, '2015-08-16 11:00:00', '', 1, "
              "'', '1899-12-30 00:00:00', -2, '', '', 'D0')");
  host.Exec("INSERT INTO ZDGXHLSBXXB (KJYWRID, WYSBH, YZPZXH, SWJGDM, SWJGMC, SFHGT, WYID, QYSL, SDYF, KJYF, SRE, "
            "YNSSDE, SL, YNSE, SJYNSE, BZ, SFMXSB, SBLX, SBCS, XZCS, SBBZ, SBSJ, SBFKBZ, SBFKSJ, SBFKXX, KKFKBZ, "
            "KKFKXX, ZFSJ, ZFFKBZ, ZFFKXX, ZFPCH, MD5BM) VALUES (1, '" + kNumber + "', 'Y0', '13101150000', "
            "'国家税务总局上海市浦东新区税务局', 0, '" + kWYID + "', 1, '201507', '201508', 1000, 1000, 20, 200, 200, "
            "'', 1, " + std::to_string(sblx) + ", " + std::to_string(sbcs) + ", 0, 2, '2015-08-16 10:00:00', " +
            std::to_string(sbfkbz) + ", '1899-12-30 00:00:00', '', " + std::to_string(kkfkbz) +
            ", '', '1899-12-30 00:00:00', " + std::to_string(zffkbz) + ", '', '" + zfpch + "', '')");
  host.Exec(
      "INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SBWYID, SDYF, SRE, MSSD, ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, YNSE, "
      "SJYJSE, SJYNSE, BZ) VALUES (1, 1, 'HZ1', '" + kWYID + "', '201507', 600, 0, 0, 0, 600, 20, 120, 0, 120, ''),"
      "(1, 1, 'HZ2', '" + kWYID + "', '201507', 400, 0, 0, 0, 400, 20, 80, 0, 80, '');"
      "INSERT INTO ZDGXHLSBMXB (KJYWRID, HZWYID, WYID, XM, ZZLX, ZZHM, SDYF, SDXM, SRE, YNSSDE, SL, YNSE, SJYNSE) "
      "VALUES (1, 'HZ1', 'MX1', 'JOHN SMITH', '外国护照', 'E12345678', '201507', '0701', 600, 600, 20, 120, 120);"
      "INSERT INTO ZDGXHL_MXB (KJYWRID, HZBH, SSGSNSRSBH, SSGSMC, SFHGT, SFMXSB, QSRQ, ZZRQ, SDYF, SRE, SL, YNSE, "
      "SJYNSE, ZGSWJGDM, ZGSWJGMC) VALUES (1, 'B1', '913100000000000001', '上市公司1', 0, 1, '2015-07-01', "
      "'2015-07-31', '201507', 1000, 0.2, 200, 200, '13101150000', '国家税务总局上海市浦东新区税务局');"
      "INSERT INTO ZDGXHL_SBB (KJYWRID, WYSBH, SDYF, KJYF, SBBZ, SBSJ, SBFKBZ, SBFKSJ, SBFKXX, ZGSWJGDM, SFHGT) VALUES "
      "(1, '" + kHZNumber + "', '201507', '201508', 2, '2015-08-16 10:00:00', 5, '1899-12-30 00:00:00', '', "
      "'13101150000', 0);");
}

void CheckInvariants(zfuzz::FuzzHost& host, const char* who) {
  const std::int64_t dangling = host.QueryInt(
      "SELECT COUNT(*) FROM ZDGXHLSBHZB h WHERE h.SBWYID <> '' AND NOT EXISTS (SELECT 1 FROM ZDGXHLSBXXB d "
      "WHERE d.WYID = h.SBWYID AND d.KJYWRID = h.KJYWRID)");
  ZFUZZ_CHECK(dangling == 0, std::string(who) + ": summaries name a declaration that is not stored");
  const std::int64_t lockedFree = host.QueryInt(
      "SELECT COUNT(*) FROM ZDGXHLSBXXB d WHERE d.SBBZ = 2 AND NOT EXISTS (SELECT 1 FROM ZDGXHLSBHZB h "
      "WHERE h.SBWYID = d.WYID AND h.KJYWRID = d.KJYWRID)");
  ZFUZZ_CHECK(lockedFree == 0, std::string(who) + ": a locked declaration whose summaries were released");
}

std::string ErrorText(IErrorInfo* e) {
  if (!e || e->GetErrorCode() == 0) return {};
  WideString t;
  e->GetErrorText(t);
  return t.empty() ? std::string("code ") + std::to_string(e->GetErrorCode()) : U8(t);
}

// The package's bytes under its name in the work folder.
void WritePackage(const std::string& file, const std::string& package) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ZFUZZ_CHECK(fd >= 0, "cannot write the package " + file);
  std::size_t done = 0;
  while (done < package.size()) {
    const ssize_t n = ::write(fd, package.data() + done, package.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ZFUZZ_CHECK(::close(fd) == 0 && done == package.size(), "cannot write the package " + file);
}

// arrangedChecked: the invariants of the state's arranged database were
// checked (by an earlier run). A package that was not applied leaves exactly
// those pages (Unchanged compares them), so the check would only repeat its
// answer; it runs once per state and after every applied package.
template <class Apply>
void RunPackage(zfuzz::FuzzHost& host, const char* who, Apply&& apply, IErrorInfo* error, bool& arrangedChecked) {
  IntfPtr<IDBMechanism> db = GetDBMechanism();
  ZFUZZ_CHECK(db->BeginTrans(), "BEGIN refused");
  WideString report;
  const bool applied = apply(report);
  if (std::getenv("ZFUZZ_VERBOSE"))
    std::fprintf(stderr, "%s: %s\n%s\n%s\n", who, applied ? "applied" : "not applied", U8(report).c_str(),
                 ErrorText(error).c_str());
  if (applied) {
    ZFUZZ_CHECK(db->CommitTrans(), "COMMIT refused");
  } else {
    ZFUZZ_CHECK(db->RollbackTrans(), "ROLLBACK refused");
    ZFUZZ_CHECK(host.Unchanged(), std::string(who) + ": a package that was not applied changed the database");
    ZFUZZ_CHECK(!report.empty() || !ErrorText(error).empty(), std::string(who) + ": a failed package says nothing");
    if (arrangedChecked) return;
    arrangedChecked = true;
  }
  CheckInvariants(host, who);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zfuzz::FuzzHost& host = zfuzz::FuzzHost::BeginRun();
  const auto sections = zfuzz::SplitSections(std::string_view(reinterpret_cast<const char*>(data), size), "sbfk.xml");
  int state = 0;
  bool summaryData = false;
  std::string digest = "0123456789ABCDEF0123456789ABCDEF";
  std::string package;
  bool raw = false;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& s : sections) {
    if (s.Name == "state")
      state = s.Bytes.empty() ? 0 : (static_cast<unsigned char>(s.Bytes[0]) - '0') & 3;
    else if (s.Name == "manager")
      summaryData = !s.Bytes.empty() && s.Bytes[0] == 's';
    else if (s.Name == "digest")
      digest = s.Bytes.substr(0, 64);
    else if (s.Name == "package")
      package = s.Bytes, raw = true;
    else
      entries.emplace_back(s.Name, s.Bytes);
  }
  if (!raw) package = zfuzz::ZipOf(entries);
  for (char& c : digest)
    if (c == '/' || c == '\\' || c == '_' || c == 0 || c == '\n' || c == '\r') c = 'x';

  host.Restore("state " + std::to_string(state), [state](zfuzz::FuzzHost& h) { Arrange(h, state); });
  const std::string& work = host.Folders().Work;
  static bool arrangedChecked[2][4] = {};  // by manager and state
  bool& checked = arrangedChecked[summaryData ? 1 : 0][state];

  if (!summaryData) {
    const std::string file = work + digest + "_" + kNumber + ".zip";
    WritePackage(file, package);
    IntfPtr<TZDGXHLDeclareMgr> mgr = New<TZDGXHLDeclareMgr>();
    IntfPtr<IErrorInfo> error;
    mgr->ErrorInfo(error);
    RunPackage(host, "declaration manager",
               [&](WideString& report) { return SaveHQFKXX(*mgr, zhost::FromUtf8(file), report, nullptr); },
               error.get(), checked);
  } else {
    const std::string file = work + digest + "_" + kHZNumber + ".zip";
    WritePackage(file, package);
    IntfPtr<TZDGXHLTaxHZMgr> mgr = New<TZDGXHLTaxHZMgr>();
    IntfPtr<IZDGXHLHZDeclareInfos> infos;
    ZFUZZ_CHECK(mgr->LoadDeclareData(infos), "the summary-data declarations do not load");
    IntfPtr<IErrorInfo> error;
    mgr->ErrorInfo(error);
    RunPackage(host, "summary-data manager",
               [&](WideString& report) {
                 return SaveHQFKXX(*mgr, zhost::FromUtf8(file), infos.get(), report, nullptr);
               },
               error.get(), checked);
  }
  host.EndRun();
  return 0;
}
