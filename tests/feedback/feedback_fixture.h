// Feedback tests over the reference test host: declaration versions and
// summary-data declarations written straight into the database, feedback
// documents in the bureau's layout written by hand, packages zipped with the
// host's zip, and one scripted exchange per Feedback run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "f_Accessors.h"
#include "f_Routines.h"
#include "reply_package.h"
#include "test_host.h"

namespace fbtest {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;
using Entries = std::vector<std::pair<std::string, std::string>>;
using File = zhost::ScriptedNetManager::File;

// Supplies what a feedback test puts in and reads back. Document builders return XML text, which a
// test zips into packages and hands to Reply as the scripted answer of one exchange. Rows are
// written to the database by direct SQL before the run, and afterwards the stored row, the error
// information and the report file are read back as UTF-8 for comparison. The default values fit
// together: the authority part of kNumber is kPudong, and the version, company and summary rows
// belong to agent 1.
inline const std::string kNumber = "SB0603_13101150000_20150817093015123_0_01";
inline const std::string kWYID = "201507000001";
inline const std::string kPudong = "13101150000";
inline const std::string kPudongName = "国家税务总局上海市浦东新区税务局";
inline const std::string kAgentNSRSBH = "91310000132206339K";
inline const std::string kNow = "2015-08-17 09:30:15";  // the test host's clock as stored
inline const std::string kNever = "1899-12-30 00:00:00";

// Turns text into an SQL literal, outer quotes included, so callers add none themselves. A quote
// inside is doubled: O'Brien becomes 'O''Brien', and empty text becomes ''.
inline std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
  return r + "'";
}

inline std::string U8(const WideString& w) { return zdgxhl::U8(w); }
inline WideString W(const std::string& s) { return zdgxhl::W(s); }

// ---------------------------------------------------------------- documents
inline std::string El(const std::string& name, const std::string& text) {
  // The text goes in unescaped, which lets callers nest elements, but a plain value must not
  // contain < or & if the document is to stay well formed.
  return "<" + name + ">" + text + "</" + name + ">";
}
inline const std::string kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// An empty optional leaves its element out of the document, while an empty string writes an
// element without text; the two are different inputs. The defaults let a test name just the fields
// it cares about.
struct SbfkRecord {
  std::string jywysbh = kNumber;
  std::optional<std::string> sfcg = "1";
  std::string fkxx = "申报成功";
  std::optional<std::string> yzpzxh{};
};
// An empty list still gives a well-formed document with an empty sbfkbody.
inline std::string SbfkDoc(const std::vector<SbfkRecord>& records) {
  std::string s = kXmlDecl + "<taxML><sbfkbody>";
  for (const SbfkRecord& r : records) {
    s += "<sbfkxx>" + El("jywysbh", r.jywysbh);
    if (r.sfcg) s += El("sfcg", *r.sfcg);
    s += El("fkxx", r.fkxx);
    if (r.yzpzxh) s += El("yzpzxh", *r.yzpzxh);
    s += "</sbfkxx>";
  }
  return s + "</sbfkbody></taxML>";
}
// Shorthand for one record in which fkxx keeps its success wording whatever sfcg is; use SbfkDoc
// when the text matters.
inline std::string Sbfk(const std::string& sfcg, const std::string& number = kNumber) {
  return SbfkDoc({{.jywysbh = number, .sfcg = sfcg}});
}

// The text defaults to success and does not follow sfcg, so a failing code needs its own fkxx. The
// order of arguments differs from the order of the elements: the two amounts come before the text
// here and after it in the document.
inline std::string KkfkDoc(const std::string& sfcg, const std::string& ykkhj, const std::string& ykje,
                           const std::string& fkxx = "扣款成功", const std::string& number = kNumber) {
  return kXmlDecl + "<taxML><kkfkbody><kkfkxx>" + El("jywysbh", number) + El("sfcg", sfcg) + El("fkxx", fkxx) +
         El("ykkhj", ykkhj) + El("ykje", ykje) + "</kkfkxx></kkfkbody></taxML>";
}

// Unlike the other documents, this one has upper-case field names and puts them straight under
// zffk, with no body or record level between.
inline std::string ZffkDoc(const std::string& sfcg, const std::string& zfpch, const std::string& fkxx = "作废成功",
                           const std::string& number = kNumber) {
  return kXmlDecl + "<taxML><zffk>" + El("WYSBH", number) + El("ZFPCH", zfpch) + El("FKXX", fkxx) +
         El("SFCG", sfcg) + "</zffk></taxML>";
}

inline std::string FkxxDoc(const std::string& number) {
  return kXmlDecl + "<taxML><fkxxbody>" + El("jywysbh", number) + "</fkxxbody></taxML>";
}

