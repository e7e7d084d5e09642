// The bureau's feedback (6022) and invalidation (6047): the packages a
// declaration's state and the scenario call for, with the documents in the
// layouts the agent's program reads, and the checks of MD5BM and ZFPCH.
#include <gtest/gtest.h>

#include "bureau_fixture.h"

namespace {

using btest::BureauFixture;
using btest::DeclarationFields;

// The document tests compare entire strings, so this declaration is put before each expected body.
// Any change in spacing or quoting makes them fail.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Cuts the digest off a package name of the form digest_wysbh.zip: with the tail "_" + wysbh +
// ".zip" removed, what is left is the digest, which a later feedback request can send as MD5BM.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
std::string Digest(const std::string& packageName, const std::string& wysbh) {
  const std::string tail = "_" + wysbh + ".zip";
  EXPECT_GT(packageName.size(), tail.size());
  EXPECT_EQ(packageName.substr(packageName.size() - tail.size()), tail);
  std::string digest = packageName.substr(0, packageName.size() - tail.size());
  // An underscore here would mean that the name has a further part before the number, and the
  // result would then not be a bare digest.
  EXPECT_EQ(digest.find('_'), std::string::npos);
  return digest;
}

// The map iterates in key order, so the result is sorted and the expected lists in the tests must
// be sorted too.
std::vector<std::string> Names(const std::map<std::string, std::string>& m) {
  std::vector<std::string> n;
  for (const auto& [k, v] : m) n.push_back(k);
  return n;
}

// Follows one declaration through three feedback requests. With "processing": 1 the first answer
// reports sfcg 2 and only the second gives the outcome, so the number of requests made is part of
// the test.
TEST(BureauFeedback, StillProcessingThenAcceptedWithDeductionAndForeignPersons) {
  BureauFixture f(btest::BaseScenario(R"("declarations": [{"match": {"nth": 1}, "processing": 1,
      "foreign_persons": {"persons": [{"zzlxDm": "A", "zzhm": "E1234567", "nsrsbh": "F9001"}]}}])"));
  DeclarationFields s;
  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(s)).Code, 0);

  // "123" is accepted as MD5BM although the bureau has issued no digest yet, and "N" stands where
  // no invalidation batch is asked about. The three lists are parallel: entry i of each belongs to
  // the same declaration.
  bureau::Answer first = f.core->Handle(btest::FeedbackExchange({s.Wysbh}, {"123"}, {"N"}));
  ASSERT_EQ(first.Code, 0) << first.Reason;
  ASSERT_EQ(first.Files.size(), 1u);
  const std::string d1 = Digest(first.Files[0].Name, s.Wysbh);
  auto p1 = btest::Unzip(first.Files[0].Bytes);
  // While processing there is no deduction document and no foreign-person document. 05_fkxx.xml is
  // in the package either way.
  EXPECT_EQ(Names(p1), (std::vector<std::string>{"01_sbfk.xml", "05_fkxx.xml"}));
  EXPECT_EQ(p1["01_sbfk.xml"], kDecl + "<taxML><sbfkbody><sbfkxx><jywysbh>" + s.Wysbh +
                                   "</jywysbh><sfcg>2</sfcg><fkxx>局端数据处理中</fkxx></sbfkxx></sbfkbody></taxML>");
  EXPECT_EQ(p1["05_fkxx.xml"], kDecl + "<taxML><fkxxbody><jywysbh>" + s.Wysbh + "</jywysbh></fkxxbody></taxML>");

  // Sends back the digest taken from the first package name, which the bureau must recognise as
  // its own.
  bureau::Answer second = f.core->Handle(btest::FeedbackExchange({s.Wysbh}, {d1}, {"N"}));
  ASSERT_EQ(second.Code, 0) << second.Reason;
  ASSERT_EQ(second.Files.size(), 1u);
  const std::string d2 = Digest(second.Files[0].Name, s.Wysbh);
  // The digest belongs to the package and not to the declaration: the same number now has
  // different contents and gets a new one.
  EXPECT_NE(d1, d2);
  auto p2 = btest::Unzip(second.Files[0].Bytes);
  EXPECT_EQ(Names(p2), (std::vector<std::string>{"01_sbfk.xml", "02_kkfk.xml", "04_zrrxx.xml", "05_fkxx.xml"}));
  EXPECT_EQ(p2["01_sbfk.xml"], kDecl + "<taxML><sbfkbody><sbfkxx><jywysbh>" + s.Wysbh +
                                   "</jywysbh><sfcg>1</sfcg><fkxx>申报成功</fkxx><yzpzxh>120150800000001</yzpzxh>"
                                   "</sbfkxx></sbfkbody></taxML>");
  // For a successful deduction ykkhj and ykje are equal. The failing case in the next test keeps
  // ykkhj at 300.10 and has ykje 0.00.
  EXPECT_EQ(p2["02_kkfk.xml"], kDecl + "<taxML><kkfkbody><kkfkxx><jywysbh>" + s.Wysbh +
                                   "</jywysbh><sfcg>1</sfcg><fkxx>扣款成功</fkxx><ykkhj>300.10</ykkhj>"
                                   "<ykje>300.10</ykje></kkfkxx></kkfkbody></taxML>");
  EXPECT_EQ(p2["04_zrrxx.xml"], kDecl + "<taxML><zrrxx><zrrxxtitle><kjywrsbh>" + btest::kAgent +
                                    "</kjywrsbh></zrrxxtitle><zrrxxbody><zrrxxmx><zzlxDm>A</zzlxDm><zzhm>E1234567"
                                    "</zzhm><nsrsbh>F9001</nsrsbh></zrrxxmx></zrrxxbody></zrrxx></taxML>");
  EXPECT_EQ(f.Count("SELECT COUNT(*) FROM declarations WHERE state = 'accepted'"), 1);

  // The foreign-person update comes once; the old digest is still one the bureau issued.
  bureau::Answer third = f.core->Handle(btest::FeedbackExchange({s.Wysbh}, {d1}, {"N"}));
  ASSERT_EQ(third.Code, 0);
  EXPECT_EQ(btest::Unzip(third.Files[0].Bytes).count("04_zrrxx.xml"), 0u);
}

