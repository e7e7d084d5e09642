// The bureau's scenario: the taxpayers and registrations it knows, the summary
// data it holds, and how it answers declarations and exchanges. Read from a
// JSON file (format in bureau/README.md).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json_reader.h"

namespace bureau {

using Attributes = std::vector<std::pair<std::string, std::string>>;  // ROW attributes in order

struct Registration {
  std::string Nsrsbh;
  std::string Djxh;
  std::vector<Attributes> Rows;  // one per company sent (several: the bureau offers a choice)
};

struct SummaryRow {
  std::string Hzsjbh, Ssgsnsrsbh, Ssgsnsrmc;
  int Sfhgt = 0, Jymxbz = 0;
  std::string Sre, Mssdje, Zykcdjze, Ynssde, Ynse, Yingkjse, Ykjse, Ybtse, Sl;  // amount texts
};

struct SummaryData {
  std::string Agent;  // taxpayer number of the withholding agent
  std::string Sdyf;   // yyyymm
  std::vector<SummaryRow> Rows;
};

// What a declaration is matched on; empty / nullopt members match anything.
struct DeclarationMatch {
  std::string Wysbh, Nsrsbh, Swjgdm, Sdyf, Kind, Ssgsnsrsbh, Djxh;
  std::optional<int> Sblx, Sfhgt;
  std::optional<int> Nth;  // the n-th declaration (from 1) matching the other keys
};

struct DeductionRule {
  bool None = false;  // no deduction feedback at all
  std::optional<int> Sfcg;
  std::string Ykkhj, Ykje, Message;  // empty amounts: the declaration's tax payable
  int After = 0;  // feedback packages with the final outcome before the deduction comes
};

struct InvalidationRule {
  bool Lost = false;  // the request is taken but never answered
  std::optional<int> Sfcg;
  std::string Message;
};

struct ForeignPerson {
  std::string ZzlxDm, Zzhm, Nsrsbh;
};

struct DeclarationRule {
  DeclarationMatch Match;
  int Processing = 0;             // packages answered "still processing" first
  std::string Outcome;            // accepted | no_deduction | refused | voided (empty: accepted)
  std::optional<int> Sfcg;        // explicit success code of the declaration feedback
  std::string Message;
  std::optional<DeductionRule> Deduction;
  std::optional<InvalidationRule> Invalidation;
  std::vector<ForeignPerson> ForeignPersons;
  std::string ForeignAgent;       // kjywrsbh written into the foreign-person document
};

struct FailureRule {
  std::string Service;            // "6002", ... ; empty: every service
  std::optional<int> Code;        // nullopt: only the delay
  std::string Reason;
  int Times = 0;                  // 0: always
  int DelayMs = 0;
  std::string Taxpayer, Wysbh;    // optional matches
};

struct Scenario {
  std::optional<std::string> Password, CryptParam;
  std::vector<Registration> Registrations;
  std::vector<SummaryData> Summaries;
  std::vector<DeclarationRule> Declarations;
  std::vector<FailureRule> Failures;

  static Scenario FromJson(const JsonValue& root);  // throws JsonError on a wrong shape
  static Scenario FromText(const std::string& text);
  static Scenario FromFile(const std::string& path);
};

}  // namespace bureau
