// An interrupted submit and a declaration the bureau has no record of: the
// command says what to run, feedback tells of the missing record, and
// `declare release` frees the income only after the bureau confirms it.
#include <pty.h>
#include <sys/file.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e_support.h"

namespace e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A loopback peer that accepts connections and reads what comes, but never
// answers: a request to it stays on its way until the reader gives up.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SilentPeer() {
    stop_ = true;
    thread_.join();
    for (int c : clients_) close(c);
    close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Whether a request has begun to arrive (waiting up to 30 s).
  bool AwaitRequest() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (bytes_ == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return bytes_ > 0;
  }

 private:
  void Serve() {
    while (!stop_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      for (int c : clients_) fds.push_back({c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int c = accept(fd_, nullptr, nullptr);
        if (c >= 0) clients_.push_back(c);
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        char buf[4096];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) bytes_ += static_cast<std::size_t>(n);
      }
    }
  }
  int fd_ = -1, port_ = 0;
  std::vector<int> clients_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> bytes_{0};
  std::thread thread_;
};

// The command started in the background; Interrupt sends it a signal.
class Running {
 public:
  explicit Running(const std::vector<std::string>& args) {
    if (pipe(err_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(err_[1], 2);
      close(err_[0]);
      ExecCli(args);
    }
    close(err_[1]);
  }
  // Sends the signal and waits (bounded) for the end; the exit status, -1
  // when it did not end in time.
  int Interrupt(int sig, std::string& err) {
    kill(pid_, sig);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      pollfd p{err_[0], POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[4096];
        const ssize_t n = read(err_[0], buf, sizeof buf);
        if (n > 0) {
          err.append(buf, static_cast<std::size_t>(n));
          continue;
        }
      }
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
    }
  }
  // Whether the command has come to catch the signal (it arms its handlers
  // as it starts), waiting up to 30 s: /proc/PID/status lists the caught ones.
  bool Catches(int sig) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
      for (std::string line; std::getline(f, line);)
        if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1u) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~Running() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(err_[0]);
  }

 private:
  pid_t pid_ = -1;
  int err_[2] = {-1, -1};
};

class Interrupts : public Month {
 protected:
  void SetUp() override {
    StartBureau();
    SetUpAgent();
    RegisterCompanies();
    Outcome r = Cli({"income", "add", "--company", Qyid(kBank), "--sre", "10000"});
    ASSERT_EQ(r.Status, 0) << r.Err;
  }
  void BureauAt(const std::string& url) {
    Outcome r = Cli({"config", "set", "bureau.Address", url});
    ASSERT_EQ(r.Status, 0) << r.Err;
  }
  std::string State() {
    Rows r = Local("SELECT SBBZ, SBFKBZ FROM ZDGXHLSBXXB ORDER BY rowid DESC LIMIT 1");
    return r.empty() ? std::string("none") : r[0][0] + r[0][1];
  }
  std::string FreeSummaries() { return LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE SBWYID = ''"); }
  using Rows = std::vector<std::vector<std::string>>;
};

TEST_F(Interrupts, ASubmitCutOffOnItsWayIsLeftForFeedbackAndReleasedWhenTheBureauHasNoRecord) {
  {
    SilentPeer silent;
    BureauAt(silent.Url());
    Running submit({"--data", Data(), "--yes", "declare", "submit", "--all"});
    // Interrupted once the request is on its way.
    ASSERT_TRUE(silent.AwaitRequest());
    std::string err;
    EXPECT_EQ(submit.Interrupt(SIGINT, err), 130) << err;
    EXPECT_TRUE(Contains(err, "interrupted: run `zdgxhl declare feedback")) << err;
  }
  // Sent as far as this side knows: it waits for the bureau's answer.
  EXPECT_EQ(State(), "25");
  EXPECT_EQ(FreeSummaries(), "0");
  const std::string wyid = LocalText("SELECT WYID FROM ZDGXHLSBXXB");
  BureauAt(server_->Url());
  {
    SCOPED_TRACE("feedback tells that the bureau has no record of it");
    Outcome r = Cli({"declare", "feedback", "--all"});
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "1 个申报编号税局没有记录")) << r.Out;
    EXPECT_TRUE(Contains(r.Err, "the bureau has no record of the declaration " + wyid)) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "zdgxhl declare release " + wyid)) << r.Err;
    EXPECT_EQ(State(), "25");
  }
  {
    SCOPED_TRACE("release frees the income; it is declared again, once");
    Outcome r = Cli({"declare", "release", wyid});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Contains(r.Out, "released the declaration " + wyid)) << r.Out;
    EXPECT_EQ(State(), "none");
    EXPECT_EQ(FreeSummaries(), "1");
    r = Cli({"declare", "submit", "--all"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Bureau("SELECT COUNT(*) FROM declarations")[0][0], "1");
  }
}

