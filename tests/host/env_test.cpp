// The whole host for one data folder: a new folder gets the schema and the
// default configuration, an existing one is opened again as it was, and the
// services are registered where the library's accessors look for them.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "db/schema.h"
#include "env/host_environment.h"
#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_DateUtils.h"
#include "scratch_dir.h"
#include "test_host.h"

using namespace zdgxhl;

namespace {

// Exercises the host from two sides. Some tests start a TestHost and go through the library's
// global accessors, checking that the services are reachable and follow the configuration, the
// fixed clock and the log rules. The others call HostEnvironment::Open on a scratch folder, in
// some cases closing it, changing what lies on disk and opening it again. State passes between two
// opens only through the folder, that is zdgxhl.conf and zdgxhl.db. The clock is fixed at
// 2015-08-17 09:30:15.123, from which the expected months and time texts follow.
TEST(TestHostFixture, LibraryReachesEveryHostService) {
  ztest::TestHost host;
  IntfPtr<IGlobalAccess> ga = GetGlobalAccess();
  ASSERT_TRUE(ga);
  EXPECT_TRUE(GetDBMechanism());
  EXPECT_TRUE(GetUIService());
  EXPECT_TRUE(GetBaseFuncs());
  EXPECT_TRUE(GetExcelService());
  EXPECT_TRUE(GetPrintService());
  EXPECT_TRUE(GetFileService());
  EXPECT_TRUE(GetSubAppInfo());
  EXPECT_TRUE(GetSysConfig());
  EXPECT_TRUE(GetCurrentPeriod());
  EXPECT_TRUE(GetNetManager());
  EXPECT_TRUE(GetCAManager());
  EXPECT_TRUE(GetTaxMLService());
  EXPECT_TRUE(GetKjywrInfoManager());
  EXPECT_TRUE(GetDKDJManager());
  EXPECT_TRUE(GetTaxNsrManager());
  EXPECT_TRUE(GetCZYManager());
  EXPECT_EQ(CurrentKJYWRID(), 1);
  // With the clock in August 2015 the default SDYF is the month before, 201507, and KJYF is the
  // current month, 201508.
  EXPECT_EQ(GetCurrentPeriod()->GetSDYF(), u"201507");
  EXPECT_EQ(GetCurrentPeriod()->GetKJYF(), u"201508");
  EXPECT_EQ(GetFJXXCodeDict()->GetHGTDJXH(), u"10113100000000099999");
  EXPECT_EQ(GetIncomeItemTable()->NameOf(u"0701"), u"股息、红利所得");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", zplat::Now()), "2015-08-17 09:30:15.123");
  // the column description is made by name and reads the folder's column file
  IntfPtr<IColumnInfos> cols = NewColumnInfos();
  ASSERT_TRUE(cols);
  EXPECT_TRUE(cols->LoadFromFile(GetSubAppInfo()->GetDataDir() + u"ZDGXHLQYXX.dat"));
  // A lower bound is enough to show that the file was parsed, and it leaves room for the column
  // list to change.
  EXPECT_GT(cols->GetColumnCount(), 10);
}

TEST(TestHostFixture, HelpersRunStatements) {
  ztest::TestHost host;
  ASSERT_TRUE(host.Exec("INSERT INTO ZDGXHLQYXXB (KJYWRID, NSRSBH, QYMC) VALUES (1, '600000', '浦发银行')"));
  EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLQYXXB"), 1);
  EXPECT_EQ(host.QueryText("SELECT QYMC FROM ZDGXHLQYXXB"), "浦发银行");
  // The insert names no QYID, so the database assigns it, and the first row gets 1.
  EXPECT_EQ(host.QueryInt("SELECT QYID FROM ZDGXHLQYXXB"), 1);
}

}  // namespace

namespace {
TEST(TestHostFixture, LibraryManagersAreCreatedThroughTheFactory) {
  ztest::TestHost host;
  IntfPtr<IInterface> svc;
  const GUID company = MakeGUID("{1452DABD-7D83-4B4F-BA9B-F64B8CCA73AD}");
  // The factory takes the GUID both as text and as a value; deriving the text from the value keeps
  // the two in step.
  EXPECT_TRUE(host.Factory().CreateService(GUIDToString(company), company, svc));
  EXPECT_TRUE(svc);
}
}  // namespace

