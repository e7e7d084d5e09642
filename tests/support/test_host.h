// The reference host as a test fixture: a whole HostEnvironment over a fresh
// temporary data folder with an in-memory database, a default withholding
// agent (KJYWRID 1) with three registrations, the period 201507/201508, the
// clock fixed at 2015-08-17 09:30:15.123, a scripted network manager, a
// recording debugger, recording progress views and scripted confirmations.
// The library reaches the database through a FaultyDatabase (Faults()), which
// records every library statement (Faults().Statements()) and refuses the
// statements a test chooses.
// The library's units linked into the test find the factory and their
// managers are registered (the host's start-up calls), so the accessors work.
//
//   ztest::TestHost host;
//   host.Exec("INSERT INTO ZDGXHLQYXXB (KJYWRID, NSRSBH) VALUES (1, 'X')");
//   EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLQYXXB"), 1);
//   host.Net().PushResult(0);
//   auto mgr = zdgxhl::GetZDGXHLQYXXMgr();
//
// One TestHost at a time per process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "env/host_environment.h"
#include "faulty_database.h"

namespace ztest {

struct TestHostOptions {
  bool InMemoryDatabase = true;
  std::optional<double> FixedNow = DefaultNow();  // nullopt: the real clock
  bool RegisterLibraryServices = true;            // run the library's start-up (ServicesInit)
  bool WriteLogFiles = false;                     // error.log / trace.log in the folder's log/
  std::function<void(zhost::HostConfig&)> Configure;  // changes to the default test configuration
  static double DefaultNow();                     // 2015-08-17 09:30:15.123
};

class TestHost {
 public:
  TestHost();
  explicit TestHost(const TestHostOptions& options);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The default configuration of a test host (agent, registrations, period).
  static zhost::HostConfig DefaultConfig();

  zhost::HostEnvironment& Env() { return *env_; }
  zhost::ServiceFactory& Factory() { return env_->Factory(); }
  zhost::Debugger& Debug() { return env_->Debug(); }
  zhost::SqliteDatabase& Db() { return env_->Database(); }
  // The database as the library sees it (faults, recorded statements).
  FaultyDatabase& Faults() { return *faults_; }
  zhost::ScriptedNetManager& Net() { return *env_->ScriptedNet(); }
  zhost::UIService& UI() { return env_->UI(); }
  zhost::HostConfig& Config() { return env_->Config(); }
  zhost::GlobalAccess& Global() { return env_->Global(); }
  const zhost::HostFolders& Folders() const { return env_->Folders(); }
  const std::string& Folder() const { return env_->Folders().Root; }  // ends with "/"
  const std::string& WorkDir() const { return env_->Folders().Work; }
  const std::string& DataDir() const { return env_->Folders().Data; }

  // Direct statements for arranging and checking data (UTF-8, past the
  // faults and not recorded). Exec reports a refusal as a test failure.
  bool Exec(const std::string& sql);
  std::int64_t QueryInt(const std::string& sql, std::int64_t fallback = -1);
  std::string QueryText(const std::string& sql);

  // Faults of the library's statements (see FaultyDatabase).
  void FailNthStatement(int n) { faults_->FailNth(n); }
  void FailNextStatementMatching(const std::string& text) { faults_->FailNextMatching(text); }
  // The library statements run or refused since the host opened.
  const std::vector<std::string>& Statements() const { return faults_->Statements(); }

  // Error lines of the debugger as UTF-8 texts.
  std::vector<std::string> ErrorLines() const;

 private:
  std::string root_;
  std::unique_ptr<zhost::HostEnvironment> env_;
  zdgxhl::IntfPtr<FaultyDatabase> faults_;
  bool servicesInit_ = false;
};

}  // namespace ztest
