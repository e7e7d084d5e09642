// zdgxhl: the withholding agent's program for dividend and bonus income of
// listed companies. It loads the service library as any host does and offers
// its work as commands (see `zdgxhl --help` and README.md).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "cmd_common.h"
#include "cmd_serve.h"
#include "commands.h"

namespace {

using cli::GlobalOptions;
using cli::Session;

struct Action {
  std::function<int(Session&)> Run;
  std::function<int()> RunAlone;  // the demo makes its own session
};

#ifndef ZDGXHL_VERSION
#error "ZDGXHL_VERSION comes from the build (cli/CMakeLists.txt)"
#endif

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

// Edits between two words (insertions, deletions, substitutions, swaps of
// neighbours), for suggesting the command meant.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// For a word that is no command where one was expected: the nearest
// command of that level ("company lsit" -> "company list").
std::string Suggestion(const CLI::App& app) {
  const CLI::App* at = &app;
  std::string path = "zdgxhl";
  while (true) {
    auto subs = at->get_subcommands();
    if (subs.empty()) break;
    at = subs.front();
    path += " " + at->get_name();
  }
  std::vector<std::string> rest = app.remaining(true);
  if (rest.empty() || rest.front().empty() || rest.front()[0] == '-') return {};
  const std::string& word = rest.front();
  std::string best;
  std::size_t bestDistance = word.size() / 2 + 1;
  for (const CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; })) {
    std::size_t d = Distance(word, sub->get_name());
    if (d < bestDistance || (d == bestDistance && best.empty() && d <= 2)) {
      bestDistance = d;
      best = sub->get_name();
    }
  }
  return best.empty() ? std::string() : "did you mean `" + path + " " + best + "`?";
}

bool AskedForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--json") return true;
  return false;
}
CLI::App* Sub(CLI::App* parent, const std::string& name, const std::string& help) {
  CLI::App* a = parent->add_subcommand(name, help);
  a->fallthrough();
  a->footer(kGlobalOptionsHelp);
  return a;
}

template <class T>
std::shared_ptr<T> Keep() {
  return std::make_shared<T>();
}

}  // namespace

// A month option: yyyymm, checked the same way everywhere.
const CLI::Validator kMonth(
    [](std::string& v) { return zhost::IsMonthText(v) ? std::string() : "must be a month yyyymm, e.g. 201508: " + v; },
    "yyyymm");

