/*
 * Builds a Scenario from a JSON file, text or parsed tree, checking it on the way. FromFile hands
 * its text to FromText, which parses it and passes the root to FromJson; that walks the five
 * top-level sections, each of them optional. Small helpers convert single values and carry a path
 * such as "taxpayers[0].djxh", so that an error names the place. The first wrong value throws
 * JsonError and no partial scenario is returned. Keys that are not looked up are ignored.
 */
#include "scenario.h"

#include <fstream>
#include <sstream>

namespace bureau {

namespace {

// Being noreturn, it lets the helpers go on after a failed check as if the value were good.
[[noreturn]] void Wrong(const std::string& where, const std::string& what) {
  throw JsonError("scenario: " + where + ": " + what);
}

// Null or missing gives nullopt, so callers can tell "not given" from 0. Integer strings such as
// "12" are accepted as well as numbers.
std::optional<int> OptInt(const JsonValue& v, const std::string& where) {
  if (v.IsNull()) return std::nullopt;
  if (!v.IsNumber() && !v.IsString()) Wrong(where, "a number expected");
  // Int() reports failure only through its fallback, so an unlikely number marks it: 1.5 comes
  // back as the sentinel and is refused. The sentinel itself therefore cannot be used as a value.
  long long sentinel = -987654321;
  long long n = v.Int(sentinel);
  if (n == sentinel) Wrong(where, "an integer expected");
  return static_cast<int>(n);
}

// Numbers are taken as they were written, so 12.50 gives "12.50" with no rounding. Null or missing
// gives an empty text; Booleans, arrays and objects are refused.
std::string Str(const JsonValue& v, const std::string& where) {
  if (v.IsNull()) return {};
  if (!v.IsString() && !v.IsNumber()) Wrong(where, "a text expected");
  return v.Text();
}

void Object(const JsonValue& v, const std::string& where) {
  if (!v.IsObject()) Wrong(where, "an object expected");
}

Attributes Attrs(const JsonValue& v, const std::string& where) {
  Object(v, where);
  Attributes a;
  for (const auto& [k, val] : v.Members()) a.emplace_back(k, Str(val, where + "." + k));
  return a;
}

// Adds a default: an attribute the scenario already gives is left alone, even when its value is
// empty.
void SetAttr(Attributes& a, const std::string& name, const std::string& value) {
  for (auto& p : a)
    if (p.first == name) return;
  a.insert(a.begin(), {name, value});
}

}  // namespace

Scenario Scenario::FromJson(const JsonValue& root) {
  Object(root, "document");
  Scenario s;
  const JsonValue& settings = root["settings"];
  if (!settings.IsNull()) {
    Object(settings, "settings");
    // Has() is asked first so that a missing key leaves the default of Scenario in place; a key
    // given as null sets an empty text instead.
    if (settings.Has("password")) s.Password = Str(settings["password"], "settings.password");
    if (settings.Has("crypt_param")) s.CryptParam = Str(settings["crypt_param"], "settings.crypt_param");
  }

  const JsonValue& taxpayers = root["taxpayers"];
  if (!taxpayers.IsNull()) {
    if (!taxpayers.IsArray()) Wrong("taxpayers", "an array expected");
    int i = 0;
    for (const JsonValue& t : taxpayers.Items()) {
      std::string where = "taxpayers[" + std::to_string(i++) + "]";
      Object(t, where);
      Registration r;
      r.Nsrsbh = Str(t["nsrsbh"], where + ".nsrsbh");
      r.Djxh = Str(t["djxh"], where + ".djxh");
      if (r.Nsrsbh.empty() || r.Djxh.empty()) Wrong(where, "nsrsbh and djxh are required");
      Attributes row = t.Has("row") ? Attrs(t["row"], where + ".row") : Attributes{};
      // Each call inserts at the front, so a row {"X":"1"} becomes NSRBM_NEW, DJXH, X. Swapping
      // the two calls would change the order of the attributes.
      SetAttr(row, "DJXH", r.Djxh);
      SetAttr(row, "NSRBM_NEW", r.Nsrsbh);
      // The main row is pushed first, so the alternatives follow it from index 1 in file order.
      r.Rows.push_back(row);
      const JsonValue& alts = t["alternatives"];
      if (!alts.IsNull()) {
        if (!alts.IsArray()) Wrong(where + ".alternatives", "an array expected");
        for (const JsonValue& a : alts.Items()) {
          Attributes alt = Attrs(a, where + ".alternatives");
          SetAttr(alt, "DJXH", r.Djxh);
          SetAttr(alt, "NSRBM_NEW", r.Nsrsbh);
          r.Rows.push_back(alt);
        }
      }
      s.Registrations.push_back(std::move(r));
    }
  }

  const JsonValue& summaries = root["summary_data"];
  if (!summaries.IsNull()) {
    if (!summaries.IsArray()) Wrong("summary_data", "an array expected");
    int i = 0;
    for (const JsonValue& m : summaries.Items()) {
      std::string where = "summary_data[" + std::to_string(i++) + "]";
      Object(m, where);
      SummaryData d;
      d.Agent = Str(m["agent"], where + ".agent");
      d.Sdyf = Str(m["sdyf"], where + ".sdyf");
      // Str() gives an empty text for a missing key, so this one test catches both missing and
      // empty values.
      if (d.Agent.empty() || d.Sdyf.size() != 6) Wrong(where, "agent and sdyf (yyyymm) are required");
      const JsonValue& rows = m["rows"];
      // Null is let through: its Items() is empty, so the loop does not run and the month is
      // stored with no rows.
      if (!rows.IsNull() && !rows.IsArray()) Wrong(where + ".rows", "an array expected");
      int j = 0;
      for (const JsonValue& r : rows.Items()) {
        std::string w = where + ".rows[" + std::to_string(j++) + "]";
        Object(r, w);
        SummaryRow row;
        row.Hzsjbh = Str(r["hzsjbh"], w + ".hzsjbh");
        row.Ssgsnsrsbh = Str(r["ssgsnsrsbh"], w + ".ssgsnsrsbh");
        row.Ssgsnsrmc = Str(r["ssgsnsrmc"], w + ".ssgsnsrmc");
        // Only these two columns are integers and default to 0. The others stay text, and a
        // missing amount is left empty rather than becoming "0".
        row.Sfhgt = OptInt(r["sfhgt"], w + ".sfhgt").value_or(0);
        row.Jymxbz = OptInt(r["jymxbz"], w + ".jymxbz").value_or(0);
        row.Sre = Str(r["sre"], w + ".sre");
        row.Mssdje = Str(r["mssdje"], w + ".mssdje");
        row.Zykcdjze = Str(r["zykcdjze"], w + ".zykcdjze");
        row.Ynssde = Str(r["ynssde"], w + ".ynssde");
        row.Ynse = Str(r["ynse"], w + ".ynse");
        row.Yingkjse = Str(r["yingkjse"], w + ".yingkjse");
        row.Ykjse = Str(r["ykjse"], w + ".ykjse");
        row.Ybtse = Str(r["ybtse"], w + ".ybtse");
        row.Sl = Str(r["sl"], w + ".sl");
        d.Rows.push_back(std::move(row));
      }
      s.Summaries.push_back(std::move(d));
    }
  }

  const JsonValue& decls = root["declarations"];
  if (!decls.IsNull()) {
    if (!decls.IsArray()) Wrong("declarations", "an array expected");
    int i = 0;
    for (const JsonValue& d : decls.Items()) {
      std::string where = "declarations[" + std::to_string(i++) + "]";
      Object(d, where);
      DeclarationRule rule;
      // Without a match object, rule.Match keeps its default values. Inside one, missing texts
      // stay empty and missing integers stay nullopt, so a given 0 differs from no condition.
      const JsonValue& m = d["match"];
      if (!m.IsNull()) {
        Object(m, where + ".match");
        rule.Match.Wysbh = Str(m["wysbh"], where + ".match.wysbh");
        rule.Match.Nsrsbh = Str(m["nsrsbh"], where + ".match.nsrsbh");
        rule.Match.Swjgdm = Str(m["swjgdm"], where + ".match.swjgdm");
        rule.Match.Sdyf = Str(m["sdyf"], where + ".match.sdyf");
        rule.Match.Kind = Str(m["kind"], where + ".match.kind");
        rule.Match.Ssgsnsrsbh = Str(m["ssgsnsrsbh"], where + ".match.ssgsnsrsbh");
        rule.Match.Djxh = Str(m["djxh"], where + ".match.djxh");
        rule.Match.Sblx = OptInt(m["sblx"], where + ".match.sblx");
        rule.Match.Sfhgt = OptInt(m["sfhgt"], where + ".match.sfhgt");
        rule.Match.Nth = OptInt(m["nth"], where + ".match.nth");
        // The two words are those ReportDoc::Kind() returns; an empty kind is allowed.
        if (!rule.Match.Kind.empty() && rule.Match.Kind != "detail" && rule.Match.Kind != "summary")
          Wrong(where + ".match.kind", "\"detail\" or \"summary\" expected");
      }
      rule.Processing = OptInt(d["processing"], where + ".processing").value_or(0);
      rule.Outcome = Str(d["outcome"], where + ".outcome");
      // An empty outcome passes and is stored as such, so code that reads the rule must handle it
      // beside the four names.
      if (!rule.Outcome.empty() && rule.Outcome != "accepted" && rule.Outcome != "no_deduction" &&
          rule.Outcome != "refused" && rule.Outcome != "voided")
        Wrong(where + ".outcome", "accepted, no_deduction, refused or voided expected");
      rule.Sfcg = OptInt(d["sfcg"], where + ".sfcg");
      rule.Message = Str(d["message"], where + ".message");
      const JsonValue& ded = d["deduction"];
      // Three cases stay apart: no key leaves rule.Deduction untouched, "none" sets only None, and
      // an object fills the fields. Any other string reaches Object() and is refused.
      if (!ded.IsNull()) {
        DeductionRule dr;
        if (ded.IsString() && ded.Text() == "none") {
          dr.None = true;
        } else {
          Object(ded, where + ".deduction");
          dr.Sfcg = OptInt(ded["sfcg"], where + ".deduction.sfcg");
          dr.Ykkhj = Str(ded["ykkhj"], where + ".deduction.ykkhj");
          dr.Ykje = Str(ded["ykje"], where + ".deduction.ykje");
          dr.Message = Str(ded["message"], where + ".deduction.message");
          dr.After = OptInt(ded["after"], where + ".deduction.after").value_or(0);
        }
        rule.Deduction = dr;
      }
      const JsonValue& inv = d["invalidation"];
      if (!inv.IsNull()) {
        InvalidationRule ir;
        // Takes the same shape as deduction: the word "lost" or an object, with an absent key
        // leaving rule.Invalidation untouched.
        if (inv.IsString() && inv.Text() == "lost") {
          ir.Lost = true;
        } else {
          Object(inv, where + ".invalidation");
          ir.Sfcg = OptInt(inv["sfcg"], where + ".invalidation.sfcg");
          ir.Message = Str(inv["message"], where + ".invalidation.message");
        }
        rule.Invalidation = ir;
      }
      const JsonValue& fp = d["foreign_persons"];
      if (!fp.IsNull()) {
        Object(fp, where + ".foreign_persons");
        rule.ForeignAgent = Str(fp["agent"], where + ".foreign_persons.agent");
        const JsonValue& persons = fp["persons"];
        // Unlike the other lists, persons is required once foreign_persons is given, because null
        // is not an array; an empty array is accepted.
        if (!persons.IsArray()) Wrong(where + ".foreign_persons.persons", "an array expected");
        for (const JsonValue& p : persons.Items()) {
          Object(p, where + ".foreign_persons.persons");
          rule.ForeignPersons.push_back({Str(p["zzlxDm"], "zzlxDm"), Str(p["zzhm"], "zzhm"), Str(p["nsrsbh"], "nsrsbh")});
        }
      }
      s.Declarations.push_back(std::move(rule));
    }
  }

  const JsonValue& failures = root["failures"];
  if (!failures.IsNull()) {
    if (!failures.IsArray()) Wrong("failures", "an array expected");
    int i = 0;
    for (const JsonValue& f : failures.Items()) {
      std::string where = "failures[" + std::to_string(i++) + "]";
      Object(f, where);
      FailureRule r;
      r.Service = Str(f["service"], where + ".service");
      r.Code = OptInt(f["code"], where + ".code");
      r.Reason = Str(f["reason"], where + ".reason");
      // Unlike code, which stays optional, times and delay_ms fall back to 0, so a missing key and
      // a written 0 look the same afterwards.
      r.Times = OptInt(f["times"], where + ".times").value_or(0);
      r.DelayMs = OptInt(f["delay_ms"], where + ".delay_ms").value_or(0);
      r.Taxpayer = Str(f["taxpayer"], where + ".taxpayer");
      r.Wysbh = Str(f["wysbh"], where + ".wysbh");
      // A missing delay has become 0 by now and passes; both ends of the range are allowed.
      if (r.DelayMs < 0 || r.DelayMs > 600000) Wrong(where + ".delay_ms", "0 to 600000 expected");
      s.Failures.push_back(std::move(r));
    }
  }
  return s;
}

Scenario Scenario::FromText(const std::string& text) { return FromJson(JsonValue::Parse(text)); }

// An unreadable path throws the same JsonError as bad content, so callers need one handler. An
// empty file gives an empty text, which the parser refuses with "value expected".
Scenario Scenario::FromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw JsonError("scenario: cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return FromText(ss.str());
}

}  // namespace bureau
