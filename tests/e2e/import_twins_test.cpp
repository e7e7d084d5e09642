// Importing income twice, or a file that repeats a row, does not double the
// month: rows already there (undeclared) or repeated are skipped unless
// --append is given, the closing line counts stored, skipped and refused
// rows, and a partial import exits with 3.
#include <fstream>

#include "e2e_support.h"

namespace e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* kTitles = "上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n";

class ImportTwins : public Month {
 protected:
  void SetUp() override {
    StartBureau();
    SetUpAgent();
    RegisterCompanies();
  }
  std::string File(const std::string& name, const std::vector<std::string>& rows) {
    const std::string path = scratch_ / name;
    std::ofstream f(path, std::ios::binary);
    f << kTitles;
    for (const std::string& r : rows) f << r << "\n";
    return path;
  }
  std::string Row(const Company& c, const std::string& sre, const std::string& bz = "") {
    return c.Nsrsbh + "," + c.Name + "," + sre + ",,," + bz + ",否";
  }
  std::string Stored() { return LocalText("SELECT COUNT(*) || '/' || printf('%.2f', SUM(YNSE)) FROM ZDGXHLSBHZB"); }
};

TEST_F(ImportTwins, TheSameFileTwiceAndARepeatedRowAreNotStoredAgain) {
  const std::string file =
      File("month.csv", {Row(kBank, "10000"), Row(kMotor, "50000"), Row(kBank, "10000"), Row(kBank, "10000", "第二笔")});
  Outcome r = Cli({"income", "import", file});
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "stored 3 rows, skipped 1 as already there, refused 0")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "repeats an earlier row of the file")) << r.Out;
  EXPECT_EQ(Stored(), "3/14000.00");

  r = Cli({"income", "import", file});
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "stored 0 rows, skipped 4 as already there, refused 0")) << r.Out;
  EXPECT_EQ(Stored(), "3/14000.00") << "the month's tax is not doubled";

  r = Cli({"income", "import", "--append", file});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "stored 4 rows, skipped 0 as already there, refused 0")) << r.Out;
  EXPECT_EQ(Stored(), "7/30000.00");
}

TEST_F(ImportTwins, TheCorrectedFileStoresOnlyWhatWasRefusedBefore) {
  const std::string bad = File("bad.csv", {Row(kBank, "10000"), kMotor.Nsrsbh + "," + kMotor.Name + ",abc,,,,否",
                                           "91310000999999999Z,未登记公司,500,,,,否"});
  Outcome r = Cli({"income", "import", bad});
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "stored 1 rows, skipped 0 as already there, refused 2")) << r.Out;
  EXPECT_EQ(Stored(), "1/2000.00");

  const std::string fixed = File("fixed.csv", {Row(kBank, "10000"), Row(kMotor, "50000")});
  r = Cli({"income", "import", fixed});
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "stored 1 rows, skipped 1 as already there, refused 0")) << r.Out;
  EXPECT_EQ(Stored(), "2/12000.00");

  // Income of a declaration is no longer the month's undeclared income: the
  // same figures once more are new income.
  ASSERT_EQ(Cli({"declare", "submit", "--all"}).Status, 0);
  r = Cli({"income", "import", File("again.csv", {Row(kBank, "10000")})});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Stored(), "3/14000.00");
}

}  // namespace
}  // namespace e2e
