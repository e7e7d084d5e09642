/*
 * Holds what the commands share: table columns, input checks, export and print helpers, and the
 * way a command is registered and run. The Registry functions build the command tree; a callback
 * made by Run or RunAlone only records the chosen function, so parsing does not execute it.
 * RunCommand needs the parsed tree: it derives the full command name, opens the Session, calls
 * WriteAs unless the name is listed as a reader, arms interrupt handling and then runs the
 * function. Those names are compared as text, so renaming a command means changing the lists here
 * too.
 */
#include "cmd_common.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "app/interrupt.h"
#include "registration.h"

namespace cli {

using namespace zdgxhl;

std::string PropText(IBusinessObject& record, const char16_t* name) {
  WideString v;
  record.GetPropTextByName(name, v);
  return U8(v);
}

// HasProperty is asked first so that an unknown name gets its own message. Failures are printed
// here; when the record gives no reason, the rejected value is shown.
bool SetProp(Session& s, IBusinessObject& record, const std::string& name, const std::string& value) {
  WideString error;
  if (!record.HasProperty(W(name))) {
    s.Out().Error("unknown property " + name);
    return false;
  }
  if (record.SetPropTextByName(W(name), W(value), error)) return true;
  s.Out().Error(name + ": " + (error.empty() ? std::string("invalid value ") + value : U8(error)));
  return false;
}

std::vector<Column> CompanyColumns() {
  return {Prop("QYID"), Prop("NSRSBH"), Prop("QYMC"), ExtraProp("ZGSWJG"), Prop("ZGSWJGMC"), ExtraProp("DJXH"),
          FlagProp("SFHGT")};
}

namespace {
// Goes from a summary record to its company. The result is null when the record is not a tax
// summary or has no company, so test it first.
IntfPtr<IZDGXHLQYXXItem> CompanyOf(IBusinessObject& summary) {
  IntfPtr<IZDGXHLTaxSummaryItem> s = IntfPtr<IBusinessObject>(&summary).As<IZDGXHLTaxSummaryItem>();
  return s ? s->GetQYXXItem() : IntfPtr<IZDGXHLQYXXItem>();
}
// Makes a column filled from the linked company instead of the row's own record; without a company
// the cell is blank. The getter keeps the name pointer, not a copy, so name must outlive the
// column, as literals do. With flag set, 1 becomes 是, 0 becomes 否 and other text stays.
Column CompanyProp(const char16_t* name, const std::string& title, bool extra = false, bool flag = false) {
  Column col{Label(title), [name, flag](IBusinessObject& r) {
               IntfPtr<IZDGXHLQYXXItem> c = CompanyOf(r);
               std::string v = c ? PropText(*c, name) : std::string();
               if (flag) v = v == "1" ? "是" : v == "0" ? "否" : v;
               return v;
             }};
  col.Name = title;
  col.Extra = extra;
  return col;
}
}  // namespace

std::vector<Column> SummaryColumns() {
  return {Prop("WYID"),           Prop("SDYF"),
          CompanyProp(u"QYID", "QYID", true), CompanyProp(u"NSRSBH", "NSRSBH", true),
          CompanyProp(u"QYMC", "QYMC"), CompanyProp(u"SFHGT", "SFHGT", false, true),
          Prop("SRE"),            ExtraProp("MSSD"),
          ExtraProp("ZYKCJZE"),   Prop("YNSSDE"),
          ExtraProp("SL"),        Prop("YNSE"),
          Prop("SJYNSE"),         FlagProp("SFMXSB"),
          Prop("SBWYID")};
}

JsonExtras SummaryExtras() {
  return [](IBusinessObject& r) {
    std::vector<std::pair<std::string, std::string>> extra;
    if (IntfPtr<IZDGXHLQYXXItem> c = CompanyOf(r)) extra.emplace_back("QYXXItem", RecordJson(*c));
    return extra;
  };
}

std::vector<Column> DetailColumns() {
  return {Prop("WYID"),     ExtraProp("HZWYID"), Prop("XM"),          Prop("ZZLX"),        Prop("ZZHM"),
          ExtraProp("QSRQ"), ExtraProp("ZZRQ"),   Prop("SRE"),         ExtraProp("MSSD"),   ExtraProp("ZYKCJZE"),
          Prop("YNSSDE"),    Prop("YNSE"),        Prop("SJYNSE")};
}

std::vector<Column> DeclarationColumns() {
  // Only the value 1 is marked; any other leaves the cell blank.
  Column temp{"临时", [](IBusinessObject& r) { return PropText(r, u"IsTemp") == "1" ? "是" : ""; }};
  temp.Name = "ISTEMP";
  return {Prop("WYID"), Prop("SBCS"), Prop("SDYF"),  ExtraProp("SWJGDM"), Prop("SWJGMC"), FlagProp("SFHGT"),
          Prop("QYSL"), Prop("SRE"),  Prop("YNSE"),  ExtraProp("SBLX"),   Prop("BBZT"),     ExtraProp("WYSBH"),
          temp};
}

std::vector<Column> SummaryDataItemColumns() {
  return {Prop("HZBH"), ExtraProp("SSGSNSRSBH"), Prop("SSGSMC"),   ExtraProp("ZGSWJGDM"), FlagProp("SFHGT"),
          Prop("SRE"),  Prop("YNSE"),             Prop("YINGKJSE"), ExtraProp("YSBSE"),    Prop("SJYNSE")};
}

std::vector<Column> SummaryDataDeclarationColumns() {
  return {Prop("WYSBH"), Prop("SDYF"), Prop("ZGSWJGDM"), FlagProp("SFHGT"), Prop("BBZT"), Prop("SBFKXX")};
}

// An empty pointer means there was no manager or Run failed, so test the result before using it.
IntfPtr<IZDGXHLQYXXItems> LoadCompanies(Session& s, IZDGXHLQYXXCondition* condition) {
  IZDGXHLQYXXMgr* mgr = s.Company();
  if (!mgr) return {};
  IntfPtr<IZDGXHLQYXXItems> items;
  if (!s.Run(mgr, "loading the companies", [&] { return mgr->LoadObjects(items, condition, nullptr); })) return {};
  return items;
}

bool IsAmount(const std::string& text) {
  Currency c;
  return !text.empty() && Currency::TryParse(text, c);
}

// Checks the form only: 15 to 20 letters and digits pass, with no check digit computed. The
// unsigned char parameter is needed because isalnum is undefined for most negative values, which
// bytes of Chinese text can be.
bool IsTaxpayerNumber(const std::string& text) {
  return text.size() >= 15 && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// The strict form, whose false is meant to stop the caller; NoteUnlikeTaxpayerNumber only prints a
// note and lets the value through.
bool TaxpayerNumberChecked(Session& s, const std::string& option, const std::string& text) {
  if (IsTaxpayerNumber(text)) return true;
  s.Out().Error(option + " must be the company's taxpayer number, 15 to 20 letters and digits (a unified social " +
                "credit code has 18): " + text);
  return false;
}

void NoteUnlikeTaxpayerNumber(Session& s, const std::string& text) {
  if (text.empty() || IsTaxpayerNumber(text)) return;
  s.Out().Message("note: " + text + " does not look like a taxpayer number (15 to 20 letters and digits; a " +
                  "unified social credit code has 18); kept as given, the bureau may not know it");
}

// Works on the path's text: the file need not exist, symbolic links are not resolved, and
// a/../b.csv loses its a/.. part. On an error the name comes back unchanged.
std::string FullPath(const std::string& file) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(file, ec);
  return ec ? file : p.lexically_normal().string();
}

// Checks an export's target without creating anything; an existing file is not refused. status
// counts only when the answer is false: usage for a wrong extension, failure for a folder problem.
// On true it still holds the failure code, so a caller must not return it as the result.
bool ExportTarget(Session& s, const std::string& file, std::string& full, int* status) {
  namespace fs = std::filesystem;
  full = FullPath(file);
  std::string ext = fs::path(full).extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  *status = kExitFailure;
  if (ext != ".xlsx" && ext != ".csv") {
    s.Out().Error("exports are written as .xlsx or .csv workbooks: " + file +
                  (ext.empty() ? " has no extension" : " ends in " + ext));
    *status = kExitUsage;
    return false;
  }
  std::error_code ec;
  const fs::path folder = fs::path(full).parent_path();
  // With an error_code, a folder that cannot be examined gives false here instead of an exception.
  if (!fs::is_directory(folder, ec)) {
    s.Out().Error("the folder " + folder.string() + " does not exist");
    return false;
  }
  if (fs::is_directory(full, ec)) {
    s.Out().Error(full + " is a folder");
    return false;
  }
  return true;
}

void ShowPrinted(Session& s, bool preview) {
  if (s.Printed().empty()) return;
  const std::string pdf = FullPath(s.Printed().back());
  s.Out().Value("file", pdf, "file");
  if (!preview) return;
  // A viewer needs a desktop: a display and the desktop's opener.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string opener;
  if ((display && *display) || (wayland && *wayland)) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t start = 0; start <= dirs.size() && opener.empty();) {
      std::size_t colon = dirs.find(':', start);
      std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      // After the last entry start is set beyond dirs.size(), which ends the loop; the first
      // executable match ends it too.
      start = colon == std::string::npos ? dirs.size() + 1 : colon + 1;
      const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/xdg-open";
      if (::access(candidate.c_str(), X_OK) == 0) opener = candidate;
    }
  }
  if (opener.empty()) {
    s.Out().Message("no PDF viewer here (no desktop); open " + pdf);
    return;
  }
  // The viewer runs on its own: the command does not wait for it.
  pid_t child = ::fork();
  // Two forks detach the viewer: the first child exits at once, so the wait below is short, and
  // the second is adopted by another process and leaves no zombie here. _exit keeps output buffers
  // copied by fork from being flushed twice.
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      // Keeps the viewer's output from mixing with the command's own, which may be JSON.
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      ::execl(opener.c_str(), opener.c_str(), pdf.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(0);
  }
  if (child > 0) ::waitpid(child, nullptr, 0);
  s.Out().Message("opened in the PDF viewer");
}

