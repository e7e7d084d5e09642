/*
 * Fetches an agent's registration data from the bureau and stores it as one row of ZDGXHLFJXXB.
 * The request text is written to a temporary GBK file and sent through the host's network manager.
 * Among the files that come back Payload picks the data document, decrypting and unpacking an
 * archive where needed. Its ROW attributes become column values, which are checked against the
 * agent's taxpayer number before the database is touched. The row is then inserted or updated and
 * stamped with the local time, which RegistrationDetailsTime reads back.
 */
#include "registration_details.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include <ctime>
#include "zplatform.h"

namespace zapp {

namespace fs = std::filesystem;
using namespace zdgxhl;

namespace {

constexpr char16_t kServiceRegistrationData[] = u"6002";
constexpr const char* kRequesterCode = "123";

// ROW attribute -> column of ZDGXHLFJXXB.
struct AttrColumn {
  // UTF-16, as the XML node calls take it, while the column below stays a narrow string for
  // building SQL.
  const char16_t* Attr;
  const char* Column;
};
// The column names go into the SQL text as they stand, so they must be plain constants from this
// table; the values are bound instead. HYDM, HYMC, DJXH and NSRSBH get extra handling by name in
// FetchRegistrationDetails, so renaming one here means changing it there too.
constexpr AttrColumn kRowMap[] = {
    {u"NSRBM_NEW", "NSRSBH"}, {u"KJYWRMC", "QYMC"},    {u"SB_KJYWRJBXX_SWJGBM", "ZGSWJG"},
    {u"SB_KJYWRJBXX_SWJGMC", "ZGSWJGMC"}, {u"DJXH", "DJXH"}, {u"KJYWRDZ", "LXDZ"}, {u"LXDH", "LXDH"},
    {u"YZBM", "YZBM"},        {u"DZXX", "DZXX"},       {u"CWFZR", "CWFZR"},    {u"FRXM", "FRDB"},
    {u"HY", "HYDM"},          {u"HYMC", "HYMC"},       {u"JJLX", "JJLX"},      {u"JJLXMC", "JJLXMC"},
    {u"BSRXM", "BSRXM"},      {u"DWLSGX_DM", "DWLSGXDM"}, {u"ZGSWSKFJ_DM", "ZGSWSKFJDM"},
    {u"SSGLY_DM", "SSGLYDM"},
};

std::string NowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Gives an empty text when nothing but blanks is found. Otherwise both ends count: for two blanks,
// "ab" and one blank, b is 2 and e is 3, so substr(2, 2) keeps "ab".
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const char* b) {
  std::string x = a, y = b;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // the bytes of non-ASCII names can be.
  for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : y) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return x == y;
}

// Runs one statement with bound texts; false with SQLite's message.
bool Run(sqlite3* db, const std::string& sql, const std::vector<std::string>& texts, std::string* error,
         std::vector<std::string>* firstRow = nullptr) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    // After a failed prepare the statement is null, so there is nothing to finalize on this way
    // out.
    if (error) *error = sqlite3_errmsg(db);
    return false;
  }
  // SQLite numbers parameters from 1, hence i + 1. The order of texts must match the order of the
  // question marks in the statement.
  for (std::size_t i = 0; i < texts.size(); ++i)
    sqlite3_bind_text(st, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
  // A single step is enough here: it carries out an INSERT or UPDATE whole, and the SELECTs ask
  // for one row at most. No row leaves firstRow untouched and still counts as success, so callers
  // test whether it is empty.
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW && firstRow) {
    for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
      const unsigned char* t = sqlite3_column_text(st, c);
      // A NULL column becomes an empty text, so the positions in firstRow still match the columns
      // of the SELECT.
      firstRow->push_back(t ? reinterpret_cast<const char*>(t) : "");
    }
  }
  const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
  // The message is taken before the statement is finalized, as later SQLite calls may replace it.
  if (!ok && error) *error = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  return ok;
}

// The DZSBB request of a registration-data exchange (GBK; ASCII here).
std::string RequestText(const zhost::HostConfig& c) {
  // The declared encoding has to agree with the Utf8ToGbk conversion made when the caller writes
  // this text to the file.
  return "<?xml version=\"1.0\" encoding=\"GBK\" ?><DZSBB><QQKJYWRXX><BTXX KJYWRBM=\"" + std::string(kRequesterCode) +
         "\" KJYWRMC=\"\" SWDJZH=\"\" FFYF=\"" + c.KJYF + "\" QQRQ=\"\" WJLX=\"25\" FILEVERSION=\"" + c.FileVersion +
         "\" /></QQKJYWRXX></DZSBB>";
}

