#include "envelope_check.h"

#include <pugixml.hpp>

namespace bureau {

namespace {

constexpr unsigned kParse = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype;

bool Fail(CheckError& e, int code, std::string reason) {
  e.Code = code;
  e.Reason = std::move(reason);
  return false;
}

// Character data of an element (text and CDATA children joined).
std::string TextOf(const pugi::xml_node& n) {
  std::string s;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  return s;
}

std::vector<pugi::xml_node> Elements(const pugi::xml_node& n) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) out.push_back(c);
  return out;
}

// Parses a UTF-8 document; refuses a DOCTYPE.
bool Parse(pugi::xml_document& doc, const std::string& bytes, const std::string& what, CheckError& e) {
  pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), kParse, pugi::encoding_utf8);
  if (!r)
    return Fail(e, kRejectedDocument,
                what + "不是格式正确的 XML：" + r.description() + "（位置 " + std::to_string(r.offset) + "）");
  for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_doctype) return Fail(e, kRejectedDocument, what + "含有 DOCTYPE，不予接收");
  return true;
}

// The element children of `n` must be exactly `names`, in order, each
// without element children of its own (except those listed in `nested`).
bool ExactChildren(const pugi::xml_node& n, const std::vector<std::string>& names, Fields& out,
                   const std::string& what, CheckError& e, const std::vector<std::string>& nested = {}) {
  auto kids = Elements(n);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i >= kids.size())
      return Fail(e, kRejectedDocument, what + "缺少元素 " + names[i]);
    if (names[i] != kids[i].name())
      return Fail(e, kRejectedDocument,
                  what + "第 " + std::to_string(i + 1) + " 个元素应为 " + names[i] + "，实为 " + kids[i].name());
    bool mayNest = false;
    for (const auto& x : nested) mayNest = mayNest || x == names[i];
    if (!mayNest && !Elements(kids[i]).empty())
      return Fail(e, kRejectedDocument, what + "元素 " + names[i] + " 不应含有子元素");
    out.emplace_back(names[i], TextOf(kids[i]));
  }
  if (kids.size() > names.size())
    return Fail(e, kRejectedDocument, what + "含有多余的元素 " + kids[names.size()].name());
  return true;
}

bool IsDate(const std::string& s) {
  return s.size() == 10 && s[4] == '-' && s[7] == '-' && AllDigits(s.substr(0, 4)) && AllDigits(s.substr(5, 2)) &&
         AllDigits(s.substr(8, 2));
}

// sum += value; false when the total passes what an amount may hold (with
// room left for rounding to cents).
bool Add(Amount& sum, Amount value) {
  constexpr Amount kLimit = 9'000'000'000'000'000'000;
  return !__builtin_add_overflow(sum, value, &sum) && sum <= kLimit && sum >= -kLimit;
}

bool Amounts(const Fields& f, const std::vector<std::string>& names, const std::string& what, CheckError& e) {
  for (const auto& n : names)
    if (!ParseAmount(FieldOf(f, n)))
      return Fail(e, kRejectedDocument, what + "的 " + n + " 不是数值：\"" + FieldOf(f, n) + "\"");
  return true;
}

const std::vector<std::string> kHeadNames = {"tran_id", "channel_id", "tran_seq", "tran_date", "tran_time"};
const std::vector<std::string> kExpandNames = {"dzqjbs", "Password",   "jywysbh",         "nsrsbh",
                                               "swjgdm", "version",    "btfdwbh",         "dzbszhh",
                                               "ProdouctVersion", "sequenceid"};
const std::vector<std::string> kBodyNames = {"jywysbh", "yzpzzlDm", "djxh",    "sblxDm",  "ywbw",  "sssqq",
                                             "sssqz",   "slswjgDm", "version", "yzpzxh", "ywlxDm"};
const std::vector<std::string> kReportHead = {
    "kjywrsbh", "kjywrmc", "hyDm",     "djzclxDm", "kjywrdjxh", "skssqq",  "skssqz",     "tbrq1",  "sbrq",
    "dlsbrq",   "kjrs",    "fddbrfzrxm", "jbrxm",  "slrxm",     "slrDm",   "dljgbsrxm",  "dljbrzyzjhm",
    "slrq",     "lrrq",    "slswjgDm", "slswjgMc", "sblxDm",    "kjywrsshybz", "dljg",   "ssglyDm", "ykwk"};
