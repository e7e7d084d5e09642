// Rows for the declaration tests, written straight into the test host's
// database, and small readers for what the manager stored.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "f_ZDGXHLDeclareImpl.h"
#include "f_Routines.h"
#include "test_host.h"

namespace dtest {

using zdgxhl::Currency;
using zdgxhl::IntfPtr;
using zdgxhl::WideString;

// Tax authorities of the test agent's registrations.
inline const std::string kPudong = "13101150000";
inline const std::string kPudongName = "国家税务总局上海市浦东新区税务局";
inline const std::string kHuangpu = "13101010000";
inline const std::string kHuangpuName = "国家税务总局上海市黄浦区税务局";

// Turns a value into an SQL string literal. The inserts below are built by joining text, so every
// string value has to pass through here or a quote in it would end the literal early.
inline std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    // A quote is escaped by doubling it: O'Neil becomes 'O''Neil'.
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

inline void Company(ztest::TestHost& host, int qyid, const std::string& swjg, const std::string& swjgmc, bool hgt,
                    int agent = 1) {
  // The taxpayer number and company name are derived from qyid, so 11 gives 913100000000000011 and
  // 上市公司11, and distinct ids give distinct companies.
  host.Exec("INSERT INTO ZDGXHLQYXXB (QYID, KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) VALUES (" +
            std::to_string(qyid) + ", " + std::to_string(agent) + ", " + Q("9131000000000000" + std::to_string(qyid)) +
            ", " + Q("上市公司" + std::to_string(qyid)) + ", " + Q(swjg) + ", " + Q(swjgmc) + ", " + (hgt ? "1" : "0") +
            ")");
}

// An income summary with SRE; YNSE and SJYNSE are a fifth of it.
inline void Summary(ztest::TestHost& host, const std::string& wyid, int qyid, const std::string& sbwyid,
                    const std::string& sdyf, const std::string& sre, int agent = 1) {
  // sre is joined in unquoted and must be a plain number such as "1000". Dividing by 5.0 rather
  // than 5 keeps the fraction: 502 gives 100.4, where integer division would give 100.
  host.Exec("INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SBWYID, SDYF, SRE, MSSD, ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, "
            "YNSE, SJYJSE, SJYNSE, BZ) VALUES (" +
            std::to_string(agent) + ", " + std::to_string(qyid) + ", " + Q(wyid) + ", " + Q(sbwyid) + ", " + Q(sdyf) +
            ", " + sre + ", 0, 0, 0, " + sre + ", 20, " + sre + " / 5.0, 0, " + sre + " / 5.0, '')");
}

// wyid comes before hzwyid here, while the insert lists HZWYID first. Both are strings, so swapped
// arguments still compile.
inline void Detail(ztest::TestHost& host, const std::string& wyid, const std::string& hzwyid,
                   const std::string& sbwyid, const std::string& sre, int agent = 1) {
  host.Exec("INSERT INTO ZDGXHLSBMXB (KJYWRID, HZWYID, WYID, XM, SDYF, SRE, YNSSDE, SL, YNSE, SJYNSE, SBWYID) VALUES (" +
            std::to_string(agent) + ", " + Q(hzwyid) + ", " + Q(wyid) + ", '张三', '201507', " + sre + ", " + sre +
            ", 20, " + sre + " / 5.0, " + sre + " / 5.0, " + Q(sbwyid) + ")");
}

// One stored declaration version; the dates are left NULL as a foreign
// writer may leave them.
struct Version {
  // Tests can fill this aggregate with designated initializers, which must follow the order of the
  // fields, so reordering them breaks such callers.
  std::string WYID, WYSBH;
  // The defaults describe a first, normal declaration. An amendment changes these three together,
  // for example SBCS 2, SBLX 1, XZCS 1.
  int SBCS = 1, SBLX = 0, XZCS = 0;
  std::string SDYF = "201507";
  std::string SRE = "0";
  int SBBZ = 0, SBFKBZ = 0, KKFKBZ = 0, ZFFKBZ = -2;
  int Agent = 1;
  std::string SWJGDM = kPudong;
};

inline void Store(ztest::TestHost& host, const Version& v) {
  // Rows differ only in the fields of Version; the authority's name, SFHGT, QYSL, KJYF and SL are
  // fixed here. SRE goes in unquoted, so it must hold a number.
  host.Exec("INSERT INTO ZDGXHLSBXXB (KJYWRID, WYSBH, SWJGDM, SWJGMC, SFHGT, WYID, QYSL, SDYF, KJYF, SRE, SL, SBLX, "
            "SBCS, XZCS, SBBZ, SBFKBZ, KKFKBZ, ZFFKBZ) VALUES (" +
            std::to_string(v.Agent) + ", " + Q(v.WYSBH) + ", " + Q(v.SWJGDM) + ", " + Q(kPudongName) + ", 0, " +
            Q(v.WYID) + ", 1, " + Q(v.SDYF) + ", '201508', " + v.SRE + ", 20, " + std::to_string(v.SBLX) + ", " +
            std::to_string(v.SBCS) + ", " + std::to_string(v.XZCS) + ", " + std::to_string(v.SBBZ) + ", " +
            std::to_string(v.SBFKBZ) + ", " + std::to_string(v.KKFKBZ) + ", " + std::to_string(v.ZFFKBZ) + ")");
}

inline IntfPtr<zdgxhl::TZDGXHLDeclareMgr> NewMgr() { return zdgxhl::New<zdgxhl::TZDGXHLDeclareMgr>(); }

inline std::int32_t ErrorCode(zdgxhl::IErrorInfo* info) { return info->GetErrorCode(); }
// info must not be null. The text comes back through an out parameter and is converted for
// comparison with narrow literals.
inline std::string ErrorText(zdgxhl::IErrorInfo* info) {
  WideString t;
  info->GetErrorText(t);
  return zdgxhl::U8(t);
}

inline std::string U8(const WideString& w) { return zdgxhl::U8(w); }

inline bool AnyErrorLineStartsWith(ztest::TestHost& host, const std::string& prefix) {
  // rfind with position 0 can match only at the start of the line, so the prefix appearing later
  // does not count.
  for (const std::string& line : host.ErrorLines())
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace dtest