// The payload document of the reply: a data file, or the one inside the
// encrypted archive.
bool Payload(Session& s, const std::vector<std::string>& received, std::string& payload, std::string* error) {
  IBaseFuncs& base = s.Env().BaseFuncs();
  const std::string work = s.Env().Folders().Work;
  for (const std::string& full : received) {
    const std::string name = fs::path(full).filename().string();
    // These two accompany the data and are passed over. If nothing else arrives, payload stays
    // empty with a true result, and the caller reports that no data came.
    if (SameName(name, "SB_HEAD.xml") || SameName(name, "qyxgxx.xml")) continue;
    if (!SameName(name, "qyjbxx.zip")) {
      // A later data file replaces an earlier one, so the last in the received order is used.
      payload = full;
      continue;
    }
    // Unique names keep the decrypted file and the unpacked folder apart from those of other runs.
    // The name is joined straight onto Work, which therefore has to end in a separator.
    WideString decrypted = W(work) + base.NewUniqueName() + u".dat";
    if (!base.DecryptFile(W(full), decrypted, 0, W(s.Config().CryptParam))) {
      *error = "the bureau's registration package could not be decrypted (crypt parameter?)";
      return false;
    }
    WideString folder = W(work) + base.NewUniqueName() + u"/";
    WideString unpacked;
    if (!base.UnzipFile(decrypted, folder, unpacked)) {
      *error = "the bureau's registration package could not be unpacked";
      return false;
    }
    // The unpacked files come as one text with a path per line. CR and LF each end a line, so a
    // CRLF pair yields an empty line in between, which the test below skips.
    std::string list = U8(unpacked);
    std::size_t pos = 0;
    while (pos < list.size()) {
      std::size_t eol = list.find_first_of("\r\n", pos);
      std::string line = list.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
      pos = eol == std::string::npos ? list.size() : eol + 1;
      if (!line.empty() && !SameName(fs::path(line).filename().string(), "SB_HEAD.xml")) payload = line;
    }
  }
  return true;
}

}  // namespace

