// An amendment's income can be put right until the amendment is sent; the
// amendment's totals follow, the first version keeps its own; income of a
// sent declaration stays fixed.
#include "e2e_support.h"

namespace e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class AmendEdit : public Month {};

TEST_F(AmendEdit, AnAmendmentsIncomeChangesUntilItIsSent) {
  StartBureau();
  SetUpAgent();
  RegisterCompanies();
  Outcome r = Cli({"income", "add", "--company", Qyid(kBank), "--sre", "10000"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The summary's WYID is taken once and used to the end: after `declare amend` the same id
  // reaches the amendment's income.
  const std::string summary = SummaryOf(kBank);
  ASSERT_EQ(Cli({"declare", "submit", "--all"}).Status, 0);
  const std::string wyid = LocalText("SELECT WYID FROM ZDGXHLSBXXB");
  // Both versions share one WYID, so SBCS picks the row: 1 for the declaration first sent, 2 for
  // its amendment. printf fixes two decimals, so amounts compare as plain text.
  auto totals = [&](int sbcs) {
    return LocalText("SELECT printf('%.2f|%.2f', SRE, YNSE) FROM ZDGXHLSBXXB WHERE WYID = '" + wyid +
                     "' AND SBCS = " + std::to_string(sbcs));
  };
  {
    SCOPED_TRACE("sent: its income is fixed");
    r = Cli({"income", "edit", summary, "--sre", "12000"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "is sent and cannot change") && Contains(r.Err, "declare amend " + wyid)) << r.Err;
    r = Cli({"income", "delete", summary});
    EXPECT_EQ(r.Status, 1);
    // No WHERE is needed, as the month holds a single summary. The unchanged 10000.00 covers both
    // refusals: the edit would have left 12000.00, the delete no row.
    EXPECT_EQ(LocalText("SELECT printf('%.2f', SRE) FROM ZDGXHLSBHZB"), "10000.00");
  }
  ASSERT_EQ(Cli({"declare", "feedback", "--all"}).Status, 0);
  r = Cli({"declare", "amend", wyid});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Amending adds a second row under the same WYID and leaves the first in place. The checks on
  // totals(1) and totals(2) rest on this.
  ASSERT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBXXB WHERE WYID = '" + wyid + "'"), "2");
  {
    SCOPED_TRACE("the amendment's income: edited, a detail added; its totals follow");
    r = Cli({"income", "edit", summary, "--sre", "12000"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // YNSE follows at 20% of SRE: 12000 gives 2400, as 10000 gave 2000.
    EXPECT_EQ(totals(2), "12000.00|2400.00");
    r = Cli({"income", "detail", "add", "--summary", summary, "--xm", "张三", "--zzlx", "01", "--zzhm",
             "310101198001010011", "--sre", "15000"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The summary takes its amount from its details once it has one: the detail's 15000 replaces
    // the edited 12000 and is not added to it, which would give 27000.
    EXPECT_EQ(LocalText("SELECT printf('%.2f', SRE) FROM ZDGXHLSBHZB WHERE WYID = '" + summary + "'"), "15000.00");
    EXPECT_EQ(totals(2), "15000.00|3000.00");
    EXPECT_EQ(totals(1), "10000.00|2000.00") << "the first version keeps its figures";
  }
  {
    SCOPED_TRACE("sent, the amendment's income is fixed again");
    r = Cli({"declare", "submit", wyid});
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Cli({"income", "edit", summary, "--sre", "1"});
    EXPECT_EQ(r.Status, 1);
    // An edit that got through would show 1.00 as the income.
    EXPECT_EQ(totals(2), "15000.00|3000.00");
    // The highest id is the declaration received last, the amendment, so its total must be the
    // edited 15000 and not the first version's 10000.
    const auto got = Bureau("SELECT total_sre FROM declarations ORDER BY id DESC LIMIT 1");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], "15000.00");
  }
}

TEST_F(AmendEdit, EditingNeedsSomethingToChangeAndGoodAmounts) {
  StartBureau();
  SetUpAgent();
  RegisterCompanies();
  ASSERT_EQ(Cli({"income", "add", "--company", Qyid(kBank), "--sre", "10000"}).Status, 0);
  const std::string summary = SummaryOf(kBank);
  // Three refusals with status 2: no option at all, an amount that is no number, and an amount of
  // 20000 set against an income of 10000.
  const std::vector<std::vector<std::string>> cases = {
      {"income", "edit", summary},
      {"income", "edit", summary, "--sre", "abc"},
      {"income", "edit", summary, "--mssd", "20000"},
  };
  for (const auto& args : cases) {
    // The first case has only three arguments, so args[3] and args[4] may be read only after the
    // size check.
    SCOPED_TRACE(args.size() > 3 ? args[3] + " " + args[4] : "nothing");
    Outcome r = Cli(args);
    EXPECT_EQ(r.Status, 2) << r.Out;
  }
  // The command line is well formed here and only the summary is unknown, hence status 1 and not
  // 2.
  EXPECT_EQ(Cli({"income", "edit", "999999", "--sre", "1"}).Status, 1);
  Outcome r = Cli({"income", "edit", summary, "--sre", "20000", "--bz", "改正"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(LocalText("SELECT printf('%.2f|%.2f|', SRE, YNSE) || BZ FROM ZDGXHLSBHZB"), "20000.00|4000.00|改正");
}

}  // namespace
}  // namespace e2e
