/*
 * Answers each request to the simulated tax bureau from a SQLite database filled from a scenario.
 * Handle holds one lock while it looks for a matching failure rule, lets Dispatch pick the handler
 * by service code, and logs request and answer. Handlers check head and file strictly, and a
 * request that does not fit gets a coded refusal with its reason rather than an exception. The
 * constructor must have created the tables and seeded them before a query can find a taxpayer. The
 * detail helpers read envelopes, work out month limits and blank the password before a request is
 * stored.
 */
#include "bureau_core.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "files/base_funcs.h"
#include "net/http_net.h"
#include "bureau_documents.h"
#include "bureau_internal.h"
#include "core/host_core.h"

namespace bureau {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// Run at each start. IF NOT EXISTS leaves tables already there untouched, so a column changed here
// does not reach a folder that has its database. Amounts are TEXT, which keeps their decimals
// exactly as formatted. Seed fills summary_rows by position, so the order of its 17 columns must
// match that insert.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS registrations(
  nsrsbh TEXT NOT NULL, djxh TEXT NOT NULL, seq INTEGER NOT NULL, attrs TEXT NOT NULL,
  PRIMARY KEY(nsrsbh, djxh, seq));
CREATE TABLE IF NOT EXISTS summary_rows(
  agent TEXT NOT NULL, sdyf TEXT NOT NULL, seq INTEGER NOT NULL,
  hzsjbh TEXT, ssgsnsrsbh TEXT, ssgsnsrmc TEXT, sfhgt INTEGER, jymxbz INTEGER,
  sre TEXT, mssdje TEXT, zykcdjze TEXT, ynssde TEXT, ynse TEXT, yingkjse TEXT, ykjse TEXT, ybtse TEXT, sl TEXT,
  PRIMARY KEY(agent, sdyf, seq));
CREATE TABLE IF NOT EXISTS declarations(
  id INTEGER PRIMARY KEY AUTOINCREMENT, wysbh TEXT NOT NULL UNIQUE, agent TEXT, djxh TEXT, swjgdm TEXT,
  sdyf TEXT, sblx INTEGER, kind TEXT, sfhgt INTEGER, received_at TEXT,
  row_count INTEGER, total_sre TEXT, total_ynse TEXT, total_ybtse TEXT,
  envelope BLOB, report BLOB, certificate BLOB,
  sfcg INTEGER, message TEXT, processing INTEGER, state TEXT, packages INTEGER DEFAULT 0, yzpzxh TEXT,
  deduction TEXT, invalidation TEXT, foreign_agent TEXT, foreign_persons TEXT, foreign_delivered INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS invalidations(
  id INTEGER PRIMARY KEY AUTOINCREMENT, wysbh TEXT, agent TEXT, zfpch TEXT, received_at TEXT, envelope BLOB,
  sfcg INTEGER, message TEXT, lost INTEGER, delivered INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS digests(digest TEXT PRIMARY KEY, agent TEXT, wysbh TEXT, issued_at TEXT);
CREATE TABLE IF NOT EXISTS exchanges(
  id INTEGER PRIMARY KEY AUTOINCREMENT, service TEXT, taxpayer TEXT, jywysbh TEXT, head TEXT,
  result INTEGER, reason TEXT, files TEXT, at TEXT, request BLOB);
)SQL";
// The request is the last column of an exchange: SQLite keeps a zero blob
// unwritten only at the end of a row, so that the blob written piece by
// piece afterwards is never held whole. (A folder made by an earlier version
// keeps its order: the same values, a large request held once as it is stored.)

std::string EncodeAttrs(const Attributes& a) {
  // Names and values are encoded before they are joined, so a '&' or '=' inside one cannot be
  // taken for a separator: the pair (a, 1=2) becomes a=1%3D2. The order of the pairs is kept, and
  // DecodeAttrs relies on this form.
  std::string s;
  for (const auto& [k, v] : a) {
    if (!s.empty()) s += "&";
    s += zhost::wire::PercentEncode(k) + "=" + zhost::wire::PercentEncode(v);
  }
  return s;
}

Attributes DecodeAttrs(const std::string& s) {
  Attributes a;
  // Empty text stands for no attributes; without this return it could come back as one pair with
  // an empty name.
  if (s.empty()) return a;
  for (const std::string& pair : Split(s, '&')) {
    std::size_t eq = pair.find('=');
    std::string k, v;
    zhost::wire::PercentDecode(pair.substr(0, eq), k);
    // A piece without '=' becomes a name with an empty value.
    if (eq != std::string::npos) zhost::wire::PercentDecode(pair.substr(eq + 1), v);
    a.emplace_back(k, v);
  }
  return a;
}

// Only an empty string counts as missing: "0" is a given value and stays.
std::string Or(const std::string& v, const std::string& fallback) { return v.empty() ? fallback : v; }

}  // namespace