// Runs the same default declaration against one scenario rule at a time and checks the feedback
// documents and the state stored in the database.
TEST(BureauFeedback, OutcomesChosenByTheScenario) {
  // rule is the JSON object placed in the scenario's "declarations" array, and the other fields
  // are what must follow from it. deduction says whether 02_kkfk.xml is in the package.
  struct Case {
    const char* rule;
    std::string sfcg, fkxx;
    bool deduction;
    const char* state;
  };
  // The rows also pin the defaults: "refused" without sfcg gives 0, and without a message gives
  // 申报失败. A missing or failed deduction does not undo the acceptance, so the last three rows all
  // end as accepted.
  const std::vector<Case> cases = {
      {R"({"outcome": "refused", "message": "明细有误"})", "0", "明细有误", false, "refused"},
      {R"({"outcome": "refused", "sfcg": 7})", "7", "申报失败", false, "refused"},
      {R"({"outcome": "voided"})", "6", "申报已作废", false, "voided"},
      {R"({"outcome": "no_deduction"})", "3", "申报成功，无需扣款", false, "accepted"},
      {R"({"deduction": "none"})", "1", "申报成功", false, "accepted"},
      {R"({"deduction": {"sfcg": 2, "message": "余额不足"}})", "1", "申报成功", true, "accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // A new fixture for each rule keeps the count below at exactly 1 and keeps the repeated
    // declaration from meeting the one of the previous round.
    BureauFixture f(btest::BaseScenario(std::string(R"("declarations": [)") + c.rule + "]"));
    DeclarationFields s;
    ASSERT_EQ(f.core->Handle(btest::DeclareExchange(s)).Code, 0);
    bureau::Answer a = f.core->Handle(btest::FeedbackExchange({s.Wysbh}, {"123"}, {"N"}));
    ASSERT_EQ(a.Code, 0) << a.Reason;
    auto p = btest::Unzip(a.Files.at(0).Bytes);
    EXPECT_NE(p["01_sbfk.xml"].find("<sfcg>" + c.sfcg + "</sfcg><fkxx>" + c.fkxx + "</fkxx>"), std::string::npos)
        << p["01_sbfk.xml"];
    // Must come before p["02_kkfk.xml"] is used, because operator[] would insert the missing name
    // and change the count.
    EXPECT_EQ(p.count("02_kkfk.xml"), c.deduction ? 1u : 0u);
    if (c.deduction) {
      EXPECT_NE(p["02_kkfk.xml"].find("<sfcg>2</sfcg><fkxx>余额不足</fkxx><ykkhj>300.10</ykkhj><ykje>0.00</ykje>"),
                std::string::npos);
    }
    EXPECT_EQ(f.Count(std::string("SELECT COUNT(*) FROM declarations WHERE state = '") + c.state + "'"), 1);
  }
}

// Each request here breaks one rule, and the reason must name the field at fault where the code
// 8001 is shared.
TEST(BureauFeedback, RefusesDigestsAndBatchNumbersItNeverIssued) {
  BureauFixture f;
  DeclarationFields s;
  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(s)).Code, 0);
  // The value has the form of a digest, 32 hexadecimal digits, so it is refused for being unknown
  // to the bureau and not for its shape.
  bureau::Answer a = f.core->Handle(btest::FeedbackExchange({s.Wysbh}, {"0123456789abcdef0123456789abcdef"}, {"N"}));
  EXPECT_EQ(a.Code, 8001);
  EXPECT_NE(a.Reason.find("MD5BM"), std::string::npos);
  // "123" passes as MD5BM, which leaves the batch number as the only cause of the refusal.
  a = f.core->Handle(btest::FeedbackExchange({s.Wysbh}, {"123"}, {"P-NOT-SENT"}));
  EXPECT_EQ(a.Code, 8001);
  EXPECT_NE(a.Reason.find("ZFPCH"), std::string::npos);
  // The same number twice in one request is refused with a different code, 9001, although each
  // entry would be valid alone.
  a = f.core->Handle(btest::FeedbackExchange({s.Wysbh, s.Wysbh}, {"123"}, {"N", "N"}));
  EXPECT_EQ(a.Code, 9001);
  // Nothing was delivered by the refused requests.
  EXPECT_EQ(f.Count("SELECT packages FROM declarations"), 0);
  EXPECT_EQ(f.Count("SELECT COUNT(*) FROM digests"), 0);
}

