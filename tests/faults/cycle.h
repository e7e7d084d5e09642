// A month's whole cycle against the reference test host and the bureau
// simulator on loopback, step by step, for the fault-injection tests: company
// download, spreadsheet import, details, declarations, feedback with every
// outcome (accepted with deduction, refused and released, accepted without
// deduction), invalidation, amendment, and the bureau's summary data with its
// declaration and feedback.
//
// Each step records its result, the error information it reported, the
// library statements it ran (their indices in the host's statement record)
// and the error lines it logged, so that a test can tell which step met a
// refused statement and how that step reported it. A step whose selection is
// empty (an earlier step failed) does nothing and succeeds.
//
// The network is the host's HTTP manager behind a switch: a test can send
// one exchange (by its index in the cycle) to a different address, a faulty
// peer of its own.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bureau_server.h"
#include "f_Accessors.h"
#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLFJXXImpl.h"
#include "f_ZDGXHLQYXXIntf.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "f_ZDGXHLTaxMgrIntf.h"
#include "net/http_net.h"
#include "test_host.h"

namespace faults {

using namespace zdgxhl;

// ---------------------------------------------------------------- the parties
inline const std::string kAgent = "91310000132206339K";  // the test host's agent
inline const std::string kPudong = "13101150000", kPudongDjxh = "10113101150000012345";
inline const std::string kHuangpu = "13101010000", kHuangpuDjxh = "10113101010000067890";
inline const std::string kHgtDjxh = "10113100000000099999";
struct Company {
  std::string Nsrsbh, Name, Swjgdm, Swjgmc, Djxh;
};
inline const Company kBank{"91310000132210000A", "示例银行股份有限公司", kPudong, "国家税务总局上海市浦东新区税务局",
                           "10113101150000100001"};
inline const Company kMotor{"91310000132260000B", "示例汽车集团股份有限公司", kHuangpu,
                            "国家税务总局上海市黄浦区税务局", "10113101010000200002"};
// A second company at the bank's authority: the bank's declaration holds two summaries.
inline const Company kFund{"91310000132270000C", "示例基金管理股份有限公司", kPudong, "国家税务总局上海市浦东新区税务局",
                           "10113101150000300003"};
inline const std::string kSdyf = "201507";

// The bank's declarations are accepted with deduction (the first package also
// brings a foreign person's taxpayer number); the motor company's first is
// refused, its second still processing once, then accepted without deduction
// and invalidated; the summary data of the month holds the bank's row, whose
// declaration the bureau voids.
inline std::string Scenario() {
  auto agentRow = [](const std::string& swjgdm, const std::string& swjgmc) {
    return R"({"KJYWRMC": "中国证券登记结算有限责任公司上海分公司", "SB_KJYWRJBXX_SWJGBM": ")" + swjgdm +
           R"(", "SB_KJYWRJBXX_SWJGMC": ")" + swjgmc + R"(", "FRXM": "张三", "HY": "6620", "LXDH": "021-1"})";
  };
  auto companyRow = [](const Company& c) {
    return R"({"KJYWRMC": ")" + c.Name + R"(", "SB_KJYWRJBXX_SWJGBM": ")" + c.Swjgdm +
           R"(", "SB_KJYWRJBXX_SWJGMC": ")" + c.Swjgmc + R"(", "FRXM": "王五", "LXDH": "021-2"})";
  };
  auto tp = [](const std::string& nsrsbh, const std::string& djxh, const std::string& row) {
    return R"({"nsrsbh": ")" + nsrsbh + R"(", "djxh": ")" + djxh + R"(", "row": )" + row + "}";
  };
  return "{\n\"taxpayers\": [\n" + tp(kAgent, kPudongDjxh, agentRow(kPudong, "国家税务总局上海市浦东新区税务局")) +
         ",\n" + tp(kAgent, kHuangpuDjxh, agentRow(kHuangpu, "国家税务总局上海市黄浦区税务局")) + ",\n" +
         tp(kAgent, kHgtDjxh, agentRow("13100000000", "国家税务总局上海市税务局")) + ",\n" +
         tp(kBank.Nsrsbh, kBank.Djxh, companyRow(kBank)) + ",\n" + tp(kMotor.Nsrsbh, kMotor.Djxh, companyRow(kMotor)) +
         ",\n" + tp(kFund.Nsrsbh, kFund.Djxh, companyRow(kFund)) + "\n],\n"
         R"("summary_data": [{"agent": ")" + kAgent + R"(", "sdyf": ")" + kSdyf + R"(", "rows": [
  {"hzsjbh": "HZ2015070001", "ssgsnsrsbh": ")" + kBank.Nsrsbh + R"(", "ssgsnsrmc": ")" + kBank.Name +
         R"(", "sfhgt": 0, "sre": "30000", "sl": "0.2"}]}],