int main(int argc, char** argv) {
  cli::Output out(false);
  CLI::App app{"zdgxhl: withholding of tax on dividend and bonus income from listed companies"};
  app.require_subcommand(1);
  GlobalOptions g;
  app.add_option("--data", g.Data, "the data folder (database, configuration, documents, PDFs)")
      ->default_str("./zdgxhl-data")
      ->each([&](const std::string&) { g.DataGiven = true; });
  app.add_flag("--json", g.Json, "print results as JSON");
  app.add_flag("--yes", g.Yes, "answer every question with yes");
  app.add_option("--library", g.Library, "the service library libzdgxhl.so (default: $ZDGXHL_LIBRARY or the built one)");
  std::string columns;
  bool verbose = false;
  app.add_flag("--verbose", verbose, "every note, not only the first few");
  app.add_option("--columns", columns, "the columns of lists: all, or names such as SRE,MSSD (default: the main ones)");
  app.set_version_flag("--version", std::string("zdgxhl ") + ZDGXHL_VERSION);

  Action action;
  auto run = [&](std::function<int(Session&)> f) { return [&action, f] { action.Run = f; }; };

  // ---- set-up
  {
    auto o = Keep<cli::InitOptions>();
    CLI::App* c = Sub(&app, "init", "set up the withholding agent (and the bureau address)");
    c->add_option("--agent-nsrsbh", o->Nsrsbh, "the agent's taxpayer identification number")->required();
    c->add_option("--agent-name", o->Name, "the agent's name")->required();
    c->add_option("--agent-swjgdm", o->Swjgdm, "code of the agent's competent tax authority")->required();
    c->add_option("--agent-swjgmc", o->Swjgmc, "name of the agent's competent tax authority")->required();
    c->add_option("--agent-swdjzh", o->Swdjzh, "the agent's tax registration certificate number");
    c->add_option("--bureau", o->Bureau, "address of the bureau, e.g. http://127.0.0.1:8600");
    c->callback(run([o](Session& s) { return cli::Init(s, *o); }));
  }
  {
    CLI::App* p = Sub(&app, "period", "the current income and withholding months");
    p->require_subcommand(1);
    auto o = Keep<cli::PeriodOptions>();
    CLI::App* set = Sub(p, "set", "set the months");
    set->add_option("--sdyf", o->Sdyf, "income month yyyymm")->required()->check(kMonth);
    set->add_option("--kjyf", o->Kjyf, "withholding month yyyymm")->required()->check(kMonth);
    set->callback(run([o](Session& s) { return cli::PeriodSet(s, *o); }));
    Sub(p, "show", "show the agent and the months")->callback(run([](Session& s) { return cli::PeriodShow(s); }));
  }
  {
    CLI::App* agent = Sub(&app, "agent", "the withholding agent");
    agent->require_subcommand(1);
    CLI::App* reg = Sub(agent, "registration", "the agent's registrations at tax authorities");
    reg->require_subcommand(1);
    auto o = Keep<cli::RegistrationOptions>();
    CLI::App* add = Sub(reg, "add", "add a registration and fetch its details from the bureau");
    add->add_option("--swjgdm", o->Swjgdm, "tax authority code")->required();
    add->add_option("--swjgmc", o->Swjgmc, "tax authority name")->required();
    add->add_option("--djxh", o->Djxh, "registration sequence number")->required();
    add->add_flag("--hgt", o->Hgt, "the registration for stock-connect income");
    add->add_flag("--offline", o->Offline, "store it without fetching the details");
    add->callback(run([o](Session& s) { return cli::RegistrationAdd(s, *o); }));
    Sub(reg, "update", "fetch the details of every registration again (办税信息更新)")
        ->callback(run([](Session& s) { return cli::RegistrationUpdate(s); }));
    Sub(reg, "list", "list the registrations")->callback(run([](Session& s) { return cli::RegistrationList(s); }));
  }

  // ---- settings
  {
    CLI::App* cf = Sub(&app, "config", "the settings of the data folder (zdgxhl.conf)");
    cf->require_subcommand(1);
    auto name = Keep<std::string>();
    CLI::App* c = Sub(cf, "show", "show the settings, or the one named");
    c->add_option("name", *name, "a setting, e.g. bureau.Address");
    c->callback(run([name](Session& s) { return cli::ConfigShow(s, *name); }));
    auto setName = Keep<std::string>();
    auto value = Keep<std::string>();
    c = Sub(cf, "set", "change a setting (the value - reads it from standard input, unechoed)");
    c->add_option("name", *setName, "the setting, e.g. bureau.Address or envelope.ChannelPassword")->required();
    c->add_option("value", *value, "its new value")->required();
    c->callback(run([setName, value](Session& s) { return cli::ConfigSet(s, *setName, *value); }));
  }

  // ---- companies
  {
    CLI::App* co = Sub(&app, "company", "the register of listed companies");
    co->require_subcommand(1);
    auto dl = Keep<cli::CompanyDownloadOptions>();
    CLI::App* c = Sub(co, "download", "register a company with its data from the bureau");
    c->add_option("--nsrsbh", dl->Nsrsbh, "the company's taxpayer identification number")->required();
    c->add_option("--djxh", dl->Djxh, "its registration sequence number")->required();
    c->add_option("--choice", dl->Choice, "which company to take when the bureau sends several (1, 2, ...)")
        ->check(CLI::PositiveNumber);
    c->callback(run([dl](Session& s) { return cli::CompanyDownload(s, *dl); }));

    auto add = Keep<cli::CompanyAddOptions>();
    c = Sub(co, "add", "register a company by hand");
    c->add_option("--nsrsbh", add->Nsrsbh, "taxpayer identification number");
    c->add_option("--name", add->Name, "company name")->required();
    c->add_option("--swjgdm", add->Swjgdm, "competent tax authority code");
    c->add_option("--swjgmc", add->Swjgmc, "competent tax authority name");
    c->add_option("--djxh", add->Djxh, "registration sequence number");
    c->add_flag("--hgt", add->Hgt, "a company of stock-connect income");
    c->add_option("--set", add->Sets, "a further property NAME=VALUE (LXDZ, LXDH, FRDB, ...)");
    c->callback(run([add](Session& s) { return cli::CompanyAdd(s, *add); }));

    auto edit = Keep<cli::CompanyEditOptions>();
    c = Sub(co, "edit", "change a company of the register (the fields given)");
    c->add_option("qyid", edit->Qyid, "QYID of the company")->required();
    c->add_option("--nsrsbh", edit->Nsrsbh, "taxpayer identification number");
    c->add_option("--name", edit->Name, "company name");
    c->add_option("--swjgdm", edit->Swjgdm, "competent tax authority code");
    c->add_option("--swjgmc", edit->Swjgmc, "competent tax authority name");
    c->add_option("--djxh", edit->Djxh, "registration sequence number");
    c->add_option("--set", edit->Sets, "a further property NAME=VALUE (LXDZ, LXDH, FRDB, ...)");
    c->callback(run([edit](Session& s) { return cli::CompanyEdit(s, *edit); }));

    auto f = Keep<cli::CompanyFilter>();
    c = Sub(co, "list", "list the companies");
    c->add_option("--swjgdm", f->Swjgdm, "tax authority code (equal)");
    c->add_option("--swjgmc", f->Swjgmc, "part of the tax authority name");
    c->add_option("--name", f->Name, "part of the company name");
    c->callback(run([f](Session& s) { return cli::CompanyList(s, *f); }));

    auto ids = Keep<std::vector<int>>();
    c = Sub(co, "refresh", "refresh companies from the bureau (all, or the QYIDs given)");
    c->add_option("qyid", *ids, "QYID of a company");
    c->callback(run([ids](Session& s) { return cli::CompanyRefresh(s, *ids); }));

    auto del = Keep<std::vector<int>>();
    c = Sub(co, "delete", "delete companies without income");
    c->add_option("qyid", *del, "QYID of a company")->required();
    c->callback(run([del](Session& s) { return cli::CompanyDelete(s, *del); }));

    auto file = Keep<std::string>();
    c = Sub(co, "export", "export the companies to a spreadsheet");
    c->add_option("file", *file, "the spreadsheet to write")->required();
    c->callback(run([file](Session& s) { return cli::CompanyExport(s, *file); }));

    auto preview = Keep<bool>();
    c = Sub(co, "print", "print the companies (a PDF in the data folder's output/)");
    c->add_flag("--preview", *preview, "preview instead of printing");
    c->callback(run([preview](Session& s) { return cli::CompanyPrint(s, *preview); }));
  }

  // ---- income
  {
    CLI::App* in = Sub(&app, "income", "income summaries and details");
    in->require_subcommand(1);
    auto addFilter = [](CLI::App* c, cli::IncomeFilter& f) {
      c->add_option("--sdyf", f.Sdyf, "income month yyyymm (default: the current one)")->check(kMonth);
      c->add_flag("--all-months", f.AllMonths, "every month");
      c->add_option("--name", f.Name, "part of the company name");
      c->add_option("--swjgdm", f.Swjgdm, "the company's tax authority code");
      c->add_option("--swjgmc", f.Swjgmc, "part of the company's tax authority name");
      c->add_flag("--undeclared", f.Undeclared, "only income no declaration holds");
    };
    auto imp = Keep<cli::IncomeImportOptions>();
    CLI::App* c = Sub(in, "import", "import income summaries from a spreadsheet of the import template");
    c->add_option("file", imp->File, "the spreadsheet (xlsx, xls, ods, csv)")->required()->check(CLI::ExistingFile);
    c->add_flag("--dry-run", imp->DryRun, "check and report only");
    c->add_flag("--append", imp->Append,
                "store rows the month already holds undeclared (or that the file repeats) all the same");
    c->callback(run([imp](Session& s) { return cli::IncomeImport(s, *imp); }));

    auto add = Keep<cli::IncomeAddOptions>();
    c = Sub(in, "add", "add an income summary");
    c->add_option("--company", add->Company, "QYID of the company")->required();
    c->add_option("--sre", add->Sre, "income amount")->required();
    c->add_option("--mssd", add->Mssd, "tax-exempt income");
    c->add_option("--zykcjze", add->Zykcjze, "deductible donation");
    c->add_option("--sl", add->Sl, "tax rate in percent (default 20)");
    c->add_option("--bz", add->Bz, "remarks");
    c->add_option("--sdyf", add->Sdyf, "income month (default: the current one)")->check(kMonth);
    c->callback(run([add](Session& s) { return cli::IncomeAdd(s, *add); }));

    CLI::App* detail = Sub(in, "detail", "shareholders' income details of a summary");
    detail->require_subcommand(1);
    auto d = Keep<cli::DetailAddOptions>();
    c = Sub(detail, "add", "add a shareholder's income to a summary");
    c->add_option("--summary", d->Summary, "WYID of the income summary")->required();
    c->add_option("--xm", d->Xm, "the person's name")->required();
    c->add_option("--zzlx", d->Zzlx, "identity document type: " + cli::IdTypeList())->required();
    c->add_option("--zzhm", d->Zzhm, "identity document number")->required();
    c->add_option("--sre", d->Sre, "income amount")->required();
    c->add_option("--mssd", d->Mssd, "tax-exempt income");
    c->add_option("--zykcjze", d->Zykcjze, "deductible donation");
    c->add_option("--sl", d->Sl, "tax rate in percent (default 20)");
    c->add_option("--qsrq", d->Qsrq, "start of the income period yyyy-mm-dd (default: the month's first day)");
    c->add_option("--zzrq", d->Zzrq, "end of the income period yyyy-mm-dd (default: the month's last day)");
    c->add_option("--sdxm", d->Sdxm, "income item (default 0701)");
    c->add_option("--bz", d->Bz, "remarks");
    c->callback(run([d](Session& s) { return cli::IncomeDetailAdd(s, *d); }));
    auto which = Keep<std::string>();
    c = Sub(detail, "list", "list the details of a summary");
    c->add_option("--summary", *which, "WYID of the income summary")->required();
    c->callback(run([which](Session& s) { return cli::IncomeDetailList(s, *which); }));
    auto delSummary = Keep<std::string>();
    auto delIds = Keep<std::vector<std::string>>();
    c = Sub(detail, "delete", "delete shareholders' details of a summary (its sums follow)");
    c->add_option("--summary", *delSummary, "WYID of the income summary")->required();
    c->add_option("wyid", *delIds, "WYID of a detail")->required();
    c->callback(run([delSummary, delIds](Session& s) { return cli::IncomeDetailDelete(s, *delSummary, *delIds); }));

    auto lf = Keep<cli::IncomeFilter>();
    c = Sub(in, "list", "list income summaries");
    addFilter(c, *lf);
    c->callback(run([lf](Session& s) { return cli::IncomeList(s, *lf); }));

    auto ed = Keep<cli::IncomeEditOptions>();
    c = Sub(in, "edit", "change the figures of an income summary (an amendment's until it is sent)");
    c->add_option("wyid", ed->Wyid, "WYID of the summary")->required();
    c->add_option("--sre", ed->Sre, "income amount");
    c->add_option("--mssd", ed->Mssd, "tax-exempt income");
    c->add_option("--zykcjze", ed->Zykcjze, "deductible donation");
    c->add_option("--sl", ed->Sl, "tax rate in percent");
    c->add_option("--bz", ed->Bz, "remarks")->each([ed](const std::string&) { ed->BzGiven = true; });
    c->callback(run([ed](Session& s) { return cli::IncomeEdit(s, *ed); }));

    auto del = Keep<std::vector<std::string>>();
    c = Sub(in, "delete", "delete income summaries (and their details)");
    c->add_option("wyid", *del, "WYID of a summary")->required();
    c->callback(run([del](Session& s) { return cli::IncomeDelete(s, *del); }));

    auto ef = Keep<cli::IncomeFilter>();
    auto file = Keep<std::string>();
    c = Sub(in, "export", "export income summaries to the withholding report template");
    c->add_option("file", *file, "the spreadsheet to write")->required();
    addFilter(c, *ef);
    c->callback(run([file, ef](Session& s) { return cli::IncomeExport(s, *file, *ef); }));

    auto pf = Keep<cli::IncomeFilter>();
    auto preview = Keep<bool>();
    c = Sub(in, "print", "print income summaries (a PDF in output/)");
    c->add_flag("--preview", *preview, "preview instead of printing");
    addFilter(c, *pf);
    c->callback(run([preview, pf](Session& s) { return cli::IncomePrint(s, *preview, *pf); }));
  }

  // ---- declarations
  {
    CLI::App* de = Sub(&app, "declare", "monthly declarations to the bureau");
    de->require_subcommand(1);
    auto lo = Keep<cli::DeclareListOptions>();
    CLI::App* c = Sub(de, "list", "the declarations and the temporary groups of undeclared income");
    c->add_option("--sdyf", lo->Sdyf, "income month yyyymm (default: the current one)")->check(kMonth);
    c->add_flag("--all-months", lo->AllMonths, "every month");
    c->callback(run([lo](Session& s) { return cli::DeclareList(s, *lo); }));
    auto addSel = [&](const std::string& name, const std::string& help, int (*f)(Session&, const cli::Selection&),
                      bool all) {
      auto sel = Keep<cli::Selection>();
      CLI::App* sc = Sub(de, name, help);
      sc->add_option("wyid", sel->Ids, "WYID of a declaration");
      if (all) sc->add_flag("--all", sel->All, "every declaration it applies to");
      sc->callback(run([sel, f](Session& s) { return f(s, *sel); }));
    };
    addSel("submit", "declare to the bureau", &cli::DeclareSubmit, true);
    addSel("feedback", "fetch and apply the bureau's feedback", &cli::DeclareFeedback, true);
    addSel("invalidate", "ask the bureau to void accepted declarations", &cli::DeclareInvalidate, false);
    addSel("amend", "make the next version of accepted declarations", &cli::DeclareAmend, false);
    addSel("release", "free sent declarations the bureau has no record of (it is asked first)", &cli::DeclareRelease,
           false);
  }

  // ---- summary data
  {
    CLI::App* su = Sub(&app, "summary", "the bureau's summary data of the month and its declarations");
    su->require_subcommand(1);
    Sub(su, "download", "download the month's summary data (replaces the month's earlier download)")
        ->callback(run([](Session& s) { return cli::SummaryDownload(s); }));
    Sub(su, "create", "make the month's declarations from the summary data")
        ->callback(run([](Session& s) { return cli::SummaryCreate(s); }));
    auto f = Keep<cli::SummaryFilter>();
    CLI::App* c = Sub(su, "list", "the month's declarations and summary data");
    c->add_option("--status", f->Status, "only items whose declaration has this status text (e.g. 未申报)");
    c->add_option("--swjgmc", f->Swjgmc, "part of the tax authority name");
    c->add_option("--name", f->Name, "part of the company name");
    c->callback(run([f](Session& s) { return cli::SummaryList(s, *f); }));
    for (auto [name, help, fn] : {std::tuple{"declare", "declare to the bureau", &cli::SummaryDeclare},
                                  std::tuple{"feedback", "fetch and apply the bureau's feedback", &cli::SummaryFeedback}}) {
      auto sel = Keep<cli::Selection>();
      CLI::App* sc = Sub(su, name, help);
      sc->add_option("wysbh", sel->Ids, "WYSBH of a declaration");
      sc->add_flag("--all", sel->All, "every declaration it applies to");
      auto f2 = fn;
      sc->callback(run([sel, f2](Session& s) { return f2(s, *sel); }));
    }
    auto file = Keep<std::string>();
    c = Sub(su, "export", "export the summary data to a spreadsheet");
    c->add_option("file", *file, "the spreadsheet to write")->required();
    c->callback(run([file](Session& s) { return cli::SummaryExport(s, *file); }));
    Sub(su, "print", "print the summary data (a PDF in output/)")
        ->callback(run([](Session& s) { return cli::SummaryPrint(s); }));
  }

  // ---- demo
  cli::DemoOptions demo;
  CLI::App* dm = Sub(&app, "demo", "a whole month's cycle against an embedded bureau on loopback");
  dm->add_option("--out", demo.Out, "folder for everything the demo leaves (database, documents, exports, PDFs)");
  dm->callback([&] { action.RunAlone = [&] { return cli::Demo(g, demo, out); }; });

  // ---- the desk in the browser
  cli::ServeOptions serve;
  CLI::App* sv = Sub(&app, "serve", "the accountant's desk in the browser (a local web application)");
  sv->add_option("--port", serve.Port, "the port (0: a free one)")->default_str("8765");
  sv->add_option("--bind", serve.Bind, "the address to listen on")->default_str("127.0.0.1");
  sv->add_flag("--open", serve.Open, "open the page in the browser");
  sv->add_option("--question-timeout", serve.QuestionTimeoutS, "seconds a question waits for the page (then no)")
      ->default_str("300");
  sv->add_option("--max-upload-mb", serve.MaxUploadMb, "the largest upload in MB")->default_str("64");
  sv->add_option("--bureau", serve.Bureau, "change the folder's bureau address first, e.g. http://127.0.0.1:8600");
  sv->callback([&] { action.RunAlone = [&] { return cli::Serve(g, serve, out); }; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --version
    const std::string hint = Suggestion(app);
    if (AskedForJson(argc, argv)) {
      // Usage errors are JSON too; the reason goes to standard error as well.
      cli::Output failed(true);
      failed.Error(std::string(e.what()) + (hint.empty() ? "" : "; " + hint));
      failed.Finish(cli::kExitUsage);
      return cli::kExitUsage;
    }
    app.exit(e);
    if (!hint.empty()) std::cerr << hint << "\n";
    return cli::kExitUsage;
  }
  out = cli::Output(g.Json);
  out.SetColumns(columns);
  out.SetVerbose(verbose);

  int status = cli::kExitFailure;
  try {
    if (action.RunAlone) {
      status = action.RunAlone();
    } else if (action.Run) {
      status = cli::RunCommand(app, g, out, action.Run);
    }
  } catch (const std::exception& e) {
    out.Error(std::string("unexpected failure: ") + e.what());
    status = cli::kExitFailure;
  }
  return out.Finish(status);
}
