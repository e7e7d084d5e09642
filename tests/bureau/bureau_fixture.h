// Fixtures of the bureau tests: a scratch data folder, a small scenario, and
// declaration and feedback requests written by hand from the documented
// layouts of the agent's program (envelope, sbxxbcrequest, withholding report,
// certificate, DZSBB requests), with switches for the faults under test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bureau_core.h"
#include "bureau_util.h"

namespace btest {

// Turns plain field values into the complete requests a bureau receives, and supplies a bureau to
// send them to. For a declaration, the fields become a report and a certificate, which are zipped,
// Base64-encoded, placed in an inner request and wrapped in an envelope; the exchange then adds
// the head values and file name. Feedback and invalidation requests take shorter paths to the same
// exchange type. The constants here feed both the requests and the base scenario, so an untouched
// default declaration matches a registered taxpayer. A test changes one field or one part of the
// finished exchange to create a single fault.
inline const std::string kAgent = "913100007777777771";
inline const std::string kAgentDjxh = "10113100000000000001";
// A second registration of the same agent. BaseScenario lists it under another tax office code
// than kSwjgdm, so the agent's number alone does not identify one registration.
inline const std::string kHgtDjxh = "10113100000000000009";
inline const std::string kSwjgdm = "13100000000";
inline const std::string kNs = "http://www.chinatax.gov.cn/dataspec/";
inline const std::string kXsi = "http://www.w3.org/2001/XMLSchema-instance";
// Line ends are written out explicitly, so the documents have the same bytes on every platform;
// tests compare stored documents byte for byte.
inline const std::string kCrLf = "\r\n";

// Joins the parts with underscores: counter 20150817093015123 with the defaults gives
// SB0603_13100000000_20150817093015123_0_01. sbcs is text, not a number, so 01 keeps its leading
// zero and a test can pass 1 instead.
inline std::string Wysbh(const std::string& counter, int sblx = 0, const std::string& sbcs = "01") {
  return "SB0603_" + kSwjgdm + "_" + counter + "_" + std::to_string(sblx) + "_" + sbcs;
}

// Owns one folder for its lifetime: the constructor creates it empty and the destructor deletes it
// with everything in it. Anything a test wants to read from the folder must be read while the
// object still exists.
class Scratch {
 public:
  Scratch() {
    // One counter for the whole process, so two scratches alive together get different folders;
    // the process id in the name separates test programs running in parallel.
    static std::atomic<unsigned> seq{0};
    path_ = std::filesystem::temp_directory_path() /
            ("zdgxhl-bureau-" + std::to_string(::getpid()) + "-" + std::to_string(++seq));
    // A process id can come round again, so a folder left by a run that was killed may bear this
    // name. Clearing it first keeps old databases and files out of the new test.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ec;
    // The overload with an error code reports failure through ec, which is ignored here. The
    // throwing overload could end the program, because an exception must not leave a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& n) const { return path_ / n; }

 private:
  std::filesystem::path path_;
};

// Taxpayers the bureau knows: the agent (two registrations) and one company
// whose registration offers two records.
inline std::string BaseScenario(const std::string& extra = "") {
  // extra is the text of further top-level members, such as a summary_data array, written without
  // a leading comma. The comma is added here when extra is not empty, so both forms stay valid
  // JSON.
  return R"({
  "taxpayers": [
    {"nsrsbh": ")" + kAgent + R"(", "djxh": ")" + kAgentDjxh + R"(",
     "row": {"KJYWRMC": "测试扣缴单位", "SB_KJYWRJBXX_SWJGBM": ")" + kSwjgdm + R"(",
             "SB_KJYWRJBXX_SWJGMC": "上海市税务局", "HY": "6620", "FRXM": "张三"}},
    {"nsrsbh": ")" + kAgent + R"(", "djxh": ")" + kHgtDjxh + R"(",
     "row": {"KJYWRMC": "测试扣缴单位", "SB_KJYWRJBXX_SWJGBM": "13100000009"}},
    {"nsrsbh": "91310000600000000X", "djxh": "10113100000000600000",
     "row": {"KJYWRMC": "浦发银行", "SB_KJYWRJBXX_SWJGBM": "13101000000", "SB_KJYWRJBXX_SWJGMC": "黄浦区税务局",
             "LXDH": "021-1234"},
     "alternatives": [{"KJYWRMC": "浦发银行", "SB_KJYWRJBXX_SWJGMC": "浦东新区税务局"}]}
  ])" + (extra.empty() ? "" : ",\n" + extra) + "\n}";
}