// The error pointer must not be null: the failure paths here write through it directly. Nothing is
// stored until the reply has been received, parsed and matched to the agent, so a failure before
// that leaves an earlier row as it was.
bool FetchRegistrationDetails(Session& s, const std::string& djxh, std::string* error) {
  std::string why;
  zhost::HostConfig& c = s.Config();
  zhost::HostEnvironment& env = s.Env();

  // The request document, travelling as <name>.zip.
  const std::string requestFile = U8(env.Files().MakeTempFileName(kServiceRegistrationData, u".xml"));
  {
    // The inner block ends the stream's life, so the file is flushed and closed before the network
    // manager is asked to send it.
    std::ofstream f(requestFile, std::ios::binary);
    f << zplat::Utf8ToGbk(RequestText(c));
    if (!f) {
      *error = "cannot write the request " + requestFile;
      return false;
    }
  }
  IntfPtr<INetManager> net;
  env.Global().GetNetManager(net);
  IntfPtr<INetRequest> request;
  // Each step runs only if the one before gave an object, so a missing manager or request ends up
  // as a null head and files and is caught by the single test below.
  if (net) net->CreateRequest(kServiceRegistrationData, request);
  IntfPtr<IHttpHead> head;
  IntfPtr<INetFiles> files;
  if (request) {
    request->Head(head);
    request->SendFiles(files);
  }
  if (!head || !files) {
    *error = "the network manager gave no request";
    return false;
  }
  head->SetKJYWRBM(W(kRequesterCode));
  head->SetRequestFlag(u"N");
  head->SetDJXH(W(djxh));
  head->SetRequestTime(env.BaseFuncs().GetNowText());
  head->SetAppValue(W(c.AppValue));
  head->SetFileVersion(W(c.FileVersion));
  head->SetOptionA(u"");
  head->SetOptionB(u"");
  head->SetOptionC(u"");
  head->SetModeFlag(u"1");
  IntfPtr<INetFile> file;
  files->NewItem(file);
  // The name sent and the local file differ: a request file "x.xml" is announced as "x.zip", while
  // SetFileName keeps the path of the XML.
  file->SetName(W(fs::path(requestFile).stem().string() + ".zip"));
  file->SetFileName(W(requestFile));
  files->Add(file.get());

  // Zero means success. Otherwise the code is added in brackets, so the reason is not blank even
  // when the manager has no text for it.
  const std::int32_t code = net->Send(request.get());
  if (code != 0) {
    IntfPtr<IErrorInfo> last;
    net->GetLastError(last);
    WideString text;
    if (last) last->GetErrorText(text);
    *error = U8(text) + " [" + std::to_string(code) + "]";
    return false;
  }
  std::vector<std::string> received;
  IntfPtr<INetFiles> got;
  request->ReceivedFiles(got);
  for (std::int32_t i = 0, n = got ? got->GetCount() : 0; i < n; ++i) {
    IntfPtr<INetFile> f;
    got->GetItem(i, f);
    if (f) received.push_back(U8(f->GetFileName()));
  }
  std::string payload;
  if (!Payload(s, received, payload, error)) return false;
  if (payload.empty()) {
    *error = "the bureau sent no registration data for " + djxh;
    return false;
  }
  zplat::XmlDocument doc;
  if (!doc.LoadFile(payload) || !doc.DocumentElement()) {
    *error = "the registration data is not readable XML: " + U8(doc.LastError());
    return false;
  }
  zplat::XmlNode company = doc.DocumentElement().Child(u"SB_KJYWRJBXX");
  // ROW is looked for inside JCXX when that element exists, and directly under SB_KJYWRJBXX when
  // it does not. BTXX is not read, but a document without it is refused.
  zplat::XmlNode jcxx = company ? company.Child(u"JCXX") : zplat::XmlNode();
  zplat::XmlNode row = jcxx ? jcxx.Child(u"ROW") : company ? company.Child(u"ROW") : zplat::XmlNode();
  if (!company || !company.Child(u"BTXX") || !row) {
    *error = "规则文件信息不正确：未找到扣缴义务人信息文件。";
    return false;
  }

  // The columns as the bureau gives them; the industry name from the code
  // table when the bureau sends none.
  std::vector<std::pair<std::string, std::string>> values;
  std::string hydm, hymc;
  for (const AttrColumn& m : kRowMap) {
    // An attribute that is absent is left out of the statement, so an update keeps the stored
    // column. One that is present but blank overwrites it with an empty text.
    if (!row.HasAttribute(m.Attr)) continue;
    std::string v = Trim(U8(row.Attribute(m.Attr)));
    if (std::string(m.Column) == "HYDM") hydm = v;
    if (std::string(m.Column) == "HYMC") {
      // Held back from values and added once after the loop, so the column is named a single time
      // whether the name came from the bureau or from the industry table.
      hymc = v;
      continue;
    }
    values.emplace_back(m.Column, v);
  }
  if (hymc.empty() && !hydm.empty()) {
    IntfPtr<IDictTable> industries;
    env.Dict().GetIndustryTable(industries);
    if (industries) hymc = U8(industries->NameOf(W(hydm)));
  }
  values.emplace_back("HYMC", hymc);
  // A DJXH that the reply lacks or leaves blank is filled with the requested number, since later
  // lookups search by that column.
  bool hasDjxh = false;
  for (auto& [col, v] : values)
    if (col == "DJXH") {
      hasDjxh = true;
      if (v.empty()) v = djxh;
    }
  if (!hasDjxh) values.emplace_back("DJXH", djxh);
  // A registration of another taxpayer would put its number into the
  // agent's declarations.
  for (const auto& [col, v] : values)
    if (col == "NSRSBH" && !v.empty() && v != c.NSRSBH) {
      *error = "the registration " + djxh + " belongs to the taxpayer " + v + ", not to the agent " + c.NSRSBH;
      return false;
    }
  values.emplace_back("GXSJ", NowText());

  sqlite3* db = env.Database().Handle();
  const std::string kjywrid = std::to_string(c.KJYWRID);
  // The highest QYID wins when several rows match, the same choice RegistrationDetailsTime makes,
  // so the row updated is the one whose time is reported.
  std::vector<std::string> existing;
  if (!Run(db, "SELECT QYID FROM ZDGXHLFJXXB WHERE KJYWRID = ? AND DJXH = ? ORDER BY QYID DESC LIMIT 1",
           {kjywrid, djxh}, &why, &existing)) {
    *error = "database: " + why;
    return false;
  }
  std::vector<std::string> params;
  std::string sql;
  if (existing.empty()) {
    // Columns, marks and params grow in step: two values give three names, "?, ?, ?" and three
    // params, the first being kjywrid.
    std::string cols = "KJYWRID", marks = "?";
    params.push_back(kjywrid);
    for (const auto& [col, v] : values) {
      cols += ", " + col;
      marks += ", ?";
      params.push_back(v);
    }
    sql = "INSERT INTO ZDGXHLFJXXB (" + cols + ") VALUES (" + marks + ")";
  } else {
    sql = "UPDATE ZDGXHLFJXXB SET ";
    for (std::size_t i = 0; i < values.size(); ++i) {
      sql += (i ? ", " : "") + values[i].first + " = ?";
      params.push_back(values[i].second);
    }
    sql += " WHERE QYID = ?";
    // The row id is the last question mark, so it must be added after the column values.
    params.push_back(existing[0]);
  }
  if (!Run(db, sql, params, &why)) {
    *error = "database: " + why;
    return false;
  }
  return true;
}

std::string RegistrationDetailsTime(Session& s, const std::string& djxh) {
  std::vector<std::string> row;
  std::string why;
  Run(s.Env().Database().Handle(),
      "SELECT GXSJ FROM ZDGXHLFJXXB WHERE KJYWRID = ? AND DJXH = ? ORDER BY QYID DESC LIMIT 1",
      {std::to_string(s.Config().KJYWRID), djxh}, &why, &row);
  // Both a missing row and a failed query give an empty text; the SQLite message is not passed on.
  return row.empty() ? std::string() : row[0];
}

}  // namespace zapp
