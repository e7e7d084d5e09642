// zdgxhl: the withholding agent's program for dividend and bonus income of
// listed companies. It loads the service library as any host does and offers
// its work as commands (see `zdgxhl --help` and README.md). Each command
// group registers its subcommands (registration.h); main holds the app, the
// global options and the dispatch.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "cmd_common.h"
#include "registration.h"

namespace {

using cli::GlobalOptions;
using cli::Session;

#ifndef ZDGXHL_VERSION
#error "ZDGXHL_VERSION comes from the build (cli/CMakeLists.txt)"
#endif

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
// The income group, here until its unit takes it (cmd_income.cpp).
void RegisterIncome(const cli::Registry& r) {
  using namespace cli;
  CLI::App* in = r.Sub(&r.App, "income", "income summaries and details");
  in->require_subcommand(1);
  auto addFilter = [](CLI::App* c, IncomeFilter& f) {
    c->add_option("--sdyf", f.Sdyf, "income month yyyymm (default: the current one)")->check(MonthCheck());
    c->add_flag("--all-months", f.AllMonths, "every month");
    c->add_option("--name", f.Name, "part of the company name");
    c->add_option("--swjgdm", f.Swjgdm, "the company's tax authority code");
    c->add_option("--swjgmc", f.Swjgmc, "part of the company's tax authority name");
    c->add_flag("--undeclared", f.Undeclared, "only income no declaration holds");
  };
  auto imp = Keep<IncomeImportOptions>();
  CLI::App* c = r.Sub(in, "import", "import income summaries from a spreadsheet of the import template");
  c->add_option("file", imp->File, "the spreadsheet (xlsx, xls, ods, csv)")->required()->check(CLI::ExistingFile);
  c->add_flag("--dry-run", imp->DryRun, "check and report only");
  c->add_flag("--append", imp->Append,
              "store rows the month already holds undeclared (or that the file repeats) all the same");
  c->callback(r.Run([imp](Session& s) { return IncomeImport(s, *imp); }));

  auto add = Keep<IncomeAddOptions>();
  c = r.Sub(in, "add", "add an income summary");
  c->add_option("--company", add->Company, "QYID of the company")->required();
  c->add_option("--sre", add->Sre, "income amount")->required();
  c->add_option("--mssd", add->Mssd, "tax-exempt income");
  c->add_option("--zykcjze", add->Zykcjze, "deductible donation");
  c->add_option("--sl", add->Sl, "tax rate in percent (default 20)");
  c->add_option("--bz", add->Bz, "remarks");
  c->add_option("--sdyf", add->Sdyf, "income month (default: the current one)")->check(MonthCheck());
  c->callback(r.Run([add](Session& s) { return IncomeAdd(s, *add); }));

  CLI::App* detail = r.Sub(in, "detail", "shareholders' income details of a summary");
  detail->require_subcommand(1);
  auto d = Keep<DetailAddOptions>();
  c = r.Sub(detail, "add", "add a shareholder's income to a summary");
  c->add_option("--summary", d->Summary, "WYID of the income summary")->required();
  c->add_option("--xm", d->Xm, "the person's name")->required();
  c->add_option("--zzlx", d->Zzlx, "identity document type: " + IdTypeList())->required();
  c->add_option("--zzhm", d->Zzhm, "identity document number")->required();
  c->add_option("--sre", d->Sre, "income amount")->required();
  c->add_option("--mssd", d->Mssd, "tax-exempt income");
  c->add_option("--zykcjze", d->Zykcjze, "deductible donation");
  c->add_option("--sl", d->Sl, "tax rate in percent (default 20)");
  c->add_option("--qsrq", d->Qsrq, "start of the income period yyyy-mm-dd (default: the month's first day)");
  c->add_option("--zzrq", d->Zzrq, "end of the income period yyyy-mm-dd (default: the month's last day)");
  c->add_option("--sdxm", d->Sdxm, "income item (default 0701)");
  c->add_option("--bz", d->Bz, "remarks");
  c->callback(r.Run([d](Session& s) { return IncomeDetailAdd(s, *d); }));
  auto which = Keep<std::string>();
  c = r.Sub(detail, "list", "list the details of a summary");
  c->add_option("--summary", *which, "WYID of the income summary")->required();
  c->callback(r.Run([which](Session& s) { return IncomeDetailList(s, *which); }));
  auto delSummary = Keep<std::string>();
  auto delIds = Keep<std::vector<std::string>>();
  c = r.Sub(detail, "delete", "delete shareholders' details of a summary (its sums follow)");
  c->add_option("--summary", *delSummary, "WYID of the income summary")->required();
  c->add_option("wyid", *delIds, "WYID of a detail")->required();
  c->callback(r.Run([delSummary, delIds](Session& s) { return IncomeDetailDelete(s, *delSummary, *delIds); }));

  auto lf = Keep<IncomeFilter>();
  c = r.Sub(in, "list", "list income summaries");
  addFilter(c, *lf);
  c->callback(r.Run([lf](Session& s) { return IncomeList(s, *lf); }));

  auto ed = Keep<IncomeEditOptions>();
  c = r.Sub(in, "edit", "change the figures of an income summary (an amendment's until it is sent)");
  c->add_option("wyid", ed->Wyid, "WYID of the summary")->required();
  c->add_option("--sre", ed->Sre, "income amount");
  c->add_option("--mssd", ed->Mssd, "tax-exempt income");
  c->add_option("--zykcjze", ed->Zykcjze, "deductible donation");
  c->add_option("--sl", ed->Sl, "tax rate in percent");
  c->add_option("--bz", ed->Bz, "remarks")->each([ed](const std::string&) { ed->BzGiven = true; });
  c->callback(r.Run([ed](Session& s) { return IncomeEdit(s, *ed); }));

  auto del = Keep<std::vector<std::string>>();
  c = r.Sub(in, "delete", "delete income summaries (and their details)");
  c->add_option("wyid", *del, "WYID of a summary")->required();
  c->callback(r.Run([del](Session& s) { return IncomeDelete(s, *del); }));

  auto ef = Keep<IncomeFilter>();
  auto file = Keep<std::string>();
  c = r.Sub(in, "export", "export income summaries to the withholding report template");
  c->add_option("file", *file, "the spreadsheet to write")->required();
  addFilter(c, *ef);
  c->callback(r.Run([file, ef](Session& s) { return IncomeExport(s, *file, *ef); }));

  auto pf = Keep<IncomeFilter>();
  auto preview = Keep<bool>();
  c = r.Sub(in, "print", "print income summaries (a PDF in output/)");
  c->add_flag("--preview", *preview, "preview instead of printing");
  addFilter(c, *pf);
  c->callback(r.Run([preview, pf](Session& s) { return IncomePrint(s, *preview, *pf); }));
}

}  // namespace