// Asks for two declared numbers with an undeclared one between them. The unknown number yields no
// package and does not fail the request.
TEST(BureauFeedback, OnePackagePerKnownNumberInRequestOrder) {
  BureauFixture f;
  DeclarationFields a, b;
  b.Wysbh = btest::Wysbh("20150817093015124");
  b.Djxh = btest::kHgtDjxh;  // another registration: not a second declaration of the same period
  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(a)).Code, 0);
  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(b)).Code, 0);
  const std::string unknown = btest::Wysbh("20150817093015999");
  // b was declared after a but is asked for first, so an answer in order of arrival would fail.
  bureau::Answer r = f.core->Handle(btest::FeedbackExchange({b.Wysbh, unknown, a.Wysbh}, {"123", "123", "123"},
                                                            {"N", "N", "N"}));
  ASSERT_EQ(r.Code, 0);
  ASSERT_EQ(r.Files.size(), 2u);
  // The returned digest is not needed; the checks inside Digest prove that the package name ends
  // with the expected number.
  Digest(r.Files[0].Name, b.Wysbh);
  Digest(r.Files[1].Name, a.Wysbh);
}

// The order of the steps matters: each declaration is followed by its feedback before the next one
// is judged, because acceptance or refusal shows there and not in the answer to the declaration.
TEST(BureauFeedback, SecondNormalDeclarationOfAPeriodIsRefusedUntilTheFirstIsVoided) {
  BureauFixture f;
  DeclarationFields first, second, third;
  second.Wysbh = btest::Wysbh("20150817093015200");
  third.Wysbh = btest::Wysbh("20150817093015300");
  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(first)).Code, 0);
  ASSERT_EQ(f.core->Handle(btest::FeedbackExchange({first.Wysbh}, {"123"}, {"N"})).Code, 0);

  // The exchange itself succeeds with code 0. The refusal appears only as sfcg 0 in the feedback.
  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(second)).Code, 0);
  auto p = btest::Unzip(f.core->Handle(btest::FeedbackExchange({second.Wysbh}, {"123"}, {"N"})).Files.at(0).Bytes);
  EXPECT_NE(p["01_sbfk.xml"].find("<sfcg>0</sfcg>"), std::string::npos) << p["01_sbfk.xml"];

  // Invalidation of the first: recorded, then answered in the next feedback.
  bureau::Answer inv = f.core->Handle(btest::InvalidateExchange(first.Wysbh, "ZF0001"));
  ASSERT_EQ(inv.Code, 0) << inv.Reason;
  EXPECT_EQ(f.Count("SELECT COUNT(*) FROM invalidations WHERE zfpch = 'ZF0001'"), 1);
  // The batch number takes the place of "N", which brings 03_zffk.xml into the package.
  bureau::Answer fb = f.core->Handle(btest::FeedbackExchange({first.Wysbh}, {"123"}, {"ZF0001"}));
  ASSERT_EQ(fb.Code, 0) << fb.Reason;
  auto q = btest::Unzip(fb.Files.at(0).Bytes);
  // This document has upper-case element names, unlike the others, and the comparison is exact.
  EXPECT_EQ(q["03_zffk.xml"], kDecl + "<taxML><zffk><WYSBH>" + first.Wysbh +
                                  "</WYSBH><ZFPCH>ZF0001</ZFPCH><FKXX>作废成功</FKXX><SFCG>1</SFCG></zffk></taxML>");
  // The declaration document still reports the original success; only the invalidation document
  // tells of the voiding.
  EXPECT_NE(q["01_sbfk.xml"].find("<sfcg>1</sfcg>"), std::string::npos);
  EXPECT_EQ(f.Count("SELECT COUNT(*) FROM declarations WHERE state = 'invalidated'"), 1);

  // Same period as the first two. It is accepted because the first no longer counts and the second
  // was refused.
  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(third)).Code, 0);
  auto t = btest::Unzip(f.core->Handle(btest::FeedbackExchange({third.Wysbh}, {"123"}, {"N"})).Files.at(0).Bytes);
  EXPECT_NE(t["01_sbfk.xml"].find("<sfcg>1</sfcg>"), std::string::npos) << t["01_sbfk.xml"];

  // A voided declaration cannot be voided again.
  ASSERT_EQ(f.core->Handle(btest::InvalidateExchange(first.Wysbh, "ZF0002")).Code, 0);
  auto z = btest::Unzip(f.core->Handle(btest::FeedbackExchange({first.Wysbh}, {"123"}, {"ZF0002"})).Files.at(0).Bytes);
  EXPECT_NE(z["03_zffk.xml"].find("<SFCG>0</SFCG>"), std::string::npos) << z["03_zffk.xml"];
}