// Used as an aggregate, so the order of the three members is the order of values in a test's
// braces.
struct Person {
  std::string zzlxDm, zzhm, nsrsbh;
};
// The number in the title is separate from the persons' nsrsbh values. otherChildren is raw XML
// placed after the last person, still inside zrrxxbody, for elements that are not zrrxxmx.
inline std::string ZrrxxDoc(const std::string& kjywrsbh, const std::vector<Person>& persons,
                            const std::string& otherChildren = "") {
  std::string s = kXmlDecl + "<taxML><zrrxx><zrrxxtitle>" + El("kjywrsbh", kjywrsbh) + "</zrrxxtitle><zrrxxbody>";
  for (const Person& p : persons)
    s += "<zrrxxmx>" + El("zzlxDm", p.zzlxDm) + El("zzhm", p.zzhm) + El("nsrsbh", p.nsrsbh) + "</zrrxxmx>";
  return s + otherChildren + "</zrrxxbody></zrrxx></taxML>";
}

// ---------------------------------------------------------------- texts of the report
inline std::string Section(const std::string& title) {
  // The leading line break closes whatever line comes before, so sections can be appended to a
  // heading or a body text directly.
  return "\r\n" + std::string(66, '-') + "\r\n" + title + "\r\n";
}
// Starts with a line break but ends without one; an expected report must end exactly at the last
// asterisk.
inline const std::string kBlockEnd = "\r\n" + std::string(92, '*');
inline std::string DeclareHeading(const std::string& wyid = kWYID, const std::string& swjgmc = kPudongName) {
  return "\r\n申报编号[" + wyid + "],主管税务机关[" + swjgmc + "]\r\n\r\n【上市公司股息红利申报】\r\n";
}
inline const std::string kReportStart = "“获取反馈”操作完成。\r\n";

// ---------------------------------------------------------------- zip archives
// An archive without entries (the end-of-central-directory record alone).
inline std::string EmptyZip() { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }

// An archive whose one entry is named "../x": zipped under a bare name of the
// same length, the name then changed in the local and the central header.
inline std::string ZipWithParentEntry(const std::filesystem::path& scratch) {
  std::string bytes = ztest::ZipBytes({{"zzzx", FkxxDoc(kNumber)}}, scratch);
  // Both names have four characters, so the lengths and offsets recorded in the archive stay
  // right, and the entry's checksum covers its content, not its name. The search resumes after
  // each replacement until no header holds the old name.
  for (std::size_t p = bytes.find("zzzx"); p != std::string::npos; p = bytes.find("zzzx", p + 4))
    bytes.replace(p, 4, "../x");
  return bytes;
}

// ---------------------------------------------------------------- stored rows
// A declaration version as the network declaration leaves it (declared,
// the bureau still processing).
struct Version {
  // WYID together with SBCS is how ReadRow finds the version again, so a test storing several
  // versions must vary one of them.
  std::string WYID = kWYID, WYSBH = kNumber;
  int SBCS = 1, SBLX = 0, XZCS = 0;
  std::string SDYF = "201507";
  // Kept as text because Store splices it into the SQL as a bare number. The default 200 equals
  // the tax Summary computes for its default income, 1000 / 5.0.
  std::string SJYNSE = "200";
  int SBBZ = 2, SBFKBZ = 5, KKFKBZ = 0, ZFFKBZ = -2;
  std::string MD5BM{}, ZFPCH{}, YZPZXH = "Y0", SBFKSJ = kNever;
  std::string SWJGDM = kPudong, SWJGMC = kPudongName;
  int Agent = 1;
};

// Fields missing from Version get fixed values here. SJYNSE fills both YNSE and SJYNSE, so the two
// columns start out equal. The declaration time lies on the day before the host's clock.
inline void Store(ztest::TestHost& host, const Version& v) {
  host.Exec("INSERT INTO ZDGXHLSBXXB (KJYWRID, WYSBH, YZPZXH, SWJGDM, SWJGMC, SFHGT, WYID, QYSL, SDYF, KJYF, SRE, "
            "YNSSDE, SL, YNSE, SJYNSE, BZ, SFMXSB, SBLX, SBCS, XZCS, SBBZ, SBSJ, SBFKBZ, SBFKSJ, SBFKXX, KKFKBZ, "
            "KKFKXX, ZFSJ, ZFFKBZ, ZFFKXX, ZFPCH, MD5BM) VALUES (" +
            std::to_string(v.Agent) + ", " + Q(v.WYSBH) + ", " + Q(v.YZPZXH) + ", " + Q(v.SWJGDM) + ", " +
            Q(v.SWJGMC) + ", 0, " + Q(v.WYID) + ", 1, " + Q(v.SDYF) + ", '201508', 1000, 1000, 20, " + v.SJYNSE +
            ", " + v.SJYNSE + ", '', 1, " + std::to_string(v.SBLX) + ", " + std::to_string(v.SBCS) + ", " +
            std::to_string(v.XZCS) + ", " + std::to_string(v.SBBZ) + ", '2015-08-16 10:00:00', " +
            std::to_string(v.SBFKBZ) + ", " + Q(v.SBFKSJ) + ", '', " + std::to_string(v.KKFKBZ) + ", '', " +
            Q(kNever) + ", " + std::to_string(v.ZFFKBZ) + ", '', " + Q(v.ZFPCH) + ", " + Q(v.MD5BM) + ")");
}