bool Confirmed(Session& s, const std::string& question) { return s.Confirm(question, true); }

// Follows the subcommands chosen on the command line, so the app must be parsed already. "zdgxhl
// agent registration list" gives "agent registration list"; with no subcommand the result is
// empty.
std::string CommandPath(const CLI::App& app) {
  std::string path;
  for (const CLI::App* a = &app;;) {
    auto subs = a->get_subcommands();
    if (subs.empty()) break;
    a = subs.front();
    path += (path.empty() ? "" : " ") + a->get_name();
  }
  return path;
}

// Needs the exact full name. A command missing from the list is treated as writing, so a new
// command that only reads must be added here.
bool IsReader(const std::string& command) {
  static const char* const kReaders[] = {
      "period show",  "agent registration list", "company list",  "company export", "company print",
      "income list",  "income detail list",      "income export", "income print",   "declare list",
      "summary list", "summary export",          "summary print", "config show"};
  for (const char* r : kReaders)
    if (command == r) return true;
  return false;
}

int RunCommand(const CLI::App& app, GlobalOptions g, Output& out, const std::function<int(Session&)>& run) {
  const std::string command = CommandPath(app);
  Session session(g, out);
  if (!IsReader(command)) session.WriteAs("zdgxhl " + command);
  // Commands that talk to the bureau are not cut off halfway by a signal.
  static const std::pair<const char*, const char*> kExchanges[] = {
      {"declare submit",
       "interrupted: run `zdgxhl declare feedback --all` (the bureau may have received the declaration; when it has "
       "no record of it, `zdgxhl declare release WYID` frees its income)"},
      {"declare invalidate", "interrupted: run `zdgxhl declare feedback --all` (the bureau may have the request)"},
      {"declare feedback", "interrupted: run `zdgxhl declare feedback ...` again (nothing of the answer was applied)"},
      {"declare release", "interrupted: run `zdgxhl declare feedback ...` (nothing was released)"},
      {"summary declare", "interrupted: run `zdgxhl summary feedback --all` (the bureau may have the declaration)"},
      {"summary feedback", "interrupted: run `zdgxhl summary feedback --all` again"},
      {"summary download", "interrupted: run `zdgxhl summary download` again (nothing was stored)"},
      {"company download", "interrupted: run the command again (nothing was stored)"},
      {"company refresh", "interrupted: run the command again"},
      {"agent registration add", "interrupted: run the command again"},
      {"agent registration update", "interrupted: run the command again"},
  };
  // Set only for the commands in the table, so the check after run leaves the others alone; an
  // interrupted import keeps its own status.
  bool guarded = false;
  for (const auto& [name, hint] : kExchanges)
    if (command == name) {
      ArmInterrupts(hint);
      guarded = true;
    }
  // An import stops at its next row and stores nothing (see IncomeImport).
  if (command == "income import")
    ArmInterrupts("interrupted: nothing of the import was stored; the data folder is as it was before",
                  "interrupted: the import stops at its next row and stores nothing (interrupt again to stop at once)");
  int status = run(session);
  // An interrupt during a guarded command replaces the status that run returned, even a success,
  // so a calling script sees kExitInterrupted.
  if (guarded && Interrupted()) {
    out.Error("interrupted: the command stopped before its next exchange with the bureau; what was not sent can be "
              "sent again");
    status = kExitInterrupted;
  }
  return status;
}

