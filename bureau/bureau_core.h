// The tax bureau's side of every exchange, independent of the transport: one
// handler per service code over the bureau's SQLite state and its scenario.
//
//   6002  registration data of a taxpayer and registration number it knows:
//         "SB_HEAD.xml" and the encrypted "qyjbxx.zip" (host scheme)
//   6012  a declaration envelope, checked strictly and recorded
//   6022  one feedback package per requested declaration number
//   6047  an invalidation request, answered in the next feedback
//   6075  the summary data of a month, "zdhzsj.xml"
//
// Handle is safe to call from several threads; exchanges are serialised.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bureau_db.h"
#include "envelope_check.h"
#include "scenario.h"

namespace bureau {

inline constexpr const char* kDefaultPassword = "7093";
// Must equal the crypt parameter of the agent's host (IGlobalAccess.GetCryptParam).
inline constexpr const char* kDefaultCryptParam = "zdgxhl-bureau-package-key";

struct ExchangeFile {
  std::string Name;
  std::string Bytes;
  // A declaration's envelope may instead be in this file (Bytes empty then),
  // spooled there by the transport as it arrived; read from it in pieces.
  std::string Path = {};
};

struct Exchange {
  std::string Service;
  std::vector<std::pair<std::string, std::string>> Head;  // (name, value) in the order set
  std::string Taxpayer;                                   // transport identity, may be empty
  std::vector<ExchangeFile> Files;
};

struct Answer {
  int Code = kOk;
  std::string Reason;
  std::vector<ExchangeFile> Files;
  int DelayMs = 0;  // the transport waits this long before answering
};

inline constexpr std::uint64_t kDefaultMaxPackageMB = 4096;
// Reports up to this size unpacked are kept in the database, larger ones in
// files of the bureau's folder.
inline constexpr std::uint64_t kReportInDatabase = 16ull * 1024 * 1024;
// The same for a declaration's envelope (masked): a larger one is kept in
// DIR/received/<declaration id>-envelope.xml. A row of the declarations is
// updated as its feedback goes out, and SQLite reads a whole row to update
// it: a value of a hundred megabytes in it would be read every time.
inline constexpr std::uint64_t kEnvelopeInDatabase = kReportInDatabase;

struct BureauSettings;
// The most a request's files may carry in all: a package of the largest size
// as Base64 in its envelope, whatever it compresses to.
std::uint64_t RequestFileLimit(const BureauSettings& settings);

struct BureauSettings {
  std::string DataDir;                 // holds bureau.db
  std::string Password = kDefaultPassword;
  std::string CryptParam = kDefaultCryptParam;
  std::uint32_t Pbkdf2Iterations = 0;  // 0: the host's default
  // What a declaration's business package may hold unpacked (the report and
  // the certificate), and so what a request may carry. The default takes a
  // month of 2,000,000 detail rows (about 1 KB of report each).
  std::uint64_t MaxPackageBytes = kDefaultMaxPackageMB * 1024 * 1024;
  // A declaration's envelope larger than this is kept in a file.
  std::uint64_t EnvelopeInDatabaseBytes = kEnvelopeInDatabase;
};

class Bureau {
 public:
  // Opens (creates) DataDir/bureau.db and stores the scenario's taxpayers and
  // summary data. Throws DbError or std::runtime_error when that fails.
  Bureau(BureauSettings settings, Scenario scenario);

  Answer Handle(const Exchange& exchange);

  // Direct access to the state, for tests and tools.
  Db& Database() { return db_; }
  std::mutex& Mutex() { return mu_; }
  const BureauSettings& Settings() const { return settings_; }

 private:
  Answer Dispatch(const Exchange& x);
  Answer RegistrationData(const Exchange& x);
  Answer Declare(const Exchange& x);
  Answer Feedback(const Exchange& x);
  Answer Invalidate(const Exchange& x);
  Answer SummaryQuery(const Exchange& x);

  bool KnownTaxpayer(const std::string& nsrsbh);
  void Seed();
  void LogExchange(const Exchange& x, const Answer& a);

  BureauSettings settings_;
  Scenario scenario_;
  std::mutex mu_;
  Db db_;
  std::vector<int> ruleMatches_;   // declarations seen per declaration rule
  std::vector<int> failureUses_;   // uses per failure rule
};

}  // namespace bureau