// ---------------------------------------------------------------- shared helpers
namespace detail {

Answer Refuse(int code, std::string reason) {
  Answer a;
  a.Code = code;
  a.Reason = std::move(reason);
  return a;
}

// The names must match in number, order and spelling; an extra name at the end is refused as well.
// why is written only on a mismatch.
bool HeadIs(const Exchange& x, const std::vector<std::string>& names, std::string& why) {
  std::string got, want;
  for (const auto& h : x.Head) got += (got.empty() ? "" : ",") + h.first;
  for (const auto& n : names) want += (want.empty() ? "" : ",") + n;
  if (got == want) return true;
  why = "请求头应依次为 [" + want + "]，实为 [" + got + "]";
  return false;
}

// Returns the first value under that name. An absent name and an empty value both give an empty
// string, so callers cannot tell them apart.
std::string HeadValue(const Exchange& x, const std::string& name) {
  for (const auto& h : x.Head)
    if (h.first == name) return h.second;
  return {};
}

// Reads name=value pieces parted by ';'. Only the first '=' splits, so "a=1;b=2=3" gives a as "1"
// and b as "2=3". Empty pieces are skipped and a repeated name keeps its last value. A piece
// without a name or '=' fails, and out then still holds the pairs read before it.
bool ParseParams(const std::string& text, std::map<std::string, std::string>& out) {
  for (const std::string& pair : Split(text, ';')) {
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    out[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return true;
}

// Checks a request file from the outside in: GBK text, XML declaration, no DOCTYPE, DZSBB with
// inner as its first child, and BTXX first within that. On success btxx holds all seven
// attributes, so callers may index it by those names. On failure why has the reason and btxx may
// be partly filled.
bool ReadRequestEnvelope(const std::string& gbk, const std::string& inner, std::map<std::string, std::string>& btxx,
                         std::string& why) {
  std::string utf8;
  if (!GbkToUtf8(gbk, utf8)) {
    why = "请求文件不是 GBK 文本";
    return false;
  }
  // The search runs on the converted text, whose declaration still says GBK. Finding the encoding
  // only after the first "?>" does not count, since it would then stand in the body.
  if (utf8.rfind("<?xml", 0) != 0 || utf8.find("encoding=\"GBK\"") == std::string::npos ||
      utf8.find("encoding=\"GBK\"") > utf8.find("?>")) {
    why = "请求文件应以声明 encoding=\"GBK\" 的 XML 声明开头";
    return false;
  }
  pugi::xml_document doc;
  // The encoding is given explicitly because the buffer is now UTF-8 whatever its declaration
  // says. parse_doctype is needed for the loop below: by default pugixml skips a DOCTYPE without
  // leaving a node.
  auto r = doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!r) {
    why = std::string("请求文件不是格式正确的 XML：") + r.description();
    return false;
  }
  for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_doctype) {
      why = "请求文件含有 DOCTYPE";
      return false;
    }
  pugi::xml_node root = doc.document_element();
  // A missing node in pugixml is a null handle whose name is empty, so these chained calls need no
  // separate checks.
  if (std::string(root.name()) != "DZSBB" || !root.child(inner.c_str()) ||
      std::string(root.first_child().name()) != inner) {
    why = "请求文件应为 DZSBB / " + inner;
    return false;
  }
  pugi::xml_node b = root.child(inner.c_str()).first_child();
  if (std::string(b.name()) != "BTXX") {
    why = "请求文件的 " + inner + " 应以 BTXX 开头";
    return false;
  }
  static const std::vector<std::string> names = {"KJYWRBM", "KJYWRMC", "SWDJZH",     "FFYF",
                                                 "QQRQ",    "WJLX",    "FILEVERSION"};
  std::size_t i = 0;
  // Walks the attributes against the list, so an unknown, misplaced or eighth one stops here. One
  // that is missing at the end only shows in the count after the loop.
  for (pugi::xml_attribute a = b.first_attribute(); a; a = a.next_attribute(), ++i) {
    if (i >= names.size() || names[i] != a.name()) {
      why = "BTXX 的属性应依次为 KJYWRBM、KJYWRMC、SWDJZH、FFYF、QQRQ、WJLX、FILEVERSION";
      return false;
    }
    btxx[a.name()] = a.value();
  }
  if (i != names.size()) {
    why = "BTXX 的属性不完整";
    return false;
  }
  return true;
}

// For "202402" this gives "2024-02-01" with dashes and "20240201" without; text that is not a
// month gives an empty string.
std::string FirstDay(const std::string& month, bool dashes) {
  if (!IsMonth(month)) return {};
  return dashes ? month.substr(0, 4) + "-" + month.substr(4, 2) + "-01" : month + "01";
}

std::string LastDay(const std::string& month, bool dashes) {
  int d = DaysInMonth(month);
  if (d == 0) return {};
  // The day needs no zero padding, as a month has at least 28 days: "202402" gives "2024-02-29".
  std::string dd = std::to_string(d);
  return dashes ? month.substr(0, 4) + "-" + month.substr(4, 2) + "-" + dd : month + dd;
}

// Replaces what lies between the first <value> after the Password name and its closing tag, so
// <value>abcd</value> becomes <value>***</value>. If the name or either tag is not found, the text
// is returned unchanged. PlanMask applies the same rule to a file, and the two must stay alike.
std::string MaskPassword(const std::string& envelope) {
  std::size_t p = envelope.find("<name>Password</name>");
  if (p == std::string::npos) return envelope;
  std::size_t v = envelope.find("<value>", p);
  std::size_t e = v == std::string::npos ? v : envelope.find("</value>", v);
  if (e == std::string::npos) return envelope;
  // 7 is the length of "<value>", so the cut starts just behind the tag.
  return envelope.substr(0, v + 7) + "***" + envelope.substr(e);
}

// Makes the folder and picks a random name, but does not create the file itself; whoever uses the
// path does that.
TempFile::TempFile(const std::string& dataDir, const std::string& prefix) {
  const fs::path folder = fs::path(dataDir) / "incoming";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot make " + folder.string() + ": " + ec.message());
  path_ = (folder / (prefix + "-" + RandomHex(8) + ".part")).string();
}

TempFile::~TempFile() {
  // The error code overload keeps the destructor from throwing; a file that was never created is
  // no error here.
  std::error_code ec;
  fs::remove(path_, ec);
}

namespace {
// The offset of the first `pattern` at or after `from` in the file, or -1.
std::int64_t FindInFile(std::ifstream& in, const std::string& pattern, std::uint64_t from) {
  // An earlier search on the same stream may have ended at the end of the file, and seeking needs
  // that state cleared first. The pattern must not be empty, since its length less one is kept
  // between reads.
  in.clear();
  in.seekg(static_cast<std::streamoff>(from));
  if (!in) return -1;
  std::string window;
  std::uint64_t windowStart = from;
  std::vector<char> buf(65536);
  while (true) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) return -1;
    window.append(buf.data(), got);
    const std::size_t at = window.find(pattern);
    if (at != std::string::npos) return static_cast<std::int64_t>(windowStart + at);
    // keep what may begin the pattern
    const std::size_t keep = std::min(window.size(), pattern.size() - 1);
    // The tail stays so that a match split over two reads is still found. For the 21 characters of
    // <name>Password</name>, 20 bytes are kept: after a first read of 65536 bytes from offset 0,
    // windowStart becomes 65516. It must move by exactly the bytes erased, or the offsets returned
    // would be wrong.
    windowStart += window.size() - keep;
    window.erase(0, window.size() - keep);
  }
}
}  // namespace

