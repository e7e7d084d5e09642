// The scenario file and the zdgxhl-bureau program: a scenario is read or
// refused with the place of its fault; the program started on port 0 reports
// its port, answers there and ends on SIGTERM.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bureau_fixture.h"
#include "json_reader.h"
#include "core/host_core.h"
#include "net/http_net.h"
#include "scenario.h"

// Exercises scenario parsing in process, then the built program as a child process. The parsing
// tests give JSON text or the example file to Scenario and JsonValue and check the resulting
// fields, or the message of the JsonError thrown. The program test spawns the executable with its
// standard output on a pipe, takes the port from the first line printed, sends two requests there
// through the host's network manager and ends the child with SIGTERM. The order matters: no
// request can be addressed before the port line is read, and the database file is checked after
// the exit.
extern char** environ;

namespace {

TEST(BureauScenario, ReadsTheExampleFile) {
  bureau::Scenario s = bureau::Scenario::FromFile(std::string(ZDGXHL_SOURCE_DIR) + "/bureau/scenarios/example.json");
  ASSERT_EQ(s.Registrations.size(), 2u);
  EXPECT_EQ(s.Registrations[1].Rows.size(), 2u);
  // NSRBM_NEW and DJXH default to the taxpayer's and come first.
  EXPECT_EQ(s.Registrations[1].Rows[1][0].first, "NSRBM_NEW");
  EXPECT_EQ(s.Registrations[1].Rows[1][0].second, "91310000600000000X");
  ASSERT_EQ(s.Declarations.size(), 3u);
  EXPECT_EQ(s.Declarations[0].Outcome, "refused");
  EXPECT_EQ(*s.Declarations[1].Match.Nth, 2);
  EXPECT_EQ(s.Declarations[1].Processing, 1);
  ASSERT_EQ(s.Failures.size(), 1u);
  EXPECT_EQ(*s.Failures[0].Code, 9999);
  EXPECT_EQ(*s.Password, "7093");
}

TEST(BureauScenario, RefusesAWrongShapeAndSaysWhere) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"taxpayers": [{"nsrsbh": "X"}]})", "taxpayers[0]"},
      {R"({"declarations": [{"outcome": "maybe"}]})", "declarations[0].outcome"},
      {R"({"declarations": [{"match": {"kind": "other"}}]})", "declarations[0].match.kind"},
      {R"({"failures": [{"code": "abc"}]})", "failures[0].code"},
      {R"({"summary_data": [{"agent": "A", "sdyf": "2015"}]})", "summary_data[0]"},
      {"{\"taxpayers\": [}", "line 1, column 16"},
      {"{\"a\": \"\\ud800\"}", "surrogate"},
      {"[1, 2] x", "after the document"},
  };
  for (const auto& [text, where] : cases) {
    SCOPED_TRACE(text);
    try {
      bureau::Scenario::FromText(text);
      ADD_FAILURE() << "accepted";
    } catch (const bureau::JsonError& e) {
      EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
    }
  }
}

TEST(BureauScenario, JsonTextsAndNumbers) {
  // The raw string hands the escapes to the parser undecoded. The pair d83d, de00 is one
  // character: 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600, the emoji expected below.
  auto v = bureau::JsonValue::Parse(R"({"s": "a\"b\u4e2d\ud83d\ude00", "n": -12.50e1, "b": true, "z": null})");
  EXPECT_EQ(v["s"].Text(), "a\"b中😀");
  EXPECT_EQ(v["n"].Text(), "-12.50e1");  // numbers keep their text
  EXPECT_TRUE(v["b"].Bool());
  EXPECT_TRUE(v["z"].IsNull());
  // An absent key reads as null, just as the explicit null of "z" does, so IsNull cannot tell the
  // two apart.
  EXPECT_TRUE(v["missing"].IsNull());
}

TEST(BureauProgram, ReportsItsPortAnswersAndStopsOnSignal) {
  btest::Scratch dir;
  const std::string exe = std::string(ZDGXHL_BINARY_DIR) + "/bureau/zdgxhl-bureau";
  const std::string scenario = std::string(ZDGXHL_SOURCE_DIR) + "/bureau/scenarios/example.json";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string data = (dir / "data").string();
  std::vector<std::string> args = {exe, "--data", data, "--port", "0", "--scenario", scenario};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn. The
  // closing null pointer is how posix_spawn finds the end of the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);

  // The first line, read with a bound.
  std::string line;
  // A blocking read would never come back to check the deadline. No data yet and a closed pipe are
  // treated alike: sleep and try again, up to 20 seconds.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) line.append(buf, std::size_t(n));
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(out[0]);
  const std::string prefix = "listening on 127.0.0.1:";
  // rfind with position 0 matches at the start only. stoi then stops at the line's end, so
  // "...:40123" gives 40123.
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const int port = std::stoi(line.substr(prefix.size()));
  EXPECT_GT(port, 0);

  // It answers there: the scenario's one-off failure of 6075 comes first.
  zhost::HttpNetOptions o;
  o.BaseUrl = "http://127.0.0.1:" + std::to_string(port);
  o.ReceiveDir = (dir / "receive").string();
  o.ReadTimeoutMs = 10000;
  auto net = zhost::NewHttpNetManager(o);
  std::ofstream(dir / "q.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <taxML xsi:type=\"cxhzsjRequest\">"
                                  "<skssqq>2015-08-01</skssqq><skssqz>2015-08-31</skssqz></taxML>";
  zdgxhl::IntfPtr<zdgxhl::INetRequest> req;
  net->CreateRequest(u"6075", req);
  zdgxhl::IntfPtr<zdgxhl::INetFiles> files;
  req->SendFiles(files);
  zdgxhl::IntfPtr<zdgxhl::INetFile> item;
  files->NewItem(item);
  item->SetName(u"q.xml");
  item->SetFileName(zhost::FromUtf8((dir / "q.xml").string()));
  files->Add(item.get());
  EXPECT_EQ(net->Send(req.get()), 9999);
  EXPECT_EQ(net->Send(req.get()), 0);

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = -1;
  // 2000 polls of 10 ms give the program about 20 seconds. If it is still running, status keeps
  // its -1, which WIFEXITED does not take for a normal exit; nor does it accept death by the
  // signal itself.
  for (int i = 0; i < 2000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "bureau.db"));
}

}  // namespace
