// What a person trying the month meets through the command: messages that
// point to the step that helps, and nothing stored or sent when a step is
// refused.
#include <fstream>
#include <string>

#include "e2e_support.h"

namespace e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class UserTrial : public Month {
 protected:
  // The agent with only its Pudong registration, the bank (Huangpu) and the
  // stock-connect holding by hand, and one income of each.
  void SetUpWithoutRegistrations() {
    Outcome r = Cli({"init", "--agent-nsrsbh", kAgent, "--agent-name", kAgentName, "--agent-swjgdm", "13100000000",
                     "--agent-swjgmc", "上海市税务局", "--bureau", server_->Url()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Cli({"period", "set", "--sdyf", kSdyf, "--kjyf", kKjyf});
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Cli({"agent", "registration", "add", "--swjgdm", kPudong.Swjgdm, "--swjgmc", kPudong.Swjgmc, "--djxh",
             kPudong.Djxh});
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Cli({"company", "add", "--nsrsbh", kBank.Nsrsbh, "--name", kBank.Name, "--swjgdm", kBank.Swjgdm, "--swjgmc",
             kBank.Swjgmc});
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Cli({"company", "add", "--hgt", "--nsrsbh", kHolding.Nsrsbh, "--name", kHolding.Name, "--swjgdm",
             kHolding.Swjgdm, "--swjgmc", kHolding.Swjgmc});
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (const Company* c : {&kBank, &kHolding}) {
      r = Cli({"income", "add", "--company", Qyid(*c), "--sre", "10000"});
      ASSERT_EQ(r.Status, 0) << r.Err;
    }
  }
};

// Declaring income of a tax authority where the agent has no registration:
// the library's text sends the person to update the registration details,
// which cannot help; the command names the registration to add instead, for
// the ordinary and the stock-connect declaration alike. Nothing is stored or
// sent, and once the registrations are there the same income is declared.
TEST_F(UserTrial, ADeclarationWithoutItsRegistrationNamesTheRegistrationToAdd) {
  StartBureau();
  SetUpWithoutRegistrations();

  Outcome r = Cli({"declare", "submit", "--all"});
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_TRUE(Contains(r.Err, "no registration at the tax authority 黄浦区税务局 (13101000000)")) << r.Err;
  EXPECT_TRUE(Contains(r.Err, "`zdgxhl agent registration add --swjgdm 13101000000 --swjgmc 黄浦区税务局 --djxh ...`"))
      << r.Err;
  EXPECT_TRUE(Contains(r.Err, "no stock-connect registration: add it with `zdgxhl agent registration add --hgt"))
      << r.Err;
  EXPECT_FALSE(Contains(r.Out, "sent to the bureau")) << r.Out;
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBXXB"), "0");
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE IFNULL(SBWYID, '') <> ''"), "0");

  for (const auto& [reg, hgt] : {std::pair{kHuangpu, false}, std::pair{kHgt, true}}) {
    std::vector<std::string> args = {"agent", "registration", "add", "--swjgdm", reg.Swjgdm, "--swjgmc", reg.Swjgmc,
                                     "--djxh", reg.Djxh};
    if (hgt) args.push_back("--hgt");
    r = Cli(args);
    ASSERT_EQ(r.Status, 0) << r.Err;
  }
  r = Cli({"declare", "submit", "--all"});
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_FALSE(Contains(r.Err, "registration add")) << r.Err;
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE SBBZ = 2"), "2");
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB WHERE IFNULL(SBWYID, '') = ''"), "0");
}

// `init` over a folder that holds an agent: the same agent again (a new name
// or bureau address) goes ahead; another agent's number would hand it every
// stored company, income and declaration, so without a terminal it needs
// --yes, and refused it changes nothing.
TEST_F(UserTrial, InitForAnotherAgentOverAUsedFolderIsAskedFirst) {
  StartBureau();
  SetUpWithoutRegistrations();
  const std::string other = "913100008888888882";
  auto init = [&](const std::string& nsrsbh, const std::string& name, bool yes) {
    std::vector<std::string> args = {"--data", Data(), "init", "--agent-nsrsbh", nsrsbh, "--agent-name", name,
                                     "--agent-swjgdm", "13100000000", "--agent-swjgmc", "上海市税务局"};
    if (yes) args.push_back("--yes");
    return RunCli(args);
  };
  auto agent = [&] { return Json({"period", "show"})["nsrsbh"].Text(); };

  Outcome r = init(kAgent, "示例扣缴股份有限公司（新名称）", false);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Json({"period", "show"})["name"].Text(), "示例扣缴股份有限公司（新名称）");

  r = init(other, "另一扣缴单位", false);
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_TRUE(Contains(r.Err, "数据目录属于扣缴义务人 " + kAgent)) << r.Err;
  EXPECT_TRUE(Contains(r.Err, "nothing was changed")) << r.Err;
  EXPECT_EQ(agent(), kAgent);
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB"), "2");

  r = init(other, "另一扣缴单位", true);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(agent(), other);
}

// A file that is not the import template: the library asks for the template,
// and the message says where the data folder keeps it; that file is there and
// is read as the template (no rows yet, so nothing stored).
TEST_F(UserTrial, AFileThatIsNotTheTemplateSaysWhereTheTemplateIs) {
  StartBureau();
  SetUpWithoutRegistrations();
  const std::string place = "template/上市公司股息红利收入导入模板.xlsx";
  const std::string notes = scratch_ / "notes.csv";
  std::ofstream(notes) << "姓名,金额\n张三,100\n";
  Outcome r = Cli({"income", "import", notes});
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_TRUE(Contains(r.Err, "请下载系统导入模板（导入模板在数据目录的 " + place + "）后进行收入信息填写")) << r.Err;
  ASSERT_TRUE(std::filesystem::exists(Data() + "/" + place));
  r = Cli({"income", "import", "--dry-run", Data() + "/" + place});
  EXPECT_FALSE(Contains(r.Err, "非系统模板")) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "共读取[0]条信息")) << r.Out;
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB"), "2");
}

}  // namespace
}  // namespace e2e