// Finds the bytes to hide without loading the file. False means the file could not be sized or
// opened; true with Cut unset means no complete password entry was found and the file is taken as
// it is. CutFrom is the first byte replaced, CutTo the first one kept again.
bool PlanMask(const std::string& path, MaskedFile& m) {
  m = MaskedFile{};
  m.Path = path;
  std::error_code ec;
  m.FileSize = fs::file_size(path, ec);
  if (ec) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::int64_t p = FindInFile(in, "<name>Password</name>", 0);
  if (p < 0) return true;
  const std::int64_t v = FindInFile(in, "<value>", std::uint64_t(p));
  const std::int64_t e = v < 0 ? -1 : FindInFile(in, "</value>", std::uint64_t(v));
  if (e < 0) return true;
  m.Cut = true;
  m.CutFrom = std::uint64_t(v) + 7;
  m.CutTo = std::uint64_t(e);
  return true;
}

// Hands the file over in pieces of at most 64 KB, with "***" in place of the cut range. Each view
// points into a buffer that is reused, so the sink must not keep it. On false the sink may already
// have received part of the content, and the caller has to discard that.
bool ReadMasked(const MaskedFile& m, const std::function<bool(std::string_view)>& sink) {
  std::ifstream in(m.Path, std::ios::binary);
  if (!in) return false;
  std::vector<char> buf(65536);
  auto copy = [&](std::uint64_t n) {
    while (n > 0) {
      const std::size_t want = std::size_t(std::min<std::uint64_t>(n, buf.size()));
      in.read(buf.data(), static_cast<std::streamsize>(want));
      // A short read fails the copy, so a file that has shrunk since PlanMask measured it is not
      // passed off as complete.
      if (std::size_t(in.gcount()) != want || !sink(std::string_view(buf.data(), want))) return false;
      n -= want;
    }
    return true;
  };
  if (!m.Cut) return copy(m.FileSize);
  if (!copy(m.CutFrom) || !sink("***")) return false;
  in.seekg(static_cast<std::streamoff>(m.CutTo));
  return static_cast<bool>(in) && copy(m.FileSize - m.CutTo);
}

}  // namespace detail