TEST_F(Interrupts, ADeclarationTheBureauHasIsNotReleased) {
  Outcome r = Cli({"declare", "submit", "--all"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string wyid = LocalText("SELECT WYID FROM ZDGXHLSBXXB");
  r = Cli({"declare", "release", wyid});
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(Contains(r.Err, "is not released")) << r.Err;
  EXPECT_NE(State(), "none");
  EXPECT_EQ(FreeSummaries(), "0");
  // A declaration without a sent request cannot be released at all.
  r = Cli({"declare", "release", "999999999999"});
  EXPECT_EQ(r.Status, 1);
}

TEST_F(Interrupts, ATerminationSignalOnTheWayCountsLikeAnInterrupt) {
  SilentPeer silent;
  BureauAt(silent.Url());
  Running submit({"--data", Data(), "--yes", "declare", "submit", "--all"});
  ASSERT_TRUE(silent.AwaitRequest());
  std::string err;
  EXPECT_EQ(submit.Interrupt(SIGTERM, err), 128 + SIGTERM) << err;
  EXPECT_TRUE(Contains(err, "interrupted: run `zdgxhl declare feedback")) << err;
  EXPECT_EQ(State(), "25");
}

TEST_F(Interrupts, AnInterruptBeforeTheRequestEndsLikeAFailedExchange) {
  // The submit waits for the folder, held by another writer; the interrupt
  // comes before anything is sent, then the folder is free.
  const int held = ::open((Data() + "/zdgxhl.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  Running submit({"--data", Data(), "--yes", "declare", "submit", "--all"});
  ASSERT_TRUE(submit.Catches(SIGINT));
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::flock(held, LOCK_UN);
    ::close(held);
  });
  std::string err;
  const int status = submit.Interrupt(SIGINT, err);
  release.join();
  EXPECT_EQ(status, 130) << err;
  EXPECT_TRUE(Contains(err, "interrupted: nothing more goes to the bureau")) << err;
  EXPECT_FALSE(Contains(err, "in use")) << "the submit went on once the folder was free\n" << err;
  EXPECT_TRUE(Contains(err, "interrupted: the request was not sent")) << err;
  EXPECT_EQ(Bureau("SELECT COUNT(*) FROM declarations")[0][0], "0");
  // Nothing stays locked: the income is free and is declared next time.
  EXPECT_EQ(State(), "none");
  EXPECT_EQ(FreeSummaries(), "1");
  Outcome r = Cli({"declare", "submit", "--all"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Bureau("SELECT COUNT(*) FROM declarations")[0][0], "1");
}

// Ctrl-C during a long import: the import stops at its next row, says so
// and that nothing was stored; the folder is usable at once and the same
// file is imported whole afterwards.
class ImportInterrupts : public Month {
 protected:
  void SetUp() override {
    StartBureau();
    SetUpAgent();
    RegisterCompanies();
  }
  std::string Count() { return LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB"); }
};

TEST_F(ImportInterrupts, AnInterruptedImportSaysNothingWasStoredAndLeavesTheFolderUsable) {
  const std::string file = scratch_ / "big.csv";
  {
    std::ofstream f(file, std::ios::binary);
    f << "上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n";
    const std::string pad(120, 'y');
    for (int i = 1; i <= 100000; ++i) f << kBank.Nsrsbh << "," << kBank.Name << "," << 1000 + i % 89 << ",,,第" << i << "笔" << pad << ",否\n";
  }
  const std::string journal = Data() + "/zdgxhl.db-journal";
  Running import({"--data", Data(), "--yes", "income", "import", file});
  ASSERT_TRUE(import.Catches(SIGINT));
  // Interrupted once rows are being written (the transaction's journal is there).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    writing = std::filesystem::file_size(journal, ec) > 0 && !ec;
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string err;
  const int status = import.Interrupt(SIGINT, err);
  if (!writing || status != 130) {
    // it ended before it could be stopped: then all of it is there
    RecordProperty("stopped", "after the end");
    EXPECT_EQ(Count(), "100000") << err;
    return;
  }
  EXPECT_TRUE(Contains(err, "interrupted: the import stops at its next row and stores nothing")) << err;
  EXPECT_TRUE(Contains(err, "interrupted: the import stopped at row ")) << err;
  EXPECT_TRUE(Contains(err, "of 100001; nothing of it was stored and the data folder is as it was before")) << err;
  EXPECT_FALSE(Contains(err, "1000001")) << "no failure of the library is shown for it\n" << err;
  EXPECT_FALSE(std::filesystem::exists(journal)) << "the import's transaction was rolled back, not left behind";
  EXPECT_EQ(Count(), "0");
  Outcome r = Cli({"income", "list"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  r = Cli({"income", "import", file});
  EXPECT_EQ(r.Status, 0) << r.Err.substr(0, 2000);
  EXPECT_EQ(Count(), "100000");
}

// Ctrl-C at the terminal's question whether to store the rows ends the
// command at once: nothing is stored and the folder is usable.
TEST_F(ImportInterrupts, AnInterruptAtTheQuestionToStoreEndsAtOnceAndStoresNothing) {
  const std::string file = scratch_ / "three.csv";
  {
    std::ofstream f(file, std::ios::binary);
    f << "上市公司纳税人识别号,上市公司名称,收入额,是否沪港通\n";
    for (int i = 1; i <= 3; ++i) f << kBank.Nsrsbh << "," << kBank.Name << "," << 1000 * i << ",否\n";
  }
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) ExecCli({"--data", Data(), "income", "import", file});
  std::string seen;
  bool asked = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(terminal, buf, sizeof buf);
    if (n <= 0) break;  // the command ended (EIO once the terminal's other side is closed)
    seen.append(buf, static_cast<std::size_t>(n));
    if (!asked && Contains(seen, "保存导入的 3 条收入信息？")) {
      asked = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(pid, SIGINT);
    }
  }
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) {
    kill(pid, SIGKILL);  // still waiting for an answer: the interrupt did not end it
    waitpid(pid, &status, 0);
  }
  close(terminal);
  ASSERT_TRUE(asked) << seen;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << seen;
  EXPECT_TRUE(Contains(seen, "interrupted: nothing of the import was stored; the data folder is as it was before")) << seen;
  EXPECT_EQ(Count(), "0");
  Outcome r = Cli({"income", "list"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  r = Cli({"income", "import", file});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Count(), "3");
}

}  // namespace
}  // namespace e2e