"declarations": [
  {"match": {"kind": "summary"}, "outcome": "voided", "message": "申报已作废"},
  {"match": {"ssgsnsrsbh": ")" + kMotor.Nsrsbh + R"(", "kind": "detail", "sblx": 0, "nth": 1}, "outcome": "refused",
   "message": "明细数据有误"},
  {"match": {"ssgsnsrsbh": ")" + kMotor.Nsrsbh + R"(", "kind": "detail"}, "processing": 1, "outcome": "no_deduction",
   "invalidation": {"sfcg": 1, "message": "作废成功"}},
  {"match": {"ssgsnsrsbh": ")" + kBank.Nsrsbh + R"(", "kind": "detail"}, "deduction": {"sfcg": 1, "message": "扣款成功"},
   "foreign_persons": {"agent": ")" + kAgent + R"(", "persons": [{"zzlxDm": "208", "zzhm": "E12345678",
                                                                   "nsrsbh": "9E12345678"}]}}
]
}
)";
}

// ---------------------------------------------------------------- the network switch
// Forwards every exchange to the bureau, except the one whose index (from 0,
// counted over the whole cycle) is diverted: that one goes to another
// manager (a faulty peer).
class SwitchNet : public TInterfacedImpl<INetManager> {
 public:
  explicit SwitchNet(IntfPtr<zhost::HttpNetManager> normal) : normal_(std::move(normal)) {}
  void Divert(int exchange, IntfPtr<zhost::HttpNetManager> other) {
    divert_ = exchange;
    other_ = std::move(other);
  }
  void STDCALL CreateRequest(const WideString& serviceCode, IntfPtr<INetRequest>& request) override {
    normal_->CreateRequest(serviceCode, request);
  }
  std::int32_t STDCALL Send(INetRequest* request) override {
    const int index = count_++;
    services_.push_back(request ? U8(request->GetServiceCode()) : std::string());
    last_ = index == divert_ && other_ ? other_.get() : normal_.get();
    return last_->Send(request);
  }
  void STDCALL GetLastError(IntfPtr<IErrorInfo>& error) override { last_->GetLastError(error); }
  int Exchanges() const { return count_; }
  const std::vector<std::string>& Services() const { return services_; }

 private:
  IntfPtr<zhost::HttpNetManager> normal_, other_;
  zhost::HttpNetManager* last_ = nullptr;
  int divert_ = -1;
  int count_ = 0;
  std::vector<std::string> services_;
};

// ---------------------------------------------------------------- one step's record
struct StepRecord {
  std::string Name;
  bool Ran = false;          // it had something to do
  bool Ok = true;            // its result
  std::vector<std::pair<std::int32_t, std::string>> Errors;  // error information it reported (code, text)
  std::size_t FirstStatement = 0, EndStatement = 0;         // [first, end) in the statement record
  std::vector<std::string> Logged;                          // error lines it wrote
  int FirstExchange = 0, EndExchange = 0;
  // Feedback steps: what each package may change, before and after the step.
  std::map<std::string, std::string> GroupsBefore, GroupsAfter;
  bool IsFeedback() const { return Name.find("feedback") != std::string::npos; }
  bool HasError() const {
    for (const auto& [code, text] : Errors)
      if (code != 0 && code != kErrReportFile) return true;
    return false;
  }
};

// "name ok|failed|had nothing to do [code text] ..." for messages.
inline std::string Describe(const StepRecord& s) {
  std::string t = s.Name + (s.Ran ? (s.Ok ? " ok" : " failed") : " had nothing to do");
  for (const auto& [code, text] : s.Errors)
    if (code != 0) t += " [" + std::to_string(code) + " " + text.substr(0, 160) + "]";
  return t;
}