std::uint64_t RequestFileLimit(const BureauSettings& settings) {
  const std::uint64_t m = settings.MaxPackageBytes;
  // Base64 adds a third; the zip's own records and the envelope a little
  return m + m / 3 + m / 64 + 1024 * 1024;
}

// ---------------------------------------------------------------- construction
Bureau::Bureau(BureauSettings settings, Scenario scenario)
    : settings_(std::move(settings)), scenario_(std::move(scenario)) {
  // A password or crypt parameter in the scenario wins over the one in the settings.
  if (scenario_.Password) settings_.Password = *scenario_.Password;
  if (scenario_.CryptParam) settings_.CryptParam = *scenario_.CryptParam;
  if (settings_.DataDir.empty()) throw std::runtime_error("the bureau needs a data folder");
  std::error_code ec;
  // The error is not looked at here: if the folder cannot be made, opening the database in it
  // fails and throws.
  fs::create_directories(settings_.DataDir, ec);
  db_.Open((fs::path(settings_.DataDir) / "bureau.db").string());
  db_.Exec(kSchema);
  // One counter per rule, matched by position in the scenario's lists. They live in memory only,
  // so the counts begin at zero with each start.
  ruleMatches_.assign(scenario_.Declarations.size(), 0);
  failureUses_.assign(scenario_.Failures.size(), 0);
  Seed();
}