namespace {

namespace fs = std::filesystem;

// Two opens with these options differ only in what the folder holds. The fixed clock matters
// because the default configuration depends on the date.
zhost::HostOptions FolderOptions(const std::string& folder) {
  zhost::HostOptions o;
  o.DataFolder = folder;
  o.FixedNow = EncodeDateTime(2015, 8, 17, 9, 30, 15, 123);
  o.UI.Recording = true;
  return o;
}

// Reads in binary mode so that contents compare byte for byte. A file that cannot be opened gives
// an empty string, not a failure, so a test that expects text to be absent should also look for
// text that must be there.
std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(HostEnvironment, NewFolderGetsTheSchemaAndTheDefaultConfiguration) {
  ztest::ScratchDir dir("env");
  // The subfolder does not exist yet, so Open has to create it; the scratch directory itself is
  // already there.
  const std::string root = (dir / "folder").string();
  std::string error;
  auto env = zhost::HostEnvironment::Open(FolderOptions(root), &error);
  ASSERT_TRUE(env) << error;
  EXPECT_TRUE(env->NewFolder());
  EXPECT_TRUE(env->NewDatabase());
  for (const char* name : {"zdgxhl.conf", "zdgxhl.db", "data/ZDGXHLQYXX.dat", "work", "template", "report", "receive",
                           "output", "log"})
    EXPECT_TRUE(fs::exists(fs::path(root) / name)) << name;
  // the file holds the defaults of the day the folder was made
  zhost::HostConfig written;
  ASSERT_TRUE(zhost::LoadConfigFile(root + "/zdgxhl.conf", written, &error)) << error;
  // Comparing whole structures shows that the settings survive being written to the file and
  // parsed again, beyond the two months checked below.
  EXPECT_EQ(written, zhost::DefaultConfig(EncodeDateTime(2015, 8, 17, 9, 30, 15, 123)));
  EXPECT_EQ(written.SDYF, "201507");
  EXPECT_EQ(written.KJYF, "201508");
  EXPECT_EQ(zhost::DatabaseSchemaVersion(env->Database()), zhost::kSchemaVersion);
  // The count has to be adjusted whenever the schema gains or loses a table.
  EXPECT_EQ(zhost::TableNames(env->Database()).size(), 8u);
}

TEST(HostEnvironment, ExistingFolderIsOpenedAsItWasLeft) {
  ztest::ScratchDir dir("env");
  const std::string root = (dir / "folder").string();
  std::string error;
  {
    // The inner block ends the first environment before the folder is opened a second time, so the
    // later checks read what was stored, not objects still in memory.
    auto env = zhost::HostEnvironment::Open(FolderOptions(root), &error);
    ASSERT_TRUE(env) << error;
    ASSERT_TRUE(env->Database().ExecScript("INSERT INTO ZDGXHLQYXXB (KJYWRID, QYMC) VALUES (1, 'kept')"));
    env->Config().NSRMC = "某某公司";
    env->Config().Registrations.push_back({"13101150000", "浦东", "1011", false});
    // The row above went straight to the database, while the edits made through Config() reach the
    // file by this call.
    ASSERT_TRUE(env->SaveConfig(&error)) << error;
  }
  auto env = zhost::HostEnvironment::Open(FolderOptions(root), &error);
  ASSERT_TRUE(env) << error;
  EXPECT_FALSE(env->NewFolder());
  EXPECT_FALSE(env->NewDatabase());
  EXPECT_EQ(env->Database().QueryText("SELECT QYMC FROM ZDGXHLQYXXB"), "kept");
  EXPECT_EQ(env->Config().NSRMC, "某某公司");
  IntfPtr<IZDGXHLFJXXCodeDict> fjxx;
  // Asking the dictionary service, not Config(), shows that the reloaded registrations also reach
  // the lookups.
  env->Dict().GetFJXXCodeDict(fjxx);
  EXPECT_EQ(fjxx->GetDJXHBySWJGDM(u"13101150000"), u"1011");
}

TEST(HostEnvironment, MalformedConfigurationIsRefusedAndKept) {
  ztest::ScratchDir dir("env");
  const std::string root = (dir / "folder").string();
  std::string error;
  // The environment is a temporary that ends with this statement. It is opened only to create the
  // folder and a valid configuration that the bad text then replaces.
  ASSERT_TRUE(zhost::HostEnvironment::Open(FolderOptions(root), &error)) << error;
  const std::string bad = "[agent]\nKJYWRID = 1\n[period]\nSDYF = 2015\n";
  { std::ofstream(root + "/zdgxhl.conf", std::ios::binary | std::ios::trunc) << bad; }
  EXPECT_FALSE(zhost::HostEnvironment::Open(FolderOptions(root), &error));
  EXPECT_EQ(error, root + "/zdgxhl.conf: line 4: SDYF: not a month yyyymm: 2015");
  EXPECT_EQ(Slurp(root + "/zdgxhl.conf"), bad);  // never overwritten with defaults
}

TEST(HostEnvironment, DatabaseOfAnUnknownSchemaVersionIsRefused) {
  ztest::ScratchDir dir("env");
  const std::string root = (dir / "folder").string();
  std::string error;
  {
    auto env = zhost::HostEnvironment::Open(FolderOptions(root), &error);
    ASSERT_TRUE(env) << error;
    // SQLite keeps user_version in the database file itself, so the value is still there when the
    // folder is opened again.
    ASSERT_TRUE(env->Database().ExecScript("PRAGMA user_version = 99;"));
  }
  EXPECT_FALSE(zhost::HostEnvironment::Open(FolderOptions(root), &error));
  // The known version is spelled out in this text, so raising kSchemaVersion means changing the
  // message here too.
  EXPECT_EQ(error, root + "/zdgxhl.db: the database has schema version 99, this host knows version 1");
}

TEST(HostEnvironment, SecretsNeverReachTheLog) {
  ztest::TestHostOptions o;
  o.WriteLogFiles = true;
  o.Configure = [](zhost::HostConfig& c) { c.CryptParam = "s3cret-package-key"; };
  ztest::TestHost host(o);
  // Both values are confirmed to be in effect first; otherwise their absence from the log would
  // prove nothing.
  EXPECT_EQ(GetCryptParam(), u"s3cret-package-key");
  EXPECT_EQ(GetSysConfig()->GetChannelPassword(), u"7093");
  host.Debug().WriteTaggedError(u"Password=7093 key s3cret-package-key", u"", 0);
  // digits that merely contain the password (a time stamp) stay readable
  host.Debug().WriteTaggedError(u"SB0603_13100000000_20150817093015123_0_01", u"", 0);
  std::vector<std::string> lines = host.ErrorLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Password=*** key ***");
  // Day 17 followed by the time 0930 happens to contain the password's digits, yet the name must
  // come through whole because they sit inside a longer run of digits.
  EXPECT_EQ(lines[1], "SB0603_13100000000_20150817093015123_0_01");
  std::string log = Slurp(host.Folders().Log + "error.log");
  // The blank after the digits is needed: the time stamp rightly left in the log contains them
  // too, but followed by another digit. The search for the masked text below shows that the line
  // was written at all.
  EXPECT_EQ(log.find("7093 "), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_NE(log.find("Password=***"), std::string::npos);
}

TEST(HostEnvironment, RefusedLibraryStatementsReachTheErrorLogWithTheDatabaseMessage) {
  ztest::TestHostOptions o;
  o.WriteLogFiles = true;
  ztest::TestHost host(o);
  IntfPtr<IDBCommand> cmd;
  GetDBMechanism()->CreateCommand(0, cmd);
  // A refused statement is reported by a false result. The log line then joins the database's own
  // message and the statement text with a bar, so the cause can be found later.
  EXPECT_FALSE(cmd->ExecSQL(u"UPDATE NOSUCH SET A = 1"));
  std::string log = Slurp(host.Folders().Log + "error.log");
  EXPECT_NE(log.find("no such table: NOSUCH | UPDATE NOSUCH SET A = 1"), std::string::npos) << log;
}

TEST(HostEnvironment, ErrorLogLinesCarryATimeAndASuccessfulDeclarationIsNoError) {
  ztest::TestHostOptions o;
  o.WriteLogFiles = true;
  ztest::TestHost host(o);
  // What the library writes after a declaration accepted, one refused, and a failure.
  for (const char* line : {"申报结果:[0]", "申报结果：申报成功", "申报结果:[9002]", "申报结果：申报数据有误",
                           "[TZDGXHLTaxMgr.SaveSummaryObjects]failure"})
    host.Debug().WriteError(zplat::Utf8ToGbk(line), "", 0);
  std::istringstream log(Slurp(host.Folders().Log + "error.log"));
  std::vector<std::string> tags;
  for (std::string line; std::getline(log, line);) {
    // yyyy-mm-dd hh:nn:ss.zzz TAG text
    ASSERT_GE(line.size(), 24u) << line;
    // The time takes 23 characters, positions 0 to 22, so the blank is at 23 and the tag starts at
    // 24. The cast is there because isdigit is undefined for negative char values.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[0])) && line[4] == '-' && line[10] == ' ' &&
                line[13] == ':' && line[19] == '.' && line[23] == ' ')
        << line;
    // The tag runs up to the next blank: with one at position 28, 28 - 24 gives the four letters
    // of INFO.
    tags.push_back(line.substr(24, line.find(' ', 24) - 24));
  }
  // Results arrive either as a code in brackets or as words. Code 0 and the success wording are
  // logged as INFO; code 9002, the bad data wording and the plain failure stay ERROR.
  EXPECT_EQ(tags, (std::vector<std::string>{"INFO", "INFO", "ERROR", "ERROR", "ERROR"}));
}

TEST(HostEnvironment, ServicesAnswerFromTheConfigurationInEffect) {
  ztest::TestHost host;
  IntfPtr<ICurrentKjywr> agent = GetCurrentKjywr();
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->GetNSRSBH(), u"91310000132206339K");
  EXPECT_EQ(agent->GetNSRMC(), u"中国证券登记结算有限责任公司上海分公司");
  EXPECT_FALSE(agent->GetSSHYBZ());
  // The agent pointer was fetched before these changes and is asked again below, so a service that
  // copied its settings when created would fail.
  host.Config().SDYF = "201508";
  host.Config().KJYWRID = 7;
  host.Config().ChannelPassword = "";  // a setting never made gives its default
  EXPECT_EQ(GetCurrentPeriod()->GetSDYF(), u"201508");
  EXPECT_EQ(agent->GetKJYWRID(), 7);
  EXPECT_EQ(GetSysConfig()->GetChannelPassword(), u"7093");
  EXPECT_EQ(GetSysConfig()->GetDataNamespace(), u"http://www.chinatax.gov.cn/dataspec/");
  EXPECT_EQ(GetSysConfig()->GetServiceNamespace(), u"http://www.chinatax.gov.cn/servicespec/");
  EXPECT_TRUE(GetSysConfig()->GetSmallTaxNoDeduction());
  EXPECT_FALSE(GetSysConfig()->GetDeclareTranId().empty());
  IntfPtr<IKjywrInfo> info;
  // The agent's name has to be the same through this manager as through the current agent above,
  // since both describe the configured agent.
  GetDKDJManager()->GetCurrentKjywrInfo(0, info);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetKJYWRMC(), u"中国证券登记结算有限责任公司上海分公司");
}