inline std::pair<std::int32_t, std::string> ErrorOf(IErrorInfo* e) {
  if (!e) return {0, ""};
  WideString t;
  e->GetErrorText(t);
  return {e->GetErrorCode(), U8(t)};
}

// The report file an error information names with code 2, as UTF-8.
inline std::string ReportText(const std::pair<std::int32_t, std::string>& error) {
  if (error.first != kErrReportFile) return {};
  std::ifstream f(zplat::NativePath(W(error.second)), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  try {
    return U8(FromAnsi(bytes));
  } catch (...) {
    return bytes;
  }
}

// ---------------------------------------------------------------- invariants
// Rows of a query as text lines ("a|b|c").
inline std::vector<std::string> Rows(ztest::TestHost& host, const std::string& sql) {
  std::vector<std::string> out;
  char* error = nullptr;
  sqlite3_exec(
      host.Db().Handle(), sql.c_str(),
      [](void* p, int n, char** v, char**) {
        std::string line;
        for (int i = 0; i < n; ++i) line += std::string(v[i] ? v[i] : "<null>") + "|";
        static_cast<std::vector<std::string>*>(p)->push_back(line);
        return 0;
      },
      &out, &error);
  if (error) {
    ADD_FAILURE() << "query refused: " << error << "\n" << sql;
    sqlite3_free(error);
  }
  return out;
}

// Every summary's SBWYID is empty or names a stored declaration of the same
// agent; no declaration is locked (SBBZ 2) with its summaries released; the
// totals of a declaration of two or more summaries (its latest version) are
// the sums of the summaries bound to it.
inline std::vector<std::string> BrokenInvariants(ztest::TestHost& host) {
  std::vector<std::string> broken;
  for (const std::string& r :
       Rows(host, "SELECT h.WYID, h.SBWYID FROM ZDGXHLSBHZB h WHERE h.SBWYID <> '' AND NOT EXISTS (SELECT 1 FROM "
                  "ZDGXHLSBXXB d WHERE d.WYID = h.SBWYID AND d.KJYWRID = h.KJYWRID)"))
    broken.push_back("summary names a declaration that is not stored: " + r);
  for (const std::string& r :
       Rows(host, "SELECT d.WYID, d.SBCS FROM ZDGXHLSBXXB d WHERE d.SBBZ = 2 AND NOT EXISTS (SELECT 1 FROM "
                  "ZDGXHLSBHZB h WHERE h.SBWYID = d.WYID AND h.KJYWRID = d.KJYWRID)"))
    broken.push_back("declaration locked with its summaries released: " + r);
  for (const std::string& r : Rows(
           host, "SELECT d.WYID, d.SBCS, printf('%.2f', d.SRE), printf('%.2f', s.SRE), s.N FROM ZDGXHLSBXXB d "
                 "JOIN (SELECT KJYWRID, SBWYID, SUM(SRE) AS SRE, COUNT(*) AS N FROM ZDGXHLSBHZB WHERE SBWYID <> '' "
                 "GROUP BY KJYWRID, SBWYID HAVING COUNT(*) >= 2) s ON s.SBWYID = d.WYID AND s.KJYWRID = d.KJYWRID "
                 "WHERE d.SBCS = (SELECT MAX(SBCS) FROM ZDGXHLSBXXB v WHERE v.WYID = d.WYID AND "
                 "v.KJYWRID = d.KJYWRID) AND printf('%.2f', d.SRE) <> printf('%.2f', s.SRE)"))
    broken.push_back("declaration totals differ from its summaries: " + r);
  if (host.Db().TransactionDepth() != 0) broken.push_back("a transaction is open");
  return broken;
}

// What a feedback package changes, per declaration: its versions (the
// columns feedback writes, but the number, which a refusal renumbers, and the
// digest, which the bureau draws at random) and how many of the given
// summaries still point to it. Summary-data declarations by row.
inline std::map<std::string, std::string> FeedbackGroups(ztest::TestHost& host,
                                                         const std::map<std::string, std::vector<std::string>>& bound) {
  std::map<std::string, std::string> g;
  for (const auto& [wyid, summaries] : bound) {
    std::string s;
    for (const std::string& r :
         Rows(host, "SELECT SBCS, SBLX, SBBZ, SBFKBZ, SBFKXX, SBFKSJ, KKFKBZ, KKFKXX, SJYNSE, ZFFKBZ, ZFFKXX, "
                    "ZFPCH, YZPZXH FROM ZDGXHLSBXXB WHERE WYID = '" + wyid + "' ORDER BY SBCS"))
      s += r + "\n";
    // (summary numbers differ from run to run: only how many still point here)
    int still = 0;
    for (const std::string& h : summaries)
      for (const std::string& r : Rows(host, "SELECT SBWYID FROM ZDGXHLSBHZB WHERE WYID = '" + h + "'"))
        still += r == wyid + "|";
    s += "summaries bound: " + std::to_string(still) + " of " + std::to_string(summaries.size());
    g["decl " + wyid] = s;
  }
  for (const std::string& r : Rows(host, "SELECT rowid, SBBZ, SBFKBZ, SBFKXX, SBFKSJ FROM ZDGXHL_SBB ORDER BY rowid"))
    g["hz " + r.substr(0, r.find('|'))] = r;
  return g;
}

// The summaries bound to each declaration now.
inline std::map<std::string, std::vector<std::string>> Bound(ztest::TestHost& host) {
  std::map<std::string, std::vector<std::string>> b;
  for (const std::string& r : Rows(host, "SELECT DISTINCT WYID FROM ZDGXHLSBXXB")) b[r.substr(0, r.size() - 1)];
  for (const std::string& r : Rows(host, "SELECT SBWYID, WYID FROM ZDGXHLSBHZB WHERE SBWYID <> ''")) {
    const std::size_t bar = r.find('|');
    b[r.substr(0, bar)].push_back(r.substr(bar + 1, r.size() - bar - 2));
  }
  return b;
}

// ---------------------------------------------------------------- the world of one run
class World {
 public:
  // readTimeoutMs: the host's wait for an answer.
  explicit World(int readTimeoutMs = 20000) {
    scratch_ = std::filesystem::path(host_.Folder()) / "bureau";
    std::filesystem::create_directories(scratch_);
    bureau::BureauSettings settings;
    settings.DataDir = scratch_.string();
    settings.Pbkdf2Iterations = 1000;
    server_ = std::make_unique<bureau::BureauServer>(settings, bureau::Scenario::FromText(Scenario()));
    std::string error;
    if (!server_->Start("127.0.0.1", 0, &error)) throw std::runtime_error("bureau: " + error);
    net_ = New<SwitchNet>(NewNet(server_->Url(), readTimeoutMs));
    host_.Global().SetNetManager(IntfPtr<INetManager>(static_cast<INetManager*>(net_.get())));
    host_.Config().SDYF = kSdyf;
    host_.Config().KJYF = "201508";
    companies_ = GetZDGXHLQYXXMgr();
    tax_ = GetDataTransManager();
    declare_ = NewAs<IZDGXHLDeclareMgr, TZDGXHLDeclareMgr>();
    summary_ = NewAs<IZDGXHLTaxHZMgr, TZDGXHLTaxHZMgr>();
    if (!companies_ || !tax_) throw std::runtime_error("the library's managers are not registered");
  }
  ~World() {
    host_.Global().SetNetManager(IntfPtr<INetManager>());
    if (server_) server_->Stop();
  }

  IntfPtr<zhost::HttpNetManager> NewNet(const std::string& url, int readTimeoutMs) {
    zhost::HttpNetOptions o;
    o.BaseUrl = url;
    o.ReceiveDir = host_.Folders().Receive;
    o.ConnectTimeoutMs = 2000;
    o.ReadTimeoutMs = readTimeoutMs;
    o.Taxpayer = [] { return kAgent; };
    return zhost::NewHttpNetManager(o);
  }

  ztest::TestHost& Host() { return host_; }
  SwitchNet& Net() { return *net_; }
  bureau::BureauServer& Bureau() { return *server_; }
  const std::vector<StepRecord>& Steps() const { return steps_; }

  // The whole cycle, every step however the earlier ones ended.
  void RunCycle() {
    for (const auto& [name, step] : CycleSteps()) Run(name, step);
  }

  // A step: returns whether it did something; sets ok and the error
  // information it reported.
  using StepFn = std::function<bool(World&, bool& ok, std::vector<IErrorInfo*>& errors)>;
  static const std::vector<std::pair<std::string, StepFn>>& CycleSteps();

  void Run(const std::string& name, const StepFn& step) {
    StepRecord r;
    r.Name = name;
    r.FirstStatement = host_.Statements().size();
    r.FirstExchange = net_->Exchanges();
    host_.Debug().ClearLines();
    std::map<std::string, std::vector<std::string>> bound;
    if (r.IsFeedback()) {
      bound = Bound(host_);
      r.GroupsBefore = FeedbackGroups(host_, bound);
    }
    std::vector<IErrorInfo*> errors;
    bool ok = true;
    try {
      r.Ran = step(*this, ok, errors);
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": a failure escaped: " << e.what();
      ok = false;
    }
    r.Ok = ok;
    for (IErrorInfo* e : errors) r.Errors.push_back(ErrorOf(e));
    r.EndStatement = host_.Statements().size();
    r.EndExchange = net_->Exchanges();
    r.Logged = host_.ErrorLines();
    if (r.IsFeedback()) r.GroupsAfter = FeedbackGroups(host_, bound);
    EXPECT_EQ(host_.Db().TransactionDepth(), 0) << name << " left a transaction open";
    steps_.push_back(std::move(r));
  }

  // ---- state shared by the steps
  IntfPtr<IZDGXHLTaxSummaryItems> Imported;
  // Keeps records whose error information a step handed out.
  void KeepAlive(IntfPtr<IZDGXHLDeclareInfo> d) { kept_.push_back(std::move(d)); }

  // ---- managers, kept for the cycle as a host keeps them
  IZDGXHLQYXXMgr& Companies() { return *companies_; }
  IZDGXHLTaxMgr& Tax() { return *tax_; }
  IZDGXHLDeclareMgr& Declare() { return *declare_; }
  IZDGXHLTaxHZMgr& Summary() { return *summary_; }

  // The import file of the month: three rows, UTF-8 CSV.
  std::string ImportFile() {
    const std::string path = host_.Folder() + "收入导入.csv";
    std::ofstream(path, std::ios::binary) << "上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n"
                                          << kBank.Nsrsbh << "," << kBank.Name << ",10000,,,分红,否\n"
                                          << kMotor.Nsrsbh << "," << kMotor.Name << ",50000,1000,,,否\n"
                                          << kFund.Nsrsbh << "," << kFund.Name << ",2500.5,,,,否\n";
    return path;
  }

 private:
  ztest::TestHost host_;
  std::filesystem::path scratch_;
  std::unique_ptr<bureau::BureauServer> server_;
  IntfPtr<SwitchNet> net_;
  std::vector<StepRecord> steps_;
  std::vector<IntfPtr<IZDGXHLDeclareInfo>> kept_;
  IntfPtr<IZDGXHLQYXXMgr> companies_;
  IntfPtr<IZDGXHLTaxMgr> tax_;
  IntfPtr<IZDGXHLDeclareMgr> declare_;
  IntfPtr<IZDGXHLTaxHZMgr> summary_;
};


// ---------------------------------------------------------------- the steps
class FileCell : public TInterfacedImpl<IFileCell> {
 public:
  explicit FileCell(WideString name) : name_(std::move(name)) {}
  WideString STDCALL GetFileName() override { return name_; }
  std::int32_t STDCALL GetFileType() override { return kFileTypeSpreadsheet; }
  void STDCALL GetData(IntfPtr<IInterface>& data) override { data.Reset(); }

 private:
  WideString name_;
};

template <class I, class C>
std::vector<IntfPtr<I>> ItemsOf(C* items) {
  std::vector<IntfPtr<I>> out;
  for (std::int32_t i = 0; items && i < items->GetCount(); ++i) {
    IntfPtr<I> it;
    items->GetItems(i, it);
    if (it) out.push_back(it);
  }
  return out;
}

inline IErrorInfo* ErrorsOf(IZDGXHLQYXXMgr& m) { IntfPtr<IErrorInfo> e; m.ErrorInfo(e); return e.get(); }
inline IErrorInfo* ErrorsOf(IZDGXHLTaxMgr& m) { IntfPtr<IErrorInfo> e; m.ErrorInfo(e); return e.get(); }
inline IErrorInfo* ErrorsOf(IZDGXHLDeclareMgr& m) { IntfPtr<IErrorInfo> e; m.ErrorInfo(e); return e.get(); }
inline IErrorInfo* ErrorsOf(IZDGXHLTaxHZMgr& m) { IntfPtr<IErrorInfo> e; m.ErrorInfo(e); return e.get(); }

inline void ClearErrors(IErrorInfo* e) {
  if (e) e->Clear();
}

// The declarations of the declaration manager that pass the filter (nothing
// when the load fails: ok false then).
inline std::vector<IntfPtr<IZDGXHLDeclareInfo>> Declarations(World& w, const WideString& sdyf, bool& ok,
                                                             const std::function<bool(IZDGXHLDeclareInfo&)>& keep) {
  IntfPtr<IZDGXHLDeclareInfos> infos;
  ok = w.Declare().LoadDeclareInfos(infos, sdyf, nullptr) == 0;
  std::vector<IntfPtr<IZDGXHLDeclareInfo>> chosen;
  if (!ok) return chosen;
  for (auto& d : ItemsOf<IZDGXHLDeclareInfo>(infos.get()))
    if (keep(*d)) chosen.push_back(d);
  return chosen;
}

inline IntfPtr<IZDGXHLDeclareInfos> Batch(World& w, const std::vector<IntfPtr<IZDGXHLDeclareInfo>>& list) {
  IntfPtr<IZDGXHLDeclareInfos> b;
  w.Declare().NewDeclareInfos(b);
  for (auto& d : list) b->Add(d.get());
  return b;
}

// A declaration-manager step on the declarations chosen from the month (or
// all months) by keep.
inline World::StepFn DeclareStep(bool month, std::function<bool(IZDGXHLDeclareInfo&)> keep,
                                 std::function<bool(World&, IZDGXHLDeclareInfos*)> act) {
  return [=](World& w, bool& ok, std::vector<IErrorInfo*>& errors) {
    IErrorInfo* e = ErrorsOf(w.Declare());
    ClearErrors(e);
    errors.push_back(e);
    bool loaded = true;
    auto chosen = Declarations(w, month ? W(kSdyf) : WideString(), loaded, keep);
    if (!loaded) {
      ok = false;
      return true;
    }
    if (chosen.empty()) return false;
    for (auto& d : chosen) {
      IntfPtr<IErrorInfo> de;
      d->ErrorInfo(de);
      ClearErrors(de.get());
    }
    IntfPtr<IZDGXHLDeclareInfos> batch = Batch(w, chosen);
    ok = act(w, batch.get());
    for (auto& d : chosen) {
      IntfPtr<IErrorInfo> de;
      d->ErrorInfo(de);
      if (de) errors.push_back(de.get());  // kept alive by the declaration below
      w.KeepAlive(d);
    }
    return true;
  };
}

// A declaration run succeeds when it went through and every chosen
// declaration was sent (each record tells its own outcome).
inline bool DeclareAll(World& w, IZDGXHLDeclareInfos* b) {
  bool ok = w.Declare().Declare(b, nullptr) == 0;
  for (auto& d : ItemsOf<IZDGXHLDeclareInfo>(b)) ok = ok && d->IsDeclared();
  return ok;
}
inline bool DeclareAllHZ(World& w, IZDGXHLHZDeclareInfos* b) {
  bool ok = w.Summary().Declare(b, nullptr);
  for (auto& d : ItemsOf<IZDGXHLHZDeclareInfo>(b)) ok = ok && d->IsDeclared();
  return ok;
}

inline bool AwaitsFeedback(IZDGXHLDeclareInfo& d) {
  if (!d.IsDeclared()) return false;
  const std::int32_t fk = d.GetSBFKBZ(), kk = d.GetKKFKBZ();
  return fk == kSBFKBZNone || fk == kSBFKBZProcessing || d.GetZFFKBZ() == kZFFKBZPending ||
         (fk == kSBFKBZAccepted && (kk == kKKFKBZNotDeducted || kk == kKKFKBZProcessing));
}

inline World::StepFn HZStep(std::function<bool(IZDGXHLHZDeclareInfo&)> keep,
                            std::function<bool(World&, IZDGXHLHZDeclareInfos*)> act) {
  return [=](World& w, bool& ok, std::vector<IErrorInfo*>& errors) {
    IErrorInfo* e = ErrorsOf(w.Summary());
    ClearErrors(e);
    errors.push_back(e);
    IntfPtr<IZDGXHLHZDeclareInfos> infos;
    if (!w.Summary().LoadDeclareData(infos)) {
      ok = false;
      return true;
    }
    IntfPtr<IZDGXHLHZDeclareInfos> batch;
    w.Summary().NewHZDeclareInfos(batch);
    for (auto& d : ItemsOf<IZDGXHLHZDeclareInfo>(infos.get()))
      if (keep(*d)) batch->Add(d.get());
    if (batch->GetCount() == 0) return false;
    ok = act(w, batch.get());
    return true;
  };
}

inline World::StepFn CompanyStep(const Company& c) {
  return [c](World& w, bool& ok, std::vector<IErrorInfo*>& errors) {
    ok = w.Companies().DownloadQYXX(W(c.Nsrsbh), W(c.Djxh), nullptr, {}) == 0;
    errors.push_back(ErrorsOf(w.Companies()));
    return true;
  };
}

inline const std::vector<std::pair<std::string, World::StepFn>>& World::CycleSteps() {
  static const std::vector<std::pair<std::string, StepFn>> steps = {
      {"registration details",
       [](World&, bool& ok, std::vector<IErrorInfo*>& errors) {
         IntfPtr<IZDGXHLFJXXMgr> fjxx = GetZDGXHLFJXXMgr();
         IntfPtr<IErrorInfo> e;
         fjxx->ErrorInfo(e);
         errors.push_back(e.get());  // the manager lives as long as the library
         for (const std::string& djxh : {kPudongDjxh, kHuangpuDjxh, kHgtDjxh}) {
           IntfPtr<IZDGXHLFJXXItem> item;
           fjxx->GetItemBYDJXH(W(djxh), item);
           if (!item) {
             ok = false;
             break;
           }
         }
         return true;
       }},
      {"company download (bank)", CompanyStep(kBank)},
      {"company download (motor)", CompanyStep(kMotor)},
      {"company download (fund)", CompanyStep(kFund)},
      {"import read",
       [](World& w, bool& ok, std::vector<IErrorInfo*>& errors) {
         w.Imported.Reset();
         w.Tax().NewSummaryItems(w.Imported);
         IntfPtr<IFileCell> cell = NewAs<IFileCell, FileCell>(W(w.ImportFile()));
         ok = w.Tax().ImportSummaryObjects(w.Imported, cell.get(), nullptr) == 0;
         errors.push_back(ErrorsOf(w.Tax()));
         return true;
       }},
      {"import store",
       [](World& w, bool& ok, std::vector<IErrorInfo*>& errors) {
         if (!w.Imported || w.Imported->GetCount() == 0) return false;
         ok = w.Tax().SaveSummaryObjects(w.Imported.get(), kSaveTypeInsert, nullptr) == 0;
         errors.push_back(ErrorsOf(w.Tax()));
         return true;
       }},
      {"details (bank)",
       [](World& w, bool& ok, std::vector<IErrorInfo*>& errors) {
         errors.push_back(ErrorsOf(w.Tax()));
         IntfPtr<IZDGXHLQueryCondition> cond;
         w.Tax().NewQueryCondition(cond);
         cond->SetSDYF(W(kSdyf));
         IntfPtr<IZDGXHLTaxSummaryItems> all;
         if (w.Tax().LoadSummaryObjects(all, cond.get(), nullptr) != 0) {
           ok = false;
           return true;
         }
         IntfPtr<IZDGXHLTaxSummaryItem> bank;
         for (auto& s : ItemsOf<IZDGXHLTaxSummaryItem>(all.get()))
           if (s->GetQYXXItem() && U8(s->GetQYXXItem()->GetNSRSBH()) == kBank.Nsrsbh) bank = s;
         if (!bank) return false;
         IntfPtr<IZDGXHLTaxDetailItems> batch;
         w.Tax().NewDetailItems(batch);
         const std::pair<const char*, const char*> people[] = {{"张三", "6000"}, {"李四", "4000"}};
         int k = 0;
         for (const auto& [name, sre] : people) {
           IntfPtr<IZDGXHLTaxDetailItem> d;
           w.Tax().NewDetailItem(d);
           d->SetHZWYID(bank->GetWYID());
           d->SetSDYF(W(kSdyf));
           TBusinessObject* o = ObjectOf(d.get());
           o->SetPropTextNamed(u"QSRQ", u"2015-07-01");
           o->SetPropTextNamed(u"ZZRQ", u"2015-07-31");
           o->SetPropTextNamed(u"XM", W(name));
           o->SetPropTextNamed(u"ZZLX", u"01");
           o->SetPropTextNamed(u"ZZHM", W(std::string("31010119800101001") + std::to_string(++k)));
           o->SetPropTextNamed(u"SDXM", u"0701");
           o->SetPropTextNamed(u"SRE", W(sre));
           d->CalcTax();
           batch->Add(d.get());
         }
         ok = w.Tax().SaveDetailObjects(batch.get(), kSaveTypeInsert, nullptr) == 0;
         return true;
       }},
      {"declare", DeclareStep(true, [](IZDGXHLDeclareInfo& d) { return d.CanDeclare(); },
                              DeclareAll)},
      {"feedback (accepted with deduction and a foreign person, refused)",
       DeclareStep(false, AwaitsFeedback, [](World& w, IZDGXHLDeclareInfos* b) {
         return w.Declare().Feedback(b, nullptr) == 0;
       })},
      {"declare again", DeclareStep(true, [](IZDGXHLDeclareInfo& d) { return d.CanDeclare(); },
                                    DeclareAll)},
      {"feedback (still processing)", DeclareStep(false, AwaitsFeedback, [](World& w, IZDGXHLDeclareInfos* b) {
         return w.Declare().Feedback(b, nullptr) == 0;
       })},
      {"feedback (accepted without deduction)", DeclareStep(false, AwaitsFeedback, [](World& w, IZDGXHLDeclareInfos* b) {
         return w.Declare().Feedback(b, nullptr) == 0;
       })},
      {"invalidate", DeclareStep(false, [](IZDGXHLDeclareInfo& d) { return d.CanInvalidDeclare(); },
                                 [](World& w, IZDGXHLDeclareInfos* b) { return w.Declare().InvalidDeclare(b) == 0; })},
      {"feedback (invalidation)", DeclareStep(false, AwaitsFeedback, [](World& w, IZDGXHLDeclareInfos* b) {
         return w.Declare().Feedback(b, nullptr) == 0;
       })},
      {"amend", DeclareStep(false, [](IZDGXHLDeclareInfo& d) { return d.CanAmendDeclare() && U8(d.GetSWJGDM()) == kPudong; },
                            [](World& w, IZDGXHLDeclareInfos* b) { return w.Declare().AmendDeclare(b, nullptr) == 0; })},
      {"declare the amendment", DeclareStep(false, [](IZDGXHLDeclareInfo& d) { return d.CanDeclare(); },
                                            DeclareAll)},
      {"feedback (amendment)", DeclareStep(false, AwaitsFeedback, [](World& w, IZDGXHLDeclareInfos* b) {
         return w.Declare().Feedback(b, nullptr) == 0;
       })},
      {"summary-data download",
       [](World& w, bool& ok, std::vector<IErrorInfo*>& errors) {
         IntfPtr<IZDGXHLTaxHZItems> items;
         ClearErrors(ErrorsOf(w.Summary()));
         ok = w.Summary().DownLoadHZXX(items, nullptr);
         errors.push_back(ErrorsOf(w.Summary()));
         return true;
       }},
      {"summary-data declarations",
       [](World& w, bool& ok, std::vector<IErrorInfo*>& errors) {
         IntfPtr<IZDGXHLHZDeclareInfos> infos;
         ClearErrors(ErrorsOf(w.Summary()));
         ok = w.Summary().CreateDeclareData(infos, nullptr);
         errors.push_back(ErrorsOf(w.Summary()));
         return true;
       }},
      {"summary-data declare", HZStep([](IZDGXHLHZDeclareInfo& d) { return d.CanDeclare(); },
                                      DeclareAllHZ)},
      {"summary-data feedback (voided)", HZStep([](IZDGXHLHZDeclareInfo& d) { return d.IsDeclared(); },
                                       [](World& w, IZDGXHLHZDeclareInfos* b) { return w.Summary().FeedBack(b, nullptr); })},
  };
  return steps;
}

}  // namespace faults