// Replaces the rows of each taxpayer and month that the scenario names, so a restart with the same
// scenario does not collide with the primary keys. Rows of others from earlier runs stay. One
// transaction covers everything: a failure leaves the database as it was, and the constructor
// throws.
void Bureau::Seed() {
  db_.Begin();
  try {
    for (const Registration& r : scenario_.Registrations) {
      db_.Run("DELETE FROM registrations WHERE nsrsbh = ? AND djxh = ?", {r.Nsrsbh, r.Djxh});
      long long seq = 0;
      for (const Attributes& row : r.Rows)
        db_.Run("INSERT INTO registrations(nsrsbh, djxh, seq, attrs) VALUES(?, ?, ?, ?)",
                {r.Nsrsbh, r.Djxh, seq++, EncodeAttrs(row)});
    }
    for (const SummaryData& m : scenario_.Summaries) {
      db_.Run("DELETE FROM summary_rows WHERE agent = ? AND sdyf = ?", {m.Agent, m.Sdyf});
      long long seq = 0;
      for (const SummaryRow& r : m.Rows) {
        // Missing amounts follow from the income and the rate.
        Amount sre = ParseAmount(Or(r.Sre, "0")).value_or(0);
        Amount mssd = ParseAmount(Or(r.Mssdje, "0")).value_or(0);
        Amount zykc = ParseAmount(Or(r.Zykcdjze, "0")).value_or(0);
        // Each missing figure builds on those before it, so the order of these lines matters. Sre
        // 1000, Mssdje 100 and no Zykcdjze give Ynssde 900; at the default rate 0.2 Ynse and
        // Yingkjse are 180, and with Ykjse 30 Ybtse is 150. A figure that is given but cannot be
        // parsed counts as 0 and is not derived.
        Amount ynssde = r.Ynssde.empty() ? sre - mssd - zykc : ParseAmount(r.Ynssde).value_or(0);
        Amount sl = ParseAmount(Or(r.Sl, "0.2")).value_or(0);
        // Both factors carry the fixed-point scale, so the product is divided by it once before
        // rounding to cents.
        Amount ynse = r.Ynse.empty() ? RoundCents(ynssde * sl / 10000) : ParseAmount(r.Ynse).value_or(0);
        Amount yingkjse = r.Yingkjse.empty() ? ynse : ParseAmount(r.Yingkjse).value_or(0);
        Amount ykjse = ParseAmount(Or(r.Ykjse, "0")).value_or(0);
        Amount ybtse = r.Ybtse.empty() ? yingkjse - ykjse : ParseAmount(r.Ybtse).value_or(0);
        char hz[64];
        // A default number made of the month and the row's position from 1: the first row of
        // 202402 gets HZ2024020001.
        std::snprintf(hz, sizeof hz, "HZ%s%04lld", m.Sdyf.c_str(), seq + 1);
        db_.Run("INSERT INTO summary_rows VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {m.Agent, m.Sdyf, seq, Or(r.Hzsjbh, hz), r.Ssgsnsrsbh, r.Ssgsnsrmc, (long long)r.Sfhgt,
                 (long long)r.Jymxbz, FormatAmount(sre), FormatAmount(mssd), FormatAmount(zykc), FormatAmount(ynssde),
                 FormatAmount(ynse), FormatAmount(yingkjse), FormatAmount(ykjse), FormatAmount(ybtse),
                 FormatAmountShort(sl)});
        ++seq;
      }
    }
    db_.Commit();
  } catch (...) {
    db_.Rollback();
    throw;
  }
}

// Looks in the database rather than the scenario, so taxpayers left from earlier runs count as
// known.
bool Bureau::KnownTaxpayer(const std::string& nsrsbh) {
  return !nsrsbh.empty() &&
         !db_.Query("SELECT 1 FROM registrations WHERE nsrsbh = ? LIMIT 1", {nsrsbh}).empty();
}