TEST(HostEnvironment, FoldersEndWithTheDelimiter) {
  ztest::TestHost host;
  IntfPtr<ISubAppInfo> app = GetSubAppInfo();
  // Callers append a file name directly, as with GetDataDir() + "ZDGXHLQYXX.dat", so a missing
  // delimiter would run folder and file name together.
  for (const std::u16string& d : {app->GetDataDir(), app->GetWorkDir(), app->GetTemplateDir(), app->GetReportDir()}) {
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), u'/');
    EXPECT_EQ(d.find(u'\\'), std::u16string::npos);
    EXPECT_TRUE(fs::is_directory(zhost::ToUtf8(d)));
  }
  EXPECT_EQ(app->GetWorkDir(), zhost::FromUtf8(host.WorkDir()));
  EXPECT_EQ(app->GetFileVersion(), u"1.0.0");
}

TEST(HostEnvironment, TemporaryNamesAreFreshAndNeverRepeat) {
  ztest::TestHost host;  // the clock stands still: only the counter tells the names apart
  IntfPtr<IFileService> files = GetFileService();
  std::set<std::u16string> seen;
  for (int i = 0; i < 20000; ++i) {
    std::u16string name = files->MakeTempFileName(u"6002", u".xml");
    // insert reports false in second when the name is already in the set, so the first repeat
    // stops the test and is printed.
    ASSERT_TRUE(seen.insert(name).second) << zhost::ToUtf8(name);
  }
  // The extension is given without its dot here, and the name must still end in .xml, just as when
  // the dot is passed.
  std::u16string name = files->MakeTempFileName(u"6002", u"xml");
  const std::u16string work = zhost::FromUtf8(host.WorkDir());
  // The 4 is the length of the prefix 6002: the name has to start with the work folder followed at
  // once by the prefix.
  EXPECT_EQ(name.compare(0, work.size() + 4, work + u"6002"), 0);
  EXPECT_EQ(name.substr(name.size() - 4), u".xml");
  // Only a name is handed out; creating the file is left to the caller.
  EXPECT_FALSE(fs::exists(zhost::ToUtf8(name)));
  // a name already on disk is passed over
  std::u16string next = files->MakeTempFileName(u"p", u".txt");
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // next name is requested.
  std::ofstream(zhost::ToUtf8(next)) << "x";
  EXPECT_NE(files->MakeTempFileName(u"p", u".txt"), next);
}

}  // namespace