const std::vector<std::string> kReportRow = {
    "xh",         "sfmxsb",     "sfhgt",      "ssgsnsrsbh", "ssgsnsrmc", "ssgsdjxh", "ssgsjdxzDm", "ssgszgswskfjDm",
    "nsrxm",      "gjhdqszdm",  "gjhdqmc",    "zzlxdm",     "zzlxmc",    "zzhm",     "nsrsbh",     "djxh",
    "sdxmdm",     "sdxmmc",     "sdqjq",      "sdqjz",      "sre",       "mssdje",   "ylbxje",     "yilbxje",
    "sybxje",     "zfgjjje",    "ccyzje",     "yxkcdfye",   "sqkcxmqtje", "sqkcxmjehj", "jcfye",   "zykcdjze",
    "ynssde",     "sl1",        "sskcs",      "zspmDm",     "ynse",      "jmse",     "yingkjse",   "ykjse",
    "ybtse",      "bz"};
const std::vector<std::string> kRowAmounts = {"sre",     "mssdje",   "ylbxje",     "yilbxje",    "sybxje",
                                              "zfgjjje", "ccyzje",   "yxkcdfye",   "sqkcxmqtje", "sqkcxmjehj",
                                              "jcfye",   "zykcdjze", "ynssde",     "sl1",        "sskcs",
                                              "ynse",    "jmse",     "yingkjse",   "ykjse",      "ybtse"};
// Totals element and the row element it sums.
const std::vector<std::pair<std::string, std::string>> kTotals = {
    {"hjSre", "sre"},         {"hjMssdje", "mssdje"},         {"hjYlbxje", "ylbxje"},
    {"hjYilbxje", "yilbxje"}, {"hjSybxje", "sybxje"},         {"hjZfgjjje", "zfgjjje"},
    {"hjCcyzje", "ccyzje"},   {"hjYxkcdfye", "yxkcdfye"},     {"hjSqkcxmqtje", "sqkcxmqtje"},
    {"hjSqkcxmjehj", "sqkcxmjehj"}, {"hjJcfye", "jcfye"},     {"hjZykcdjze", "zykcdjze"},
    {"hjYnssde", "ynssde"},   {"hjYnse", "ynse"},             {"hjJmse", "jmse"},
    {"hjYingkjse", "yingkjse"}, {"hjYkjse", "ykjse"},         {"hjYbtse", "ybtse"}};
const std::vector<std::string> kCertRow = {
    "xh",        "kjywrdjxh", "kjywrsbh",   "kjywrmc",  "sfhgt",     "ssgsdjxh",    "ssgsnsrsbh", "ssgsnsrmc",
    "zsjgDm",    "zgswjgDm",  "zgswskfjDm", "djzclxDm", "dwlsgxDm",  "zsxmDm",      "grsdssdxmDm", "zspmDm",
    "skssqq",    "skssqz",    "sl1",        "yjse",     "ybtse",     "ynssde",      "ynse",       "jmse",
    "mssre",     "sre",       "yzpzzlDm",   "jkqx",     "yskmDm",    "ysfpblDm",    "skgkDm",     "zsdlfsDm",
    "nssbrq",    "skzlDm",    "sksxDm",     "sbfsDm",   "yjkqx",     "yzfsrq",      "hyDm",       "zsfsDm",
    "zzsnsrlxDm", "kssl",     "kjskrc",     "zfsrrc",   "jsyj",      "kcse",        "jdxzDm",     "ssglyDm",
    "skssswjgDm", "lrrDm",    "zcbbtzsxh"};

bool RootOf(const pugi::xml_document& doc, const std::string& type, const std::string& what, pugi::xml_node& root,
            CheckError& e) {
  root = doc.document_element();
  if (std::string(root.name()) != "taxML") return Fail(e, kRejectedDocument, what + "的根元素不是 taxML");
  if (type != root.attribute("xsi:type").value())
    return Fail(e, kRejectedDocument, what + "的 xsi:type 应为 " + type + "，实为 \"" +
                                          root.attribute("xsi:type").value() + "\"");
  return true;
}

