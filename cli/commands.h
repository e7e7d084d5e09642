// The commands of zdgxhl, each a function over a session and its options, so
// that the command line and the demo run the same code.
#pragma once

#include <string>
#include <vector>

#include "app/session.h"

namespace cli {

// The session and its parts live in the application layer below the command.
using namespace zapp;

// ---------------------------------------------------------------- set-up (host configuration)
struct InitOptions {
  std::string Nsrsbh, Name, Swjgdm, Swjgmc, Swdjzh, Bureau;
};
int Init(Session& s, const InitOptions& o);

struct PeriodOptions {
  std::string Sdyf, Kjyf;
};
int PeriodSet(Session& s, const PeriodOptions& o);
int PeriodShow(Session& s);

struct RegistrationOptions {
  std::string Swjgdm, Swjgmc, Djxh;
  bool Hgt = false;
  bool Offline = false;  // store without fetching the registration details
};
int RegistrationAdd(Session& s, const RegistrationOptions& o);
int RegistrationUpdate(Session& s);
int RegistrationList(Session& s);

// The settings of zdgxhl.conf one by one ("bureau.Address"); `config set`
// with the value "-" reads it from standard input (for passwords).
int ConfigShow(Session& s, const std::string& name);
int ConfigSet(Session& s, const std::string& name, const std::string& value);

// ---------------------------------------------------------------- companies
struct CompanyDownloadOptions {
  std::string Nsrsbh, Djxh;
  int Choice = 0;  // 1-based choice when the bureau offers several companies
};
int CompanyDownload(Session& s, const CompanyDownloadOptions& o);

struct CompanyAddOptions {
  std::string Nsrsbh, Name, Swjgdm, Swjgmc, Djxh;
  bool Hgt = false;
  std::vector<std::string> Sets;  // NAME=VALUE for further properties
};
int CompanyAdd(Session& s, const CompanyAddOptions& o);
// The fields given change; the rest stay. The stock-connect flag is the
// company's kind and stays as it was registered.
struct CompanyEditOptions {
  int Qyid = 0;
  std::string Nsrsbh, Name, Swjgdm, Swjgmc, Djxh;
  std::vector<std::string> Sets;
};
int CompanyEdit(Session& s, const CompanyEditOptions& o);

struct CompanyFilter {
  std::string Swjgdm, Swjgmc, Name;
};
int CompanyList(Session& s, const CompanyFilter& o);
int CompanyRefresh(Session& s, const std::vector<int>& qyids);
int CompanyDelete(Session& s, const std::vector<int>& qyids);
int CompanyExport(Session& s, const std::string& file);
int CompanyPrint(Session& s, bool preview);

// ---------------------------------------------------------------- income
struct IncomeFilter {
  std::string Sdyf;  // empty: the current income month
  bool AllMonths = false;
  std::string Name, Swjgdm, Swjgmc;
  bool Undeclared = false;
};
struct IncomeImportOptions {
  std::string File;
  bool DryRun = false;
  bool Append = false;  // store rows the month already holds (or the file repeats) all the same
};
int IncomeImport(Session& s, const IncomeImportOptions& o);

struct IncomeAddOptions {
  int Company = 0;
  std::string Sre, Mssd, Zykcjze, Bz, Sdyf, Sl;
};
int IncomeAdd(Session& s, const IncomeAddOptions& o);

struct DetailAddOptions {
  std::string Summary, Xm, Zzlx, Zzhm, Sre, Mssd, Zykcjze, Qsrq, Zzrq, Bz, Sdxm = "0701", Sl;
};
int IncomeDetailAdd(Session& s, const DetailAddOptions& o);
int IncomeDetailList(Session& s, const std::string& summary);
int IncomeDetailDelete(Session& s, const std::string& summary, const std::vector<std::string>& wyids);
// The identity-document types of the host's code table ("01 居民身份证, ...").
std::string IdTypeList();
// A type given by its code or its name becomes its code; false when it is neither.
bool IdTypeKey(std::string& type);
int IncomeList(Session& s, const IncomeFilter& f);
int IncomeDelete(Session& s, const std::vector<std::string>& wyids);
// Changes the figures of a summary not bound to a sent declaration (an
// amendment's income until the amendment is sent).
struct IncomeEditOptions {
  std::string Wyid, Sre, Mssd, Zykcjze, Sl, Bz;
  bool BzGiven = false;
};
int IncomeEdit(Session& s, const IncomeEditOptions& o);
int IncomeExport(Session& s, const std::string& file, const IncomeFilter& f);
int IncomePrint(Session& s, bool preview, const IncomeFilter& f);

// ---------------------------------------------------------------- declarations
struct DeclareListOptions {
  std::string Sdyf;  // empty: the current income month
  bool AllMonths = false;
};
int DeclareList(Session& s, const DeclareListOptions& o);
struct Selection {
  std::vector<std::string> Ids;
  bool All = false;
};
int DeclareSubmit(Session& s, const Selection& sel);
int DeclareFeedback(Session& s, const Selection& sel);
int DeclareInvalidate(Session& s, const Selection& sel);
int DeclareAmend(Session& s, const Selection& sel);
// Frees sent declarations the bureau says it has no record of (it is asked
// first): the undo of a failed exchange.
int DeclareRelease(Session& s, const Selection& sel);

// ---------------------------------------------------------------- summary data
struct SummaryFilter {
  std::string Status, Swjgmc, Name;
};
int SummaryDownload(Session& s);
int SummaryCreate(Session& s);
int SummaryList(Session& s, const SummaryFilter& f);
int SummaryDeclare(Session& s, const Selection& sel);
int SummaryFeedback(Session& s, const Selection& sel);
int SummaryExport(Session& s, const std::string& file);
int SummaryPrint(Session& s);

// ---------------------------------------------------------------- demo
struct DemoOptions {
  std::string Out = "zdgxhl-demo";
};
// Runs without a session of the caller: it makes its own folders.
int Demo(const GlobalOptions& global, const DemoOptions& o, Output& out);

}  // namespace cli
