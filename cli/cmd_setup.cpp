// Set-up of the host: the agent, the period and the agent's registrations.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "cmd_common.h"
#include "commands.h"
#include "registration.h"
#include "app/hints.h"
#include "app/registration_details.h"

namespace cli {

namespace {

// Runs the `init`, `period`, `agent registration` and `config` commands and binds them to the
// command line. Each handler takes a Session, opens it, works on the settings that Config()
// returns by reference, and reports through Out(). A change reaches the data folder only through
// SaveConfig(), so the handlers that edit settings check the input first, then open, edit and
// save, and return early with an exit code when a step fails. Bad arguments give kExitUsage; a
// session that can't be opened or saved gives kExitFailure. RegisterSetupCommands ties the parsed
// options to these handlers.
bool Digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Reads the settings held by the session, so the caller must have opened it. After Init it
// therefore shows the values just stored.
void ShowAgent(Session& s) {
  const zhost::HostConfig& c = s.Config();
  Output& out = s.Out();
  out.Value("nsrsbh", c.NSRSBH, "agent");
  out.Value("name", c.NSRMC, "name");
  out.Value("swjgdm", c.SWJGDM, "tax authority");
  out.Value("swjgmc", c.SWJGMC, "tax authority name");
  out.Value("bureau", c.BureauAddress, "bureau");
  out.Value("sdyf", c.SDYF, "income month");
  out.Value("kjyf", c.KJYF, "withholding month");
}

}  // namespace

// The arguments are all checked before the session is opened, so a usage error leaves the data
// folder alone.
int Init(Session& s, const InitOptions& o) {
  if (!IsTaxpayerNumber(o.Nsrsbh)) {
    s.Out().Error("--agent-nsrsbh must be a taxpayer number of 15 to 20 letters and digits");
    return kExitUsage;
  }
  if (!Digits(o.Swjgdm)) {
    s.Out().Error("--agent-swjgdm must be a tax authority code (digits)");
    return kExitUsage;
  }
  if (o.Name.empty() || o.Swjgmc.empty()) {
    s.Out().Error("--agent-name and --agent-swjgmc must not be empty");
    return kExitUsage;
  }
  if (!o.Bureau.empty() && !IsWebAddress(o.Bureau)) {
    s.Out().Error("--bureau must be an http:// or https:// address");
    return kExitUsage;
  }
  // Must come before Open(). Init is the only handler here that asks for this; the others call
  // Open() without it.
  s.AllowNewFolder();
  if (!s.Open()) return kExitFailure;
  // A reference into the session: the assignments below change the very settings that SaveConfig()
  // writes.
  zhost::HostConfig& c = s.Config();
  // A folder set up for another agent: its companies, income and
  // declarations would pass to the new one, so that is asked first.
  if (!c.NSRSBH.empty() && c.NSRSBH != o.Nsrsbh &&
      !Confirmed(s, "数据目录属于扣缴义务人 " + c.NSRSBH + "（" + c.NSRMC + "），其上市公司、收入和申报将归于 " +
                        o.Nsrsbh + "（" + o.Name + "），确定更换扣缴义务人？")) {
    // Nothing has been assigned yet, so c.NSRSBH still names the former agent here.
    s.Out().Error("nothing was changed: the data folder stays with the agent " + c.NSRSBH +
                  " (another agent gets a data folder of its own: --data DIR)");
    return kExitFailure;
  }
  c.NSRSBH = o.Nsrsbh;
  c.NSRMC = o.Name;
  c.SWJGDM = o.Swjgdm;
  c.SWJGMC = o.Swjgmc;
  // The certificate number and the bureau address are optional. An empty one counts as not given
  // and keeps the stored value, so `init` can be repeated without them but can't clear them.
  if (!o.Swdjzh.empty()) c.SWDJZH = o.Swdjzh;
  if (!o.Bureau.empty()) c.BureauAddress = o.Bureau;
  if (!s.SaveConfig()) return kExitFailure;
  s.Out().Message("the agent is set up in " + s.Env().Folders().Root);
  ShowAgent(s);
  return kExitOk;
}

// Sets both months together, because the rule between them can only be checked on the pair. The
// month format is checked here as well as by the option parser, so a direct caller meets the same
// rule.
int PeriodSet(Session& s, const PeriodOptions& o) {
  if (!zhost::IsMonthText(o.Sdyf) || !zhost::IsMonthText(o.Kjyf)) {
    s.Out().Error("--sdyf and --kjyf must be months yyyymm");
    return kExitUsage;
  }
  // Comparing text is enough for yyyymm, as year comes before month and the width is fixed:
  // "202401" is after "202312". Equal months pass.
  if (o.Kjyf < o.Sdyf) {
    s.Out().Error("the withholding month " + o.Kjyf + " lies before the income month " + o.Sdyf);
    return kExitUsage;
  }
  if (!s.Open()) return kExitFailure;
  s.Config().SDYF = o.Sdyf;
  s.Config().KJYF = o.Kjyf;
  if (!s.SaveConfig()) return kExitFailure;
  s.Out().Message("income month " + o.Sdyf + ", withholding month " + o.Kjyf);
  return kExitOk;
}

int PeriodShow(Session& s) {
  if (!s.Open()) return kExitFailure;
  ShowAgent(s);
  return kExitOk;
}

// Adds a registration or replaces the ones it conflicts with. Unless Offline is set, the details
// are fetched before the list is touched, so a failed fetch leaves the registrations as they were.
int RegistrationAdd(Session& s, const RegistrationOptions& o) {
  // Digits() is false for empty text, so this also rejects a missing code or number.
  if (!Digits(o.Swjgdm) || !Digits(o.Djxh)) {
    s.Out().Error("--swjgdm and --djxh must be digits");
    return kExitUsage;
  }
  if (o.Swjgmc.empty()) {
    s.Out().Error("--swjgmc must not be empty");
    return kExitUsage;
  }
  if (!s.Open()) return kExitFailure;
  if (s.Config().NSRSBH.empty()) {
    s.Out().Error("no agent is set up yet: run `zdgxhl init` first");
    return kExitFailure;
  }
  // The details first: a registration the bureau does not know is not kept.
  if (!o.Offline) {
    std::string error;
    if (!FetchRegistrationDetails(s, o.Djxh, &error)) {
      s.Out().Error(zapp::WithHints("the registration details of " + o.Djxh + " could not be fetched: " + error +
                                    " (nothing was changed; --offline keeps the registration without them)"));
      return kExitFailure;
    }
  }
  // One registration per tax authority, one for stock-connect income.
  std::vector<zhost::Registration>& regs = s.Config().Registrations;
  // An entry goes if it has the same DJXH, whatever its kind. Otherwise only entries of the same
  // kind compete: with Hgt set, any stock-connect entry goes, whichever authority it names;
  // without it, only the ordinary entry with the same SWJGDM. Adding an ordinary registration thus
  // keeps a stock-connect one at the same authority, unless the DJXH matches.
  regs.erase(std::remove_if(regs.begin(), regs.end(),
                            [&](const zhost::Registration& r) {
                              return r.DJXH == o.Djxh || (r.SFHGT == o.Hgt && (o.Hgt || r.SWJGDM == o.Swjgdm));
                            }),
             regs.end());
  // Added after the removal, since the new entry would match the condition above and be erased
  // too. A replaced registration therefore moves to the end of the list.
  regs.push_back(zhost::Registration{o.Swjgdm, o.Swjgmc, o.Djxh, o.Hgt});
  if (!s.SaveConfig()) return kExitFailure;
  s.Out().Message("registration " + o.Djxh + " at " + o.Swjgmc + (o.Hgt ? " (stock connect)" : "") +
                  (o.Offline ? " stored without its details" : " stored with its details"));
  return RegistrationList(s);
}

int RegistrationUpdate(Session& s) {
  if (!s.Open()) return kExitFailure;
  // A copy, so the loop doesn't depend on the session's own list while the session is passed to
  // the fetch.
  const auto regs = s.Config().Registrations;
  if (regs.empty()) {
    s.Out().Error("the agent has no registrations: add them with `zdgxhl agent registration add`");
    return kExitFailure;
  }
  // A failed fetch is counted and the loop goes on. With three registrations and one failure, two
  // are updated, one error is reported, and the command still ends with kExitFailure.
  int failed = 0;
  for (const zhost::Registration& r : regs) {
    std::string error;
    if (FetchRegistrationDetails(s, r.DJXH, &error)) {
      s.Out().Message("registration " + r.DJXH + ": details updated");
    } else {
      s.Out().Error("registration " + r.DJXH + ": " + error);
      ++failed;
    }
  }
  RegistrationList(s);
  return failed ? kExitFailure : kExitOk;
}

// Also called by RegistrationAdd and RegistrationUpdate on a session they have already opened, so
// Open() is called again there. GXSJ is not part of the registration entry but is looked up by its
// DJXH.
int RegistrationList(Session& s) {
  if (!s.Open()) return kExitFailure;
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  for (const zhost::Registration& r : s.Config().Registrations)
    rows.push_back({{"SWJGDM", r.SWJGDM},
                    {"SWJGMC", r.SWJGMC},
                    {"DJXH", r.DJXH},
                    {"SFHGT", r.SFHGT ? "1" : "0"},
                    {"GXSJ", RegistrationDetailsTime(s, r.DJXH)}});
  s.Out().Rows("registrations", rows);
  return kExitOk;
}

namespace {

// A line from standard input, not echoed on a terminal.
bool ReadSecretLine(const std::string& prompt, std::string& line) {
  const bool tty = ::isatty(0) == 1;
  termios saved{};
  if (tty) {
    // The prompt goes to standard error, which keeps it out of redirected output; piped input gets
    // no prompt.
    std::cerr << prompt << std::flush;
    if (::tcgetattr(0, &saved) == 0) {
      // Only the copy loses ECHO; `saved` keeps the former modes, to be put back after the read.
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(0, TCSANOW, &quiet);
    }
  }
  // False only when input ends before any character. An empty line counts as read and gives an
  // empty value.
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (tty) {
    ::tcsetattr(0, TCSANOW, &saved);
    // With echo off the user's Enter isn't shown, so the line is ended here.
    std::cerr << "\n";
  }
  // getline drops only the "\n"; text with "\r\n" endings would otherwise keep a "\r" at the end
  // of the value.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return got;
}

// Finds a setting by name regardless of case, or returns null. The result points into `all`, so
// the caller must keep that vector alive and unchanged while using it.
const zhost::SettingEntry* FindSetting(const std::vector<zhost::SettingEntry>& all, const std::string& name) {
  for (const zhost::SettingEntry& e : all) {
    // Equal lengths are what make e.Name[i] valid for each index of `name` below.
    if (e.Name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < name.size(); ++i)
      same = std::tolower(static_cast<unsigned char>(e.Name[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return &e;
  }
  return nullptr;
}

// A secret's value is never returned, only whether one is set. Print settings through this
// function, not from Value directly.
std::string Shown(const zhost::SettingEntry& e) {
  if (!e.Secret) return e.Value;
  return e.Value.empty() ? "(empty)" : "(set, not shown)";
}

}  // namespace

int ConfigShow(Session& s, const std::string& name) {
  if (!s.Open()) return kExitFailure;
  const std::vector<zhost::SettingEntry> all = zhost::ListSettings(s.Config());
  if (!name.empty()) {
    const zhost::SettingEntry* e = FindSetting(all, name);
    if (!e) {
      // The empty value is written to a copy, so the attempt made for its error text can't alter
      // the session's settings.
      zhost::HostConfig probe = s.Config();
      std::string error;
      zhost::SetSetting(probe, name, "", &error);  // says which names there are
      s.Out().Error(error);
      return kExitUsage;
    }
    s.Out().Value(e->Name, Shown(*e), e->Name);
    return kExitOk;
  }
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  for (const zhost::SettingEntry& e : all) rows.push_back({{"setting", e.Name}, {"value", Shown(e)}});
  s.Out().Rows("settings", rows);
  s.Out().Message("the settings live in " + s.Options().Data + "/" + zhost::kConfigFileName +
                  "; change one with `zdgxhl config set NAME VALUE`");
  return kExitOk;
}

int ConfigSet(Session& s, const std::string& name, const std::string& given) {
  std::string value = given;
  // A value of "-" is replaced by a line from standard input, which keeps a secret out of the
  // command line and shell history.
  if (given == "-" && !ReadSecretLine("value of " + name + ": ", value)) {
    s.Out().Error("no value on standard input for " + name);
    return kExitUsage;
  }
  {
    std::string lower;
    // Lower-cased so that the address check applies however the name is typed, for example
    // "Bureau.ADDRESS".
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "bureau.address" && !IsWebAddress(value)) {
      s.Out().Error("bureau.Address must be an http:// or https:// address: " + value);
      return kExitUsage;
    }
  }
  if (!s.Open()) return kExitFailure;
  // The change is tried on a copy, and the session takes it over only once SetSetting accepts it.
  zhost::HostConfig changed = s.Config();
  std::string error;
  if (!zhost::SetSetting(changed, name, value, &error)) {
    s.Out().Error(error);
    return kExitUsage;
  }
  s.Config() = changed;
  if (!s.SaveConfig()) return kExitFailure;
  // Listed again rather than echoing `value`: this gives the name as the settings spell it, and
  // Shown() masks a secret.
  const std::vector<zhost::SettingEntry> now = zhost::ListSettings(s.Config());
  if (const zhost::SettingEntry* e = FindSetting(now, name)) s.Out().Message(e->Name + " = " + Shown(*e));
  return kExitOk;
}

// The options are bound to their storage now but filled only when the command line is parsed,
// after this function has returned. Each callback therefore captures the handle from Keep() by
// value and reads it when it runs.
void RegisterSetupCommands(const Registry& r) {
  {
    auto o = Keep<InitOptions>();
    CLI::App* c = r.Sub(&r.App, "init", "set up the withholding agent (and the bureau address)");
    c->add_option("--agent-nsrsbh", o->Nsrsbh, "the agent's taxpayer identification number")->required();
    c->add_option("--agent-name", o->Name, "the agent's name")->required();
    c->add_option("--agent-swjgdm", o->Swjgdm, "code of the agent's competent tax authority")->required();
    c->add_option("--agent-swjgmc", o->Swjgmc, "name of the agent's competent tax authority")->required();
    c->add_option("--agent-swdjzh", o->Swdjzh, "the agent's tax registration certificate number");
    c->add_option("--bureau", o->Bureau, "address of the bureau, e.g. http://127.0.0.1:8600");
    c->callback(r.Run([o](Session& s) { return Init(s, *o); }));
  }
  {
    CLI::App* p = r.Group(&r.App, "period", "the current income and withholding months");
    auto o = Keep<PeriodOptions>();
    CLI::App* set = r.Sub(p, "set", "set the months");
    set->add_option("--sdyf", o->Sdyf, "income month yyyymm")->required()->check(MonthCheck());
    set->add_option("--kjyf", o->Kjyf, "withholding month yyyymm")->required()->check(MonthCheck());
    set->callback(r.Run([o](Session& s) { return PeriodSet(s, *o); }));
    r.Sub(p, "show", "show the agent and the months")->callback(r.Run([](Session& s) { return PeriodShow(s); }));
  }
  {
    CLI::App* agent = r.Group(&r.App, "agent", "the withholding agent");
    CLI::App* reg = r.Group(agent, "registration", "the agent's registrations at tax authorities");
    auto o = Keep<RegistrationOptions>();
    CLI::App* add = r.Sub(reg, "add", "add a registration and fetch its details from the bureau");
    add->add_option("--swjgdm", o->Swjgdm, "tax authority code")->required();
    add->add_option("--swjgmc", o->Swjgmc, "tax authority name")->required();
    add->add_option("--djxh", o->Djxh, "registration sequence number")->required();
    add->add_flag("--hgt", o->Hgt, "the registration for stock-connect income");
    add->add_flag("--offline", o->Offline, "store it without fetching the details");
    add->callback(r.Run([o](Session& s) { return RegistrationAdd(s, *o); }));
    r.Sub(reg, "update", "fetch the details of every registration again (办税信息更新)")
        ->callback(r.Run([](Session& s) { return RegistrationUpdate(s); }));
    r.Sub(reg, "list", "list the registrations")->callback(r.Run([](Session& s) { return RegistrationList(s); }));
  }

  {
    CLI::App* cf = r.Group(&r.App, "config", "the settings of the data folder (zdgxhl.conf)");
    // Not required: left out, it stays empty, and ConfigShow then lists all the settings.
    auto name = Keep<std::string>();
    CLI::App* c = r.Sub(cf, "show", "show the settings, or the one named");
    c->add_option("name", *name, "a setting, e.g. bureau.Address");
    c->callback(r.Run([name](Session& s) { return ConfigShow(s, *name); }));
    auto setName = Keep<std::string>();
    auto value = Keep<std::string>();
    c = r.Sub(cf, "set", "change a setting (the value - reads it from standard input, unechoed)");
    c->add_option("name", *setName, "the setting, e.g. bureau.Address or envelope.ChannelPassword")->required();
    c->add_option("value", *value, "its new value")->required();
    c->callback(r.Run([setName, value](Session& s) { return ConfigSet(s, *setName, *value); }));
  }
}

}  // namespace cli
