// What someone new to the command meets first: a mistyped option is named
// with the option meant, a company's taxpayer number that cannot be one is
// refused before a download and noted when typed in, money with a third decimal is refused
// rather than rounded unseen, and a download that needs a choice among
// several companies says so once.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Line(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += a + " ";
  return line;
}

TEST(Newcomer, AMistypedOptionIsNamedWithTheNearestOptionOfItsCommand) {
  Scratch scratch;
  const std::string data = scratch / "data";
  struct Case {
    std::vector<std::string> Args;
    std::string Said;
  };
  const std::vector<Case> cases = {
      {{"income", "list", "--sydf", "202612"}, "`--sydf` is no option of `zdgxhl income list`; did you mean `--sdyf`?"},
      {{"income", "list", "--sydf=202612"}, "`--sydf` is no option of `zdgxhl income list`; did you mean `--sdyf`?"},
      // A required option looks missing when its name is mistyped: the typo is what is said.
      {{"company", "add", "--nsrsbh", "91310000132210000A", "--nmae", "x"},
       "`--nmae` is no option of `zdgxhl company add`; did you mean `--name`?"},
      {{"income", "add", "--company", "1", "--sre", "5", "--mmsd", "1"},
       "`--mmsd` is no option of `zdgxhl income add`; did you mean `--mssd`?"},
      // The global options count as options of every command.
      {{"declare", "list", "--jsno"}, "`--jsno` is no option of `zdgxhl declare list`; did you mean `--json`?"},
      {{"init", "--agent-nsrsbh", kAgent, "--agent-name", "x", "--agent-swjgdm", "131", "--agent-swjgmc", "y",
        "--bureua", "http://127.0.0.1:1"},
       "`--bureua` is no option of `zdgxhl init`; did you mean `--bureau`?"},
      // Nothing near: the option is named, no guess is offered.
      {{"income", "list", "--zzzz"}, "`--zzzz` is no option of `zdgxhl income list`"},
      {{"income", "add", "--company", "abc", "--sre", "1"}, "--company must be a number: abc"},
      // Command words keep their own suggestion.
      {{"company", "lsit"}, "did you mean `zdgxhl company list`?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Line(c.Args));
    std::vector<std::string> full = {"--data", data};
    full.insert(full.end(), c.Args.begin(), c.Args.end());
    Outcome r = RunCli(full);
    EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Err, c.Said)) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "not expected")) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "did you mean") && !Contains(c.Said, "did you mean")) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(data)) << "a usage error made the data folder";
  }
  // With --json the reason is the object's error.
  Outcome r = RunCli({"--json", "--data", data, "income", "list", "--sdfy", "201508"});
  EXPECT_EQ(r.Status, 2);
  bureau::JsonValue j = r.Json();
  ASSERT_EQ(j["errors"].Items().size(), 1u) << r.Out;
  EXPECT_EQ(j["errors"].Items()[0]["message"].Text(),
            "`--sdfy` is no option of `zdgxhl income list`; did you mean `--sdyf`?");
}

class NewcomerMonth : public Month {};

// The company's number the way init checks the agent's: 15 to 20 letters
// and digits. A download with a number that cannot be one is refused before
// anything goes to the bureau; a number typed in by hand (add, edit, --set
// NSRSBH=) that does not look like one is noted and kept as given, since a
// company kept without the bureau may carry any text.
TEST_F(NewcomerMonth, ACompanysTaxpayerNumberThatCannotBeOneIsRefusedOrNoted) {
  StartBureau();
  SetUpAgent();
  Outcome r = Cli({"company", "add", "--nsrsbh", kBank.Nsrsbh, "--name", kBank.Name, "--swjgdm", kBank.Swjgdm,
                   "--swjgmc", kBank.Swjgmc});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_FALSE(Contains(r.Out + r.Err, "does not look like")) << r.Out;
  const std::string qyid = Qyid(kBank);
  const auto exchanges = [&] { return Bureau("SELECT COUNT(*) FROM exchanges")[0][0]; };
  const std::string before = exchanges();
  for (const std::string bad : {"abc", "91310000132210", "91310000132210000A123", "91310000 132210000", "9131000013221000-A",
                                "９１３１００００１３２２１００００Ａ"}) {
    SCOPED_TRACE(bad);
    r = Cli({"company", "download", "--nsrsbh", bad, "--djxh", kMotor.Djxh});
    EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Err, "must be the company's taxpayer number, 15 to 20 letters and digits")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, ": " + bad)) << r.Err;
    EXPECT_EQ(exchanges(), before) << "a refused number went to the bureau";
    for (const auto& args : std::vector<std::vector<std::string>>{{"company", "edit", qyid, "--nsrsbh", bad},
                                                                  {"company", "edit", qyid, "--set", "NSRSBH=" + bad}}) {
      SCOPED_TRACE(Line(args));
      r = Cli(args);
      EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
      EXPECT_TRUE(Contains(r.Out, "note: " + bad + " does not look like a taxpayer number")) << r.Out;
      EXPECT_EQ(LocalText("SELECT NSRSBH FROM ZDGXHLQYXXB WHERE QYID = " + qyid), bad);
    }
  }
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLQYXXB"), "1");
  for (const std::string good : {"310101000012345", "91310000132299999X", "31010119800101001100"}) {
    SCOPED_TRACE(good);
    r = Cli({"company", "add", "--nsrsbh", good, "--name", "公司" + good, "--swjgdm", kBank.Swjgdm, "--swjgmc",
             kBank.Swjgmc});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_FALSE(Contains(r.Out + r.Err, "does not look like")) << r.Out;
  }
  // A stock-connect company may go without a number, as before.
  r = Cli({"company", "add", "--hgt", "--name", kHolding.Name, "--swjgdm", kHolding.Swjgdm, "--swjgmc",
           kHolding.Swjgmc});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_FALSE(Contains(r.Out + r.Err, "does not look like")) << r.Out;
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLQYXXB"), "5");
}