int main(int argc, char** argv) {
  cli::Output out(false);
  CLI::App app{"zdgxhl: withholding of tax on dividend and bonus income from listed companies"};
  app.require_subcommand(1);
  GlobalOptions g;
  app.add_option("--data", g.Data, "the data folder (database, configuration, documents, PDFs)")
      ->capture_default_str()
      ->each([&](const std::string&) { g.DataGiven = true; });
  app.add_flag("--json", g.Json, "print results as JSON");
  app.add_flag("--yes", g.Yes, "answer every question with yes");
  app.add_option("--library", g.Library, "the service library libzdgxhl.so (default: $ZDGXHL_LIBRARY or the built one)");
  std::string columns;
  bool verbose = false;
  app.add_flag("--verbose", verbose, "every note, not only the first few");
  app.add_option("--columns", columns, "the columns of lists: all, or names such as SRE,MSSD (default: the main ones)");
  app.set_version_flag("--version", std::string("zdgxhl ") + ZDGXHL_VERSION);

  cli::Action action;
  const cli::Registry registry{app, action, g, out};
  cli::RegisterSetupCommands(registry);
  cli::RegisterCompanyCommands(registry);
  RegisterIncome(registry);
  cli::RegisterDeclareCommands(registry);
  cli::RegisterSummaryCommands(registry);
  cli::RegisterDemoCommand(registry);
  cli::RegisterServeCommand(registry);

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