// ---------------------------------------------------------------- declaration
struct Row {
  // Amounts are text, so a test controls the exact spelling that reaches the report, such as 500.5
  // rather than 500.50. Each must be readable by ParseAmount, because Sum adds them up.
  std::string Company = "91310000600000000X", Name = "浦发银行", Person = "李四", Sre = "1000", Ynssde = "1000",
              Ynse = "200", Ybtse = "200";
};

// The defaults describe a declaration the bureau accepts. Fields are read when a document is
// built, so a change made after DeclareExchange has no effect until the exchange is built again.
struct DeclarationFields {
  // The namespace is needed: inside the struct the plain name means this member and hides the
  // function.
  std::string Wysbh = btest::Wysbh("20150817093015123");
  std::string Sdyf = "201508";
  int Sblx = 0;
  std::string Password = "7093";
  std::string Agent = kAgent;
  std::string Djxh = kAgentDjxh;
  // Two payments by the same company to different people. Their income adds up to 1000 + 500.5 =
  // 1500.5 and their tax to 200 + 100.1 = 300.1, the totals the tests expect.
  std::vector<Row> Rows = {Row{}, Row{"91310000600000000X", "浦发银行", "王五", "500.5", "500.5", "100.1", "100.1"}};
  // A value here replaces hjSre in the report alone. The certificate still carries the sum of the
  // rows.
  std::string TotalSre;          // empty: the sum of the rows (as a database prints it)
  std::string Base64;            // empty: the real one
  // Leaves a readable zip with one entry, so a refusal comes from the missing document and not
  // from a damaged package.
  bool OmitCertificate = false;  // the zip holds the report only
  bool SummaryKind = false;      // rows carry hzsjbh / jymxbz
  std::vector<std::string> Hzsjbh;
};

// Adds up one column, chosen by a pointer to member, so the same loop serves income, taxable
// amount and tax. It adds parsed amounts, not floating-point numbers, and dereferences each parse
// result directly, so unreadable text in a row is not allowed.
inline std::string Sum(const std::vector<Row>& rows, std::string Row::*field) {
  bureau::Amount a = 0;
  for (const auto& r : rows) a += *bureau::ParseAmount(r.*field);
  return bureau::FormatAmountShort(a);
}

