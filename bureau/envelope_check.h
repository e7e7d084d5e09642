// Reading and checking what the agent's program sends: the transmission
// envelope (`service` with `head` and `body`), the declaration body
// `sbxxbcrequest` with its Base64 zip of the withholding report and the
// certificate document, and the invalidation request `sbbzftjrequest`.
//
// The checks are those of a strict peer: documented element order, fixed
// values, well-formed business documents, totals equal to the rows. The inner
// `sbxxbcrequest` start tag is written by the agent's program with no blank
// between some attributes; that exact form is read leniently (blanks are put
// back between the attributes of that one start tag before parsing).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bureau_util.h"

namespace bureau {

// Exchange result codes of the bureau.
inline constexpr int kOk = 0;
inline constexpr int kRefusedIdentity = 8001;  // password, taxpayer, digest or batch number not accepted
inline constexpr int kMalformedRequest = 9001; // head values, files or request documents not as documented
inline constexpr int kRejectedDocument = 9002; // business documents fail the checks
inline constexpr int kBureauFailure = 9999;    // the bureau could not handle the exchange

struct CheckError {
  int Code = kMalformedRequest;
  std::string Reason;
};

using Fields = std::vector<std::pair<std::string, std::string>>;  // element name, text, in order
std::string FieldOf(const Fields& f, const std::string& name);

struct Envelope {
  Fields Head;     // tran_id, channel_id, tran_seq, tran_date, tran_time
  Fields Expands;  // name, value in order
  std::string Body;  // the body's character data (CDATA sections joined)
};

// Parses a transmission envelope and checks its fixed parts: declaration,
// `service` root, the five head elements, the expands in their documented
// order with "dzqjbs" 201209081117, "version" v1.1 and the channel password.
bool ReadEnvelope(const std::string& bytes, const std::string& password, Envelope& env, CheckError& error);

// Puts a blank after each attribute value of the first start tag of `doc`
// that is directly followed by another attribute.
std::string SeparateRootAttributes(const std::string& doc);

// The withholding report, read as it is unpacked: its rows are checked and
// summed one at a time and not kept (a month may have millions), except the
// rows of the summary-data form, which the bureau compares with its own data.
struct ReportDoc {
  Fields Head;
  Fields Totals;
  bool SummaryKind = false;  // rows carry the bureau's summary-data numbers
  std::string Kind() const { return SummaryKind ? "summary" : "detail"; }
  long long RowCount = 0;
  std::set<std::string> Companies;  // ssgsnsrsbh of the rows
  bool AnyStockConnect = false;     // a row with sfhgt true
  std::vector<Fields> SummaryRows;  // the summary-data form's rows
};

struct CertificateDoc {
  std::string Sfmxsb;
  std::vector<Fields> Rows;
};

struct Declaration {
  Fields Body;  // the sbxxbcrequest elements
  std::string Zip;          // the business package as received (when read in memory)
  std::string ZipPath;      // or the file it was decoded into
  std::string ReportEntry;  // the report's entry in it, and its size unpacked
  std::uint64_t ReportSize = 0;
  std::string CertificateBytes;
  ReportDoc Report;
  CertificateDoc Certificate;
  Amount TotalSre = 0, TotalYnse = 0, TotalYbtse = 0;
};

// The body of a declaration envelope (the sbxxbcrequest document) read as it
// arrives, in pieces of any size: its elements are kept, the Base64 text of
// ywbw is decoded as it goes into the package, in memory or into a file.
class DeclarationBodyReader {
 public:
  // packagePath "": the package is kept in memory (Declaration::Zip).
  explicit DeclarationBodyReader(std::string packagePath = "");
  ~DeclarationBodyReader();
  DeclarationBodyReader(const DeclarationBodyReader&) = delete;
  DeclarationBodyReader& operator=(const DeclarationBodyReader&) = delete;
  void Feed(std::string_view bytes);  // a failure is kept for ReadDeclarationBody
  void Finish();
  struct State;

 private:
  friend bool ReadDeclarationBody(DeclarationBodyReader& body, Declaration& decl, CheckError& error,
                                  std::uint64_t maxPackageBytes);
  std::unique_ptr<State> s_;
};

// The refusal's text for a package over the limit (unpacked, or as sent).
std::string PackageTooLargeReason(std::uint64_t maxPackageBytes);

// A declaration envelope in a file, read once in pieces: the envelope's fixed
// parts are checked as ReadEnvelope does (false with its error), its body
// going to `body` as it is read (env.Body stays empty).
bool ReadDeclarationEnvelope(const std::string& path, const std::string& password, Envelope& env,
                             DeclarationBodyReader& body, CheckError& error);

// The checks of a declaration body once read (mode 0): the sbxxbcrequest
// document, its Base64 zip and both business documents, with the totals
// checked. The zip may hold at most maxPackageBytes unpacked.
bool ReadDeclarationBody(DeclarationBodyReader& body, Declaration& decl, CheckError& error,
                         std::uint64_t maxPackageBytes);
// The same over a body in memory.
bool ReadDeclarationBody(std::string body, Declaration& decl, CheckError& error,
                         std::uint64_t maxPackageBytes = 64ull * 1024 * 1024);

// Hands the report of a read declaration to sink in pieces, unpacked again
// from the package; false (with error) when it cannot be read.
bool ReadReportBytes(const Declaration& decl, const std::function<bool(std::string_view)>& sink, std::string& error);

// The body of an invalidation envelope (mode 1): the sbbzftjrequest document.
bool ReadInvalidationBody(const std::string& body, std::string& jywysbh, CheckError& error);

}  // namespace bureau
