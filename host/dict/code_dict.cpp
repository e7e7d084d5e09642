/*
 * Reads bar-separated code tables into entries and answers lookups over them and over the agent
 * registrations. NewCodeDict loads four files into DictTable objects and hands them, with a
 * FJXXCodeDict around the registration provider, to one CodeDict. The tables stay as loaded, while
 * registrations are fetched anew for each lookup. Text is UTF-8 inside and converted at the
 * interface; lookup arguments are trimmed like the file's fields, and a linear search takes the
 * first match.
 */
#include "dict/code_dict.h"

#include <fstream>

#include "core/host_core.h"

namespace zhost {

using namespace zdgxhl;

namespace {
// Removing carriage returns lets files with CR LF line ends read the same in binary mode. The
// bytes cut here are ASCII and cannot occur inside a multi-byte UTF-8 character.
std::string TrimU8(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}
std::string Key(const WideString& w) { return TrimU8(ToUtf8(w)); }
}  // namespace

bool LoadCodeTable(const std::string& path, std::vector<DictEntry>& entries, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = path + ": cannot read the code table";
    return false;
  }
  std::vector<DictEntry> out;
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    ++n;
    // A byte order mark left in place would become part of the first key, or hide a leading "#".
    if (n == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    std::string t = TrimU8(line);
    if (t.empty() || t[0] == '#') continue;
    std::vector<std::string> parts;
    std::size_t p = 0;
    for (;;) {
      std::size_t bar = t.find('|', p);
      // Fields are trimmed one by one and empty ones are kept: "01 | A | Name" gives "01", "A",
      // "Name", while "01|A|Name|" gives four parts and is refused below.
      parts.push_back(TrimU8(t.substr(p, bar == std::string::npos ? std::string::npos : bar - p)));
      if (bar == std::string::npos) break;
      p = bar + 1;
    }
    if (parts.size() != 3 && parts.size() != 5) {
      // n counts blank and comment lines too, so it matches the line number an editor shows.
      if (error) *error = path + ":" + std::to_string(n) + ": expected key|code|name[|sdxm|zspm]";
      return false;
    }
    if (parts[0].empty()) {
      if (error) *error = path + ":" + std::to_string(n) + ": empty key";
      return false;
    }
    DictEntry e{parts[0], parts[1], parts[2], parts.size() == 5 ? parts[3] : "", parts.size() == 5 ? parts[4] : ""};
    out.push_back(std::move(e));
  }
  // Replaced only after the whole file has parsed; on a failure the caller's entries stay
  // untouched.
  entries = std::move(out);
  return true;
}

// ---------------------------------------------------------------- tables
const DictEntry* DictTable::Find(const WideString& key) const {
  std::string k = Key(key);
  // Duplicate keys are accepted when loading, and the earliest line of the file wins.
  for (const DictEntry& e : entries_)
    if (e.Key == k) return &e;
  return nullptr;
}
WideString STDCALL DictTable::NameOf(const WideString& key) {
  const DictEntry* e = Find(key);
  return e ? FromUtf8(e->Name) : WideString();
}
WideString STDCALL DictTable::CodeOf(const WideString& key) {
  const DictEntry* e = Find(key);
  return e ? FromUtf8(e->Code) : WideString();
}
WideString STDCALL DictTable::KeyOfCode(const WideString& code) {
  std::string c = Key(code);
  // A code field may be empty in the file, so without this test an empty code would find such an
  // entry.
  if (c.empty()) return {};
  for (const DictEntry& e : entries_)
    if (e.Code == c) return FromUtf8(e.Key);
  return {};
}
WideString STDCALL DictTable::SDXMCodeOf(const WideString& key) {
  const DictEntry* e = Find(key);
  return e ? FromUtf8(e->SDXMCode) : WideString();
}
WideString STDCALL DictTable::ZSPMCodeOf(const WideString& key) {
  const DictEntry* e = Find(key);
  return e ? FromUtf8(e->ZSPMCode) : WideString();
}

