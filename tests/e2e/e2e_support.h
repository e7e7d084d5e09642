// Whole-cycle tests: the bureau simulator in this process on a free loopback
// port, the zdgxhl executable run as a child process over a data folder of
// its own, and direct looks into both databases (read-only on the
// command's side) to check what each step stored and what the bureau got.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bureau_server.h"
#include "json_reader.h"

namespace e2e {

inline const std::string kCli = ZDGXHL_BINARY_DIR "/cli/zdgxhl";

// The scenario's parties.
inline const std::string kAgent = "913100007777777771", kAgentName = "示例扣缴股份有限公司";
struct Reg {
  std::string Swjgdm, Swjgmc, Djxh;
};
inline const Reg kHuangpu{"13101000000", "黄浦区税务局", "10113101000000000001"};
inline const Reg kPudong{"13115000000", "浦东新区税务局", "10113115000000000001"};
inline const Reg kHgt{"13100000000", "上海市税务局", "10113100000000000009"};
struct Company {
  std::string Nsrsbh, Name, Swjgdm, Swjgmc, Djxh;
};
inline const Company kBank{"91310000132210000A", "示例银行股份有限公司", "13101000000", "黄浦区税务局",
                           "10113101000000100001"};
// The bureau answers its registration with two records: 徐汇 first, 浦东 second.
inline const Company kMotor{"91310000132260000B", "示例汽车集团股份有限公司", "13115000000", "浦东新区税务局",
                            "10113115000000200002"};
inline const Company kHolding{"91440300708460000C", "示例控股有限公司", "13100000000", "上海市税务局", ""};
inline const std::string kSdyf = "201508", kKjyf = "201509";

inline std::string AgentRow(const Reg& r) {
  return R"({"KJYWRMC": ")" + kAgentName + R"(", "SB_KJYWRJBXX_SWJGBM": ")" + r.Swjgdm +
         R"(", "SB_KJYWRJBXX_SWJGMC": ")" + r.Swjgmc +
         R"(", "KJYWRDZ": "上海市浦东新区示例路1号", "LXDH": "021-00000000", "FRXM": "张三", "HY": "6620",
            "JJLX": "160", "JJLXMC": "股份有限公司", "BSRXM": "李四", "SSGLY_DM": "24400001"})";
}

// Taxpayers, summary data and the outcomes of the month: the motor company's
// first declaration refused, its second still processing once; the
// stock-connect declaration accepted without deduction and voidable; every
// other declaration accepted with deduction. `extra`: further top-level
// members (for instance "failures").
inline std::string Scenario(const std::string& extra = "") {
  auto tp = [](const std::string& nsrsbh, const std::string& djxh, const std::string& row, const std::string& more = "") {
    return R"({"nsrsbh": ")" + nsrsbh + R"(", "djxh": ")" + djxh + R"(", "row": )" + row + more + "}";
  };
  auto companyRow = [](const std::string& name, const std::string& code, const std::string& office) {
    return R"({"KJYWRMC": ")" + name + R"(", "SB_KJYWRJBXX_SWJGBM": ")" + code + R"(", "SB_KJYWRJBXX_SWJGMC": ")" +
           office + R"(", "FRXM": "王五", "LXDH": "021-11111111", "JJLXMC": "股份有限公司"})";
  };
  std::string s = "{\n\"taxpayers\": [\n";
  s += tp(kAgent, kHuangpu.Djxh, AgentRow(kHuangpu)) + ",\n" + tp(kAgent, kPudong.Djxh, AgentRow(kPudong)) + ",\n" +
       tp(kAgent, kHgt.Djxh, AgentRow(kHgt)) + ",\n";
  s += tp(kBank.Nsrsbh, kBank.Djxh, companyRow(kBank.Name, kBank.Swjgdm, kBank.Swjgmc)) + ",\n";
  s += tp(kMotor.Nsrsbh, kMotor.Djxh, companyRow(kMotor.Name, "13104000000", "徐汇区税务局"),
          R"(, "alternatives": [)" + companyRow(kMotor.Name, kMotor.Swjgdm, kMotor.Swjgmc) + "]");
  s += "\n],\n";
  s += R"("summary_data": [{"agent": ")" + kAgent + R"(", "sdyf": ")" + kSdyf + R"(", "rows": [
  {"hzsjbh": "HZ2015080001", "ssgsnsrsbh": ")" + kBank.Nsrsbh + R"(", "ssgsnsrmc": ")" + kBank.Name +
       R"(", "sfhgt": 0, "sre": "30000", "sl": "0.2"},
  {"hzsjbh": "HZ2015080002", "ssgsnsrsbh": ")" + kHolding.Nsrsbh + R"(", "ssgsnsrmc": ")" + kHolding.Name +
       R"(", "sfhgt": 1, "sre": "8000", "sl": "0.2"}]}],
"declarations": [
  {"match": {"ssgsnsrsbh": ")" + kMotor.Nsrsbh + R"(", "kind": "detail", "sblx": 0, "nth": 1}, "outcome": "refused",
   "message": "明细数据有误，请核对后重新申报"},
  {"match": {"ssgsnsrsbh": ")" + kMotor.Nsrsbh + R"(", "kind": "detail", "sblx": 0, "nth": 2}, "processing": 1},
  {"match": {"sfhgt": 1, "kind": "detail"}, "deduction": "none", "invalidation": {"sfcg": 1, "message": "作废成功"}}
])";
  if (!extra.empty()) s += ",\n" + extra;
  return s + "\n}\n";
}