// The agent's listed company 1 (at the Pudong authority).
inline void Company(ztest::TestHost& host) {
  // The fixed ids, company 1 of agent 1, are the ones Summary refers to.
  host.Exec("INSERT INTO ZDGXHLQYXXB (QYID, KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, SFHGT) VALUES (1, 1, "
            "'913100000000000001', '上市公司1', " + Q(kPudong) + ", " + Q(kPudongName) + ", 0)");
}

// An income summary of the agent's company 1 assigned to a declaration.
inline void Summary(ztest::TestHost& host, const std::string& wyid, const std::string& sbwyid,
                    const std::string& sre = "1000") {
  // Income and tax are linked: the rate is 20, and the tax is sre / 5.0. The 5.0 keeps the
  // division from being done in integers, so 999 gives 199.8 and not 199. sre is spliced in
  // unquoted and must be a number.
  host.Exec("INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SBWYID, SDYF, SRE, MSSD, ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, "
            "YNSE, SJYJSE, SJYNSE, BZ) VALUES (1, 1, " +
            Q(wyid) + ", " + Q(sbwyid) + ", '201507', " + sre + ", 0, 0, 0, " + sre + ", 20, " + sre + " / 5.0, 0, " +
            sre + " / 5.0, '')");
}

// The columns of one stored version the tests look at.
struct Row {
  bool Found = false;
  std::string WYSBH, MD5BM, SBFKXX, YZPZXH, SBFKSJ, KKFKXX, ZFFKXX, SJYNSE;
  // None of the codes Version stores by default is -9, so a comparison against a row that was not
  // read fails visibly.
  int SBBZ = -9, SBFKBZ = -9, KKFKBZ = -9, ZFFKBZ = -9, SBLX = -9;
};

inline Row ReadRow(ztest::TestHost& host, const std::string& wyid = kWYID, int sbcs = 1) {
  Row r;
  const std::string where = " FROM ZDGXHLSBXXB WHERE WYID = " + Q(wyid) + " AND SBCS = " + std::to_string(sbcs);
  // Exactly one match counts as found. With no row or with duplicates the remaining fields keep
  // their initial values.
  r.Found = host.QueryInt("SELECT COUNT(*)" + where) == 1;
  if (!r.Found) return r;
  auto text = [&](const char* c) { return host.QueryText(std::string("SELECT ") + c + where); };
  auto num = [&](const char* c) { return static_cast<int>(host.QueryInt(std::string("SELECT ") + c + where)); };
  r.WYSBH = text("WYSBH");
  r.MD5BM = text("MD5BM");
  r.SBFKXX = text("SBFKXX");
  r.YZPZXH = text("YZPZXH");
  r.SBFKSJ = text("SBFKSJ");
  r.KKFKXX = text("KKFKXX");
  r.ZFFKXX = text("ZFFKXX");
  // Formatting to two decimals makes the text independent of how the number was stored: 200 reads
  // as "200.00".
  r.SJYNSE = text("printf('%.2f', SJYNSE)");
  r.SBBZ = num("SBBZ");
  r.SBFKBZ = num("SBFKBZ");
  r.KKFKBZ = num("KKFKBZ");
  r.ZFFKBZ = num("ZFFKBZ");
  r.SBLX = num("SBLX");
  return r;
}

// The fields of a number ("SB0603_<authority>_<counter>_<type>_<version>").
inline std::vector<std::string> Fields(const std::string& number) {
  // Starting with one empty field makes back() valid from the first character. Neighbouring
  // separators give an empty field, and kNumber gives five, with the counter at index 2.
  std::vector<std::string> f(1);
  for (char c : number) {
    if (c == '_') f.emplace_back();
    else f.back() += c;
  }
  return f;
}

// ---------------------------------------------------------------- error information and report
inline std::pair<std::int32_t, std::string> ErrorOf(zdgxhl::IErrorInfo* info) {
  WideString text;
  info->GetErrorText(text);
  // The code and the text come from the same object, so one comparison with a pair checks both.
  return {info->GetErrorCode(), U8(text)};
}

// The report file an error information names with code 2, as UTF-8 ("" when
// the code is not 2).
inline std::string ReportOf(zdgxhl::IErrorInfo* info) {
  auto [code, name] = ErrorOf(info);
  // With other codes the text is a message and not a file name, so nothing is read.
  if (code != zdgxhl::kErrReportFile) return "";
  // The report's bytes are ANSI; converting them first lets tests compare with UTF-8 literals.
  return U8(zdgxhl::FromAnsi(ztest::ReadFileBytes(zplat::NativePath(W(name)))));
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The reply header and the packages, in order.
inline std::vector<File> Reply(std::vector<File> packages) {
  // The header entry always comes first. With no packages the reply is that entry alone, which a
  // test uses for an answer without feedback.
  std::vector<File> files{{u"SB_HEAD.xml", "<?xml version=\"1.0\"?><head/>"}};
  for (File& p : packages) files.push_back(std::move(p));
  return files;
}

}  // namespace fbtest
