// Declarations (6012), their feedback (6022) and invalidation (6047).
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "bureau_core.h"
#include "bureau_documents.h"
#include "bureau_internal.h"
#include "net/http_net.h"

namespace bureau {

using namespace detail;
namespace fs = std::filesystem;

namespace {

std::string Or(const std::string& v, const std::string& fallback) { return v.empty() ? fallback : v; }


// A declaration number: SB0603_<authority>_<counter>_<kind>_<version>.
bool ReadWysbh(const std::string& wysbh, std::string& swjgdm, std::string& sblx) {
  // Authority is read from the front, kind and version from the back, so the counter in between
  // may itself contain underscores: in SB0603_A1_7_8_1_0, f[1] is A1, the kind is 1, the version
  // is 0 and the counter is the pair 7, 8. The outputs are set only once every check has passed.
  std::vector<std::string> f = Split(wysbh, '_');
  if (f.size() < 5 || f[0] != "SB0603" || f[1].empty()) return false;
  const std::string& kind = f[f.size() - 2];
  const std::string& version = f.back();
  if ((kind != "0" && kind != "1") || !AllDigits(version)) return false;
  // The bound leaves out the last two fields, which were checked above: with six fields, i takes 2
  // and 3.
  for (std::size_t i = 2; i + 2 < f.size(); ++i)
    if (f[i].empty()) return false;
  swjgdm = f[1];
  sblx = kind;
  return true;
}

// Used when a rule gives no text, and by Feedback for code 2 while a result is still held back.
// Code 0 and any code without a case read as a failure.
std::string DefaultMessage(int sfcg) {
  switch (sfcg) {
    case 1: return "申报成功";
    case 2: return "局端数据处理中";
    case 3: return "申报成功，无需扣款";
    case 6: return "申报已作废";
    default: return "申报失败";
  }
}

// Packs the deduction result into one column, which Feedback splits on '|' again. With no rule and
// 120.50 owed the text is 1|120.50|120.50|0|扣款成功; with no rule and nothing owed it is none. A rule
// that is present yields a record even when nothing is owed, unless it says None.
std::string EncodeDeduction(const std::optional<DeductionRule>& d, Amount ybtse) {
  // "none" or "sfcg|ykkhj|ykje|after|message"
  if (d && d->None) return "none";
  if (!d && ybtse <= 0) return "none";
  int sfcg = d && d->Sfcg ? *d->Sfcg : 1;
  std::string ykkhj = d && !d->Ykkhj.empty() ? d->Ykkhj : FormatAmount(ybtse);
  // Unless the rule names a deducted amount, a success deducts the full amount due and any other
  // code deducts 0.00.
  std::string ykje = d && !d->Ykje.empty() ? d->Ykje : (sfcg == 1 ? ykkhj : "0.00");
  std::string msg = d && !d->Message.empty() ? d->Message : (sfcg == 1 ? "扣款成功" : "扣款失败");
  int after = d ? d->After : 0;
  return std::to_string(sfcg) + "|" + ykkhj + "|" + ykje + "|" + std::to_string(after) + "|" + msg;
}

// Three forms, told apart by Invalidate: empty for no rule, lost for a request that gets no
// feedback, otherwise code and text. A rule with neither set gives "1|", and Invalidate then
// supplies the default text.
std::string EncodeInvalidation(const std::optional<InvalidationRule>& r) {
  if (!r) return "";
  if (r->Lost) return "lost";
  return std::to_string(r->Sfcg.value_or(1)) + "|" + r->Message;
}

// Fields are encoded before the separators are added, so DecodePersons must split first and decode
// afterwards. An empty list gives an empty string, which Feedback takes as no persons to deliver.
std::string EncodePersons(const std::vector<ForeignPerson>& persons) {
  std::string s;
  for (const auto& p : persons)
    s += zhost::wire::PercentEncode(p.ZzlxDm) + "," + zhost::wire::PercentEncode(p.Zzhm) + "," +
         zhost::wire::PercentEncode(p.Nsrsbh) + ";";
  return s;
}

// The closing ';' of each person leaves an empty last item, which is skipped, as is an item
// without exactly three fields.
std::vector<ForeignPerson> DecodePersons(const std::string& s) {
  std::vector<ForeignPerson> out;
  for (const std::string& item : Split(s, ';')) {
    if (item.empty()) continue;
    auto f = Split(item, ',');
    if (f.size() != 3) continue;
    ForeignPerson p;
    zhost::wire::PercentDecode(f[0], p.ZzlxDm);
    zhost::wire::PercentDecode(f[1], p.Zzhm);
    zhost::wire::PercentDecode(f[2], p.Nsrsbh);
    out.push_back(p);
  }
  return out;
}

// What a scenario rule can test about a declaration. Declare fills it only after the document has
// passed its checks, so rules see values that agree between headers, envelope and body.
struct Facts {
  std::string Wysbh, Agent, Djxh, Swjgdm, Sdyf, Kind;
  int Sblx = 0, Sfhgt = 0;
  std::set<std::string> Companies;
};

// A condition left empty or unset holds for everything, so a rule without conditions matches every
// declaration. Nth is not tested here, because it needs the count that Declare keeps for each
// rule.
bool Matches(const DeclarationMatch& m, const Facts& f) {
  if (!m.Wysbh.empty() && m.Wysbh != f.Wysbh) return false;
  if (!m.Nsrsbh.empty() && m.Nsrsbh != f.Agent) return false;
  if (!m.Swjgdm.empty() && m.Swjgdm != f.Swjgdm) return false;
  if (!m.Sdyf.empty() && m.Sdyf != f.Sdyf) return false;
  if (!m.Kind.empty() && m.Kind != f.Kind) return false;
  if (!m.Djxh.empty() && m.Djxh != f.Djxh) return false;
  // A report may cover several companies; it is enough that one of them is the company named.
  if (!m.Ssgsnsrsbh.empty() && !f.Companies.count(m.Ssgsnsrsbh)) return false;
  if (m.Sblx && *m.Sblx != f.Sblx) return false;
  if (m.Sfhgt && *m.Sfhgt != f.Sfhgt) return false;
  return true;
}

// What the feedback reads of a declaration: never its documents, which may
// be large.
constexpr const char* kFeedbackColumns =
    "id, wysbh, packages, processing, sfcg, message, yzpzxh, deduction, state, foreign_delivered, foreign_persons, "
    "foreign_agent";

}  // namespace

// ---------------------------------------------------------------- 6012
Answer Bureau::Declare(const Exchange& x) {
  // Runs from cheap to costly: headers, envelope, body, the bureau's own records, then the
  // scenario, then storage. Each Refuse comes before the transaction, so a refused request leaves
  // no row and its number can be sent again. An outcome chosen by the scenario is different: it is
  // stored with the row and learned through Feedback.
  std::string why;
  if (!HeadIs(x, {"JYWYSBH", "FileName", "Params"}, why)) return Refuse(kMalformedRequest, why);
  const std::string wysbh = HeadValue(x, "JYWYSBH");
  std::string swjgdm, sblx;
  if (!ReadWysbh(wysbh, swjgdm, sblx)) return Refuse(kMalformedRequest, "申报编号格式不正确：" + wysbh);
  if (HeadValue(x, "FileName") != wysbh + ".zip") return Refuse(kMalformedRequest, "请求头 FileName 应为申报编号加 .zip");
  std::map<std::string, std::string> params;
  if (!ParseParams(HeadValue(x, "Params"), params)) return Refuse(kMalformedRequest, "请求头 Params 格式不正确");
  const std::string qsrq = params["QSRQ"], zzrq = params["ZZRQ"];
  // The length test keeps substr to a full date; anything else gives an empty month for IsMonth to
  // judge. QSRQ 20240301 gives 202403, and the two dates must then be exactly the first and last
  // day of that month.
  const std::string sdyf = qsrq.size() == 8 ? qsrq.substr(0, 6) : std::string();
  if (!IsMonth(sdyf) || qsrq != FirstDay(sdyf, false) || zzrq != LastDay(sdyf, false))
    return Refuse(kMalformedRequest, "请求头 Params 的 QSRQ/ZZRQ 应为同一月份的第一天与最后一天");
  if (params["BBLB"] != "SB0603") return Refuse(kMalformedRequest, "请求头 Params 的 BBLB 应为 SB0603");
  if (params["sblxDm"] != sblx) return Refuse(kMalformedRequest, "请求头 Params 的 sblxDm 与申报编号不符");
  if (x.Files.size() != 1 || x.Files[0].Name != wysbh + ".xml")
    return Refuse(kMalformedRequest, "请求应附带一个名为申报编号加 .xml 的申报文件");

  // The envelope is read from a file in one pass, its package decoded into a
  // file of its own as it goes: neither is ever held whole. An envelope
  // handed over in memory is put in a file first.
  std::optional<TempFile> spool;
  std::string envelopePath = x.Files[0].Path;
  // The spool is declared outside this block so that it lives until the envelope has been copied
  // to its final place at the end of the method.
  if (envelopePath.empty()) {
    spool.emplace(settings_.DataDir, "envelope");
    std::ofstream out(spool->Path(), std::ios::binary | std::ios::trunc);
    out.write(x.Files[0].Bytes.data(), static_cast<std::streamsize>(x.Files[0].Bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the stream state
    // tested next.
    out.close();
    if (!out) return Refuse(kBureauFailure, "税局无法保存申报文件");
    envelopePath = spool->Path();
  }
  // Declared before the reader that uses its path, so it is destroyed after it.
  TempFile package(settings_.DataDir, "package");
  Envelope env;
  CheckError ce;
  DeclarationBodyReader body(package.Path());
  // The envelope pass feeds the reader, and ReadDeclarationBody then takes the declaration from
  // that same reader, so the two calls must keep this order. The declaration number has to agree
  // in the header, the envelope and the body.
  if (!ReadDeclarationEnvelope(envelopePath, settings_.Password, env, body, ce)) return Refuse(ce.Code, ce.Reason);
  if (FieldOf(env.Expands, "jywysbh") != wysbh) return Refuse(kMalformedRequest, "报文信封的 jywysbh 与请求头不符");
  Declaration decl;
  if (!ReadDeclarationBody(body, decl, ce, settings_.MaxPackageBytes)) return Refuse(ce.Code, ce.Reason);
  if (FieldOf(decl.Body, "jywysbh") != wysbh) return Refuse(kMalformedRequest, "申报报文的 jywysbh 与请求头不符");
  if (FieldOf(decl.Body, "sblxDm") != sblx) return Refuse(kMalformedRequest, "申报报文的 sblxDm 与申报编号不符");
  if (FieldOf(decl.Body, "sssqq") != FirstDay(sdyf, true) || FieldOf(decl.Body, "sssqz") != LastDay(sdyf, true))
    return Refuse(kMalformedRequest, "申报报文的所属期与请求头不符");

  // The taxpayer comes from the envelope; the report and the registration number are both held
  // against it, so one agent cannot file under another's registration.
  const std::string agent = FieldOf(env.Expands, "nsrsbh");
  if (!KnownTaxpayer(agent)) return Refuse(kRefusedIdentity, "纳税人识别号未在税局登记：" + agent);
  if (FieldOf(decl.Report.Head, "kjywrsbh") != agent)
    return Refuse(kRejectedDocument, "代扣代缴报告表的扣缴义务人识别号与报文信封不符");
  const std::string djxh = FieldOf(decl.Body, "djxh");
  if (db_.Query("SELECT 1 FROM registrations WHERE nsrsbh = ? AND djxh = ?", {agent, djxh}).empty())
    return Refuse(kRejectedDocument, "登记序号 " + djxh + " 不属于纳税人 " + agent);
  // The stored outcome is not looked at: a number is used up even if its declaration was recorded
  // as refused.
  if (!db_.Query("SELECT 1 FROM declarations WHERE wysbh = ?", {wysbh}).empty())
    return Refuse(kRejectedDocument, "申报编号重复，税局已收到过该申报：" + wysbh);

  Facts f;
  f.Wysbh = wysbh;
  f.Agent = agent;
  f.Djxh = djxh;
  f.Swjgdm = swjgdm;
  f.Sdyf = sdyf;
  // ReadWysbh let only 0 or 1 through, so the conversion cannot fail.
  f.Sblx = std::stoi(sblx);
  f.Kind = decl.Report.Kind();
  f.Companies = decl.Report.Companies;
  if (decl.Report.AnyStockConnect) f.Sfhgt = 1;
  if (decl.Report.SummaryKind) {
    // Rows taken from the bureau's summary data must be that data.
    for (const auto& row : decl.Report.SummaryRows) {
      auto s = db_.Query("SELECT sre FROM summary_rows WHERE agent = ? AND sdyf = ? AND hzsjbh = ?",
                         {agent, sdyf, FieldOf(row, "hzsjbh")});
      if (s.empty()) return Refuse(kRejectedDocument, "汇总数据编号不存在：" + FieldOf(row, "hzsjbh"));
      // Amounts are compared after rounding to cents, so a different number of decimals for the
      // same value does not count as a mismatch.
      if (RoundCents(*ParseAmount(s[0].Text("sre"))) != RoundCents(*ParseAmount(FieldOf(row, "sre"))))
        return Refuse(kRejectedDocument, "汇总数据 " + FieldOf(row, "hzsjbh") + " 的收入额与税局数据不符");
    }
  }

  // The scenario's outcome: the first rule that matches (counting n-th matches).
  const DeclarationRule* rule = nullptr;
  // The loop goes on after a rule is chosen so that every matching rule's counter advances. Say
  // rule 0 wants the second match and rule 1 has no Nth: the first declaration brings rule 0 to 1
  // and takes rule 1, the second brings rule 0 to 2 and takes rule 0.
  for (std::size_t i = 0; i < scenario_.Declarations.size(); ++i) {
    const DeclarationRule& r = scenario_.Declarations[i];
    if (!Matches(r.Match, f)) continue;
    int n = ++ruleMatches_[i];
    if (!rule && (!r.Match.Nth || *r.Match.Nth == n)) rule = &r;
  }
  // Without a rule, or with an Outcome not listed below, the declaration succeeds.
  int sfcg = 1;
  std::string message;
  if (rule) {
    if (rule->Outcome == "no_deduction") sfcg = 3;
    else if (rule->Outcome == "refused") sfcg = 0;
    else if (rule->Outcome == "voided") sfcg = 6;
    // An explicit code overrides the one derived from Outcome.
    if (rule->Sfcg) sfcg = *rule->Sfcg;
    message = rule->Message;
  }
  // What a real bureau refuses whatever the scenario says: a second normal
  // declaration while one of the period stands, an amendment of nothing.
  const char* live =
      "SELECT id FROM declarations WHERE agent = ? AND djxh = ? AND sdyf = ? AND kind = ? AND sfcg IN (1, 3) "
      "AND state NOT IN ('invalidated', 'superseded')";
  // Read before the new row exists, so it cannot contain this declaration. The ids are used again
  // below, when an accepted amendment supersedes them.
  auto standing = db_.Query(live, {agent, djxh, sdyf, f.Kind});
  // Code 2 is covered as well, while an outcome that already fails keeps the scenario's own code
  // and message.
  if (f.Sblx == 0 && !standing.empty() && (sfcg == 1 || sfcg == 3 || sfcg == 2)) {
    sfcg = 0;
    message = "该所属期已有申报成功的申报表，不能重复申报。";
  }
  // Unlike the query above, this one ignores the state: an original that was accepted and later
  // invalidated or superseded still counts as something to amend.
  if (f.Sblx == 1 && (sfcg == 1 || sfcg == 3) &&
      db_.Query("SELECT 1 FROM declarations WHERE agent = ? AND djxh = ? AND sdyf = ? AND kind = ? AND sfcg IN (1, 3)",
                {agent, djxh, sdyf, f.Kind})
          .empty()) {
    sfcg = 0;
    message = "未找到可更正的原申报，更正申报失败。";
  }
  message = Or(message, DefaultMessage(sfcg));

  // A report of ordinary size is kept in the database; a larger one (SQLite
  // holds at most 1 GB in a value) in a file of the bureau's folder,
  // received/<declaration id>-report.xml, written from the package.
  std::string report;
  const bool reportInDb = decl.ReportSize <= kReportInDatabase;
  if (reportInDb) {
    std::string err;
    // The comma expression appends the piece and then yields true, which tells the reader to go
    // on.
    if (!ReadReportBytes(decl, [&report](std::string_view b) { return report.append(b.data(), b.size()), true; }, err))
      return Refuse(kBureauFailure, "税局无法保存报告表：" + err);
  }
  // A large report goes to its file before the package is let go; the file
  // takes the declaration's id once the row is stored.
  const fs::path folder = fs::path(settings_.DataDir) / "received";
  // The row id is not known yet, so a random name keeps requests from colliding until the rename.
  const fs::path part = folder / ("incoming-" + RandomHex(8) + ".part");  // no text of the request in a path
  if (!reportInDb) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    std::string err;
    bool ok = out && ReadReportBytes(decl,
                                     [&out](std::string_view b) {
                                       // Returning the stream state ends the read at the first
                                       // failed write, for instance on a full disk.
                                       out.write(b.data(), static_cast<std::streamsize>(b.size()));
                                       return static_cast<bool>(out);
                                     },
                                     err);
    out.close();
    if (!ok || !out) {
      fs::remove(part, ec);
      return Refuse(kBureauFailure, "税局无法保存报告表：" + (err.empty() ? part.string() : err));
    }
  }
  // Swapping with an empty string gives the memory back, whereas clear() may keep the capacity.
  std::string().swap(decl.Zip);
  // the envelope goes into its blob piece by piece, masked
  MaskedFile masked;
  // The masked size must be known before the insert: it decides between database and file, and a
  // zero blob is created at its full length.
  if (!PlanMask(envelopePath, masked)) {
    std::error_code ec;
    // The part file exists only for a large report; with an error_code, removing a missing file
    // does no harm.
    fs::remove(part, ec);
    return Refuse(kBureauFailure, "税局无法读取申报文件");
  }
  // The order must follow the column list of the INSERT below. Entries 13 and 14, envelope and
  // report, start as NULL and stay so when the content goes to a file. The state has no entry
  // because the statement sets it to 'received' itself.
  std::vector<DbParam> row = {wysbh, agent, djxh, swjgdm, sdyf, (long long)f.Sblx, f.Kind, (long long)f.Sfhgt,
                                 NowText(), (long long)decl.Report.RowCount, FormatAmount(decl.TotalSre),
                                 FormatAmount(decl.TotalYnse), FormatAmount(decl.TotalYbtse), nullptr, nullptr,
                                 Blob{decl.CertificateBytes}, (long long)sfcg, message,
                                 (long long)(rule ? rule->Processing : 0),
                                 EncodeDeduction(rule ? rule->Deduction : std::nullopt, decl.TotalYbtse),
                                 EncodeInvalidation(rule ? rule->Invalidation : std::nullopt),
                                 rule ? rule->ForeignAgent : std::string(),
                                 EncodePersons(rule ? rule->ForeignPersons : std::vector<ForeignPerson>{})};
  const bool envelopeInDb = masked.Size() <= settings_.EnvelopeInDatabaseBytes;
  if (envelopeInDb) row[13] = ZeroBlob{masked.Size()};
  if (reportInDb) row[14] = Blob{std::move(report)};
  // A large envelope goes to its file like a large report, before the row is
  // stored; it takes the declaration's id with it.
  const fs::path envelopePart = folder / ("incoming-" + RandomHex(8) + ".envelope.part");
  // Both names are tried whichever were written, and errors are ignored, so it can be called from
  // any failure path, even after a rename.
  auto removeParts = [&] {
    std::error_code ec;
    fs::remove(part, ec);
    fs::remove(envelopePart, ec);
  };
  if (!envelopeInDb) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::ofstream out(envelopePart, std::ios::binary | std::ios::trunc);
    bool ok = out && ReadMasked(masked, [&out](std::string_view b) {
      out.write(b.data(), static_cast<std::streamsize>(b.size()));
      return static_cast<bool>(out);
    });
    out.close();
    if (!ok || !out) {
      removeParts();
      return Refuse(kBureauFailure, "税局无法保存申报文件");
    }
  }
  // Final names are noted so that a failure after a rename can still delete files whose row is
  // rolled back.
  std::vector<fs::path> keptFiles;
  // The row, its blob and its receipt number become visible together. Files are outside the
  // transaction, so the catch block has to undo them by hand.
  db_.Begin();
  try {
    long long id = db_.Run(
        "INSERT INTO declarations(wysbh, agent, djxh, swjgdm, sdyf, sblx, kind, sfhgt, received_at, row_count, "
        "total_sre, total_ynse, total_ybtse, envelope, report, certificate, sfcg, message, processing, state, "
        "deduction, invalidation, foreign_agent, foreign_persons) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'received', ?, ?, ?, ?)",
        row);
    // Frees the bound values, among them a report of up to kReportInDatabase bytes, before the
    // envelope is copied.
    std::vector<DbParam>().swap(row);
    if (envelopeInDb) {
      // The handle is confined to this block because SQLite expires an open blob handle when its
      // row is updated, as happens below for an accepted declaration.
      DbBlob blob(db_, "declarations", "envelope", id);
      if (!ReadMasked(masked, [&blob](std::string_view b) { return blob.Write(b), true; }))
        throw std::runtime_error("the envelope cannot be read");
    } else {
      std::error_code ec;
      // The name is recorded before the rename, so cleanup covers it whatever happens next.
      keptFiles.push_back(folder / (std::to_string(id) + "-envelope.xml"));
      fs::rename(envelopePart, keptFiles.back(), ec);
      if (ec) throw std::runtime_error("the envelope cannot be kept: " + ec.message());
    }
    if (!reportInDb) {
      std::error_code ec;
      keptFiles.push_back(folder / (std::to_string(id) + "-report.xml"));
      fs::rename(part, keptFiles.back(), ec);
      if (ec) throw std::runtime_error("the report cannot be kept: " + ec.message());
    }
    if (sfcg == 1 || sfcg == 3) {
      char yz[40];
      // Built from 1, the month and the row id padded to eight digits: month 202403 and id 42 give
      // 120240300000042. A longer id widens the text, and even the largest 64-bit id fits the
      // buffer. It needs the id, hence an update after the insert.
      std::snprintf(yz, sizeof yz, "1%s%08lld", sdyf.c_str(), id);
      db_.Run("UPDATE declarations SET yzpzxh = ? WHERE id = ?", {std::string(yz), id});
      if (f.Sblx == 1)  // an accepted amendment replaces the standing version
        for (const DbRow& s : standing)
          db_.Run("UPDATE declarations SET state = 'superseded' WHERE id = ?", {s.Int("id")});
    }
    db_.Commit();
  } catch (...) {
    db_.Rollback();
    // nothing is left for a row that is not there
    removeParts();
    std::error_code ec;
    // The error_code form does not throw for a failed deletion, so the original exception is the
    // one passed on.
    for (const fs::path& kept : keptFiles) fs::remove(kept, ec);
    throw;
  }
  // The answer is the same whatever outcome was stored; a refused or voided declaration is also
  // acknowledged here.
  Answer a;
  a.Reason = "申报已接收，请稍后获取反馈";
  return a;
}

// ---------------------------------------------------------------- 6022
Answer Bureau::Feedback(const Exchange& x) {
  // The headers carry parallel lists: item i of each belongs to the same declaration. All checks
  // come before the transaction, so one bad item refuses the whole request without counting any
  // feedback as given.
  std::string why;
  if (!HeadIs(x, {"JYWYSBH", "MD5BM", "ZFPCH"}, why)) return Refuse(kMalformedRequest, why);
  const std::vector<std::string> numbers = Split(HeadValue(x, "JYWYSBH"), ',');
  const std::vector<std::string> digests = Split(HeadValue(x, "MD5BM"), ',');
  const std::string zfText = HeadValue(x, "ZFPCH");
  // An absent batch list stays empty instead of being split, and each declaration is then treated
  // as if its batch were N, meaning no invalidation is asked about.
  const std::vector<std::string> batches = zfText.empty() ? std::vector<std::string>() : Split(zfText, ',');
  if (digests.size() != numbers.size() || (!batches.empty() && batches.size() != numbers.size()))
    return Refuse(kMalformedRequest, "请求头 JYWYSBH、MD5BM、ZFPCH 的项数不一致");
  for (const auto& n : numbers)
    if (n.empty()) return Refuse(kMalformedRequest, "请求头 JYWYSBH 含有空的申报编号");
  if (x.Files.size() != 1 || x.Files[0].Name != numbers.back() + ".zip")
    return Refuse(kMalformedRequest, "请求应附带一个名为最后一个申报编号加 .zip 的请求文件");
  std::map<std::string, std::string> btxx;
  if (!ReadRequestEnvelope(x.Files[0].Bytes, "QQIDFK", btxx, why)) return Refuse(kMalformedRequest, why);
  if (btxx["WJLX"] != "20" || btxx["FILEVERSION"] != "1.02")
    return Refuse(kMalformedRequest, "请求文件的 WJLX 应为 20，FILEVERSION 应为 1.02");
  const std::string agent = btxx["KJYWRBM"];
  if (!KnownTaxpayer(agent)) return Refuse(kRefusedIdentity, "纳税人识别号未在税局登记：" + agent);

  // Every digest and batch number must be one this bureau issued.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The text 123 passes without a lookup; any other digest must be stored for this same agent,
    // as the loop below does for each package it issues.
    if (digests[i] != "123" &&
        db_.Query("SELECT 1 FROM digests WHERE digest = ? AND agent = ?", {digests[i], agent}).empty())
      return Refuse(kRefusedIdentity, "摘要码 MD5BM 不是税局签发的：" + digests[i]);
    const std::string batch = batches.empty() ? "N" : batches[i];
    if (batch != "N" && db_.Query("SELECT 1 FROM invalidations WHERE wysbh = ? AND agent = ? AND zfpch = ?",
                                  {numbers[i], agent, batch})
                            .empty())
      return Refuse(kRefusedIdentity, "作废批次号 ZFPCH 与税局记录不符：" + batch);
  }

