// Feedback of summary-data declarations the bureau never received: its word
// on them reaches the person and the command fails.
#include "e2e_support.h"

namespace e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SummaryFeedback : public Month {};

TEST_F(SummaryFeedback, NumbersTheBureauHasNoRecordOfAreReported) {
  StartBureau();
  SetUpAgent();
  RegisterCompanies();
  ASSERT_EQ(Cli({"summary", "download"}).Status, 0);
  ASSERT_EQ(Cli({"summary", "create"}).Status, 0);
  ASSERT_EQ(Cli({"summary", "declare", "--all"}).Status, 0);
  // The bureau loses what it received.
  Bureau("DELETE FROM declarations");
  ASSERT_EQ(Bureau("SELECT COUNT(*) FROM declarations")[0][0], "0");
  Outcome r = Cli({"summary", "feedback", "--all"});
  EXPECT_EQ(r.Status, 1) << r.Out;
  EXPECT_TRUE(Contains(r.Err, "2 个申报编号税局没有记录")) << r.Err;
}

}  // namespace
}  // namespace e2e
