// Honest answers through the command: a request that did nothing fails,
// JSON keeps the kinds of values and structures row errors, usage errors and
// prints answer in JSON like the rest, and shareholders' details take only
// the host's document types, each person once, and can be deleted.
#include <filesystem>
#include <fstream>

#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void WriteText(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

const char* const kImportTitles = "*上市公司纳税人识别号,上市公司名称,*收入额,免税所得,准予扣除的捐赠额,备注,*是否沪港通\n";

class HonestAnswers : public Month {
 protected:
  void SetUp() override {
    StartBureau();
    SetUpAgent();
    RegisterCompanies();
  }
  std::string AddIncome(const Company& c, const std::string& sre) {
    Outcome r = Cli({"income", "add", "--company", Qyid(c), "--sre", sre});
    EXPECT_EQ(r.Status, 0) << r.Err;
    return SummaryOf(c);
  }
};

TEST_F(HonestAnswers, ARequestThatDidNothingFails) {
  AddIncome(kBank, "10000");
  const std::string allBad = scratch_ / "all-bad.csv";
  WriteText(allBad, std::string(kImportTitles) + kBank.Nsrsbh + ",x,abc,0,0,,否\n" + kMotor.Nsrsbh + ",y,-5,0,0,,否\n");
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {"an import where every row is refused", {"income", "import", allBad}, "no income to store"},
      {"deleting a company that has income", {"company", "delete", Qyid(kBank)}, "not deleted: QYID " + Qyid(kBank)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Outcome r = Cli(c.Args);
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Err, c.Says)) << r.Err;
  }
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB"), "1") << "nothing of the refused rows is stored";
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLQYXXB WHERE NSRSBH = '" + kBank.Nsrsbh + "'"), "1");
}

TEST_F(HonestAnswers, JsonKeepsKindsAndStructuresErrors) {
  AddIncome(kBank, "10000.5");
  AddIncome(kHolding, "2000");
  {
    SCOPED_TRACE("records: numbers, booleans, no date as null");
    bureau::JsonValue listed = Json({"income", "list"})["summaries"];
    ASSERT_EQ(listed.Items().size(), 2u);
    for (const bureau::JsonValue& s : listed.Items()) {
      EXPECT_TRUE(s["SRE"].IsNumber()) << s["SRE"].Text();
      EXPECT_TRUE(s["SFMXSB"].IsBool());
      EXPECT_TRUE(s["QYXXItem"]["SFHGT"].IsBool());
      EXPECT_TRUE(s["QYXXItem"]["QYID"].IsNumber());
      EXPECT_TRUE(s["WYID"].IsString());
    }
    bureau::JsonValue declarations = Json({"declare", "list"})["declarations"];
    ASSERT_FALSE(declarations.Items().empty());
    for (const bureau::JsonValue& d : declarations.Items()) {
      EXPECT_TRUE(d["SBSJ"].IsNull()) << "a declaration never sent has no date: " << d["SBSJ"].Text();
      EXPECT_TRUE(d["IsTemp"].IsBool());
      EXPECT_TRUE(d["SBBZ"].IsNumber());
      EXPECT_TRUE(d["YNSE"].IsNumber());
    }
  }
  {
    SCOPED_TRACE("an import's refused rows as {row, column, message}");
    const std::string file = scratch_ / "bad.csv";
    WriteText(file, std::string(kImportTitles) + kMotor.Nsrsbh + ",x,100,0,0,,否\n" + kMotor.Nsrsbh +
                        ",x,abc,0,0,,否\n91310000999999999Z,y,5,0,0,,否\n");
    Outcome r = Cli({"--json", "income", "import", file});
    EXPECT_EQ(r.Status, 3) << "rows were refused: " << r.Err;
    bureau::JsonValue j = r.Json();
    const auto& errors = j["errors"].Items();
    ASSERT_EQ(errors.size(), 2u) << r.Out;
    EXPECT_EQ(errors[0]["row"].Int(), 3);
    EXPECT_EQ(errors[0]["column"].Text(), "收入额");
    EXPECT_TRUE(Contains(errors[0]["message"].Text(), "不是数字")) << errors[0]["message"].Text();
    EXPECT_EQ(errors[1]["row"].Int(), 4);
    EXPECT_TRUE(errors[1]["column"].IsNull()) << "a missing company names no column";
    EXPECT_TRUE(Contains(errors[1]["message"].Text(), "91310000999999999Z"));
  }
  {
    SCOPED_TRACE("usage errors are JSON too");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", "company", "lsit"}, {"--json", "income", "add", "--sre", "1"},
          {"income", "detail", "add", "--json", "--summary", "X"}}) {
      Outcome r = Cli(args);
      EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
      bureau::JsonValue j = r.Json();
      EXPECT_FALSE(j["ok"].Bool(true));
      ASSERT_FALSE(j["errors"].Items().empty()) << r.Out;
      EXPECT_FALSE(j["errors"].Items()[0]["message"].Text().empty());
      EXPECT_FALSE(r.Err.empty()) << "the reason goes to standard error as well";
    }
  }
  {
    SCOPED_TRACE("print gives its file like export, named after what it holds");
    bureau::JsonValue j = Json({"income", "print"});
    const std::string pdf = j["file"].Text();
    EXPECT_TRUE(fs::is_regular_file(pdf)) << pdf;
    EXPECT_TRUE(fs::path(pdf).is_absolute()) << pdf;
    EXPECT_EQ(fs::path(pdf).filename().string().rfind("扣缴报告表_" + kSdyf + "_", 0), 0u) << pdf;
    const std::string companies = Json({"company", "print"})["file"].Text();
    EXPECT_EQ(fs::path(companies).filename().string().rfind("上市公司登记信息_", 0), 0u) << companies;
  }
}