// The same fields give the same bytes each time, with no clock or counter involved. Tests rely on
// this when they build the report again to compare it with the stored one or to measure its size.
inline std::string ReportDoc(const DeclarationFields& s) {
  // Sdyf must be six digits, year then month: 201508 gives 2015-08-01 here and 2015-08-31 below.
  // The last day needs no padding, as a month has at least 28 days.
  const std::string qq = s.Sdyf.substr(0, 4) + "-" + s.Sdyf.substr(4, 2) + "-01";
  const std::string qz = s.Sdyf.substr(0, 4) + "-" + s.Sdyf.substr(4, 2) + "-" +
                         std::to_string(bureau::DaysInMonth(s.Sdyf));
  std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kCrLf +
                  "<taxML xsi:type=\"kjgrsdsbgbYwbw\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\" "
                  "xsi:schemaLocation=\"" + kNs + " TaxMLBd_BDA0610135_v1.1.xsd\"  xmlns=\"" + kNs +
                  "\" xmlns:xsi=\"" + kXsi + "\">" + kCrLf;
  d += " <kjgrsdsbgbBzds>" + kCrLf + "  <head>" + kCrLf;
  d += "<kjywrsbh>" + s.Agent + "</kjywrsbh><kjywrmc>测试扣缴单位</kjywrmc><hyDm>6620</hyDm><djzclxDm>110</djzclxDm>"
       "<kjywrdjxh>" + s.Djxh + "</kjywrdjxh><skssqq>" + qq + "</skssqq><skssqz>" + qz + "</skssqz>"
       "<tbrq1>2015-08-17</tbrq1><sbrq>2015-08-17</sbrq><dlsbrq>2015-08-17</dlsbrq><kjrs>1</kjrs>"
       "<fddbrfzrxm>张三</fddbrfzrxm><jbrxm>赵六</jbrxm><slrxm></slrxm><slrDm>99999999999</slrDm><dljgbsrxm></dljgbsrxm>"
       "<dljbrzyzjhm></dljbrzyzjhm><slrq>2015-08-17</slrq><lrrq>2015-08-17</lrrq><slswjgDm>" + kSwjgdm +
       "</slswjgDm><slswjgMc>上海市税务局</slswjgMc><sblxDm>" + std::to_string(s.Sblx) +
       "</sblxDm><kjywrsshybz>0</kjywrsshybz><dljg></dljg><ssglyDm>24400001</ssglyDm><ykwk>N</ykwk>" + kCrLf;
  d += "  </head>" + kCrLf + "  <body>" + kCrLf + "   <kjgrsdsbgbs>" + kCrLf;
  // Row numbers start at 1 because xh is incremented as it is written; later uses in the same pass
  // see the number already raised.
  int xh = 0;
  for (const auto& r : s.Rows) {
    d += "<kjgrsdsbgbMx><xh>" + std::to_string(++xh) + "</xh><sfmxsb>1</sfmxsb><sfhgt>0</sfhgt><ssgsnsrsbh>" +
         r.Company + "</ssgsnsrsbh><ssgsnsrmc>" + r.Name + "</ssgsnsrmc><ssgsdjxh>10113100000000600000</ssgsdjxh>"
         "<ssgsjdxzDm>上海市</ssgsjdxzDm><ssgszgswskfjDm>13101000100</ssgszgswskfjDm><nsrxm>" + r.Person +
         "</nsrxm><gjhdqszdm></gjhdqszdm><gjhdqmc></gjhdqmc><zzlxdm>201</zzlxdm><zzlxmc>居民身份证</zzlxmc>"
         "<zzhm>310101199001010011</zzhm><nsrsbh></nsrsbh><djxh></djxh><sdxmdm>0701</sdxmdm>"
         "<sdxmmc>利息、股息、红利所得</sdxmmc><sdqjq>" + qq + "</sdqjq><sdqjz>" + qz + "</sdqjz><sre>" + r.Sre +
         "</sre><mssdje>0</mssdje><ylbxje>0</ylbxje><yilbxje>0</yilbxje><sybxje>0</sybxje><zfgjjje>0</zfgjjje>"
         "<ccyzje>0</ccyzje><yxkcdfye>0</yxkcdfye><sqkcxmqtje>0</sqkcxmqtje><sqkcxmjehj>0</sqkcxmjehj><jcfye>0</jcfye>"
         "<zykcdjze>0</zykcdjze><ynssde>" + r.Ynssde + "</ynssde><sl1>0.2</sl1><sskcs>0</sskcs>"
         "<zspmDm>101060100</zspmDm><ynse>" + r.Ynse + "</ynse><jmse>0</jmse><yingkjse>" + r.Ynse +
         "</yingkjse><ykjse>0</ykjse><ybtse>" + r.Ybtse + "</ybtse><bz></bz>";
    // xh has already been raised for this row, so xh - 1 is its index in Hzsjbh. With fewer
    // numbers than rows, the remaining rows get an empty element instead of a read past the end.
    if (s.SummaryKind)
      d += "<hzsjbh>" + (xh - 1 < int(s.Hzsjbh.size()) ? s.Hzsjbh[xh - 1] : std::string()) +
           "</hzsjbh><jymxbz>0</jymxbz>";
    d += "</kjgrsdsbgbMx>" + kCrLf;
  }
  d += "   </kjgrsdsbgbs>" + kCrLf + "   <kjgrsdsbgbHj>" + kCrLf;
  // The one total a test can falsify. The other totals below are either computed from the rows or
  // fixed at 0.0, so a wrong TotalSre stays the single contradiction within the report.
  const std::string sre = s.TotalSre.empty() ? Sum(s.Rows, &Row::Sre) : s.TotalSre;
  const std::string ynse = Sum(s.Rows, &Row::Ynse);
  d += "<hjSre>" + sre + "</hjSre><hjMssdje>0.0</hjMssdje><hjYlbxje>0.0</hjYlbxje><hjYilbxje>0.0</hjYilbxje>"
       "<hjSybxje>0.0</hjSybxje><hjZfgjjje>0.0</hjZfgjjje><hjCcyzje>0.0</hjCcyzje><hjYxkcdfye>0.0</hjYxkcdfye>"
       "<hjSqkcxmqtje>0.0</hjSqkcxmqtje><hjSqkcxmjehj>0.0</hjSqkcxmjehj><hjJcfye>0.0</hjJcfye>"
       "<hjZykcdjze>0.0</hjZykcdjze><hjYnssde>" + Sum(s.Rows, &Row::Ynssde) + "</hjYnssde><hjYnse>" + ynse +
       "</hjYnse><hjJmse>0.0</hjJmse><hjYingkjse>" + ynse + "</hjYingkjse><hjYkjse>0.0</hjYkjse><hjYbtse>" +
       Sum(s.Rows, &Row::Ybtse) + "</hjYbtse>" + kCrLf;
  d += "   </kjgrsdsbgbHj>" + kCrLf + "  </body>" + kCrLf + "  <bodyAffix>text</bodyAffix> </kjgrsdsbgbBzds>" + kCrLf;
  d += "</taxML>" + kCrLf;
  return d;
}