// Amounts are yuan to the fen: a third decimal (a slip of the finger) is
// refused with the amount as typed, not stored rounded; trailing zeros and
// the rate's decimals are fine.
TEST_F(NewcomerMonth, MoneyWithAThirdDecimalIsRefusedNotRounded) {
  StartBureau();
  SetUpAgent();
  Outcome r = Cli({"company", "add", "--nsrsbh", kBank.Nsrsbh, "--name", kBank.Name, "--swjgdm", kBank.Swjgdm,
                   "--swjgmc", kBank.Swjgmc});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string qyid = Qyid(kBank);
  for (const auto& [option, value] : {std::pair<std::string, std::string>{"--sre", "10000.999"},
                                      {"--sre", "0.005"}, {"--mssd", "1.001"}, {"--zykcjze", "10.0001"}}) {
    SCOPED_TRACE(option + " " + value);
    std::vector<std::string> args = {"income", "add", "--company", qyid, "--sre", "20000"};
    if (option == "--sre") args[5] = value;
    else args.insert(args.end(), {option, value});
    r = Cli(args);
    EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Err, option + " has more than two decimals: " + value)) << r.Err;
  }
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB"), "0");
  r = Cli({"income", "add", "--company", qyid, "--sre", "10000.500", "--mssd", "0.10"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(LocalText("SELECT printf('%.2f', SRE) FROM ZDGXHLSBHZB"), "10000.50");
  const std::string wyid = SummaryOf(kBank);
  r = Cli({"income", "edit", wyid, "--sre", "9999.995"});
  EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
  EXPECT_EQ(LocalText("SELECT printf('%.2f', SRE) FROM ZDGXHLSBHZB"), "10000.50");
}

// Several companies for one registration and no way to choose: the list, and
// one message saying to pass --choice with the numbers there are; a choice
// out of range says the same range. Nothing is stored either way.
TEST_F(NewcomerMonth, ADownloadThatNeedsAChoiceSaysOnceWhatToPass) {
  StartBureau();
  SetUpAgent();
  struct Case {
    std::vector<std::string> More;
    std::string Said;
  };
  for (const Case& c : {Case{{}, "choose one of the companies with --choice N (1-2) and run the download again; "
                                 "nothing was registered"},
                        Case{{"--choice", "3"}, "there is no company 3 to choose (1-2); nothing was registered"}}) {
    std::vector<std::string> args = {"company", "download", "--nsrsbh", kMotor.Nsrsbh, "--djxh", kMotor.Djxh};
    args.insert(args.end(), c.More.begin(), c.More.end());
    SCOPED_TRACE(Line(args));
    Outcome r = Cli(args);
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Out, "徐汇区税务局") && Contains(r.Out, "浦东新区税务局")) << r.Out;
    EXPECT_TRUE(Contains(r.Err, c.Said)) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "单位注册失败")) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLQYXXB"), "0");
  }
  Outcome r = Cli({"company", "download", "--nsrsbh", kMotor.Nsrsbh, "--djxh", kMotor.Djxh, "--choice", "2"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(LocalText("SELECT ZGSWJG FROM ZDGXHLQYXXB"), kMotor.Swjgdm);
}

// The template imported as it came (nothing filled in) says what to do,
// not only that there is nothing to store; a file whose rows are all refused
// says nothing of that kind.
TEST_F(NewcomerMonth, TheTemplateImportedUnfilledSaysToFillItIn) {
  StartBureau();
  SetUpAgent();
  RegisterCompanies();
  const std::string titlesOnly = scratch_ / "titles.csv";
  const std::string unknown = scratch_ / "unknown.csv";
  {
    std::ofstream(titlesOnly, std::ios::binary) << "上市公司纳税人识别号,上市公司名称,收入额,是否沪港通\n";
    std::ofstream(unknown, std::ios::binary) << "上市公司纳税人识别号,上市公司名称,收入额,是否沪港通\n"
                                                "91310000X10000001,无名公司,1000,否\n";
  }
  const std::string fill = "no income to store: the file has no rows under its title row (fill in a row per company";
  for (const std::string& file : {Data() + "/template/上市公司股息红利收入导入模板.xlsx", titlesOnly}) {
    Outcome r = Cli({"income", "import", file});
    EXPECT_EQ(r.Status, 1) << file;
    EXPECT_TRUE(Contains(r.Err, fill)) << file << "\n" << r.Err;
  }
  Outcome r = Cli({"income", "import", unknown});
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(Contains(r.Err, "no income to store")) << r.Err;
  EXPECT_FALSE(Contains(r.Err, "fill in")) << r.Err;
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB"), "0");
}

// An empty list of a month that is not the current one (a mistyped year,
// say) names the current month; the current month's empty list and the JSON
// answer say nothing more.
TEST_F(NewcomerMonth, AnEmptyListOfAnotherMonthNamesTheCurrentOne) {
  StartBureau();
  SetUpAgent();
  const std::string said = "no income of 201608 is stored; the current income month is " + std::string(kSdyf);
  Outcome r = Cli({"income", "list", "--sdyf", "201608"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(Contains(r.Out, said)) << r.Out;
  r = Cli({"income", "list", "--sdyf", kSdyf});
  EXPECT_FALSE(Contains(r.Out, "the current income month")) << r.Out;
  r = Cli({"--json", "income", "list", "--sdyf", "201608"});
  EXPECT_FALSE(Contains(r.Out, "the current income month")) << r.Out;
}

}  // namespace
}  // namespace e2e