  Answer a;
  std::size_t unknown = 0;
  // One transaction covers all the numbers. If any package fails, the counters, digests and
  // one-time deliveries of the earlier ones are undone too, since the caller receives none of
  // them.
  db_.Begin();
  try {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      auto rows = db_.Query(std::string("SELECT ") + kFeedbackColumns + " FROM declarations WHERE wysbh = ? AND agent = ?",
                            {numbers[i], agent});
      if (rows.empty()) {
        // An unknown number does not fail the request; it is counted and mentioned in the answer's
        // reason.
        ++unknown;
        continue;
      }
      const DbRow& d = rows[0];
      const long long id = d.Int("id");
      const std::string wysbh = d.Text("wysbh");
      // packages counts the feedbacks already given and processing says how many must report "in
      // progress" first. With processing 2, the first two requests see code 2 and the third sees
      // the stored outcome.
      const long long packages = d.Int("packages"), processing = d.Int("processing");
      const bool isFinal = packages >= processing;
      const int sfcg = isFinal ? int(d.Int("sfcg")) : 2;
      std::vector<ZipEntry> docs;
      docs.push_back({"01_sbfk.xml", DeclarationFeedbackDoc(wysbh, sfcg, isFinal ? d.Text("message") : DefaultMessage(2),
                                                            sfcg == 1 || sfcg == 3 ? d.Text("yzpzxh") : "")});
      if (isFinal && sfcg == 1 && d.Text("deduction") != "none") {
        auto p = Split(d.Text("deduction"), '|');
        // The parts are code, amount due, amount deducted, delay and text. The delay counts
        // packages after the first final one: with processing 1 and delay 1, the second package
        // has the final result and the third adds the deduction.
        if (p.size() >= 5 && packages - processing >= std::stoll(p[3]))
          docs.push_back({"02_kkfk.xml", DeductionFeedbackDoc(wysbh, std::stoi(p[0]), p[4], p[1], p[2])});
      }
      const std::string batch = batches.empty() ? "N" : batches[i];
      if (batch != "N") {
        // The same batch may have been requested more than once; the latest request decides.
        auto inv = db_.Query("SELECT * FROM invalidations WHERE wysbh = ? AND agent = ? AND zfpch = ? "
                             "ORDER BY id DESC LIMIT 1",
                             {wysbh, agent, batch});
        // A lost request yields no document, so its feedback simply stays missing.
        if (!inv.empty() && inv[0].Int("lost") == 0) {
          int zf = int(inv[0].Int("sfcg"));
          docs.push_back({"03_zffk.xml", InvalidationFeedbackDoc(wysbh, batch, inv[0].Text("message"), zf)});
          db_.Run("UPDATE invalidations SET delivered = delivered + 1 WHERE id = ?", {inv[0].Int("id")});
          // The declaration changes state only when a successful invalidation is delivered, not
          // when it is requested. Until then it still counts as standing in Declare.
          if (zf == 1) db_.Run("UPDATE declarations SET state = 'invalidated' WHERE id = ?", {id});
        }
      }
      // The persons are sent once, with the first final package of an accepted declaration; the
      // flag set below keeps them out of later ones.
      if (isFinal && (sfcg == 1 || sfcg == 3) && d.Int("foreign_delivered") == 0 &&
          !d.Text("foreign_persons").empty()) {
        docs.push_back({"04_zrrxx.xml", ForeignPersonsDoc(Or(d.Text("foreign_agent"), agent),
                                                          DecodePersons(d.Text("foreign_persons")))});
        db_.Run("UPDATE declarations SET foreign_delivered = 1 WHERE id = ?", {id});
      }
      docs.push_back({"05_fkxx.xml", FeedbackSummaryDoc(wysbh)});
      std::string zip;
      if (!WriteZip(docs, zip)) throw std::runtime_error("feedback package cannot be written");
      // The random part makes each digest new, even for the same declaration and package count.
      const std::string digest = Md5Hex(wysbh + "|" + std::to_string(packages) + "|" + RandomHex(16));
      db_.Run("INSERT INTO digests(digest, agent, wysbh, issued_at) VALUES(?, ?, ?, ?)",
              {digest, agent, wysbh, NowText()});
      std::string state = d.Text("state");
      // This value was read before a possible switch to 'invalidated' above. The CASE in the
      // update therefore tests the current column and uses the value only for a row still
      // 'received'; a package that is not final leaves that state as it is.
      if (isFinal && state == "received") state = sfcg == 1 || sfcg == 3 ? "accepted" : sfcg == 6 ? "voided" : "refused";
      db_.Run("UPDATE declarations SET packages = packages + 1, state = CASE WHEN state = 'received' THEN ? "
              "ELSE state END WHERE id = ?",
              {state, id});
      // The digest appears in the file name and in none of the documents, so the name is where the
      // caller gets it for a later request.
      a.Files.push_back({digest + "_" + wysbh + ".zip", zip});
    }
    db_.Commit();
  } catch (...) {
    db_.Rollback();
    throw;
  }
  a.Reason = "反馈 " + std::to_string(a.Files.size()) + " 份";
  if (unknown) a.Reason += "，" + std::to_string(unknown) + " 个申报编号税局没有记录";
  return a;
}