bool ReadReport(const std::string& bytes, ReportDoc& rep, CheckError& e) {
  const std::string what = "代扣代缴报告表";
  pugi::xml_document doc;
  if (!Parse(doc, bytes, what, e)) return false;
  pugi::xml_node root;
  if (!RootOf(doc, "kjgrsdsbgbYwbw", what, root, e)) return false;
  auto top = Elements(root);
  if (top.size() != 1 || std::string(top[0].name()) != "kjgrsdsbgbBzds")
    return Fail(e, kRejectedDocument, what + "应只含一个 kjgrsdsbgbBzds 元素");
  auto parts = Elements(top[0]);
  if (parts.size() != 3 || std::string(parts[0].name()) != "head" || std::string(parts[1].name()) != "body" ||
      std::string(parts[2].name()) != "bodyAffix")
    return Fail(e, kRejectedDocument, what + "的 kjgrsdsbgbBzds 应依次含 head、body、bodyAffix");
  if (!ExactChildren(parts[0], kReportHead, rep.Head, what + "表头", e)) return false;
  auto body = Elements(parts[1]);
  if (body.size() != 2 || std::string(body[0].name()) != "kjgrsdsbgbs" ||
      std::string(body[1].name()) != "kjgrsdsbgbHj")
    return Fail(e, kRejectedDocument, what + "的 body 应依次含 kjgrsdsbgbs、kjgrsdsbgbHj");
  auto rows = Elements(body[0]);
  if (rows.empty()) return Fail(e, kRejectedDocument, what + "没有明细行");
  std::size_t index = 0;
  for (const auto& r : rows) {
    ++index;
    const std::string where = what + "第 " + std::to_string(index) + " 行";
    if (std::string(r.name()) != "kjgrsdsbgbMx") return Fail(e, kRejectedDocument, where + "不是 kjgrsdsbgbMx");
    bool summary = !r.child("hzsjbh").empty();
    if (index == 1) rep.SummaryKind = summary;
    if (summary != rep.SummaryKind) return Fail(e, kRejectedDocument, where + "与其它行的种类不同");
    std::vector<std::string> names = kReportRow;
    if (summary) {
      names.push_back("hzsjbh");
      names.push_back("jymxbz");
    }
    Fields f;
    if (!ExactChildren(r, names, f, where, e)) return false;
    if (FieldOf(f, "xh") != std::to_string(index))
      return Fail(e, kRejectedDocument, where + "的序号 xh 应为 " + std::to_string(index));
    if (!Amounts(f, kRowAmounts, where, e)) return false;
    if (FieldOf(f, "ssgsnsrsbh").empty()) return Fail(e, kRejectedDocument, where + "缺少上市公司纳税人识别号");
    rep.Rows.push_back(std::move(f));
  }
  std::vector<std::string> totalNames;
  for (const auto& t : kTotals) totalNames.push_back(t.first);
  if (!ExactChildren(body[1], totalNames, rep.Totals, what + "合计", e)) return false;
  if (!Amounts(rep.Totals, totalNames, what + "合计", e)) return false;
  for (const auto& [total, column] : kTotals) {
    // The summary-data form takes the withheld amounts of each row from the
    // bureau's data while its totals count them as zero: not summed there.
    if (rep.SummaryKind && (column == "yingkjse" || column == "ykjse")) continue;
    Amount sum = 0;
    for (const auto& row : rep.Rows)
      if (!Add(sum, *ParseAmount(FieldOf(row, column))))
        return Fail(e, kRejectedDocument, what + "明细的 " + column + " 之和过大");
    Amount stated = *ParseAmount(FieldOf(rep.Totals, total));
    if (RoundCents(sum) != RoundCents(stated))
      return Fail(e, kRejectedDocument, what + "合计 " + total + "（" + FormatAmount(stated) + "）与明细之和（" +
                                            FormatAmount(sum) + "）不符");
  }
  const std::string kjrs = FieldOf(rep.Head, "kjrs");
  if (!AllDigits(kjrs) || kjrs == "0" || kjrs[0] == '0')
    return Fail(e, kRejectedDocument, what + "表头的扣缴人数 kjrs 无效：\"" + kjrs + "\"");
  if (!IsDate(FieldOf(rep.Head, "skssqq")) || !IsDate(FieldOf(rep.Head, "skssqz")))
    return Fail(e, kRejectedDocument, what + "表头的所属期不是 yyyy-MM-dd 日期");
  if (FieldOf(rep.Head, "kjywrsbh").empty() || FieldOf(rep.Head, "kjywrdjxh").empty())
    return Fail(e, kRejectedDocument, what + "表头缺少扣缴义务人识别号或登记序号");
  return true;
}

