// The bureau's declaration exchange (6012): a declaration written exactly as
// the agent's program writes it is recorded; each fault a strict bureau
// refuses gets its failure code and a reason, and records nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "bureau_fixture.h"
#include "envelope_check.h"

namespace {

using btest::BureauFixture;
using btest::DeclarationFields;

// Sends declarations to a bureau in its own scratch folder and checks both sides of the result:
// the answer's code and reason, and what the database then holds. Each test starts from the
// default fields, which are accepted, and alters what it is about, so a refusal can be traced to
// that change. Refusals are matched on a telling part of the reason as well as the code, because
// several faults share a code. Size limits, long reports, repeated numbers and summary rows have
// tests of their own.
TEST(BureauDeclare, RecordsAWellFormedDeclarationWithItsDocuments) {
  BureauFixture f;
  DeclarationFields s;
  bureau::Answer a = f.core->Handle(btest::DeclareExchange(s));
  ASSERT_EQ(a.Code, 0) << a.Reason;
  EXPECT_TRUE(a.Files.empty());
  auto rows = f.core->Database().Query("SELECT * FROM declarations");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Text("wysbh"), s.Wysbh);
  EXPECT_EQ(rows[0].Text("agent"), btest::kAgent);
  EXPECT_EQ(rows[0].Text("djxh"), btest::kAgentDjxh);
  EXPECT_EQ(rows[0].Text("sdyf"), "201508");
  EXPECT_EQ(rows[0].Text("kind"), "detail");
  EXPECT_EQ(rows[0].Int("row_count"), 2);
  // The database holds two decimals whatever the request's spelling: 1000 + 500.5 is stored as
  // 1500.50.
  EXPECT_EQ(rows[0].Text("total_sre"), "1500.50");
  EXPECT_EQ(rows[0].Text("total_ybtse"), "300.10");
  EXPECT_EQ(rows[0].Text("report"), btest::ReportDoc(s));
  // The stored envelope keeps no channel password.
  EXPECT_EQ(rows[0].Text("envelope").find("<value>7093</value>"), std::string::npos);
  // Together with the check above, this shows that the password's value was masked and the element
  // kept, not that the whole entry was dropped.
  EXPECT_NE(rows[0].Text("envelope").find("<value>***</value>"), std::string::npos);
}

TEST(BureauDeclare, ThePackageLimitIsASettingWhoseDefaultHoldsTwoMillionRows) {
  DeclarationFields s;
  // Half of this size is exceeded by the report alone, whatever the certificate adds, while 1 MiB
  // easily holds two documents of two rows.
  const std::size_t unpacked = btest::ReportDoc(s).size();  // the certificate comes on top
  const struct {
    std::uint64_t Limit;
    int Code;
  } cases[] = {{unpacked / 2, 9002}, {1024 * 1024, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Limit);
    bureau::BureauSettings settings;
    settings.MaxPackageBytes = c.Limit;
    BureauFixture f(btest::BaseScenario(), settings);
    bureau::Answer a = f.core->Handle(btest::DeclareExchange(s));
    EXPECT_EQ(a.Code, c.Code) << a.Reason;
    if (c.Code != 0) {
      EXPECT_EQ(a.Reason, "业务报文压缩包无效：压缩包过大（解压后超过 " + std::to_string(c.Limit) + " 字节）");
      EXPECT_EQ(f.Count("SELECT COUNT(*) FROM declarations"), 0);
    }
  }
  // a report row of this layout, as the difference of two reports
  DeclarationFields one;
  one.Rows.resize(1);
  // The fixed parts of the two reports cancel out, leaving the second row and a few characters'
  // difference in the totals.
  const std::size_t perRow = btest::ReportDoc(s).size() - btest::ReportDoc(one).size();
  // The ull suffix makes this a 64-bit calculation. At 1,500 bytes a row, for example, the need
  // would be 4,500,000,000 bytes, more than 32 bits can hold.
  EXPECT_GE(bureau::BureauSettings{}.MaxPackageBytes, 2'000'000ull * perRow * 3 / 2)
      << "room for 2,000,000 rows with half as much again for longer names";
}