// Writes one certificate entry covering all rows, unlike the report with its entry per row. Its
// amounts are sums and both head counts are the number of rows: the default two rows give 2 and a
// tax of 300.1. The company is fixed, so rows naming another company would no longer match it.
inline std::string CertificateDoc(const DeclarationFields& s) {
  const std::string qq = s.Sdyf.substr(0, 4) + "-" + s.Sdyf.substr(4, 2) + "-01";
  const std::string qz = s.Sdyf.substr(0, 4) + "-" + s.Sdyf.substr(4, 2) + "-" +
                         std::to_string(bureau::DaysInMonth(s.Sdyf));
  std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kCrLf +
                  "<taxML xsi:type=\"sbbyzxxbcrequest\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\"  "
                  "xsi:schemaLocation=\"" + kNs + " TaxMLBw_GSGL_SB_010_Request_V1.0.xsd\" xmlns=\"" + kNs +
                  "\" xmlns:xsi=\"" + kXsi + "\">";
  d += "<sbbyzxxHead>  <sfmxsb>1</sfmxsb>  <ywdx>2</ywdx></sbbyzxxHead>";
  const std::string n = std::to_string(s.Rows.size());
  d += " <sbbyzxx><xh>1</xh><kjywrdjxh>" + s.Djxh + "</kjywrdjxh><kjywrsbh>" + s.Agent +
       "</kjywrsbh><kjywrmc>测试扣缴单位</kjywrmc><sfhgt>0</sfhgt><ssgsdjxh>10113100000000600000</ssgsdjxh>"
       "<ssgsnsrsbh>91310000600000000X</ssgsnsrsbh><ssgsnsrmc>浦发银行</ssgsnsrmc><zsjgDm></zsjgDm><zgswjgDm>" +
       kSwjgdm + "</zgswjgDm> <zgswskfjDm></zgswskfjDm><djzclxDm>110</djzclxDm><dwlsgxDm>10</dwlsgxDm>"
       "<zsxmDm>10106</zsxmDm><grsdssdxmDm>0701</grsdssdxmDm><zspmDm>101060100</zspmDm><skssqq>" + qq +
       "</skssqq><skssqz>" + qz + "</skssqz><sl1>0.2</sl1><yjse>0</yjse><ybtse>" + Sum(s.Rows, &Row::Ybtse) +
       "</ybtse><ynssde>" + Sum(s.Rows, &Row::Ynssde) + "</ynssde><ynse>" + Sum(s.Rows, &Row::Ynse) +
       "</ynse><jmse>0</jmse><mssre>0</mssre><sre>" + Sum(s.Rows, &Row::Sre) +
       "</sre><yzpzzlDm>BDA0610135</yzpzzlDm><jkqx></jkqx><yskmDm></yskmDm><ysfpblDm></ysfpblDm><skgkDm></skgkDm>"
       "<zsdlfsDm></zsdlfsDm><nssbrq>2015-08-17</nssbrq><skzlDm></skzlDm><sksxDm></sksxDm><sbfsDm>32</sbfsDm>"
       "<yjkqx></yjkqx><yzfsrq></yzfsrq><hyDm></hyDm><zsfsDm></zsfsDm><zzsnsrlxDm></zzsnsrlxDm><kssl>0</kssl>"
       "<kjskrc>" + n + "</kjskrc><zfsrrc>" + n + "</zfsrrc><jsyj></jsyj><kcse></kcse><jdxzDm></jdxzDm>"
       "<ssglyDm></ssglyDm><skssswjgDm></skssswjgDm><lrrDm>99999999999</lrrDm><zcbbtzsxh>  <zxbztzsuuid>"
       "</zxbztzsuuid></zcbbtzsxh></sbbyzxx>" + kCrLf;
  d += "</taxML>";
  return d;
}