bool ReadCertificate(const std::string& bytes, CertificateDoc& cert, CheckError& e) {
  const std::string what = "应征凭证信息";
  pugi::xml_document doc;
  if (!Parse(doc, bytes, what, e)) return false;
  pugi::xml_node root;
  if (!RootOf(doc, "sbbyzxxbcrequest", what, root, e)) return false;
  auto kids = Elements(root);
  if (kids.empty() || std::string(kids[0].name()) != "sbbyzxxHead")
    return Fail(e, kRejectedDocument, what + "缺少 sbbyzxxHead");
  Fields head;
  if (!ExactChildren(kids[0], {"sfmxsb", "ywdx"}, head, what + "表头", e)) return false;
  cert.Sfmxsb = FieldOf(head, "sfmxsb");
  if ((cert.Sfmxsb != "0" && cert.Sfmxsb != "1") || FieldOf(head, "ywdx") != "2")
    return Fail(e, kRejectedDocument, what + "表头的 sfmxsb 或 ywdx 值无效");
  for (std::size_t i = 1; i < kids.size(); ++i) {
    const std::string where = what + "第 " + std::to_string(i) + " 行";
    if (std::string(kids[i].name()) != "sbbyzxx") return Fail(e, kRejectedDocument, where + "不是 sbbyzxx");
    Fields f;
    if (!ExactChildren(kids[i], kCertRow, f, where, e, {"zcbbtzsxh"})) return false;
    if (FieldOf(f, "xh") != std::to_string(i))
      return Fail(e, kRejectedDocument, where + "的序号 xh 应为 " + std::to_string(i));
    if (FieldOf(f, "zsxmDm") != "10106" || FieldOf(f, "yzpzzlDm") != "BDA0610135" || FieldOf(f, "sbfsDm") != "32" ||
        FieldOf(f, "lrrDm") != "99999999999")
      return Fail(e, kRejectedDocument, where + "的 zsxmDm、yzpzzlDm、sbfsDm 或 lrrDm 值无效");
    if (!Amounts(f, {"sl1", "yjse", "ybtse", "ynssde", "ynse", "jmse", "mssre", "sre"}, where, e)) return false;
    if (!AllDigits(FieldOf(f, "kjskrc")) || !AllDigits(FieldOf(f, "zfsrrc")))
      return Fail(e, kRejectedDocument, where + "的人次 kjskrc、zfsrrc 不是整数");
    if (FieldOf(f, "kjskrc").size() > 9 || FieldOf(f, "zfsrrc").size() > 9)
      return Fail(e, kRejectedDocument, where + "的人次 kjskrc、zfsrrc 过大");
    if (!IsDate(FieldOf(f, "skssqq")) || !IsDate(FieldOf(f, "skssqz")))
      return Fail(e, kRejectedDocument, where + "的所属期不是 yyyy-MM-dd 日期");
    cert.Rows.push_back(std::move(f));
  }
  return true;
}

}  // namespace

std::string FieldOf(const Fields& f, const std::string& name) {
  for (const auto& p : f)
    if (p.first == name) return p.second;
  return {};
}