// In both cases the invalidation request is taken with code 0, yet the declaration must not become
// invalidated.
TEST(BureauFeedback, InvalidationOutcomesOfTheScenario) {
  struct Case {
    const char* rule;
    bool answered;
    const char* sfcg;
  };
  // The first rule is a JSON string, so its quotes are part of the raw literal; the second is an
  // object. For "lost" the feedback has no 03_zffk.xml, and sfcg is not looked at.
  for (const Case& c : {Case{R"("lost")", false, ""}, Case{R"({"sfcg": 0, "message": "已开票"})", true, "0"}}) {
    SCOPED_TRACE(c.rule);
    BureauFixture f(btest::BaseScenario(std::string(R"("declarations": [{"invalidation": )") + c.rule + "}]"));
    DeclarationFields s;
    ASSERT_EQ(f.core->Handle(btest::DeclareExchange(s)).Code, 0);
    ASSERT_EQ(f.core->Handle(btest::FeedbackExchange({s.Wysbh}, {"123"}, {"N"})).Code, 0);
    ASSERT_EQ(f.core->Handle(btest::InvalidateExchange(s.Wysbh, "ZF1")).Code, 0);
    bureau::Answer fb = f.core->Handle(btest::FeedbackExchange({s.Wysbh}, {"123"}, {"ZF1"}));
    ASSERT_EQ(fb.Code, 0) << fb.Reason;
    auto p = btest::Unzip(fb.Files.at(0).Bytes);
    EXPECT_EQ(p.count("03_zffk.xml"), c.answered ? 1u : 0u);
    if (c.answered) {
      EXPECT_NE(p["03_zffk.xml"].find(std::string("<SFCG>") + c.sfcg + "</SFCG>"), std::string::npos);
    }
    EXPECT_EQ(f.Count("SELECT COUNT(*) FROM declarations WHERE state = 'invalidated'"), 0);
  }
}

