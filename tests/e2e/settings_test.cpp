// Settings through the command: shown and changed one by one without
// editing zdgxhl.conf, secrets never shown; answers that point to a desktop
// menu or a refused identity say what to run.
#include <fstream>
#include <sstream>

#include "e2e_support.h"

namespace e2e {
namespace {

// Runs the command against a bureau started for each test and judges it from outside, by exit
// status, output streams and the text of the configuration file. The fixture starts the bureau
// first and then sets up the agent, so each test begins with a working configuration. Two of the
// tests go on to submit an income, where a wrong password or a bare registration must end in a
// failed run whose message names the next command.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A file that cannot be opened yields an empty string, not an error.
std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class Settings : public Month {
 protected:
  void SetUp() override {
    StartBureau();
    SetUpAgent();
  }
  // Reads the file anew on each call, so a check sees what the last command wrote.
  std::string Conf() { return FileText(Data() + "/zdgxhl.conf"); }
};

TEST_F(Settings, ShownAndChangedOneByOneSecretsNeverShown) {
  Outcome r = Cli({"config", "show"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "bureau.Address") && Contains(r.Out, server_->Url())) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "envelope.ChannelPassword")) << r.Out;
  EXPECT_FALSE(Contains(r.Out, "7093")) << "the channel password is never shown";

  // The name is typed in lower case, yet the file must hold it as ReadTimeoutMs: names match
  // without regard to case.
  r = Cli({"config", "set", "bureau.readtimeoutms", "4000"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(Contains(Conf(), "ReadTimeoutMs = 4000"));
  r = Cli({"config", "set", "envelope.ChannelPassword", "s3cret-pass"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_FALSE(Contains(r.Out + r.Err, "s3cret-pass")) << "not even when it is set";
  EXPECT_TRUE(Contains(Conf(), "ChannelPassword = s3cret-pass"));
  bureau::JsonValue j = Json({"config", "show", "bureau.Address"});
  EXPECT_EQ(j["bureau.Address"].Text(), server_->Url());

  // Taken after the successful changes above, so the comparison at the end covers the refused
  // commands alone.
  const std::string before = Conf();
  struct Bad {
    std::vector<std::string> Args;
    const char* Says;
  };
  const std::vector<Bad> bad = {
      {{"config", "set", "bureau.Nowhere", "1"}, "bureau.Address"},   // the names are listed
      {{"config", "set", "bureau.ConnectTimeoutMs", "soon"}, "not an integer"},
      {{"config", "set", "bureau.Address", "ftp://x"}, "http://"},
      {{"config", "set", "log.Level", "loud"}, "not error or trace"},
      {{"config", "set", "period.SDYF", "2015-08"}, "yyyymm"},
      {{"config", "set", "envelope.ChannelPassword", "-"}, "no value on standard input"},
      {{"config", "show", "nope.Nope"}, "there is no setting"},
  };
  for (const Bad& b : bad) {
    // Args[2] is the setting's name, so each row needs at least three arguments.
    SCOPED_TRACE(b.Args[2]);
    r = Cli(b.Args);
    // A refused argument exits with 2, while a declaration run that fails exits with 1.
    EXPECT_EQ(r.Status, 2) << r.Out;
    EXPECT_TRUE(Contains(r.Err, b.Says)) << r.Err;
  }
  EXPECT_EQ(Conf(), before) << "a refused setting changes nothing";
}

TEST_F(Settings, ARefusedIdentityNamesTheSettingsAndTheBureauGoesOnAfterTheFix) {
  RegisterCompanies();
  ASSERT_EQ(Cli({"income", "add", "--company", Qyid(kBank), "--sre", "10000"}).Status, 0);
  // Setting a wrong password succeeds; it comes to light only when the bureau answers the
  // submission.
  ASSERT_EQ(Cli({"config", "set", "envelope.ChannelPassword", "wrong"}).Status, 0);
  Outcome r = Cli({"declare", "submit", "--all"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(Contains(r.Err, "[8001]") && Contains(r.Err, "zdgxhl config set envelope.ChannelPassword")) << r.Err;
  ASSERT_EQ(Cli({"config", "set", "envelope.ChannelPassword", "7093"}).Status, 0);
  // The same income is submitted again without being re-entered, so the refused run must have left
  // it open to declare.
  r = Cli({"declare", "submit", "--all"});
  EXPECT_EQ(r.Status, 0) << r.Err;
}

TEST_F(Settings, AMessagePointingToADesktopMenuNamesTheCommand) {
  // A registration stored without its details: the declaration cannot find
  // them, and the library's text points to the desktop's update menu.
  ASSERT_EQ(Cli({"agent", "registration", "add", "--swjgdm", "13104000000", "--swjgmc", "徐汇区税务局", "--djxh",
                 "10113104000000000001", "--offline"})
                .Status,
            0);
  ASSERT_EQ(Cli({"company", "add", "--nsrsbh", "91310000132290000D", "--name", "示例徐汇公司", "--swjgdm",
                 "13104000000", "--swjgmc", "徐汇区税务局"})
                .Status,
            0);
  const std::string qyid = LocalText("SELECT QYID FROM ZDGXHLQYXXB WHERE NSRSBH = '91310000132290000D'");
  ASSERT_EQ(Cli({"income", "add", "--company", qyid, "--sre", "100"}).Status, 0);
  Outcome r = Cli({"declare", "submit", "--all"});
  EXPECT_EQ(r.Status, 1);
  // The library's menu text and the added command are matched as one string, so the hint must
  // directly follow the menu path.
  EXPECT_TRUE(Contains(r.Out + r.Err, "【系统设置>>申报管理>>办税信息更新】（在此运行 `zdgxhl agent registration update`）"))
      << r.Out << r.Err;
}

}  // namespace
}  // namespace e2e
