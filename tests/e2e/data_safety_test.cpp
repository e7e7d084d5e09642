// Data safety through the command: one writer per data folder (readers go
// ahead), only `init` makes a data folder, month options checked alike, and
// yes/no questions that take only clear answers.
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e_support.h"

namespace e2e {
namespace {

using Rows = std::vector<std::vector<std::string>>;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Another writer of the folder, as every writer takes it: an exclusive flock
// on zdgxhl.lock holding the writer's name.
class HeldLock {
 public:
  // LOCK_NB makes the test fail at once, not hang, if the folder is already locked. The lock
  // belongs to this open file, so a command in another process conflicts with it, and O_CLOEXEC
  // keeps the descriptor out of the commands started meanwhile.
  HeldLock(const std::string& folder, const std::string& holder) {
    fd_ = ::open((folder + "/zdgxhl.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    // Cutting the file to nothing first removes a longer name left by an earlier holder, whose
    // tail would otherwise show after the new one. It is done under the lock, so no other writer's
    // name is overwritten.
    EXPECT_EQ(::ftruncate(fd_, 0), 0);
    EXPECT_EQ(::pwrite(fd_, holder.data(), holder.size(), 0), static_cast<ssize_t>(holder.size()));
  }
  ~HeldLock() { Release(); }
  // May be called more than once: fd_ becomes -1, so the destructor does nothing after an explicit
  // release.
  void Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Runs the command on a fresh terminal (a pseudo-terminal as its standard
// input, output and error) with `typed` as what the person types.
Outcome RunOnTerminal(const std::vector<std::string>& args, const std::string& typed, int timeoutSeconds = 60) {
  Outcome r;
  // O_NOCTTY keeps the new terminal from becoming the test program's own controlling terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
  // ptsname returns a static buffer, so the name is copied before the fork.
  const std::string slave = ::ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    ::setsid();
    // After setsid the child has no controlling terminal, and on Linux opening this one without
    // O_NOCTTY makes it so.
    const int s = ::open(slave.c_str(), O_RDWR);
    termios t{};
    if (::tcgetattr(s, &t) == 0) {
      // With ECHO cleared the terminal stops copying typed input into the output that the caller
      // searches.
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(s, TCSANOW, &t);
    }
    dup2(s, 0);
    dup2(s, 1);
    dup2(s, 2);
    // Must not return: the child would otherwise run on into the parent's code below.
    ExecCli(args);
  }
  // Typed ahead: the terminal keeps the lines until the command reads them.
  if (!typed.empty() && ::write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
    ADD_FAILURE() << "cannot type on the terminal";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool late = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      // The break leads to the blocking waitpid below, which collects the killed child; `late`
      // then turns the status into -1.
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{master, POLLIN, 0};
    // Waits 200 ms at most, or less near the deadline, so that the waitpid below also notices a
    // command that ended while the terminal stayed open.
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200))) > 0) {
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      // Going straight back to poll drains the waiting output before the exit check, so the last
      // lines of a command that has ended are not lost.
      if (n > 0) {
        r.Out.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      break;  // the terminal's other side closed: the command ended
    }
    int st = 0;
    // The child is collected here, so this path returns directly; a second waitpid for the same
    // pid would fail.
    if (waitpid(pid, &st, WNOHANG) == pid) {
      r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      ::close(master);
      return r;
    }
  }
  ::close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  r.Status = (!late && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return r;
}

class DataSafety : public Month {
 protected:
  void SetUp() override {
    StartBureau();
    SetUpAgent();
    RegisterCompanies();
  }
  // A new income summary of the company; its WYID.
  std::string AddIncome(const Company& c, const std::string& sre) {
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
    Outcome r = Cli({"income", "add", "--company", Qyid(c), "--sre", sre});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The newest row is wanted because a company may hold several summaries, as when the terminal
    // test adds one for each case.
    return LocalText("SELECT WYID FROM ZDGXHLSBHZB WHERE QYID = " + Qyid(c) + " ORDER BY rowid DESC LIMIT 1");
  }
  std::string Summaries() { return LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB"); }
};

TEST_F(DataSafety, AWriterWaitsForTheFolderAndSaysWhoHoldsItWhileReadersGoAhead) {
  AddIncome(kBank, "10000");
  {
    // Held to the end of this block, so the two writers are refused and the two readers succeed
    // under the same lock.
    HeldLock other(Data(), "zdgxhl income import, pid 4242");
    Outcome r = Cli({"declare", "submit", "--all"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "in use by zdgxhl income import, pid 4242")) << r.Err;
    // The refused submit must not have reached the bureau: a declaration sent without being stored
    // locally would leave the two sides apart.
    EXPECT_EQ(Bureau("SELECT COUNT(*) FROM declarations")[0][0], "0");
    r = Cli({"income", "add", "--company", Qyid(kMotor), "--sre", "500"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(Summaries(), "1");
    // Readers are not held up.
    r = Cli({"income", "list"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    r = Cli({"declare", "list"});
    EXPECT_EQ(r.Status, 0) << r.Err;
  }
  {
    SCOPED_TRACE("a writer that finishes while the other waits lets it go on");
    auto other = std::make_unique<HeldLock>(Data(), "zdgxhl demo, pid 1");
    // The release comes 500 ms in, so the command passes only if it keeps trying for longer than
    // that.
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      other->Release();
    });
    Outcome r = Cli({"income", "add", "--company", Qyid(kMotor), "--sre", "500"});
    // Joined before the block ends, because the thread still uses `other`.
    release.join();
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Summaries(), "2");
  }
}

TEST_F(DataSafety, TwoSubmitsAtOnceDeclareEachGroupOnce) {
  AddIncome(kBank, "10000");
  AddIncome(kMotor, "50000");
  Outcome a, b;
  std::thread first([&] { a = Cli({"declare", "submit", "--all"}); });
  // A short head start makes it likely, not certain, that the first command takes the lock, so the
  // checks below accept either order.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  b = Cli({"declare", "submit", "--all"});
  first.join();
  // Two outcomes are good for each command: it succeeds, perhaps after waiting, or it gives up and
  // names the other submit as the holder.
  for (const Outcome* o : {&a, &b})
    EXPECT_TRUE(o->Status == 0 || (o->Status == 1 && Contains(o->Err, "in use by zdgxhl declare submit")))
        << o->Status << o->Err;
  // Two groups give two declarations, where sending each group twice would give four.
  EXPECT_EQ(Bureau("SELECT COUNT(*) FROM declarations")[0][0], "2");
  // Locally: two declared declarations, every summary bound to one of them.
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE SBBZ = 2"), "2");
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE SBWYID = ''"), "0");
}

TEST_F(DataSafety, DestructiveActionsWithoutATerminalNeedYes) {
  const std::string wyid = AddIncome(kBank, "10000");
  const std::vector<std::vector<std::string>> cases = {
      {"income", "delete", wyid},
      {"company", "delete", Qyid(kHolding)},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // RunCli gets the arguments as listed, with no --yes among them. The same delete through Cli
    // at the end of the test succeeds.
    std::vector<std::string> full = {"--data", Data()};
    full.insert(full.end(), args.begin(), args.end());
    Outcome r = RunCli(full);
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "--yes")) << r.Err;
  }
  EXPECT_EQ(Summaries(), "1");
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLQYXXB"), "3");
  {
    SCOPED_TRACE("a download that would replace the month's summary data");
    // The first download fills the table, so the second has something to replace and must ask.
    ASSERT_EQ(Cli({"summary", "download"}).Status, 0);
    const std::string rows = LocalText("SELECT COUNT(*) FROM ZDGXHL_MXB");
    Outcome r = RunCli({"--data", Data(), "summary", "download"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "--yes")) << r.Err;
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHL_MXB"), rows);
    // The single 6075 exchange belongs to the first download: the refusal has to come before the
    // bureau is called.
    EXPECT_EQ(Bureau("SELECT COUNT(*) FROM exchanges WHERE service = '6075'")[0][0], "1") << "nothing asked of the bureau";
  }
  Outcome r = Cli({"income", "delete", wyid});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Summaries(), "0");
}

TEST_F(DataSafety, QuestionsOnATerminalTakeOnlyClearAnswers) {
  struct Case {
    std::string Typed;
    bool Deleted;
    bool AskedAgain;
  };
  // An empty line counts as a clear no. An unclear word repeats the question and the next line
  // decides: "maybe" then 否 keeps the summary, "ok" then y deletes it.
  const std::vector<Case> cases = {
      {"否\n", false, false},      {"n\n", false, false},       {"NO\n", false, false},
      {"\n", false, false},        {"maybe\n否\n", false, true}, {"是\n", true, false},
      {"y\n", true, false},        {"Yes\n", true, false},      {"ok\ny\n", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed: " + c.Typed);
    // A fresh summary for each case, since a yes removes it. Those kept after a no stay in the
    // table, so the final count is limited to this WYID.
    const std::string wyid = AddIncome(kBank, "100");
    Outcome r = RunOnTerminal({"--data", Data(), "income", "delete", wyid}, c.Typed);
    EXPECT_EQ(r.Status, c.Deleted ? 0 : 1) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "删除 1 条收入信息及其明细？")) << r.Out;
    // Compared as equal, so it also fails when a clear answer is questioned again.
    EXPECT_EQ(Contains(r.Out, "please answer"), c.AskedAgain) << r.Out;
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE WYID = '" + wyid + "'"), c.Deleted ? "0" : "1");
  }
}

TEST(DataFolder, OnlyInitMakesADataFolder) {
  Scratch scratch;
  const std::string missing = scratch / "mistyped";
  const std::string empty = scratch / "empty";
  std::filesystem::create_directories(empty);
  const std::vector<std::vector<std::string>> cases = {
      {"income", "list"},
      {"declare", "list"},
      {"period", "show"},
      {"company", "add", "--hgt", "--name", "某公司"},
      {"summary", "download"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // A missing folder and an existing empty one get different reasons, but both messages point to
    // `zdgxhl init`.
    for (const auto& [folder, says] :
         {std::pair{missing, std::string("does not exist")}, std::pair{empty, std::string("not a zdgxhl data folder")}}) {
      std::vector<std::string> full = {"--data", folder};
      full.insert(full.end(), args.begin(), args.end());
      Outcome r = RunCli(full);
      EXPECT_EQ(r.Status, 1) << r.Out;
      EXPECT_TRUE(Contains(r.Err, says) && Contains(r.Err, "zdgxhl init")) << r.Err;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    // The empty folder must stay empty as well: a database or lock file left there would be a
    // half-made data folder.
    EXPECT_TRUE(std::filesystem::is_empty(empty));
  }
  Outcome r = RunCli({"--data", missing, "init", "--agent-nsrsbh", kAgent, "--agent-name", kAgentName, "--agent-swjgdm",
                      "13100000000", "--agent-swjgmc", "上海市税务局"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  // The same command was refused for this path above, so only init made the difference.
  r = RunCli({"--data", missing, "income", "list"});
  EXPECT_EQ(r.Status, 0) << r.Err;
}

TEST_F(DataSafety, EveryMonthOptionIsCheckedAlike) {
  const std::string file = scratch_ / "out.xlsx";
  // The values fail in two ways: a dash in the month, as in 2026-11, or six digits with an
  // impossible month, as in 202613.
  const std::vector<std::vector<std::string>> cases = {
      {"income", "list", "--sdyf", "2026-11"},
      {"income", "export", file, "--sdyf", "2026-11"},
      {"income", "print", "--sdyf", "202613"},
      {"income", "add", "--company", "1", "--sre", "100", "--sdyf", "2015-8"},
      {"declare", "list", "--sdyf", "2026-11"},
      {"period", "set", "--sdyf", "201508", "--kjyf", "2015-09"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Outcome r = Cli(args);
    EXPECT_EQ(r.Status, 2) << r.Out;
    EXPECT_TRUE(Contains(r.Err, "yyyymm")) << r.Err;
  }
  // The export must check its month before it opens the output file.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Summaries(), "0");
}

}  // namespace
}  // namespace e2e