// The number, password and agent come from the caller so that a test can make them disagree with
// the rest of the request. The tax office code is fixed to kSwjgdm, whatever the number contains.
inline std::string HeadText(const std::string& wysbh, const std::string& password, const std::string& agent,
                            const std::string& tranId) {
  auto expand = [](const std::string& n, const std::string& v) {
    return "    <expand>        <name>" + n + "</name>        <value>" + v + "</value>    </expand>";
  };
  return "<head>" + kCrLf + "  <tran_id>" + tranId + "</tran_id>" + kCrLf + "  <channel_id>ZDGXHL</channel_id>" +
         kCrLf + "  <tran_seq>7F3A9C</tran_seq>" + kCrLf + "  <tran_date>20150817</tran_date>" + kCrLf +
         "  <tran_time>093015123</tran_time>" + kCrLf + expand("dzqjbs", "201209081117") +
         expand("Password", password) + expand("jywysbh", wysbh) + expand("nsrsbh", agent) +
         expand("swjgdm", kSwjgdm) + expand("version", "v1.1") + expand("btfdwbh", "") + expand("dzbszhh", "") +
         expand("ProdouctVersion", "1.0.0") + expand("sequenceid", "SEQ0001") + "  </head>" + kCrLf;
}

// head and body must be complete elements, since they are joined as they stand between the service
// tags.
inline std::string Envelope(const std::string& head, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>" + kCrLf + "<service xmlns=\"http://www.chinatax.gov.cn/tirip/\" "
         "xmlns:xsi=\"" + kXsi + "\">" + kCrLf + head + body + "</service>";
}

