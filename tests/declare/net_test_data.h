// Arrangement of the network-declaration, invalidation and amendment tests:
// the test host (agent 1, registrations at Pudong, Huangpu and the
// stock-connect authority, clock fixed at 2015-08-17 09:30:15.123, scripted
// network), companies and income summaries of 201507, the agent's cached
// registration records, and small readers of what the managers stored and
// sent.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "agents/agents.h"
#include "env/host_services.h"
#include "f_Accessors.h"
#include "f_CAManagerIntf.h"
#include "f_Routines.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "net/scripted_net.h"
#include "test_host.h"
#include "ui/ui_service.h"

namespace ntest {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

// The three DJXH values below differ, so a test can tell from a request which registration was
// used.
inline const std::string kPudong = "13101150000";
inline const std::string kPudongName = "国家税务总局上海市浦东新区税务局";
inline const std::string kPudongDJXH = "10113101150000012345";
inline const std::string kHuangpu = "13101010000";
inline const std::string kHuangpuName = "国家税务总局上海市黄浦区税务局";
inline const std::string kHuangpuDJXH = "10113101010000067890";
inline const std::string kHGT = "13100000000";
inline const std::string kHGTDJXH = "10113100000000099999";
inline const char* kMissingRegistrationText =
    "系统缺失关键参数，请尝试在【系统设置>>申报管理>>办税信息更新】功能中重新下载办税信息后重试。";
// Must equal the host's clock cut to whole seconds; the expected SBSJ and ZFSJ values are built
// from it.
inline const char* kNow = "2015-08-17 09:30:15";

// Quotes a value as an SQL literal, doubling inner quotes: it's becomes 'it''s'.
inline std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
  return r + "'";
}
using zdgxhl::U8;
using zdgxhl::W;

// Binary mode keeps CR LF line ends as they are, which byte-for-byte comparisons need. A file that
// cannot be opened yields an empty string and no error.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A pair lets one comparison cover both code and text. The pointer must not be null.
inline std::pair<std::int32_t, std::string> ErrorOf(zdgxhl::IErrorInfo* e) {
  WideString t;
  e->GetErrorText(t);
  return {e->GetErrorCode(), U8(t)};
}

// The head values of a recorded request as "Name=value".
inline std::vector<std::string> HeadOf(const zhost::ScriptedNetManager::Recorded& r) {
  // The order of the head is kept, so comparing with an expected vector also checks the order.
  std::vector<std::string> v;
  for (const auto& [name, value] : r.Head) v.push_back(U8(name) + "=" + U8(value));
  return v;
}

class NetHost {
 public:
  NetHost() {
    IntfPtr<zdgxhl::ICAManager> ca;
    host.Global().GetCAManager(ca);
    // The cast is unchecked and holds only as long as the host supplies a zhost::CAManager here.
    caManager = IntfPtr<zhost::CAManager>(static_cast<zhost::CAManager*>(ca.get()));
  }

