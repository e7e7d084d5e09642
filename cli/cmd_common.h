// Helpers shared by the commands: the items of a library collection, the
// table columns of each kind of record, and small checks of the input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "f_SaveTypes.h"
#include "app/output.h"
#include "app/session.h"

namespace CLI {
class App;
}

namespace cli {

// The session and its parts live in the application layer below the command.
using namespace zapp;

// The entries of a typed collection (any collection with GetCount and a
// typed GetItems).
template <class Item, class Items>
std::vector<IntfPtr<Item>> ItemsOf(Items* items) {
  std::vector<IntfPtr<Item>> r;
  if (!items) return r;
  for (std::int32_t i = 0, n = items->GetCount(); i < n; ++i) {
    IntfPtr<Item> item;
    items->GetItems(i, item);
    if (item) r.push_back(item);
  }
  return r;
}

template <class Item>
std::vector<zdgxhl::IBusinessObject*> Raw(const std::vector<IntfPtr<Item>>& items) {
  std::vector<zdgxhl::IBusinessObject*> r;
  for (const auto& i : items) r.push_back(i.get());
  return r;
}

// The text of a property by name.
std::string PropText(zdgxhl::IBusinessObject& record, const char16_t* name);
// Sets a property from text; false after telling the person why.
bool SetProp(Session& s, zdgxhl::IBusinessObject& record, const std::string& name, const std::string& value);

// Record tables.
std::vector<Column> CompanyColumns();
std::vector<Column> SummaryColumns();
std::vector<Column> DetailColumns();
std::vector<Column> DeclarationColumns();
std::vector<Column> SummaryDataItemColumns();
std::vector<Column> SummaryDataDeclarationColumns();
// A summary's JSON carries its company as "QYXXItem".
JsonExtras SummaryExtras();

// Every company of the current agent (nil after telling why).
IntfPtr<zdgxhl::IZDGXHLQYXXItems> LoadCompanies(Session& s, zdgxhl::IZDGXHLQYXXCondition* condition = nullptr);

// An address of the bureau as the command accepts it: http:// or https://.
bool IsWebAddress(const std::string& address);
// An amount as the user typed it: a decimal number (no sign checks).
bool IsAmount(const std::string& text);
// A taxpayer identification number as the bureau gives them: 15 to 20
// letters and digits (a unified social credit code has 18).
bool IsTaxpayerNumber(const std::string& text);
// The same for the taxpayer number of a company given as `option`; false
// after saying what it must look like.
bool TaxpayerNumberChecked(Session& s, const std::string& option, const std::string& text);
// For a number the agent enters by hand (a company kept without the bureau):
// a note when it does not look like one, which keeps it as given.
void NoteUnlikeTaxpayerNumber(Session& s, const std::string& text);
// The full name of a file argument (relative names from the working folder).
std::string FullPath(const std::string& file);
// The file an export writes: an .xlsx or .csv name in a folder that exists,
// not a folder itself. False after saying what is wrong; *status is the exit
// status then (a name of another kind is a usage error).
bool ExportTarget(Session& s, const std::string& file, std::string& full, int* status);
// After a print: the PDF as the command's "file", and with preview the PDF
// opened in the desktop's viewer when there is one.
void ShowPrinted(Session& s, bool preview);

// Asks before a change the person cannot undo (no by default); without a
// terminal only --yes goes ahead.
bool Confirmed(Session& s, const std::string& question);

// The subcommands chosen, "declare submit".
std::string CommandPath(const CLI::App& app);
// Commands that only read the data folder: they never wait for its lock.
bool IsReader(const std::string& command);
// Runs `run` on a new session: a command that writes takes the folder's lock
// when it opens the folder (failing, after saying by whom the folder is in
// use, when another writer keeps it).
int RunCommand(const CLI::App& app, GlobalOptions g, Output& out, const std::function<int(Session&)>& run);

}  // namespace cli