bool ReadEnvelope(const std::string& bytes, const std::string& password, Envelope& env, CheckError& e) {
  const std::string what = "报文信封";
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF)
    return Fail(e, kMalformedRequest, what + "不应带字节顺序标记");
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
  if (bytes.compare(0, decl.size(), decl) != 0)
    return Fail(e, kMalformedRequest, what + "应以 " + decl + " 开头");
  pugi::xml_document doc;
  if (!Parse(doc, bytes, what, e)) {
    e.Code = kMalformedRequest;
    return false;
  }
  pugi::xml_node root = doc.document_element();
  if (std::string(root.name()) != "service") return Fail(e, kMalformedRequest, what + "的根元素不是 service");
  auto parts = Elements(root);
  if (parts.size() != 2 || std::string(parts[0].name()) != "head" || std::string(parts[1].name()) != "body")
    return Fail(e, kMalformedRequest, what + "应依次含 head 与 body");
  auto headKids = Elements(parts[0]);
  if (headKids.size() < kHeadNames.size()) return Fail(e, kMalformedRequest, what + "的 head 不完整");
  for (std::size_t i = 0; i < headKids.size(); ++i) {
    const std::string name = headKids[i].name();
    if (i < kHeadNames.size()) {
      if (name != kHeadNames[i])
        return Fail(e, kMalformedRequest, what + "的 head 第 " + std::to_string(i + 1) + " 个元素应为 " +
                                              kHeadNames[i]);
      env.Head.emplace_back(name, TextOf(headKids[i]));
      continue;
    }
    if (name != "expand") return Fail(e, kMalformedRequest, what + "的 head 含有意外的元素 " + name);
    auto ev = Elements(headKids[i]);
    if (ev.size() != 2 || std::string(ev[0].name()) != "name" || std::string(ev[1].name()) != "value")
      return Fail(e, kMalformedRequest, what + "的 expand 应依次含 name 与 value");
    env.Expands.emplace_back(TextOf(ev[0]), TextOf(ev[1]));
  }
  if (env.Expands.size() != kExpandNames.size())
    return Fail(e, kMalformedRequest, what + "应有 " + std::to_string(kExpandNames.size()) + " 个 expand，实有 " +
                                          std::to_string(env.Expands.size()));
  for (std::size_t i = 0; i < kExpandNames.size(); ++i)
    if (env.Expands[i].first != kExpandNames[i])
      return Fail(e, kMalformedRequest, what + "第 " + std::to_string(i + 1) + " 个 expand 应为 " + kExpandNames[i]);
  for (const auto& n : {"tran_id", "channel_id", "tran_seq"})
    if (FieldOf(env.Head, n).empty()) return Fail(e, kMalformedRequest, what + "的 " + n + " 为空");
  const std::string date = FieldOf(env.Head, "tran_date"), time = FieldOf(env.Head, "tran_time");
  if (date.size() != 8 || !AllDigits(date) || time.size() != 9 || !AllDigits(time))
    return Fail(e, kMalformedRequest, what + "的 tran_date/tran_time 应为 8 位与 9 位数字");
  if (FieldOf(env.Expands, "Password") != password)
    return Fail(e, kRefusedIdentity, "通道密码错误，拒绝接收");
  if (FieldOf(env.Expands, "dzqjbs") != "201209081117" || FieldOf(env.Expands, "version") != "v1.1")
    return Fail(e, kMalformedRequest, what + "的 dzqjbs 或 version 值无效");
  for (const auto& n : {"jywysbh", "nsrsbh", "sequenceid"})
    if (FieldOf(env.Expands, n).empty()) return Fail(e, kMalformedRequest, what + "的 expand " + n + " 为空");
  if (!Elements(parts[1]).empty()) return Fail(e, kMalformedRequest, what + "的 body 应只含字符数据");
  env.Body = TextOf(parts[1]);
  return true;
}

