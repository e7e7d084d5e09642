// What the command shows the person: messages, reports, records and
// failures, as text for a terminal or, with --json, as one JSON object on
// standard output at the end:
//   {"ok": true|false, <keys of the command>, "messages": [...],
//    "report": "...", "errors": [...]}
// Records are objects keyed by property name with the property texts.
// Failures always go to standard error as well.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "f_BusinessIntf.h"

namespace zapp {

// One column of a record table: its title and how to read it from a record.
struct Column {
  std::string Title;
  std::function<std::string(zdgxhl::IBusinessObject&)> Get;
};
// The property's text under its own name.
Column Prop(const std::string& name, const std::string& title = {});

// Extra members of a record's JSON object ("key": raw JSON), e.g. a nested record.
using JsonExtras = std::function<std::vector<std::pair<std::string, std::string>>(zdgxhl::IBusinessObject&)>;

std::string JsonString(const std::string& utf8);
// Every published property of the record as "NAME": "text".
std::string RecordJson(zdgxhl::IBusinessObject& record, const JsonExtras& extras = {});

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
  // A heading of the demo's steps.
  void Step(const std::string& text);
  // A plain line of the terminal form (nothing in JSON).
  void Line(const std::string& text);

  // Records as a table (terminal) or appended to the JSON array `key`.
  void Records(const std::string& key, const std::vector<zdgxhl::IBusinessObject*>& records,
               const std::vector<Column>& columns, const JsonExtras& extras = {});
  // Rows that are not library records (host data), same forms.
  void Rows(const std::string& key, const std::vector<std::vector<std::pair<std::string, std::string>>>& rows);
  // A named value: "title: value" on a terminal, "key": "value" in JSON.
  void Value(const std::string& key, const std::string& value, const std::string& title = {});

  bool SawUnavailable() const { return unavailable_; }
  void ResetUnavailable() { unavailable_ = false; }
  int ErrorCount() const { return static_cast<int>(errors_.size()); }

  // Prints the JSON object (JSON mode) and gives the exit status back.
  int Finish(int status);

 private:
  void NoteUnavailable(const std::string& text);
  void Table(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& cells);
  bool json_;
  bool unavailable_ = false;
  std::vector<std::string> messages_, errors_;
  std::string report_;
  std::vector<std::string> order_;               // member keys in the order first used
  std::map<std::string, std::string> values_;    // key -> raw JSON value
  std::map<std::string, std::vector<std::string>> arrays_;  // key -> raw JSON elements
};

// The text the library uses for an operation that is not in this build yet.
inline constexpr const char* kUnavailableText = "功能不可用";

}  // namespace zapp