inline std::string DeclarationEnvelope(const DeclarationFields& s) {
  std::vector<bureau::ZipEntry> entries = {{"TaxMLBd_BDA0610135_v1.1.xml", ReportDoc(s)}};
  if (!s.OmitCertificate) entries.push_back({"TaxMLBw_GSGL_SB_010_Request_V1.0.xml", CertificateDoc(s)});
  std::string zip;
  // EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns a string. After a failure the envelope is still built and the test is
  // marked as failed.
  EXPECT_TRUE(bureau::WriteZip(entries, zip));
  // An override replaces the encoded zip as a whole, so the surrounding request stays intact and
  // the fault lies in the Base64 text alone.
  const std::string b64 = s.Base64.empty() ? bureau::Base64Encode(zip) : s.Base64;
  const std::string qq = s.Sdyf.substr(0, 4) + "-" + s.Sdyf.substr(4, 2) + "-01";
  const std::string qz = s.Sdyf.substr(0, 4) + "-" + s.Sdyf.substr(4, 2) + "-" +
                         std::to_string(bureau::DaysInMonth(s.Sdyf));
  // Exactly as the agent's program writes it: no blank after the xmlmc and
  // schemaLocation values, the Base64 in a nested CDATA section.
  std::string inner = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML xsi:type=\"sbxxbcrequest\" bbh=\"String\" "
                      "xmlbh=\"String\" xmlmc=\"String\"xsi:schemaLocation=\"" + kNs +
                      " TaxMLBw_GSGL_SB_079_Request_V1.1.xsd\"xmlns=\"" + kNs + "\" xmlns:xsi=\"" + kXsi + "\">" +
                      "<jywysbh>" + s.Wysbh + "</jywysbh><yzpzzlDm>BDA0610135</yzpzzlDm> <djxh>" + s.Djxh +
                      "</djxh><sblxDm>" + std::to_string(s.Sblx) + "</sblxDm><ywbw><![CDATA[" + b64 +
                      "]]]]><![CDATA[></ywbw><sssqq>" + qq + "</sssqq><sssqz>" + qz +
                      "</sssqz><slswjgDm></slswjgDm><version>V1.1</version><yzpzxh></yzpzxh>"
                      "<ywlxDm>A061005014</ywlxDm></taxML>";
  // The inner request travels as text in the body's CDATA section, which ends at the first closing
  // mark it meets. The closing mark of the nested section is therefore split: its two brackets end
  // one outer section and its angle bracket begins the next. A parser joins both pieces, and the
  // inner request regains its own closing mark.
  return Envelope(HeadText(s.Wysbh, s.Password, s.Agent, "SB.DECLARE"), "<body><![CDATA[" + inner + "]]></body>" + kCrLf);
}

// For 201508 and kind 0 this gives QSRQ=20150801;ZZRQ=20150831;BBLB=SB0603;sblxDm=0. The
// invalidation request passes withSblx as false and ends after BBLB.
inline std::string Params(const std::string& sdyf, int sblx, bool withSblx = true) {
  std::string p = "QSRQ=" + sdyf + "01;ZZRQ=" + sdyf + std::to_string(bureau::DaysInMonth(sdyf)) + ";BBLB=SB0603";
  if (withSblx) p += ";sblxDm=" + std::to_string(sblx);
  return p;
}

// The declaration number appears four times: in the head, in FileName, in the attached file's name
// and inside the envelope. All come from s.Wysbh, so they agree until a test edits the result.
inline bureau::Exchange DeclareExchange(const DeclarationFields& s) {
  bureau::Exchange x;
  x.Service = "6012";
  // A list and not a map, because the order counts: the bureau refuses a request whose first two
  // values are swapped.
  x.Head = {{"JYWYSBH", s.Wysbh}, {"FileName", s.Wysbh + ".zip"}, {"Params", Params(s.Sdyf, s.Sblx)}};
  x.Files = {{s.Wysbh + ".xml", DeclarationEnvelope(s)}};
  return x;
}

