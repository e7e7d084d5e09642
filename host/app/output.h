// What the command shows the person: messages, reports, records and
// failures, as text for a terminal or, with --json, as one JSON object on
// standard output at the end:
//   {"ok": true|false, <keys of the command>, "messages": [...],
//    "report": "...", "errors": [...]}
// Records are objects keyed by property name with values of the property's
// kind (numbers, booleans, null for no date, texts). Errors are objects
// {"message"} and, for the rows a report refuses, {"row", "column",
// "message"}. Failures always go to standard error as well. On a terminal,
// tables show the columns that matter under their Chinese labels, money
// right-aligned, with a totals line (合计) when they hold several rows.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "f_BusinessIntf.h"

namespace zapp {

// Exit status of the command.
inline constexpr int kExitOk = 0, kExitFailure = 1, kExitUsage = 2;
// Stopped by an interrupt (128 + SIGINT, as a shell reports it).
inline constexpr int kExitInterrupted = 130;
// Done in part: rows of an import were refused or skipped.
inline constexpr int kExitPartly = 3;

// One column of a record table: its title and how to read it from a record.
struct Column {
  Column(std::string title, std::function<std::string(zdgxhl::IBusinessObject&)> get)
      : Title(std::move(title)), Get(std::move(get)) {}
  std::string Title;
  std::function<std::string(zdgxhl::IBusinessObject&)> Get;
  std::string Name;    // the property it shows, for --columns
  bool Money = false;  // right-aligned and summed in the totals line
  bool Extra = false;  // shown only when asked for with --columns
};
// The property's text under its label (the property name when it has none).
Column Prop(const std::string& name, const std::string& title = {});
// The same, shown only with --columns.
Column ExtraProp(const std::string& name, const std::string& title = {});
// A flag property ("1" / "0") shown as 是 / 否.
Column FlagProp(const std::string& name, const std::string& title = {});
// The label of a property name ("SRE" -> "收入额"); the name itself when it has none.
std::string Label(const std::string& name);
// Whether a property holds money (summed in a list's totals line).
bool IsMoney(const std::string& name);

// Extra members of a record's JSON object ("key": raw JSON), e.g. a nested record.
using JsonExtras = std::function<std::vector<std::pair<std::string, std::string>>(zdgxhl::IBusinessObject&)>;

std::string JsonString(const std::string& utf8);
// Every published property of the record as "NAME": "text".
std::string RecordJson(zdgxhl::IBusinessObject& record, const JsonExtras& extras = {});
// A property's text as the JSON value of its kind: numbers as numbers, flags
// as booleans, a date of day 0 (no date) as null, everything else a string.
std::string TypedJson(std::int32_t kind, const std::string& text);

class Output {
 public:
  explicit Output(bool json) : json_(json) {}

  bool Json() const { return json_; }
  // A message for the person (success texts of the library included).
  void Message(const std::string& text);
  // A failure: standard error, and "errors" in JSON.
  void Error(const std::string& text);
  // A report the library wrote (its file's text).
  void Report(const std::string& text);
  // A note about the work (a remark, not a failure): on a terminal the first
  // few are shown and the rest counted at the end, all of them with verbose.
  void Note(const std::string& text);
  void SetVerbose(bool verbose) { verbose_ = verbose; }
  // A heading of the demo's steps.
  void Step(const std::string& text);
  // A plain line of the terminal form (nothing in JSON).
  void Line(const std::string& text);

  // Records as a table (terminal) or appended to the JSON array `key`.
  void Records(const std::string& key, const std::vector<zdgxhl::IBusinessObject*>& records,
               const std::vector<Column>& columns, const JsonExtras& extras = {});
  // JSON: each element of the array `key` is offered to `keep` as it is
  // written and kept only when it answers true (a page of a long list, the
  // rest counted by the caller and not held).
  void KeepOnly(const std::string& key, std::function<bool(const std::string& element)> keep) {
    keep_[key] = std::move(keep);
  }
  // Rows that are not library records (host data), same forms.
  void Rows(const std::string& key, const std::vector<std::vector<std::pair<std::string, std::string>>>& rows);
  // The columns of the tables: empty = the default ones, "all" = every one,
  // else the names (or labels) given, separated by commas.
  void SetColumns(const std::string& columns) { columns_ = columns; }
  // A named value: "title: value" on a terminal, "key": "value" in JSON.
  void Value(const std::string& key, const std::string& value, const std::string& title = {});

  bool SawUnavailable() const { return unavailable_; }
  void ResetUnavailable() { unavailable_ = false; }
  int ErrorCount() const { return static_cast<int>(errors_.size()); }

  // Prints the JSON object (JSON mode) and gives the exit status back.
  int Finish(int status);

 private:
  void NoteUnavailable(const std::string& text);
  void Table(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& cells,
             const std::vector<bool>& money = {});
  std::vector<Column> Chosen(const std::vector<Column>& columns);
  void NoteRowErrors(const std::string& report);
  bool json_;
  std::string columns_;
  bool badColumns_ = false;
  bool verbose_ = false;
  int notesShown_ = 0, notesHeld_ = 0;
  std::vector<std::string> rowErrors_;  // raw JSON objects of the report's row errors
  bool unavailable_ = false;
  std::vector<std::string> messages_, errors_;
  std::string report_;
  std::vector<std::string> order_;               // member keys in the order first used
  std::map<std::string, std::string> values_;    // key -> raw JSON value
  std::map<std::string, std::vector<std::string>> arrays_;  // key -> raw JSON elements
  std::map<std::string, std::function<bool(const std::string&)>> keep_;  // key -> which elements are kept
};

// Notes shown on a terminal before the rest are only counted.
inline constexpr int kNotesShown = 5;

// The text the library uses for an operation that is not in this build yet.
inline constexpr const char* kUnavailableText = "功能不可用";

}  // namespace zapp