TEST_F(HonestAnswers, DetailsTakeTheHostsDocumentTypesEachPersonOnceAndCanBeDeleted) {
  const std::string summary = AddIncome(kBank, "10000");
  auto add = [&](const std::string& zzlx, const std::string& zzhm, const std::string& sre) {
    return Cli({"income", "detail", "add", "--summary", summary, "--xm", "张三", "--zzlx", zzlx, "--zzhm", zzhm, "--sre",
                sre});
  };
  struct Case {
    const char* Zzlx;
    const char* Zzhm;
    int Status;
    const char* Says;
  } cases[] = {
      {"身份证", "310101198001010011", 2, "01 居民身份证"},   // not a type: the codes are listed
      {"77", "310101198001010011", 2, "99 其他个人证件"},
      {"居民身份证", "310101198001010011", 0, ""},            // a type by its name is stored by its code
      {"01", "310101198001010011", 1, "already"},             // the same person again
      {"07", "H01234567", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Zzlx) + " " + c.Zzhm);
    Outcome r = add(c.Zzlx, c.Zzhm, "4000");
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_TRUE(Contains(r.Err, c.Says)) << r.Err;
  }
  Rows details = Local("SELECT ZZLX, ZZHM FROM ZDGXHLSBMXB WHERE HZWYID = '" + summary + "' ORDER BY ZZLX");
  EXPECT_EQ(details, (Rows{{"01", "310101198001010011"}, {"07", "H01234567"}}));
  EXPECT_EQ(LocalText("SELECT printf('%.2f', SRE) FROM ZDGXHLSBHZB WHERE WYID = '" + summary + "'"), "8000.00");

  Outcome help = RunCli({"income", "detail", "add", "--help"});
  EXPECT_TRUE(Contains(help.Out, "01 居民身份证") && Contains(help.Out, "99 其他个人证件")) << help.Out;

  const std::string first = LocalText("SELECT WYID FROM ZDGXHLSBMXB WHERE ZZLX = '07'");
  {
    SCOPED_TRACE("deleting a detail the summary does not have changes nothing");
    Outcome r = Cli({"income", "detail", "delete", "--summary", summary, "NOSUCHDETAIL"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "has no detail NOSUCHDETAIL")) << r.Err;
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBMXB"), "2");
  }
  {
    SCOPED_TRACE("without a terminal a deletion needs --yes");
    Outcome r = RunCli({"--data", Data(), "income", "detail", "delete", "--summary", summary, first});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBMXB"), "2");
  }
  Outcome r = Cli({"income", "detail", "delete", "--summary", summary, first});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Local("SELECT ZZLX FROM ZDGXHLSBMXB"), (Rows{{"01"}}));
  EXPECT_EQ(LocalText("SELECT printf('%.2f', SRE) FROM ZDGXHLSBHZB WHERE WYID = '" + summary + "'"), "4000.00")
      << "the summary carries the sums of the details left";
}

}  // namespace
}  // namespace e2e