// ---------------------------------------------------------------- feedback request
inline std::string FeedbackRequestDoc(const std::string& agent = kAgent) {
  // Composed as UTF-8 like the source text, although its XML declaration says GBK. The conversion
  // below makes the bytes agree with that declaration.
  std::string utf8 = "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB>  <QQIDFK>    <BTXX KJYWRBM=\"" + agent +
                     "\" KJYWRMC=\"测试扣缴单位\" SWDJZH=\"\" FFYF=\"201508\" QQRQ=\"2015-08-17\" WJLX=\"20\" "
                     "FILEVERSION=\"1.02\" />    <QQID></QQID>    <SLID></SLID>    <SBLX></SBLX>    <SBCS></SBCS>  "
                     "</QQIDFK></DZSBB>";
  std::string gbk;
  EXPECT_TRUE(bureau::Utf8ToGbk(utf8, gbk));
  return gbk;
}

// The three lists run in parallel, one position per declaration, and each is sent as one
// comma-separated value: A and B become A,B. numbers must not be empty, because its last element
// names the attached file.
inline bureau::Exchange FeedbackExchange(const std::vector<std::string>& numbers, const std::vector<std::string>& md5,
                                         const std::vector<std::string>& zfpch) {
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
  };
  bureau::Exchange x;
  x.Service = "6022";
  x.Head = {{"JYWYSBH", join(numbers)}, {"MD5BM", join(md5)}, {"ZFPCH", join(zfpch)}};
  x.Files = {{numbers.back() + ".zip", FeedbackRequestDoc()}};
  return x;
}

inline bureau::Exchange InvalidateExchange(const std::string& wysbh, const std::string& zfpch,
                                           const std::string& sdyf = "201508") {
  // This document contains no CDATA section of its own, so it can go into the envelope's section
  // without the split that a declaration needs.
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kCrLf +
                    "<taxML xsi:type=\"sbbzftjrequest\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\" "
                    "xsi:schemaLocation=\"" + kNs + kCrLf + "TaxMLBw_GSGL_SB_340_Request_V1.0.xsd\" xmlns=\"" + kNs +
                    "\" xmlns:xsi=\"" + kXsi + "\"><jywysbh>" + wysbh + "</jywysbh><lrrDm>99999999999</lrrDm></taxML>";
  bureau::Exchange x;
  x.Service = "6047";
  x.Head = {{"JYWYSBH", wysbh}, {"FileName", "technic_file_KJSDSBGB.xml"}, {"ZFPCH", zfpch},
            {"Params", Params(sdyf, 0, false)}};
  x.Files = {{"technic_file_KJSDSBGB.xml",
              Envelope(HeadText(wysbh, "7093", kAgent, "SB.INVALID"), "<body><![CDATA[" + doc + "]]></body>" + kCrLf)}};
  return x;
}

// A bureau over a scratch folder.
struct BureauFixture {
  explicit BureauFixture(const std::string& scenarioJson = BaseScenario(),
                         bureau::BureauSettings settings = bureau::BureauSettings{}) {
    // Replaces any folder the caller set, so each fixture works in its own scratch folder.
    // settings is a copy, and the caller's object stays unchanged.
    settings.DataDir = dir.str();
    core = std::make_unique<bureau::Bureau>(settings, bureau::Scenario::FromText(scenarioJson));
  }
  // Reads the first column of the first row, whatever its name. A query without rows gives -1,
  // which cannot be mistaken for a count of zero; COUNT(*) on an empty table still returns a row
  // holding 0.
  long long Count(const std::string& sql) {
    auto rows = core->Database().Query(sql);
    return rows.empty() ? -1 : rows[0].Int(rows[0].Names[0]);
  }
  // Must stay declared before core. Members are destroyed in reverse order, so the bureau goes
  // first and its folder is deleted afterwards.
  Scratch dir;
  std::unique_ptr<bureau::Bureau> core;
};

// The entries of a package, by name.
inline std::map<std::string, std::string> Unzip(const std::string& zip) {
  std::vector<bureau::ZipEntry> entries;
  std::string error;
  EXPECT_TRUE(bureau::ReadZip(zip, entries, error)) << error;
  std::map<std::string, std::string> out;
  // Should two entries share a name, the later one replaces the earlier, so the size of the map is
  // not proof of the number of entries.
  for (auto& e : entries) out[e.Name] = e.Bytes;
  return out;
}

}  // namespace btest