TEST(BureauFeedback, InvalidationRequestIsCheckedLikeADeclaration) {
  BureauFixture f;
  DeclarationFields s;
  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(s)).Code, 0);
  bureau::Exchange x = btest::InvalidateExchange(s.Wysbh, "ZF1");
  // Replaces the fourth head entry with parameters for 201507, so the index depends on the order
  // in which InvalidateExchange fills the head.
  x.Head[3].second = btest::Params("201507", 0, false);
  EXPECT_EQ(f.core->Handle(x).Code, 9001);
  // A well-formed number that was never declared gives 9002, while the bad parameters above and
  // the empty batch number below give 9001.
  x = btest::InvalidateExchange(btest::Wysbh("20150817093015999"), "ZF1");
  EXPECT_EQ(f.core->Handle(x).Code, 9002);
  x = btest::InvalidateExchange(s.Wysbh, "");
  EXPECT_EQ(f.core->Handle(x).Code, 9001);
  // Refused requests leave no row behind. The next one is taken, so this count has to be checked
  // before it.
  EXPECT_EQ(f.Count("SELECT COUNT(*) FROM invalidations"), 0);
  // Before the acceptance was fed back, the answer is a refusal in the next feedback.
  ASSERT_EQ(f.core->Handle(btest::InvalidateExchange(s.Wysbh, "ZF2")).Code, 0);
  auto p = btest::Unzip(f.core->Handle(btest::FeedbackExchange({s.Wysbh}, {"123"}, {"ZF2"})).Files.at(0).Bytes);
  EXPECT_NE(p["03_zffk.xml"].find("<SFCG>0</SFCG>"), std::string::npos) << p["03_zffk.xml"];
}

// An amendment is refused in its feedback when no original is found. When it is accepted, the
// original's state changes to superseded.
TEST(BureauFeedback, AnAmendmentNeedsAnAcceptedOriginalAndReplacesIt) {
  BureauFixture f;
  DeclarationFields original, amendment, orphan;
  amendment.Wysbh = btest::Wysbh("20150817093015400", 1, "02");
  amendment.Sblx = 1;
  // Copied after Sblx is set, so the orphan is an amendment too and differs only in its number and
  // registration.
  orphan = amendment;
  orphan.Wysbh = btest::Wysbh("20150817093015500", 1, "02");
  orphan.Djxh = btest::kHgtDjxh;  // nothing was declared under this registration
  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(orphan)).Code, 0);
  auto p = btest::Unzip(f.core->Handle(btest::FeedbackExchange({orphan.Wysbh}, {"123"}, {"N"})).Files.at(0).Bytes);
  // The text is matched without its closing tag, so further words may follow it.
  EXPECT_NE(p["01_sbfk.xml"].find("<sfcg>0</sfcg><fkxx>未找到可更正的原申报"), std::string::npos) << p["01_sbfk.xml"];

  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(original)).Code, 0);
  // This feedback makes the original accepted before the amendment arrives.
  ASSERT_EQ(f.core->Handle(btest::FeedbackExchange({original.Wysbh}, {"123"}, {"N"})).Code, 0);
  ASSERT_EQ(f.core->Handle(btest::DeclareExchange(amendment)).Code, 0);
  auto q = btest::Unzip(f.core->Handle(btest::FeedbackExchange({amendment.Wysbh}, {"123"}, {"N"})).Files.at(0).Bytes);
  EXPECT_NE(q["01_sbfk.xml"].find("<sfcg>1</sfcg>"), std::string::npos) << q["01_sbfk.xml"];
  EXPECT_EQ(f.core->Database().Query("SELECT state FROM declarations WHERE wysbh = ?", {original.Wysbh})[0].Text("state"),
            "superseded");
}

}  // namespace