// ---------------------------------------------------------------- exchanges
Answer Bureau::Handle(const Exchange& x) {
  // Held through the handler and the log, so exchanges run one after another. The mutex is not
  // recursive: a caller holding Mutex() must not call Handle.
  std::lock_guard<std::mutex> lock(mu_);
  Answer a;
  try {
    // The identity from the transport comes first; the head's KJYWRBM serves only when that is
    // empty.
    const std::string taxpayer = Or(x.Taxpayer, HeadValue(x, "KJYWRBM"));
    const std::string jywysbh = HeadValue(x, "JYWYSBH");
    bool injected = false;
    for (std::size_t i = 0; i < scenario_.Failures.size(); ++i) {
      const FailureRule& f = scenario_.Failures[i];
      if (!f.Service.empty() && f.Service != x.Service) continue;
      if (!f.Taxpayer.empty() && f.Taxpayer != taxpayer) continue;
      // A rule's number matches the whole JYWYSBH or its last part after a comma: for "A,B" both
      // "B" and "A,B" match, "A" does not.
      if (!f.Wysbh.empty() && Split(jywysbh, ',').back() != f.Wysbh && jywysbh != f.Wysbh) continue;
      // A rule that is used up is passed over, so a later one can still apply. With Times 2 the
      // third matching request moves on to the next rule; 0 means no limit.
      if (f.Times > 0 && failureUses_[i] >= f.Times) continue;
      ++failureUses_[i];
      a.DelayMs = f.DelayMs;
      // A rule without a code only delays: the request is still handled normally. Either way the
      // first rule that applies ends the search.
      if (f.Code) {
        a.Code = *f.Code;
        a.Reason = Or(f.Reason, "税局处理失败（模拟）");
        injected = true;
      }
      break;
    }
    if (!injected) {
      // Dispatch returns a fresh answer, which would otherwise wipe out the delay set by the rule.
      int delay = a.DelayMs;
      a = Dispatch(x);
      a.DelayMs = delay;
    }
  } catch (const std::exception& e) {
    a = Refuse(kBureauFailure, std::string("税局内部错误：") + e.what());
  }
  // A failure to log must not change the outcome: the handler may already have stored its work, so
  // the answer goes out regardless.
  try {
    LogExchange(x, a);
  } catch (...) {
  }
  return a;
}

Answer Bureau::Dispatch(const Exchange& x) {
  if (x.Service == "6002") return RegistrationData(x);
  if (x.Service == "6012") return Declare(x);
  if (x.Service == "6022") return Feedback(x);
  if (x.Service == "6047") return Invalidate(x);
  if (x.Service == "6075") return SummaryQuery(x);
  return Refuse(kMalformedRequest, "未知的服务代码：" + x.Service);
}