// Tests only the beginning, in lower case; what follows the two slashes is not checked.
bool IsWebAddress(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// ---------------------------------------------------------------- registration

// Global options are accepted after the subcommands as well, and every
// subcommand's help names them.
const char* const kGlobalOptionsHelp =
    "Global options (before or after the command):\n"
    "  --data DIR        the data folder (default ./zdgxhl-data)\n"
    "  --json            print results as one JSON object\n"
    "  --yes             answer every question with yes\n"
    "  --library FILE    the service library libzdgxhl.so\n"
    "  --columns LIST    the columns of lists: all, or names such as SRE,MSSD\n"
    "  --verbose         every note, not only the first few\n"
    "  --version         the program's version\n";

CLI::App* Registry::Sub(CLI::App* parent, const std::string& name, const std::string& help) const {
  CLI::App* a = parent->add_subcommand(name, help);
  // Hands options this subcommand does not know up to its parent. Each level needs it, or --json
  // after "company list" would not reach the top.
  a->fallthrough();
  a->footer(kGlobalOptionsHelp);
  return a;
}

CLI::App* Registry::Group(CLI::App* parent, const std::string& name, const std::string& help) const {
  CLI::App* a = Sub(parent, name, help);
  a->require_subcommand(1);
  return a;
}

// The returned callback stores f for execution after parsing. It holds a pointer to the Action,
// which must still exist when the parser fires the callback.
std::function<void()> Registry::Run(std::function<int(Session&)> f) const {
  Action* chosen = &Chosen;
  return [chosen, f = std::move(f)] { chosen->Run = f; };
}

// The counterpart for commands that need no Session; f goes into a separate member of the same
// Action.
std::function<void()> Registry::RunAlone(std::function<int()> f) const {
  Action* chosen = &Chosen;
  return [chosen, f = std::move(f)] { chosen->RunAlone = f; };
}

// CLI11 takes an empty string from the check as valid and other text as the error message. The
// validator is built on first use and then shared.
const CLI::Validator& MonthCheck() {
  static const CLI::Validator check(
      [](std::string& v) { return zhost::IsMonthText(v) ? std::string() : "must be a month yyyymm, e.g. 201508: " + v; },
      "yyyymm");
  return check;
}

}  // namespace cli