class Scratch {
 public:
  Scratch() {
    static std::atomic<unsigned> seq{0};
    path_ = std::filesystem::temp_directory_path() /
            ("zdgxhl-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++seq));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }
  std::string operator/(const std::string& n) const { return (path_ / n).string(); }

 private:
  std::filesystem::path path_;
};

// A loopback port held bound but not listening: a connection to it is
// refused, and no other program can start serving on it meanwhile.
class DeadPort {
 public:
  DeadPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~DeadPort() {
    if (fd_ >= 0) close(fd_);
  }
  DeadPort(const DeadPort&) = delete;
  DeadPort& operator=(const DeadPort&) = delete;
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct Outcome {
  int Status = -1;  // exit status; -1 when it did not exit in time
  std::string Out, Err;
  bureau::JsonValue Json() const { return bureau::JsonValue::Parse(Out); }
};

// In a child process: becomes the command with the arguments.
[[noreturn]] inline void ExecCli(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kCli.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(kCli.c_str(), argv.data());
  _exit(127);
}

// Runs the command with the arguments; standard input is empty, nothing
// waits longer than the deadline.
inline Outcome RunCli(const std::vector<std::string>& args, int timeoutSeconds = 120) {
  Outcome r;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    ExecCli(args);
  }
  close(out[1]);
  close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  bool late = false;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.Out : r.Err).append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  r.Status = (!late && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return r;
}

// Rows of a query on an SQLite file, opened read-only; every value as text
// ("" for NULL).
inline std::vector<std::vector<std::string>> Query(const std::string& file, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// The bureau in this process and one data folder of the command.
class Month : public ::testing::Test {
 protected:
  void StartBureau(const std::string& scenario = Scenario()) {
    bureau::BureauSettings settings;
    settings.DataDir = scratch_ / "bureau";
    settings.Pbkdf2Iterations = 1000;  // the count travels in the package
    std::filesystem::create_directories(settings.DataDir);
    server_ = std::make_unique<bureau::BureauServer>(settings, bureau::Scenario::FromText(scenario));
    std::string error;
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &error)) << error;
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  std::string Data() const { return scratch_ / "data"; }
  std::string Db() const { return Data() + "/zdgxhl.db"; }

  // zdgxhl --data <folder> --yes args...
  Outcome Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", Data(), "--yes"});
    return RunCli(args);
  }
  // The same with --json, expected to succeed; its JSON object.
  bureau::JsonValue Json(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    Outcome r = Cli(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    try {
      return r.Json();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r.Out;
      return {};
    }
  }
  std::vector<std::vector<std::string>> Local(const std::string& sql) { return Query(Db(), sql); }
  std::string LocalText(const std::string& sql) {
    auto rows = Local(sql);
    return rows.empty() || rows[0].empty() ? std::string("<none>") : rows[0][0];
  }
  std::vector<std::vector<std::string>> Bureau(const std::string& sql) {
    std::lock_guard<std::mutex> g(server_->Core().Mutex());
    std::vector<std::vector<std::string>> rows;
    for (const bureau::DbRow& r : server_->Core().Database().Query(sql)) {
      std::vector<std::string> row;
      for (const auto& v : r.Values) row.push_back(v.value_or(""));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // The agent, the period and the three registrations, checked.
  void SetUpAgent() {
    Outcome r = Cli({"init", "--agent-nsrsbh", kAgent, "--agent-name", kAgentName, "--agent-swjgdm", "13100000000",
                 "--agent-swjgmc", "上海市税务局", "--bureau", server_->Url()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Cli({"period", "set", "--sdyf", kSdyf, "--kjyf", kKjyf});
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (const auto& [reg, hgt] : {std::pair{kHuangpu, false}, std::pair{kPudong, false}, std::pair{kHgt, true}}) {
      std::vector<std::string> args = {"agent", "registration", "add", "--swjgdm", reg.Swjgdm, "--swjgmc", reg.Swjgmc,
                                       "--djxh", reg.Djxh};
      if (hgt) args.push_back("--hgt");
      r = Cli(args);
      ASSERT_EQ(r.Status, 0) << r.Err;
    }
  }

  // The three companies: two from the bureau (the second chosen among two
  // records), the stock-connect one by hand.
  void RegisterCompanies() {
    Outcome r = Cli({"company", "download", "--nsrsbh", kBank.Nsrsbh, "--djxh", kBank.Djxh});
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Cli({"company", "download", "--nsrsbh", kMotor.Nsrsbh, "--djxh", kMotor.Djxh, "--choice", "2"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Cli({"company", "add", "--hgt", "--nsrsbh", kHolding.Nsrsbh, "--name", kHolding.Name, "--swjgdm",
             kHolding.Swjgdm, "--swjgmc", kHolding.Swjgmc});
    ASSERT_EQ(r.Status, 0) << r.Err;
  }

  std::string Qyid(const Company& c) {
    return LocalText("SELECT QYID FROM ZDGXHLQYXXB WHERE NSRSBH = '" + c.Nsrsbh + "'");
  }
  std::string SummaryOf(const Company& c) {
    return LocalText("SELECT WYID FROM ZDGXHLSBHZB WHERE QYID = " + Qyid(c));
  }

  Scratch scratch_;
  std::unique_ptr<bureau::BureauServer> server_;
};

}  // namespace e2e
