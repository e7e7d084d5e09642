// The summary-data manager over a reference test host: a third ordinary
// registration (13101040000), the agent's registration details cached for
// every registration, and small helpers that arrange rows of the register,
// the items and the declarations directly in the database.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "f_Accessors.h"
#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "test_host.h"

namespace hztest {

using namespace zdgxhl;

// Registrations of the test agent (the host's test configuration plus one).
inline constexpr const char* kPudong = "13101150000";
inline constexpr const char* kPudongName = "国家税务总局上海市浦东新区税务局";
inline constexpr const char* kPudongDJXH = "10113101150000012345";
inline constexpr const char* kHuangpu = "13101010000";
inline constexpr const char* kHuangpuName = "国家税务总局上海市黄浦区税务局";
inline constexpr const char* kHuangpuDJXH = "10113101010000067890";
inline constexpr const char* kXuhui = "13101040000";
inline constexpr const char* kXuhuiName = "国家税务总局上海市徐汇区税务局";
inline constexpr const char* kXuhuiDJXH = "10113101040000011111";
inline constexpr const char* kHGT = "13100000000";  // the stock-connect registration's authority
inline constexpr const char* kHGTName = "国家税务总局上海市税务局";
inline constexpr const char* kHGTDJXH = "10113100000000099999";

// The callback appends to the registrations the host configuration already holds, so the host's
// own registrations stay available next to Xuhui.
inline ztest::TestHostOptions HZHostOptions() {
  ztest::TestHostOptions o;
  o.Configure = [](zhost::HostConfig& c) { c.Registrations.push_back({kXuhui, kXuhuiName, kXuhuiDJXH, false}); };
  return o;
}

// Tests fill this struct by position, so the field order is part of its contract. In {"N5", "戊",
// kHGT, kHGTName, 1} the last value sets SFHGT; swapping the two int fields would still compile
// and quietly change what the tests arrange.
struct ItemRow {
  std::string NSRSBH, MC, ZGSWJGDM, ZGSWJGMC;
  int SFHGT = 0, SFMXSB = 1;
  std::string SDYF = "201507";
  int KJYWRID = 1;
  // When left empty, AddItem derives the number from the company: N1 becomes HZN1. Two rows of one
  // company then share a number, so a test that must tell them apart has to pass its own.
  std::string HZBH = "";
};

// Also filled by position: {"D1", kPudong, 0, 2, 3} means SFHGT 0, SBBZ 2 and SBFKBZ 3.
struct DeclRow {
  std::string WYSBH, ZGSWJGDM;
  int SFHGT = 0, SBBZ = 0, SBFKBZ = 0;
  std::string SDYF = "201507";
  int KJYWRID = 1;
};

// Builds an SQL text literal by doubling each single quote: O'Brien becomes 'O''Brien'. The Add
// helpers concatenate their statements, so text values have to go through here.
inline std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
  return r + "'";
}

class HZFixture : public ::testing::Test {
 protected:
  HZFixture() : host_(HZHostOptions()), mgr_(New<TZDGXHLTaxHZMgr>()) {}

  // The agent's registration details for every registration, fresh at the
  // host's fixed clock, so that no test downloads them.
  void CacheRegistrations() {
    // The stored time, 09:00 on 2015-08-17, lies half an hour before the clock reading of 09:30:15
    // that the numbering tests expect.
    for (auto [djxh, code, name] : {std::tuple{kPudongDJXH, kPudong, kPudongName},
                                    std::tuple{kHuangpuDJXH, kHuangpu, kHuangpuName},
                                    std::tuple{kXuhuiDJXH, kXuhui, kXuhuiName}, std::tuple{kHGTDJXH, kHGT, kHGTName}})
      host_.Exec("INSERT INTO ZDGXHLFJXXB (KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, DJXH, GXSJ) VALUES (1, "
                 "'91310000132206339K', '中国证券登记结算有限责任公司上海分公司', " +
                 Q(code) + ", " + Q(name) + ", " + Q(djxh) + ", '2015-08-17 09:00:00')");
  }
  void AddCompany(const std::string& nsrsbh, const std::string& name, const std::string& zgswjg,
                  const std::string& zgswjgmc, bool sfhgt, int agent = 1) {
    host_.Exec("INSERT INTO ZDGXHLQYXXB (KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) VALUES (" +
               std::to_string(agent) + ", " + Q(nsrsbh) + ", " + Q(name) + ", " + Q(zgswjg) + ", " + Q(zgswjgmc) +
               ", " + (sfhgt ? "1" : "0") + ")");
  }
  // Income 1000.5, rate 0.2 and the July 2015 period are the same for each row, even when SDYF
  // names another month. Tests that need other values update the row afterwards.
  void AddItem(const ItemRow& r) {
    host_.Exec(
        "INSERT INTO ZDGXHL_MXB (KJYWRID, HZBH, SSGSNSRSBH, SSGSMC, SFHGT, SFMXSB, QSRQ, ZZRQ, SDYF, SRE, SL, "
        "ZGSWJGDM, ZGSWJGMC) VALUES (" +
        std::to_string(r.KJYWRID) + ", " + Q(r.HZBH.empty() ? "HZ" + r.NSRSBH : r.HZBH) + ", " + Q(r.NSRSBH) +
        ", " + Q(r.MC) + ", " + std::to_string(r.SFHGT) + ", " + std::to_string(r.SFMXSB) +
        ", '2015-07-01 00:00:00', '2015-07-31 00:00:00', " + Q(r.SDYF) + ", 1000.5, 0.2, " + Q(r.ZGSWJGDM) +
        ", " + Q(r.ZGSWJGMC) + ")");
  }
  // KJYF is fixed at 201508 and SBSJ is left out of the insert, so a declaration starts without a
  // sending time.
  void AddDeclaration(const DeclRow& d) {
    host_.Exec("INSERT INTO ZDGXHL_SBB (KJYWRID, WYSBH, SDYF, KJYF, SBBZ, SBFKBZ, SBFKXX, ZGSWJGDM, SFHGT) VALUES (" +
               std::to_string(d.KJYWRID) + ", " + Q(d.WYSBH) + ", " + Q(d.SDYF) + ", '201508', " +
               std::to_string(d.SBBZ) + ", " + std::to_string(d.SBFKBZ) + ", '', " + Q(d.ZGSWJGDM) + ", " +
               std::to_string(d.SFHGT) + ")");
  }
  std::int64_t Count(const std::string& table, const std::string& where = "1=1") {
    return host_.QueryInt("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }
  // Reads the manager's current error as code and UTF-8 text. Call it right after the operation
  // under test, since a later operation may set another error.
  std::pair<std::int32_t, std::string> Error() {
    IntfPtr<IErrorInfo> e;
    mgr_->ErrorInfo(e);
    WideString text;
    e->GetErrorText(text);
    return {e->GetErrorCode(), U8(text)};
  }

  // Declared before mgr_ so that the host exists when the manager is constructed and is still
  // there when the manager is released.
  ztest::TestHost host_;
  IntfPtr<TZDGXHLTaxHZMgr> mgr_;
};

// The listed companies' numbers of a collection, in order.
inline std::vector<std::string> NumbersOf(IZDGXHLTaxHZItems* items) {
  // The null test sits in the loop condition, so a collection that was never handed out gives an
  // empty list rather than a crash.
  std::vector<std::string> r;
  for (std::int32_t i = 0; items && i < items->GetCount(); ++i) {
    IntfPtr<IZDGXHLTaxHZItem> it;
    items->GetItems(i, it);
    r.push_back(U8(it->GetSSGSNSRSBH()));
  }
  return r;
}

}  // namespace hztest