// A long report is read as it is unpacked: every row is checked and summed
// (a changed amount far down is found), and one past what the database keeps
// is kept as a file of the bureau's folder, byte for byte.
TEST(BureauDeclare, ALongReportIsCheckedRowByRowAndKeptInAFile) {
  DeclarationFields s;
  s.Rows.assign(20000, btest::Row{});
  // Different names make the rows distinguishable, so a lost, repeated or reordered row would
  // change the bytes compared below.
  for (std::size_t i = 0; i < s.Rows.size(); ++i) s.Rows[i].Person = "股东" + std::to_string(i + 1);
  const std::string report = btest::ReportDoc(s);
  // Without this size the report would stay in the database and the file checks below would test
  // nothing.
  ASSERT_GT(report.size(), bureau::kReportInDatabase);
  {
    BureauFixture f;
    bureau::Answer a = f.core->Handle(btest::DeclareExchange(s));
    ASSERT_EQ(a.Code, 0) << a.Reason;
    auto rows = f.core->Database().Query("SELECT id, row_count, total_sre, report FROM declarations");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Int("row_count"), 20000);
    EXPECT_EQ(rows[0].Text("total_sre"), "20000000.00");
    EXPECT_TRUE(rows[0].IsNull("report"));
    std::ifstream in(f.dir / ("received/" + rows[0].Text("id") + "-report.xml"), std::ios::binary);
    // Compared inside EXPECT_TRUE so that a failure prints the short message; EXPECT_EQ would
    // print both long reports.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == report) << "the kept report is not the one sent";
  }
  {
    SCOPED_TRACE("one amount changed in row 19,999");
    // Index 19998 is row 19,999. Income and taxable amount change together, so the row still
    // agrees with itself, and tax at 0.2 is 200.002, still 200.00 when rounded.
    s.Rows[19998].Sre = "1000.01";
    s.Rows[19998].Ynssde = "1000.01";
    // Pins the old total while the rows now add up to 20000000.01. The difference of 0.01 shows up
    // only if the late row is really read.
    s.TotalSre = "20000000";
    BureauFixture f;
    bureau::Answer a = f.core->Handle(btest::DeclareExchange(s));
    EXPECT_EQ(a.Code, 9002);
    EXPECT_NE(a.Reason.find("hjSre"), std::string::npos) << a.Reason;
    EXPECT_EQ(f.Count("SELECT COUNT(*) FROM declarations"), 0);
  }
}

TEST(BureauDeclare, RefusesWhatAStrictBureauRefuses) {
  struct Case {
    const char* name;
    int code;
    const char* reasonPart;
    // Receives the fields and an exchange already built from them. A case that changes a field
    // must build the exchange again; a case about the head or the attached file edits the exchange
    // directly.
    std::function<void(DeclarationFields&, bureau::Exchange&)> spoil;
  };
  // In these cases 8001 stands for an unaccepted password or agent, 9001 for a head, file or
  // envelope that does not fit together, and 9002 for faults in the declaration's content.
  const std::vector<Case> cases = {
      {"wrong channel password", 8001, "密码",
       [](DeclarationFields& s, bureau::Exchange& x) {
         s.Password = "1234";
         x = btest::DeclareExchange(s);
       }},
      {"Base64 with a character outside the alphabet", 9002, "Base64",
       [](DeclarationFields& s, bureau::Exchange& x) {
         // Twenty characters, a proper multiple of four, so the asterisk is the one thing wrong.
         // The next case has nineteen valid characters and fails on length.
         s.Base64 = "UEsDBBQ*AAgACAAAACEA";
         x = btest::DeclareExchange(s);
       }},
      {"Base64 without its padding", 9002, "Base64",
       [](DeclarationFields& s, bureau::Exchange& x) {
         s.Base64 = "UEsDBBQAAAgACAAAACE";
         x = btest::DeclareExchange(s);
       }},
      {"Base64 of something that is no zip", 9002, "zip",
       [](DeclarationFields& s, bureau::Exchange& x) {
         // Correct Base64, so decoding succeeds and the refusal has to come from the zip step.
         s.Base64 = bureau::Base64Encode("not an archive at all");
         x = btest::DeclareExchange(s);
       }},
      {"zip without the certificate document", 9002, "sbbyzxxbcrequest",
       [](DeclarationFields& s, bureau::Exchange& x) {
         s.OmitCertificate = true;
         x = btest::DeclareExchange(s);
       }},
      {"total income not equal to the rows", 9002, "hjSre",
       [](DeclarationFields& s, bureau::Exchange& x) {
         s.TotalSre = "1500.51";
         x = btest::DeclareExchange(s);
       }},
      {"number in the head not the one in the envelope", 9001, "jywysbh",
       [](DeclarationFields& s, bureau::Exchange& x) {
         std::string other = btest::Wysbh("20150817093015999");
         // Head, file name and attached name all change to the other number, which leaves the
         // envelope as the single place that disagrees.
         x.Head = {{"JYWYSBH", other}, {"FileName", other + ".zip"}, {"Params", btest::Params(s.Sdyf, 0)}};
         x.Files[0].Name = other + ".xml";
       }},
      {"head values out of their order", 9001, "请求头",
       [](DeclarationFields&, bureau::Exchange& x) { std::swap(x.Head[0], x.Head[1]); }},
      {"params of another month", 9001, "所属期",
       [](DeclarationFields&, bureau::Exchange& x) { x.Head[2].second = btest::Params("201507", 0); }},
      {"registration number of another taxpayer", 9002, "登记序号",
       [](DeclarationFields& s, bureau::Exchange& x) {
         // This number is known to the bureau, but BaseScenario gives it to the company and not to
         // the agent.
         s.Djxh = "10113100000000600000";
         x = btest::DeclareExchange(s);
       }},
      {"agent the bureau does not know", 8001, "未在税局登记",
       [](DeclarationFields& s, bureau::Exchange& x) {
         s.Agent = "91110000000000000A";
         x = btest::DeclareExchange(s);
       }},
      {"no file attached", 9001, "申报文件", [](DeclarationFields&, bureau::Exchange& x) { x.Files.clear(); }},
      {"envelope that is not XML", 9001, "XML",
       [](DeclarationFields&, bureau::Exchange& x) { x.Files[0].Bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><service>"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bureau for each case, so the counts below cover one exchange and no case can affect
    // the next.
    BureauFixture f;
    DeclarationFields s;
    bureau::Exchange x = btest::DeclareExchange(s);
    c.spoil(s, x);
    bureau::Answer a = f.core->Handle(x);
    EXPECT_EQ(a.Code, c.code) << a.Reason;
    EXPECT_NE(a.Reason.find(c.reasonPart), std::string::npos) << a.Reason;
    EXPECT_EQ(f.Count("SELECT COUNT(*) FROM declarations"), 0);
    // A refused exchange leaves no declaration but is still logged with its result code.
    EXPECT_EQ(f.Count("SELECT COUNT(*) FROM exchanges WHERE result = " + std::to_string(c.code)), 1);
  }
}

TEST(BureauDeclare, TheSameNumberIsRecordedOnce) {
  BureauFixture f;
  DeclarationFields s;
  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(s)).Code, 0);
  // Built again from the same fields, so everything matches the first request and the repeated
  // number is the reason for refusal.
  bureau::Answer again = f.core->Handle(btest::DeclareExchange(s));
  EXPECT_EQ(again.Code, 9002);
  EXPECT_NE(again.Reason.find("重复"), std::string::npos);
  EXPECT_EQ(f.Count("SELECT COUNT(*) FROM declarations"), 1);
}

