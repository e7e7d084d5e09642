// Summary data of stock-connect income is declared only for what the
// register and the agent's registrations can carry: creation refuses it
// beforehand, naming what is missing.
#include "e2e_support.h"

namespace e2e {
namespace {

// Builds a month in which one of two stock-connect prerequisites is absent, then checks that
// creating summary declarations fails, names the command that supplies it and stores no row. The
// fixture does the whole preparation up to creation, and each test switches off one prerequisite.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SummaryRegistration : public Month {
 protected:
  // The month's summary data downloaded, then creation tried; its outcome.
  Outcome Create(bool holdingInRegister, bool agentHgt) {
    StartBureau();
    Outcome r = Cli({"init", "--agent-nsrsbh", kAgent, "--agent-name", kAgentName, "--agent-swjgdm", "13100000000",
                     "--agent-swjgmc", "上海市税务局", "--bureau", server_->Url()});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Cli({"period", "set", "--sdyf", kSdyf, "--kjyf", kKjyf}).Status, 0);
    // The flag beside each registration decides whether it is added with --hgt.
    std::vector<std::pair<Reg, bool>> regs = {{kHuangpu, false}, {kPudong, false}};
    if (agentHgt) regs.push_back({kHgt, true});
    for (const auto& [reg, hgt] : regs) {
      std::vector<std::string> args = {"agent", "registration", "add", "--swjgdm", reg.Swjgdm, "--swjgmc", reg.Swjgmc,
                                       "--djxh", reg.Djxh};
      if (hgt) args.push_back("--hgt");
      EXPECT_EQ(Cli(args).Status, 0);
    }
    EXPECT_EQ(Cli({"company", "download", "--nsrsbh", kBank.Nsrsbh, "--djxh", kBank.Djxh}).Status, 0);
    if (holdingInRegister) {
      EXPECT_EQ(Cli({"company", "add", "--hgt", "--nsrsbh", kHolding.Nsrsbh, "--name", kHolding.Name, "--swjgdm",
                     kHolding.Swjgdm, "--swjgmc", kHolding.Swjgmc})
                    .Status,
                0);
    }
    // The download has to succeed even with a prerequisite absent, so that the refusal comes from
    // creation alone.
    r = Cli({"summary", "download"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    return Cli({"summary", "create"});
  }
};

// The agent's stock-connect registration is present, so only the holding's absence from the
// register can cause the refusal.
TEST_F(SummaryRegistration, StockConnectRowOfACompanyNotInTheRegisterAsStockConnect) {
  Outcome r = Create(false, true);
  EXPECT_EQ(r.Status, 1) << r.Out;
  EXPECT_TRUE(Contains(r.Err, kHolding.Nsrsbh) && Contains(r.Err, "company add --hgt")) << r.Err;
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHL_SBB"), "0") << "nothing is created";
}

// The reverse case: the holding is in the register, and the agent has just its two ordinary
// registrations.
TEST_F(SummaryRegistration, StockConnectRowsWithoutTheAgentsStockConnectRegistration) {
  Outcome r = Create(true, false);
  EXPECT_EQ(r.Status, 1) << r.Out;
  EXPECT_TRUE(Contains(r.Err, "agent registration add --hgt")) << r.Err;
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHL_SBB"), "0") << "nothing is created";
}

}  // namespace
}  // namespace e2e