// ---------------------------------------------------------------- registrations
std::vector<Registration> FJXXCodeDict::Regs() const {
  // A missing provider or one that throws counts as having no registrations, so the lookups below
  // then answer empty text.
  try {
    return provider_ ? provider_() : std::vector<Registration>{};
  } catch (...) {
    return {};
  }
}
WideString STDCALL FJXXCodeDict::GetHGTDJXH() {
  for (const Registration& r : Regs())
    if (r.SFHGT) return FromUtf8(r.DJXH);
  return {};
}
WideString STDCALL FJXXCodeDict::GetDJXHBySWJGDM(const WideString& swjgdm) {
  std::string code = Key(swjgdm);
  // Fetched once so that both passes search the same list even if the configuration changes in
  // between.
  std::vector<Registration> regs = Regs();
  // the ordinary registration at that authority first; the stock-connect one only when it is the only one
  for (const Registration& r : regs)
    if (!r.SFHGT && r.SWJGDM == code) return FromUtf8(r.DJXH);
  for (const Registration& r : regs)
    if (r.SWJGDM == code) return FromUtf8(r.DJXH);
  return {};
}
WideString STDCALL FJXXCodeDict::GetSWJGDMByDJXH(const WideString& djxh) {
  std::string d = Key(djxh);
  // Otherwise empty input would match a registration whose DJXH is empty.
  if (d.empty()) return {};
  for (const Registration& r : Regs())
    if (r.DJXH == d) return FromUtf8(r.SWJGDM);
  return {};
}
WideString STDCALL FJXXCodeDict::GetSWJGMCByDJXH(const WideString& djxh) {
  std::string d = Key(djxh);
  if (d.empty()) return {};
  for (const Registration& r : Regs())
    if (r.DJXH == d) return FromUtf8(r.SWJGMC);
  return {};
}
WideString STDCALL FJXXCodeDict::GetRegistrationText() {
  std::string t;
  for (const Registration& r : Regs())
    t += "DJXH=" + r.DJXH + ";SWJGDM=" + r.SWJGDM + ";SWJGMC=" + r.SWJGMC + ";SFHGT=" + (r.SFHGT ? "1" : "0") + "\r\n";
  return FromUtf8(t);
}

// ---------------------------------------------------------------- dictionary
CodeDict::CodeDict(IntfPtr<DictTable> idTypes, IntfPtr<DictTable> incomeItems, IntfPtr<DictTable> countries,
                   IntfPtr<DictTable> industries, IntfPtr<FJXXCodeDict> fjxx)
    : idTypes_(std::move(idTypes)),
      incomeItems_(std::move(incomeItems)),
      countries_(std::move(countries)),
      industries_(std::move(industries)),
      fjxx_(std::move(fjxx)) {}

void STDCALL CodeDict::GetIDTypeTable(IntfPtr<IDictTable>& table) { table = IntfPtr<IDictTable>(idTypes_.get()); }
void STDCALL CodeDict::GetIncomeItemTable(IntfPtr<IIncomeItemTable>& table) {
  table = IntfPtr<IIncomeItemTable>(incomeItems_.get());
}
void STDCALL CodeDict::GetCountryTable(IntfPtr<IDictTable>& table) { table = IntfPtr<IDictTable>(countries_.get()); }
void STDCALL CodeDict::GetIndustryTable(IntfPtr<IDictTable>& table) {
  table = IntfPtr<IDictTable>(industries_.get());
}
void STDCALL CodeDict::GetFJXXCodeDict(IntfPtr<IZDGXHLFJXXCodeDict>& dict) {
  dict = IntfPtr<IZDGXHLFJXXCodeDict>(fjxx_.get());
}

IntfPtr<CodeDict> NewCodeDict(const std::string& hostDataDir, FJXXCodeDict::Provider registrations,
                              std::string* error) {
  // The order must match the CodeDict constructor's parameters, because the tables are passed on
  // by index.
  const char* files[4] = {"id_types.txt", "income_items.txt", "countries.txt", "industries.txt"};
  IntfPtr<DictTable> tables[4];
  for (int i = 0; i < 4; ++i) {
    std::vector<DictEntry> entries;
    // The first table that fails ends the work; LoadCodeTable has already put the file's path into
    // *error.
    if (!LoadCodeTable(hostDataDir + "/codes/" + files[i], entries, error)) return nullptr;
    tables[i] = New<DictTable>(std::move(entries));
  }
  return New<CodeDict>(tables[0], tables[1], tables[2], tables[3], New<FJXXCodeDict>(std::move(registrations)));
}

}  // namespace zhost