// Stores the head as name=value lines, the names of the answer's files, and the content of the
// request's first file only. The inserts name their columns, so the order of params follows those
// lists and not the table; slot 4 is the request and is filled in below.
void Bureau::LogExchange(const Exchange& x, const Answer& a) {
  std::string head, files;
  for (const auto& h : x.Head) head += (head.empty() ? "" : "\n") + h.first + "=" + h.second;
  for (const auto& f : a.Files) files += (files.empty() ? "" : "\n") + f.Name;
  // the request is copied once (masked where it carries the password), into the parameters themselves
  std::vector<DbParam> params = {x.Service, x.Taxpayer, HeadValue(x, "JYWYSBH"), head, nullptr, (long long)a.Code,
                                 a.Reason, files, NowText()};
  const bool masked = x.Service == "6012" || x.Service == "6047";
  if (!x.Files.empty() && !x.Files.front().Path.empty()) {
    // a spooled file goes into its blob piece by piece
    MaskedFile m;
    if (!PlanMask(x.Files.front().Path, m)) throw std::runtime_error("the request file cannot be read");
    // The plan is still needed for the file's size when nothing is to be hidden.
    if (!masked) m.Cut = false;
    // Reserves the exact length after masking. An open blob handle cannot resize its value, so
    // this must equal what ReadMasked delivers.
    params[4] = ZeroBlob{m.Size()};
    db_.Begin();
    try {
      long long id = db_.Run("INSERT INTO exchanges(service, taxpayer, jywysbh, head, request, result, reason, files, "
                             "at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             params);
      {
        // closed before the commit, which an open blob would hold up
        DbBlob blob(db_, "exchanges", "request", id);
        if (!ReadMasked(m, [&blob](std::string_view b) { return blob.Write(b), true; }))
          throw std::runtime_error("the request file cannot be read");
      }
      db_.Commit();
    } catch (...) {
      // Takes the row back too, so no exchange is left with a half-written request.
      db_.Rollback();
      throw;
    }
    return;
  }
  if (!x.Files.empty())
    params[4] = Blob{masked ? MaskPassword(x.Files.front().Bytes) : x.Files.front().Bytes};
  else
    params[4] = Blob{};
  db_.Run("INSERT INTO exchanges(service, taxpayer, jywysbh, head, request, result, reason, files, at) "
          "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
          params);
}

// ---------------------------------------------------------------- 6002
Answer Bureau::RegistrationData(const Exchange& x) {
  std::string why;
  if (!HeadIs(x, {"KJYWRBM", "RequestFlag", "DJXH", "RequestTime", "AppValue", "FileVersion", "OptionA", "OptionB",
                  "OptionC", "ModeFlag"},
              why))
    return Refuse(kMalformedRequest, why);
  const std::string kjywrbm = HeadValue(x, "KJYWRBM"), djxh = HeadValue(x, "DJXH");
  if (HeadValue(x, "RequestFlag") != "N" || HeadValue(x, "ModeFlag") != "1")
    return Refuse(kMalformedRequest, "请求头 RequestFlag 应为 N，ModeFlag 应为 1");
  if (kjywrbm.empty() || djxh.empty()) return Refuse(kMalformedRequest, "请求头缺少纳税人识别号或登记序号");
  // At least five characters means a name before ".zip". The extension is only a matter of the
  // name: the bytes are read below directly as a GBK envelope.
  if (x.Files.size() != 1 || x.Files[0].Name.size() < 5 ||
      x.Files[0].Name.compare(x.Files[0].Name.size() - 4, 4, ".zip") != 0)
    return Refuse(kMalformedRequest, "请求应附带一个以 .zip 为扩展名传送的请求文件");
  std::map<std::string, std::string> btxx;
  if (!ReadRequestEnvelope(x.Files[0].Bytes, "QQKJYWRXX", btxx, why)) return Refuse(kMalformedRequest, why);
  if (btxx["WJLX"] != "25") return Refuse(kMalformedRequest, "请求文件的 WJLX 应为 25");
  if (btxx["KJYWRBM"] != kjywrbm) return Refuse(kMalformedRequest, "请求文件的 KJYWRBM 与请求头不符");
  // The month is checked for form only; it does not narrow the rows looked up.
  if (!IsMonth(btxx["FFYF"])) return Refuse(kMalformedRequest, "请求文件的 FFYF 不是 yyyymm 月份");

  // "123" asks for the registration under that number, whoever holds it.
  std::vector<DbRow> rows =
      kjywrbm == "123"
          ? db_.Query("SELECT attrs FROM registrations WHERE djxh = ? ORDER BY nsrsbh, seq", {djxh})
          : db_.Query("SELECT attrs FROM registrations WHERE nsrsbh = ? AND djxh = ? ORDER BY seq", {kjywrbm, djxh});
  if (rows.empty())
    return Refuse(kRejectedDocument, "未找到纳税人识别号 " + kjywrbm + "、登记序号 " + djxh + " 的登记信息");
  std::vector<Attributes> companies;
  for (const DbRow& r : rows) companies.push_back(DecodeAttrs(r.Text("attrs")));

  // The head goes out twice, inside the package and beside it, and both carry the same count of
  // companies.
  std::vector<ZipEntry> inner = {{"SB_HEAD.xml", ReplyHead("25", companies.size())},
                                 {"qyjbxx.xml", RegistrationPayload(companies)}};
  std::string zip, sealed;
  if (!WriteZip(inner, zip)) return Refuse(kBureauFailure, "税局无法生成登记信息压缩包");
  // Encryption comes after zipping, so the file sent as qyjbxx.zip is ciphertext and opens as a
  // zip only once decrypted.
  if (!zhost::EncryptBytesAesGcm(zip, sealed, zhost::FromUtf8(settings_.CryptParam), settings_.Pbkdf2Iterations))
    return Refuse(kBureauFailure, "税局无法加密登记信息");
  Answer a;
  a.Reason = "成功获取登记信息（" + std::to_string(companies.size()) + " 条）";
  a.Files = {{"SB_HEAD.xml", ReplyHead("25", companies.size())}, {"qyjbxx.zip", sealed}};
  return a;
}

// ---------------------------------------------------------------- 6075
Answer Bureau::SummaryQuery(const Exchange& x) {
  if (x.Files.size() != 1) return Refuse(kMalformedRequest, "请求应附带一个查询文件");
  const std::string& bytes = x.Files[0].Bytes;
  // The declaration must match byte for byte at the very start; other quotes or spacing are
  // refused.
  if (bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0) != 0)
    return Refuse(kMalformedRequest, "查询文件应以 UTF-8 的 XML 声明开头");
  pugi::xml_document doc;
  auto r = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!r) return Refuse(kMalformedRequest, std::string("查询文件不是格式正确的 XML：") + r.description());
  for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_doctype) return Refuse(kMalformedRequest, "查询文件含有 DOCTYPE");
  pugi::xml_node root = doc.document_element();
  // pugixml does not resolve namespaces, so the attribute is looked up with its literal prefix.
  if (std::string(root.name()) != "taxML" || std::string(root.attribute("xsi:type").value()) != "cxhzsjRequest")
    return Refuse(kMalformedRequest, "查询文件应为 xsi:type=\"cxhzsjRequest\" 的 taxML 文档");
  std::vector<pugi::xml_node> kids;
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) kids.push_back(c);
  if (kids.size() != 2 || std::string(kids[0].name()) != "skssqq" || std::string(kids[1].name()) != "skssqz")
    return Refuse(kMalformedRequest, "查询文件应依次含 skssqq 与 skssqz");
  const std::string qq = kids[0].text().get(), qz = kids[1].text().get();
  // Takes year and month by position, then compares both dates with the rebuilt ones. This also
  // catches wrong separators: "2024/02/01" gives 202402, but FirstDay returns "2024-02-01" and the
  // query is refused. For that month the end must be "2024-02-29".
  const std::string month = qq.size() == 10 ? qq.substr(0, 4) + qq.substr(5, 2) : std::string();
  if (!IsMonth(month) || qq != FirstDay(month, true) || qz != LastDay(month, true))
    return Refuse(kMalformedRequest, "查询期间应为同一月份的第一天至最后一天：" + qq + " 至 " + qz);

  std::string agent = x.Taxpayer;
  // Without an identity from the transport, the agent is inferred only if the summary data belongs
  // to a single one; with none or several the request is refused.
  if (agent.empty()) {
    auto agents = db_.Query("SELECT DISTINCT agent FROM summary_rows");
    if (agents.size() == 1) agent = agents[0].Text("agent");
  }
  if (agent.empty() || !KnownTaxpayer(agent)) return Refuse(kRefusedIdentity, "无法识别请求的扣缴义务人");

  std::vector<SummaryReplyRow> out;
  // A month without data is no error: the reply then succeeds with a count of 0.
  for (const DbRow& row :
       db_.Query("SELECT * FROM summary_rows WHERE agent = ? AND sdyf = ? ORDER BY seq", {agent, month})) {
    SummaryReplyRow s;
    s.Hzsjbh = row.Text("hzsjbh");
    s.Ssgsnsrsbh = row.Text("ssgsnsrsbh");
    s.Ssgsnsrmc = row.Text("ssgsnsrmc");
    s.Sfhgt = row.Text("sfhgt");
    s.Jymxbz = row.Text("jymxbz");
    s.Skssqq = qq;
    s.Skssqz = qz;
    s.Sre = row.Text("sre");
    s.Mssdje = row.Text("mssdje");
    s.Zykcdjze = row.Text("zykcdjze");
    s.Ynssde = row.Text("ynssde");
    s.Ynse = row.Text("ynse");
    s.Yingkjse = row.Text("yingkjse");
    s.Ykjse = row.Text("ykjse");
    s.Ybtse = row.Text("ybtse");
    s.Sl = row.Text("sl");
    out.push_back(std::move(s));
  }
  Answer a;
  a.Reason = "汇总数据 " + std::to_string(out.size()) + " 条";
  a.Files = {{"SB_HEAD.xml", ReplyHead("75", out.size())}, {"zdhzsj.xml", SummaryReply(out)}};
  return a;
}

}  // namespace bureau
