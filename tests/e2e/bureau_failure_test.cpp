// Exchanges that fail: a bureau that is not running, and a bureau that
// answers with a failure code. The command says why, exits with 1 and the
// data stays as it was (a declaration that could not be sent is rolled back).
#include "e2e_support.h"

namespace e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A ready month: agent, companies and the bank's income, nothing declared.
class FailingBureau : public Month {
 protected:
  void Prepare(const std::string& scenario = Scenario()) {
    StartBureau(scenario);
    SetUpAgent();
    RegisterCompanies();
    Outcome r = Cli({"income", "add", "--company", Qyid(kBank), "--sre", "10000"});
    ASSERT_EQ(r.Status, 0) << r.Err;
  }
  // Every row of the tables a failed exchange must not touch.
  std::vector<std::vector<std::string>> Snapshot() {
    std::vector<std::vector<std::string>> all;
    for (const char* sql : {"SELECT * FROM ZDGXHLQYXXB ORDER BY QYID", "SELECT * FROM ZDGXHLSBHZB ORDER BY WYID",
                            "SELECT * FROM ZDGXHLSBXXB ORDER BY WYSBH", "SELECT * FROM ZDGXHLFJXXB ORDER BY QYID",
                            "SELECT * FROM ZDGXHL_MXB", "SELECT * FROM ZDGXHL_SBB"}) {
      all.push_back({sql});
      for (auto& row : Local(sql)) all.push_back(row);
    }
    return all;
  }
  std::string TempDeclaration() {
    const bureau::JsonValue listed = Json({"declare", "list"});
    for (const auto& d : listed["declarations"].Items())
      if (d["SWJGDM"].Text() == kBank.Swjgdm) return d["WYID"].Text();
    return {};
  }
};

TEST_F(FailingBureau, NotRunningGivesMinusOneWithTheReasonAndChangesNothing) {
  Prepare();
  // The agent's program now points at an address where nothing answers.
  DeadPort dead;
  ASSERT_NE(dead.Port(), 0);
  Outcome moved = Cli({"init", "--agent-nsrsbh", kAgent, "--agent-name", kAgentName, "--agent-swjgdm", "13100000000",
                       "--agent-swjgmc", "上海市税务局", "--bureau", dead.Url()});
  ASSERT_EQ(moved.Status, 0) << moved.Err;
  const std::string exchanges = Bureau("SELECT COUNT(*) FROM exchanges")[0][0];
  const std::vector<std::vector<std::string>> before = Snapshot();
  const std::vector<std::vector<std::string>> commands = {
      {"company", "download", "--nsrsbh", kBank.Nsrsbh, "--djxh", kBank.Djxh},
      {"company", "refresh"},
      {"agent", "registration", "add", "--swjgdm", "13104000000", "--swjgmc", "徐汇区税务局", "--djxh",
       "10113104000000000001"},
      {"declare", "submit", "--all"},
      {"summary", "download"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Outcome r = Cli(args);
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "无法连接税局服务器")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "[-1]")) << r.Err;
    // and what to look at
    EXPECT_TRUE(Contains(r.Err, "the bureau cannot be reached: check its address (`zdgxhl config show bureau.Address`)"))
        << r.Err;
    EXPECT_EQ(Snapshot(), before);
  }
  EXPECT_EQ(Json({"agent", "registration", "list"})["registrations"].Items().size(), 3u);
  EXPECT_EQ(LocalText("SELECT SBWYID FROM ZDGXHLSBHZB"), "");
  EXPECT_EQ(Bureau("SELECT COUNT(*) FROM exchanges")[0][0], exchanges);
}

TEST_F(FailingBureau, FailureCodesRollTheDeclarationBack) {
  Prepare(Scenario(R"("failures": [
    {"service": "6012", "code": 9999, "reason": "税局系统繁忙", "times": 1},
    {"service": "6012", "code": 8001, "reason": "身份认证失败", "times": 1},
    {"service": "6012", "code": 9002, "reason": "业务数据有误", "times": 1}])"));
  const std::string wyid = TempDeclaration();
  ASSERT_FALSE(wyid.empty());
  for (const auto& [code, reason] : {std::pair{"9999", "税局系统繁忙"}, std::pair{"8001", "身份认证失败"},
                                     std::pair{"9002", "业务数据有误"}}) {
    SCOPED_TRACE(code);
    Outcome r = Cli({"declare", "submit", wyid});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, std::string(reason) + " [" + code + "]")) << r.Err;
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBXXB"), "0");
    EXPECT_EQ(LocalText("SELECT SBWYID FROM ZDGXHLSBHZB"), "");
  }
  EXPECT_EQ(Bureau("SELECT COUNT(*) FROM declarations")[0][0], "0");
  // The fourth attempt goes through.
  Outcome r = Cli({"declare", "submit", wyid});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(LocalText("SELECT SBBZ || SBFKBZ FROM ZDGXHLSBXXB WHERE WYID = '" + wyid + "'"), "25");
  EXPECT_EQ(LocalText("SELECT SBWYID FROM ZDGXHLSBHZB"), wyid);
  EXPECT_EQ(Bureau("SELECT COUNT(*) FROM declarations")[0][0], "1");
}

}  // namespace
}  // namespace e2e