std::string SeparateRootAttributes(const std::string& doc) {
  std::size_t p = 0;
  // Skip the declaration, comments and blanks before the root start tag.
  while (true) {
    p = doc.find('<', p);
    if (p == std::string::npos || p + 1 >= doc.size()) return doc;
    if (doc[p + 1] == '?' || doc[p + 1] == '!') {
      p = doc.find('>', p);
      if (p == std::string::npos) return doc;
      continue;
    }
    break;
  }
  std::string out = doc.substr(0, p);
  std::size_t i = p;
  char quote = 0;
  for (; i < doc.size(); ++i) {
    char c = doc[i];
    out += c;
    if (quote) {
      if (c == quote) {
        quote = 0;
        char next = i + 1 < doc.size() ? doc[i + 1] : '>';
        if (next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '>' && next != '/') out += ' ';
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      ++i;
      break;
    }
  }
  out += doc.substr(std::min(i, doc.size()));
  return out;
}

bool ReadDeclarationBody(const std::string& body, Declaration& decl, CheckError& e, std::uint64_t maxPackageBytes) {
  const std::string what = "申报报文 sbxxbcrequest";
  const std::string decl1 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  if (body.compare(0, decl1.size(), decl1) != 0) return Fail(e, kMalformedRequest, what + "应以 " + decl1 + " 开头");
  pugi::xml_document doc;
  if (!Parse(doc, SeparateRootAttributes(body), what, e)) {
    e.Code = kMalformedRequest;
    return false;
  }
  pugi::xml_node root;
  if (!RootOf(doc, "sbxxbcrequest", what, root, e)) {
    e.Code = kMalformedRequest;
    return false;
  }
  if (!ExactChildren(root, kBodyNames, decl.Body, what, e)) {
    e.Code = kMalformedRequest;
    return false;
  }
  if (FieldOf(decl.Body, "yzpzzlDm") != "BDA0610135" || FieldOf(decl.Body, "version") != "V1.1" ||
      FieldOf(decl.Body, "ywlxDm") != "A061005014")
    return Fail(e, kMalformedRequest, what + "的 yzpzzlDm、version 或 ywlxDm 值无效");
  const std::string sblx = FieldOf(decl.Body, "sblxDm");
  if (sblx != "0" && sblx != "1") return Fail(e, kMalformedRequest, what + "的 sblxDm 应为 0 或 1");
  if (FieldOf(decl.Body, "djxh").empty()) return Fail(e, kMalformedRequest, what + "缺少登记序号 djxh");
  if (!IsDate(FieldOf(decl.Body, "sssqq")) || !IsDate(FieldOf(decl.Body, "sssqz")))
    return Fail(e, kMalformedRequest, what + "的所属期不是 yyyy-MM-dd 日期");

  std::string zip;
  if (!Base64DecodeStrict(FieldOf(decl.Body, "ywbw"), zip))
    return Fail(e, kRejectedDocument, "业务报文 ywbw 不是有效的 Base64 文本");
  std::vector<ZipEntry> entries;
  std::string zerr;
  if (!ReadZip(zip, entries, zerr, maxPackageBytes)) {
    if (zerr == "压缩包过大") {
      const std::uint64_t mb = 1024 * 1024;
      zerr += "（解压后超过 " +
              (maxPackageBytes % mb == 0 ? std::to_string(maxPackageBytes / mb) + " MB"
                                         : std::to_string(maxPackageBytes) + " 字节") +
              "）";
    }
    return Fail(e, kRejectedDocument, "业务报文压缩包无效：" + zerr);
  }
  bool haveReport = false, haveCert = false;
  for (const ZipEntry& en : entries) {
    pugi::xml_document d;
    CheckError pe;
    if (!Parse(d, en.Bytes, "业务报文 " + en.Name, pe)) return Fail(e, kRejectedDocument, pe.Reason);
    std::string type = d.document_element().attribute("xsi:type").value();
    if (type == "kjgrsdsbgbYwbw" && !haveReport) {
      haveReport = true;
      decl.ReportBytes = en.Bytes;
    } else if (type == "sbbyzxxbcrequest" && !haveCert) {
      haveCert = true;
      decl.CertificateBytes = en.Bytes;
    } else {
      return Fail(e, kRejectedDocument, "业务报文压缩包含有多余或重复的文件：" + en.Name);
    }
  }
  if (!haveReport) return Fail(e, kRejectedDocument, "业务报文压缩包中缺少代扣代缴报告表（kjgrsdsbgbYwbw）");
  if (!haveCert) return Fail(e, kRejectedDocument, "业务报文压缩包中缺少应征凭证信息（sbbyzxxbcrequest）");
  if (!ReadReport(decl.ReportBytes, decl.Report, e)) return false;
  if (!ReadCertificate(decl.CertificateBytes, decl.Certificate, e)) return false;

  // Agreement between the envelope body and the documents.
  const Fields& h = decl.Report.Head;
  if (FieldOf(h, "skssqq") != FieldOf(decl.Body, "sssqq") || FieldOf(h, "skssqz") != FieldOf(decl.Body, "sssqz"))
    return Fail(e, kRejectedDocument, "代扣代缴报告表的所属期与申报报文不符");
  if (FieldOf(h, "sblxDm") != sblx) return Fail(e, kRejectedDocument, "代扣代缴报告表的申报类型与申报报文不符");
  if (FieldOf(h, "kjywrdjxh") != FieldOf(decl.Body, "djxh"))
    return Fail(e, kRejectedDocument, "代扣代缴报告表的扣缴义务人登记序号与申报报文不符");
  for (const auto& row : decl.Report.Rows)
    if (FieldOf(row, "sdqjq") != FieldOf(decl.Body, "sssqq") || FieldOf(row, "sdqjz") != FieldOf(decl.Body, "sssqz"))
      return Fail(e, kRejectedDocument, "代扣代缴报告表明细的所得期间与申报报文不符");
  for (const auto& row : decl.Certificate.Rows) {
    if (FieldOf(row, "skssqq") != FieldOf(decl.Body, "sssqq") || FieldOf(row, "skssqz") != FieldOf(decl.Body, "sssqz"))
      return Fail(e, kRejectedDocument, "应征凭证信息的所属期与申报报文不符");
    if (FieldOf(row, "kjywrdjxh") != FieldOf(decl.Body, "djxh") ||
        FieldOf(row, "kjywrsbh") != FieldOf(h, "kjywrsbh"))
      return Fail(e, kRejectedDocument, "应征凭证信息的扣缴义务人与代扣代缴报告表不符");
  }
  decl.TotalSre = *ParseAmount(FieldOf(decl.Report.Totals, "hjSre"));
  decl.TotalYnse = *ParseAmount(FieldOf(decl.Report.Totals, "hjYnse"));
  decl.TotalYbtse = *ParseAmount(FieldOf(decl.Report.Totals, "hjYbtse"));
  if (!decl.Report.SummaryKind) {
    // Per summary, the certificate groups the same rows the report lists.
    Amount sre = 0, ynse = 0;
    long long persons = 0;
    for (const auto& row : decl.Certificate.Rows) {
      if (!Add(sre, *ParseAmount(FieldOf(row, "sre"))) || !Add(ynse, *ParseAmount(FieldOf(row, "ynse"))))
        return Fail(e, kRejectedDocument, "应征凭证信息的收入额或应纳税额之和过大");
      persons += std::stoll(FieldOf(row, "zfsrrc"));  // at most nine digits each
    }
    if (RoundCents(sre) != RoundCents(decl.TotalSre) || RoundCents(ynse) != RoundCents(decl.TotalYnse) ||
        persons != static_cast<long long>(decl.Report.Rows.size()))
      return Fail(e, kRejectedDocument, "应征凭证信息的收入额、应纳税额或人次与代扣代缴报告表不符");
  }
  return true;
}

bool ReadInvalidationBody(const std::string& body, std::string& jywysbh, CheckError& e) {
  const std::string what = "作废请求 sbbzftjrequest";
  const std::string decl1 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  if (body.compare(0, decl1.size(), decl1) != 0) return Fail(e, kMalformedRequest, what + "应以 " + decl1 + " 开头");
  pugi::xml_document doc;
  if (!Parse(doc, SeparateRootAttributes(body), what, e)) {
    e.Code = kMalformedRequest;
    return false;
  }
  pugi::xml_node root;
  Fields f;
  if (!RootOf(doc, "sbbzftjrequest", what, root, e) || !ExactChildren(root, {"jywysbh", "lrrDm"}, f, what, e)) {
    e.Code = kMalformedRequest;
    return false;
  }
  if (FieldOf(f, "lrrDm") != "99999999999") return Fail(e, kMalformedRequest, what + "的 lrrDm 值无效");
  jywysbh = FieldOf(f, "jywysbh");
  if (jywysbh.empty()) return Fail(e, kMalformedRequest, what + "缺少 jywysbh");
  return true;
}

}  // namespace bureau
