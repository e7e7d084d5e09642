// Usage errors: exit status 2 with a reason, and no data folder made.
#include <filesystem>

#include "e2e_support.h"

namespace e2e {
namespace {

TEST(CliUsage, MistakesInTheCommandLineExitWithTwoAndTouchNothing) {
  Scratch scratch;
  // The path is only named, not created, so its existence after a run can only come from the
  // command.
  const std::string data = scratch / "data";
  // Besides missing and unknown words, the table holds values that are well formed but do not fit
  // together: 201508 for --kjyf is refused because it lies before the 201509 of --sdyf, and
  // `summary declare` takes either a name or --all, not both.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"company"},
      {"company", "download", "--nsrsbh", "91310000132210000A"},
      {"period", "set", "--sdyf", "2015-08", "--kjyf", "201509"},
      {"period", "set", "--sdyf", "201509", "--kjyf", "201508"},
      {"init", "--agent-nsrsbh", "12345", "--agent-name", "x", "--agent-swjgdm", "131", "--agent-swjgmc", "y"},
      {"income", "add", "--company", "1", "--sre", "abc"},
      {"declare", "submit"},
      {"declare", "amend", "--all"},
      {"summary", "declare", "SB0603_1", "--all"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    // The folder is given in every case, even the empty one, so a command that created its folder
    // before checking its arguments would be caught.
    std::vector<std::string> full = {"--data", data};
    full.insert(full.end(), args.begin(), args.end());
    Outcome r = RunCli(full);
    EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
    EXPECT_FALSE(r.Err.empty());
    EXPECT_FALSE(std::filesystem::exists(data)) << "a usage error made the data folder";
  }
}

TEST(CliUsage, HelpListsTheCommands) {
  Outcome r = RunCli({"--help"});
  EXPECT_EQ(r.Status, 0);
  // Only the presence of each word is checked, so the help's wording and layout can change freely.
  for (const char* word : {"init", "period", "agent", "company", "income", "declare", "summary", "demo"})
    EXPECT_NE(r.Out.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace e2e
