// How the command groups put their subcommands on the command line. Each
// group's cmd_*.cpp has one Register*Commands function that adds its
// subcommands, their options and the callback that chooses the work; main
// makes the app with the global options, calls the registrations in the
// order of the help, parses and runs what was chosen.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>

#include "commands.h"

namespace cli {

// The work the command line chose: Run on a session made for the command,
// or RunAlone, which makes its own sessions (the demo, the desk).
struct Action {
  std::function<int(Session&)> Run;
  std::function<int()> RunAlone;
};

// What a registration works with. Global and Out are read only when the
// chosen work runs, after parsing (the output is remade for --json then).
struct Registry {
  CLI::App& App;
  Action& Chosen;
  const GlobalOptions& Global;
  Output& Out;

  // A subcommand of parent that accepts the global options after it and
  // names them in its help.
  CLI::App* Sub(CLI::App* parent, const std::string& name, const std::string& help) const;
  // A group of subcommands (Sub) that needs one of them.
  CLI::App* Group(CLI::App* parent, const std::string& name, const std::string& help) const;
  // A callback that chooses f as the command's work.
  std::function<void()> Run(std::function<int(Session&)> f) const;
  // A callback that chooses f, which makes its own sessions.
  std::function<void()> RunAlone(std::function<int()> f) const;
};

// Options of a subcommand live as long as the app: CLI11 writes into them
// while parsing and the callback reads them after.
template <class T>
std::shared_ptr<T> Keep() {
  return std::make_shared<T>();
}

// A month option: yyyymm, checked the same way everywhere.
const CLI::Validator& MonthCheck();

// The help text of the global options, the footer of every subcommand.
extern const char* const kGlobalOptionsHelp;

void RegisterSetupCommands(const Registry& r);    // init, period, agent registration, config
void RegisterCompanyCommands(const Registry& r);  // company
void RegisterIncomeCommands(const Registry& r);   // income, income detail
void RegisterDeclareCommands(const Registry& r);  // declare
void RegisterSummaryCommands(const Registry& r);  // summary
void RegisterDemoCommand(const Registry& r);      // demo
void RegisterServeCommand(const Registry& r);     // serve

}  // namespace cli