// ---------------------------------------------------------------- 6047
Answer Bureau::Invalidate(const Exchange& x) {
  // Decides the result at once but only records it; the caller learns it from Feedback under the
  // same batch number. The declaration row itself is not changed here.
  std::string why;
  if (!HeadIs(x, {"JYWYSBH", "FileName", "ZFPCH", "Params"}, why)) return Refuse(kMalformedRequest, why);
  const std::string wysbh = HeadValue(x, "JYWYSBH"), zfpch = HeadValue(x, "ZFPCH");
  if (wysbh.empty() || zfpch.empty()) return Refuse(kMalformedRequest, "请求头缺少申报编号或作废批次号");
  std::map<std::string, std::string> params;
  if (!ParseParams(HeadValue(x, "Params"), params) || params["BBLB"] != "SB0603")
    return Refuse(kMalformedRequest, "请求头 Params 格式不正确或 BBLB 不是 SB0603");
  if (x.Files.size() != 1 || x.Files[0].Name != HeadValue(x, "FileName"))
    return Refuse(kMalformedRequest, "请求应附带一个以请求头 FileName 命名的作废报文");
  Envelope env;
  CheckError ce;
  if (!ReadEnvelope(x.Files[0].Bytes, settings_.Password, env, ce)) return Refuse(ce.Code, ce.Reason);
  if (FieldOf(env.Expands, "jywysbh") != wysbh) return Refuse(kMalformedRequest, "报文信封的 jywysbh 与请求头不符");
  std::string inner;
  if (!ReadInvalidationBody(env.Body, inner, ce)) return Refuse(ce.Code, ce.Reason);
  if (inner != wysbh) return Refuse(kMalformedRequest, "作废请求的 jywysbh 与请求头不符");
  const std::string agent = FieldOf(env.Expands, "nsrsbh");
  if (!KnownTaxpayer(agent)) return Refuse(kRefusedIdentity, "纳税人识别号未在税局登记：" + agent);
  // Searching by agent as well means another taxpayer's declaration is reported as not found.
  auto rows = db_.Query("SELECT id, sdyf, state, invalidation FROM declarations WHERE wysbh = ? AND agent = ?",
                        {wysbh, agent});
  if (rows.empty()) return Refuse(kRejectedDocument, "税局没有该申报编号的申报记录：" + wysbh);
  const DbRow& d = rows[0];
  const std::string sdyf = d.Text("sdyf");
  if (params["QSRQ"] != FirstDay(sdyf, false) || params["ZZRQ"] != LastDay(sdyf, false))
    return Refuse(kMalformedRequest, "请求头 Params 的 QSRQ/ZZRQ 与申报的所属期不符");

  int sfcg = 1;
  std::string message = "作废成功";
  bool lost = false;
  const std::string state = d.Text("state");
  const std::string rule = d.Text("invalidation");
  // The declaration's state comes before the scenario rule, so a rule cannot make an invalidation
  // succeed for a declaration that is not accepted. A declaration becomes accepted only when
  // Feedback has delivered its final result, so one sent before that fails here.
  if (state == "invalidated") {
    sfcg = 0;
    message = "该申报已作废，不能再次作废。";
  } else if (state != "accepted") {
    sfcg = 0;
    message = state == "superseded" ? "该申报已被更正申报替代，不能作废。" : "该申报尚未申报成功，不能作废。";
  } else if (rule == "lost") {
    lost = true;
  } else if (!rule.empty()) {
    // Only the first bar separates code from text: "0|a|b" gives code 0 and the message a|b.
    // Without a bar, the whole text is the code and the default message applies.
    std::size_t bar = rule.find('|');
    sfcg = std::stoi(rule.substr(0, bar));
    std::string m = bar == std::string::npos ? std::string() : rule.substr(bar + 1);
    message = Or(m, sfcg == 1 ? "作废成功" : "作废失败");
  }
  // Failed and lost requests are stored as well, since Feedback checks the batch number against
  // this table. The envelope is kept with its password masked.
  db_.Run("INSERT INTO invalidations(wysbh, agent, zfpch, received_at, envelope, sfcg, message, lost) "
          "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
          {wysbh, agent, zfpch, NowText(), Blob{MaskPassword(x.Files[0].Bytes)}, (long long)sfcg, message,
           (long long)lost});
  Answer a;
  a.Reason = "作废请求已接收，请稍后获取反馈";
  return a;
}

}  // namespace bureau
