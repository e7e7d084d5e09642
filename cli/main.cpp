// zdgxhl: the withholding agent's program for dividend and bonus income of
// listed companies. It loads the service library as any host does and offers
// its work as commands (see `zdgxhl --help` and README.md). Each command
// group registers its subcommands (registration.h); main holds the app, the
// global options and the dispatch.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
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

// The command line of the subcommand the parse reached ("zdgxhl income list").
const CLI::App* Reached(const CLI::App& app, std::string* path) {
  const CLI::App* at = &app;
  *path = "zdgxhl";
  while (true) {
    auto subs = at->get_subcommands();
    if (subs.empty()) break;
    at = subs.front();
    *path += " " + at->get_name();
  }
  return at;
}

// For a word that is no command where one was expected: the nearest
// command of that level ("company lsit" -> "company list").
std::string Suggestion(const CLI::App& app) {
  std::string path;
  const CLI::App* at = Reached(app, &path);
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

// For an option that the command reached does not have ("income list
// --sydf"): the reason, with the nearest option of that command or of the
// global ones when one is close; empty when every option was known.
std::string UnknownOption(const CLI::App& app) {
  std::string path;
  const CLI::App* at = Reached(app, &path);
  std::string word;
  for (const std::string& r : app.remaining(true))
    if (r.size() > 2 && r.compare(0, 2, "--") == 0) {
      word = r.substr(0, r.find('='));
      break;
    } else if (r.size() > 1 && r[0] == '-' && r[1] != '-' && !std::isdigit(static_cast<unsigned char>(r[1]))) {
      word = r;
      break;
    }
  if (word.empty()) return {};
  std::string best;
  const std::size_t dashes = word.compare(0, 2, "--") == 0 ? 2 : 1;
  std::size_t bestDistance = (word.size() - dashes) / 2 + 1;
  for (const CLI::App* level = at; level; level = level->get_parent())
    for (const CLI::Option* o : level->get_options()) {
      for (const std::string& name : o->get_lnames()) {
        const std::string candidate = "--" + name;
        if (candidate == word) return {};  // known: the fault is elsewhere
        std::size_t d = Distance(word, candidate);
        if (d < bestDistance) {
          bestDistance = d;
          best = candidate;
        }
      }
    }
  const std::string reason = "`" + word + "` is no option of `" + path + "`";
  return best.empty() ? reason : reason + "; did you mean `" + best + "`?";
}

// CLI11's "Could not convert: --company = abc" in the command's words: the
// options it converts are numbers (QYIDs, choices, ports).
std::string Unconverted(const CLI::ParseError& e) {
  const std::string what = e.what();
  const std::string head = "Could not convert: ";
  const std::size_t eq = what.find(" = ");
  if (what.compare(0, head.size(), head) != 0 || eq == std::string::npos) return {};
  return what.substr(head.size(), eq - head.size()) + " must be a number: " + what.substr(eq + 3);
}

bool AskedForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--json") return true;
  return false;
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
  cli::RegisterIncomeCommands(registry);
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
    // A mistyped option or command word is said as such, with the nearest
    // one, not as CLI11's "arguments were not expected" or "a subcommand is
    // required" (which reads as if the word had been left out). A mistyped
    // command word is said first (the options after it belong to the command
    // it was meant to be), then a mistyped option, which may also make a
    // required option look missing.
    std::string hint = Suggestion(app);
    std::string reason = hint.empty() ? hint : "`" + app.remaining(true).front() + "` is no command here; " + hint;
    if (hint.empty()) reason = hint = UnknownOption(app);
    if (hint.empty()) reason = hint = Unconverted(e);
    if (hint.empty()) reason = e.what();
    if (AskedForJson(argc, argv)) {
      // Usage errors are JSON too; the reason goes to standard error as well.
      cli::Output failed(true);
      failed.Error(reason);
      failed.Finish(cli::kExitUsage);
      return cli::kExitUsage;
    }
    if (hint.empty()) {
      app.exit(e);
      return cli::kExitUsage;
    }
    std::cerr << reason << "\nRun with --help for more information.\n";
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