  // A company of agent 1 (its QYID given).
  void Company(int qyid, const std::string& swjg, const std::string& swjgmc, bool hgt) {
    // The tax number is a 16-digit prefix plus the QYID, so QYID 11 gives 913100000000000011; a
    // two-digit QYID makes 18 characters.
    host.Exec("INSERT INTO ZDGXHLQYXXB (QYID, KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) VALUES (" +
              std::to_string(qyid) + ", 1, " + Q("9131000000000000" + std::to_string(qyid)) + ", " +
              Q("上市公司" + std::to_string(qyid)) + ", " + Q(swjg) + ", " + Q(swjgmc) + ", " + (hgt ? "1" : "0") + ")");
  }
  // An income summary of 201507 with SRE; the tax is a fifth of it.
  void Summary(const std::string& wyid, int qyid, const std::string& sbwyid, const std::string& sre) {
    // sre is spliced in unquoted and divided by 5.0, so "1000" gives a tax of 200 and a fraction
    // is not cut off. SL is stored as 20 here, whereas the HZDeclareNet fixture stores 0.2.
    host.Exec("INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SBWYID, SDYF, SRE, MSSD, ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, "
              "YNSE, SJYJSE, SJYNSE, BZ) VALUES (1, " +
              std::to_string(qyid) + ", " + Q(wyid) + ", " + Q(sbwyid) + ", '201507', " + sre + ", 0, 0, 0, " + sre +
              ", 20, " + sre + " / 5.0, 0, " + sre + " / 5.0, '')");
  }
  // The agent's registration record under djxh, fresh at the host's clock.
  void Registration(const std::string& djxh, const std::string& swjg, const std::string& swjgmc) {
    // GXSJ lies half an hour before the host's clock of 09:30:15, so the two belong together.
    // NSRSBH is the same in every record made here; the callers vary the authority and DJXH.
    host.Exec("INSERT INTO ZDGXHLFJXXB (KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, DJXH, HYDM, JJLX, GXSJ) VALUES (1, "
              "'91310000132206339K', '中国证券登记结算有限责任公司上海分公司', " +
              Q(swjg) + ", " + Q(swjgmc) + ", " + Q(djxh) + ", '6930', '110', '2015-08-17 09:00:00')");
  }
  // A stored declaration version of 201507 at Pudong.
  struct Version {
    // Designated initializers must follow this order of members. The defaults describe a declared
    // version, flags 2 and 3, with no invalidation, -2.
    std::string WYID, WYSBH;
    int SBCS = 1, SBLX = 0, XZCS = 0;
    int SBBZ = 2, SBFKBZ = 3, KKFKBZ = 0, ZFFKBZ = -2;
    std::string SRE = "1000", YNSE = "200";
    std::string SWJGDM = kPudong;
  };
  void Store(const Version& v) {
    // Feedback text, remark and earlier times are filled in, so an amendment shows which values it
    // carries over and which it clears. ZFSJ gets 1899-12-30, day zero of TDateTime. SWJGMC is the
    // Pudong name whatever SWJGDM says.
    host.Exec("INSERT INTO ZDGXHLSBXXB (KJYWRID, WYSBH, YZPZXH, SWJGDM, SWJGMC, SFHGT, WYID, QYSL, SDYF, KJYF, SRE, "
              "MSSD, ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, YNSE, SJYNSE, BZ, SFMXSB, SBLX, SBCS, XZCS, SBBZ, SBSJ, SBFKBZ, "
              "SBFKSJ, SBFKXX, KKFKBZ, KKFKXX, ZFSJ, ZFFKBZ, ZFFKXX, ZFPCH, MD5BM) VALUES (1, " +
              Q(v.WYSBH) + ", '10013101150000000777', " + Q(v.SWJGDM) + ", " + Q(kPudongName) + ", 0, " + Q(v.WYID) +
              ", 1, '201507', '201507', " + v.SRE + ", 0, 0, 0, " + v.SRE + ", 20, " + v.YNSE + ", " + v.YNSE +
              ", 'remark', 0, " + std::to_string(v.SBLX) + ", " + std::to_string(v.SBCS) + ", " +
              std::to_string(v.XZCS) + ", " + std::to_string(v.SBBZ) + ", '2015-08-01 10:00:00', " +
              std::to_string(v.SBFKBZ) + ", '2015-08-02 10:00:00', '申报成功', " + std::to_string(v.KKFKBZ) +
              ", '', '1899-12-30 00:00:00', " + std::to_string(v.ZFFKBZ) + ", '', '', 'digest')");
  }

  std::int64_t Int(const std::string& sql) { return host.QueryInt(sql); }
  std::string Text(const std::string& sql) { return host.QueryText(sql); }
  // where is raw SQL; the default 1=1 counts the whole table.
  std::int64_t Rows(const std::string& table, const std::string& where = "1=1") {
    return Int("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }
  // SBWYID of the summaries, in WYID order, joined by ",".
  std::string SummaryOwners() {
    // Sorting happens in the inner query, as group_concat is given no order of its own.
    return Text("SELECT group_concat(SBWYID, ',') FROM (SELECT SBWYID FROM ZDGXHLSBHZB ORDER BY WYID)");
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> r;
    for (const WideString& m : host.Debug().Messages()) r.push_back(U8(m));
    return r;
  }
  // Compares whole lines, so prefix and text must both be given exactly.
  bool Logged(const std::string& line) {
    for (const std::string& l : host.ErrorLines())
      if (l == line) return true;
    return false;
  }
  zhost::ScriptedNetManager& Net() { return host.Net(); }
  const std::vector<zhost::ScriptedNetManager::Recorded>& Requests() { return host.Net().Requests(); }

  // Declared first, so it outlives caManager at destruction.
  ztest::TestHost host;
  IntfPtr<zhost::CAManager> caManager;  // the host's certificate manager
};

}  // namespace ntest