TEST(BureauDeclare, ReadsTheInnerRequestWithAttributesRunTogether) {
  // The inner start tag as written is not well-formed; the lenient reading
  // separates the attributes of that one tag and nothing else.
  const std::string tag = "<taxML a=\"1\"b=\"2\" c='3'd=\"x y\">";
  // Blanks appear after the values of a and c, in double and single quotes alike. The blank inside
  // the value of d stays, and the child element keeps its attributes run together.
  EXPECT_EQ(bureau::SeparateRootAttributes("<?xml version=\"1.0\"?>" + tag + "<e f=\"1\"g=\"2\"/></taxML>"),
            "<?xml version=\"1.0\"?><taxML a=\"1\" b=\"2\" c='3' d=\"x y\"><e f=\"1\"g=\"2\"/></taxML>");
}

TEST(BureauDeclare, SummaryDataRowsMustBeTheBureausOwn) {
  const std::string summary = R"("summary_data": [{"agent": ")" + btest::kAgent +
                              R"(", "sdyf": "201508", "rows": [
      {"hzsjbh": "HZ1", "ssgsnsrsbh": "91310000600000000X", "sre": "1000"},
      {"hzsjbh": "HZ2", "ssgsnsrsbh": "91310000600000000X", "sre": "500.5"}]}])";
  BureauFixture f(btest::BaseScenario(summary));
  DeclarationFields s;
  s.SummaryKind = true;
  s.Wysbh = btest::Wysbh("20150817093015123", 0, "1");
  // HZ1 is in the scenario's summary data and HZ9 is not, so one unknown row is enough to refuse
  // the whole declaration.
  s.Hzsjbh = {"HZ1", "HZ9"};
  bureau::Answer a = f.core->Handle(btest::DeclareExchange(s));
  EXPECT_EQ(a.Code, 9002);
  EXPECT_NE(a.Reason.find("HZ9"), std::string::npos) << a.Reason;
  // The number stays the same as in the refused attempt. Its acceptance now shows that a refusal
  // does not use up a declaration number.
  s.Hzsjbh = {"HZ1", "HZ2"};
  a = f.core->Handle(btest::DeclareExchange(s));
  ASSERT_EQ(a.Code, 0) << a.Reason;
  EXPECT_EQ(f.Count("SELECT COUNT(*) FROM declarations WHERE kind = 'summary'"), 1);
}

}  // namespace
