// Changing a company of the register: the fields given change, the rest and
// the other companies stay; a change that would make two companies of one
// number, a company the register does not hold, or nothing to change is
// refused with nothing stored.
#include "e2e_support.h"

namespace e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CompanyEdit : public Month {
 protected:
  void SetUp() override {
    StartBureau();
    SetUpAgent();
    RegisterCompanies();
  }
  // Every company's row, for checking that a refusal changed nothing.
  std::string Register() {
    std::string all;
    for (const auto& row : Local("SELECT QYID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, DJXH, SFHGT, LXDH FROM ZDGXHLQYXXB ORDER BY QYID")) {
      for (const std::string& v : row) all += v + "|";
      all += "\n";
    }
    return all;
  }
};

TEST_F(CompanyEdit, TheGivenFieldsChangeAndTheRestStay) {
  const std::string bank = Qyid(kBank), motorBefore = LocalText("SELECT QYMC || DJXH FROM ZDGXHLQYXXB WHERE QYID = " + Qyid(kMotor));
  Outcome r = Cli({"--json", "company", "edit", bank, "--name", "示例银行（更名）股份有限公司", "--djxh", "10113101000000100009",
                   "--set", "LXDH=021-22222222"});
  ASSERT_EQ(r.Status, 0) << r.Err << r.Out;
  bureau::JsonValue j = r.Json();
  ASSERT_EQ(j["companies"].Items().size(), 1u) << r.Out;
  EXPECT_EQ(j["companies"].Items()[0]["QYMC"].Text(), "示例银行（更名）股份有限公司");
  EXPECT_TRUE(Contains(r.Out, "company changed")) << r.Out;
  EXPECT_EQ(LocalText("SELECT NSRSBH || '|' || QYMC || '|' || ZGSWJG || '|' || ZGSWJGMC || '|' || DJXH || '|' || LXDH || '|' || SFHGT "
                      "FROM ZDGXHLQYXXB WHERE QYID = " + bank),
            kBank.Nsrsbh + "|示例银行（更名）股份有限公司|" + kBank.Swjgdm + "|" + kBank.Swjgmc + "|10113101000000100009|021-22222222|0");
  EXPECT_EQ(LocalText("SELECT QYMC || DJXH FROM ZDGXHLQYXXB WHERE QYID = " + Qyid(kMotor)), motorBefore);
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLQYXXB"), "3") << "changed in place, not added";

}

TEST_F(CompanyEdit, RefusedChangesStoreNothing) {
  const std::string bank = Qyid(kBank);
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    int Status;
    const char* Says;
  };
  const std::vector<Case> cases = {
      {"nothing to change", {"company", "edit", bank}, 2, "give what changes"},
      {"a company the register does not hold", {"company", "edit", "9999", "--name", "无"}, 1, "no company with QYID 9999"},
      {"the number of another company", {"company", "edit", bank, "--nsrsbh", kMotor.Nsrsbh}, 1, "registered already"},
      {"the database's own key", {"company", "edit", bank, "--set", "QYID=77"}, 2, "given by the database"},
      {"a property without a value", {"company", "edit", bank, "--set", "LXDH"}, 2, "NAME=VALUE"},
      // The library keeps a company's kind as registered: refused rather than reported done.
      {"the stock-connect flag", {"company", "edit", bank, "--set", "SFHGT=1"}, 2, "stock-connect flag stays"},
      {"an emptied name", {"company", "edit", bank, "--set", "QYMC="}, 2, "keeps its name"},
  };
  const std::string before = Register();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Outcome r = Cli(c.Args);
    EXPECT_EQ(r.Status, c.Status) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Out + r.Err, c.Says)) << r.Out << r.Err;
    EXPECT_EQ(Register(), before);
  }
}

}  // namespace
}  // namespace e2e
