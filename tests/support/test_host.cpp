/*
 * Brings up a complete host in a temporary folder for one test and takes it down again. The
 * constructor opens the environment, puts the recording FaultyDatabase in front of its database
 * and only then starts the library, so the statements of the library's start-up pass through the
 * wrapper too. Exec, QueryInt and QueryText go to the database directly and turn a refusal into a
 * test failure without ending the test. The destructor undoes the start in reverse and drops the
 * wrapper before the environment whose database it forwards to.
 */
#include "test_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "f_DateUtils.h"
#include "f_ServiceLibrary.h"

namespace ztest {

double TestHostOptions::DefaultNow() { return zdgxhl::EncodeDateTime(2015, 8, 17, 9, 30, 15, 123); }

zhost::HostConfig TestHost::DefaultConfig() {
  zhost::HostConfig c;
  c.KJYWRID = 1;
  c.NSRSBH = "91310000132206339K";
  c.NSRMC = "中国证券登记结算有限责任公司上海分公司";
  c.SWJGDM = "13101150000";
  c.SWJGMC = "国家税务总局上海市浦东新区税务局";
  c.SWDJZH = "91310000132206339K";
  c.BTFDWBH = "310115000001";
  c.DZBSZHH = "3101150001";
  c.SSHYBZ = false;
  c.Registrations = {
      {"13101150000", "国家税务总局上海市浦东新区税务局", "10113101150000012345", false},
      {"13101010000", "国家税务总局上海市黄浦区税务局", "10113101010000067890", false},
      {"13100000000", "国家税务总局上海市税务局", "10113100000000099999", true},
  };
  c.SDYF = "201507";
  c.KJYF = "201508";
  return c;
}

TestHost::TestHost() : TestHost(TestHostOptions{}) {}

TestHost::TestHost(const TestHostOptions& options) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zdgxhl-host-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in place, so it needs the string's own writable buffer;
  // afterwards tmpl is the path of the folder it made.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
  root_ = tmpl;
  zhost::HostOptions o;
  o.DataFolder = root_;
  o.InMemoryDatabase = options.InMemoryDatabase;
  o.FixedNow = options.FixedNow;
  o.UI.Recording = true;
  o.WriteLogFiles = options.WriteLogFiles;
  o.BaseFuncs.Pbkdf2Iterations = 1000;  // fast keys; the count travels in each file
  zhost::HostConfig config = DefaultConfig();
  // Configure has to run before the copy into NewFolderConfig; a change made to config after that
  // would not reach Open.
  if (options.Configure) options.Configure(config);
  o.NewFolderConfig = config;
  std::string error;
  env_ = zhost::HostEnvironment::Open(o, &error);
  if (!env_) throw std::runtime_error("test host: " + error);
  faults_ = zdgxhl::New<FaultyDatabase>(zdgxhl::IntfPtr<zhost::SqliteDatabase>(&env_->Database()));
  faults_->RecordStatements(true);
  env_->Global().SetDBMechanism(zdgxhl::IntfPtr<zdgxhl::IDBMechanism>(faults_.get()));
  zdgxhl::FrameModuleInit();
  if (options.RegisterLibraryServices) {
    std::u16string params = u"SERVICEDLL=" + zhost::FromUtf8(root_ + "/libzdgxhl.so");
    zplat::BSTR b = zplat::SysAllocStringLen(params.data(), static_cast<std::uint32_t>(params.size()));
    ServicesInit_50F165E61988(b);
    zplat::SysFreeString(b);
    servicesInit_ = true;
  }
}

TestHost::~TestHost() {
  if (servicesInit_) ServicesFinal_50F165E61988();
  env_->Factory().EndServices();  // the library's managers end while the host is still there
  zdgxhl::FrameModuleFinal();
  faults_.Reset();
  env_.reset();
  // With an error code remove_all reports a failure there instead of throwing, which would end the
  // process from a destructor. Setting ZTEST_KEEP_HOST leaves the folder for inspection.
  std::error_code ec;
  if (!::getenv("ZTEST_KEEP_HOST")) std::filesystem::remove_all(root_, ec);
}

bool TestHost::Exec(const std::string& sql) {
  std::string error;
  if (Db().ExecScript(sql, &error)) return true;
  ADD_FAILURE() << "statement refused: " << error << "\n" << sql;
  return false;
}

std::int64_t TestHost::QueryInt(const std::string& sql, std::int64_t fallback) {
  bool ok = false;
  std::int64_t v = Db().QueryInt(sql, fallback, &ok);
  if (!ok) ADD_FAILURE() << "query refused: " << Db().LastError() << "\n" << sql;
  return v;
}

std::string TestHost::QueryText(const std::string& sql) {
  bool ok = false;
  std::string v = Db().QueryText(sql, &ok);
  if (!ok) ADD_FAILURE() << "query refused: " << Db().LastError() << "\n" << sql;
  return v;
}

std::vector<std::string> TestHost::ErrorLines() const {
  std::vector<std::string> r;
  for (const auto& w : env_->Debug().Errors()) r.push_back(zhost::ToUtf8(w));
  return r;
}

}  // namespace ztest
