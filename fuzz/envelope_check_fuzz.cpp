// The bureau's checking of what it receives: the transmission envelope, the
// declaration body sbxxbcrequest with its Base64 zip of the withholding
// report and the certificate, and the invalidation body sbbzftjrequest.
//
// Input: sections (see fuzz_support.h). "envelope" (the default) is read as a
// whole envelope and its body as both kinds of body; "body" is read as both
// kinds of body directly; "zip/<name>" sections are zipped in order, Base64
// encoded and carried in the ywbw of a well-formed sbxxbcrequest, so that the
// fuzzer reaches the business documents.
// Invariants: a refusal carries one of the bureau's codes and a reason; an
// accepted declaration has rows and its totals, and its report reads again
// from the package as large as it was checked.
#include <cstdint>
#include <string>

#include "bureau_util.h"
#include "envelope_check.h"
#include "fuzz_support.h"

namespace {

void CheckRefusal(bool ok, const bureau::CheckError& e, const char* what) {
  if (ok) return;
  ZFUZZ_CHECK(e.Code == bureau::kRefusedIdentity || e.Code == bureau::kMalformedRequest ||
                  e.Code == bureau::kRejectedDocument || e.Code == bureau::kBureauFailure,
              std::string(what) + ": code " + std::to_string(e.Code));
  ZFUZZ_CHECK(!e.Reason.empty(), std::string(what) + ": a refusal without a reason");
}

void Bodies(const std::string& body) {
  bureau::Declaration decl;
  bureau::CheckError e;
  bool ok = bureau::ReadDeclarationBody(body, decl, e);
  CheckRefusal(ok, e, "declaration body");
  if (ok) {
    ZFUZZ_CHECK(decl.Report.RowCount > 0, "an accepted report without rows");
    ZFUZZ_CHECK(!decl.Zip.empty() && !decl.CertificateBytes.empty(), "an accepted body without documents");
    // The report unpacked again is the report that was checked.
    std::uint64_t unpacked = 0;
    std::string readError;
    const bool read = bureau::ReadReportBytes(decl, [&](std::string_view piece) {
      unpacked += piece.size();
      return true;
    }, readError);
    ZFUZZ_CHECK(read, "the report of an accepted body cannot be read again: " + readError);
    ZFUZZ_CHECK(unpacked == decl.ReportSize, "the report read again has " + std::to_string(unpacked) + " bytes, not " +
                                                 std::to_string(decl.ReportSize));
  }
  std::string jywysbh;
  bureau::CheckError ie;
  bool iok = bureau::ReadInvalidationBody(body, jywysbh, ie);
  CheckRefusal(iok, ie, "invalidation body");
  if (iok) ZFUZZ_CHECK(!jywysbh.empty(), "an accepted invalidation without its number");
}

std::string BodyAround(const std::string& zip) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML xsi:type=\"sbxxbcrequest\" bbh=\"String\" "
         "xmlbh=\"String\" xmlmc=\"String\"xsi:schemaLocation=\"http://www.chinatax.gov.cn/dataspec/ "
         "TaxMLBw_GSGL_SB_079_Request_V1.1.xsd\"xmlns=\"http://www.chinatax.gov.cn/dataspec/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><jywysbh>SB0603_13100000000_20150817093015123_0_01"
         "</jywysbh><yzpzzlDm>BDA0610135</yzpzzlDm><djxh>10113100000000000001</djxh><sblxDm>0</sblxDm><ywbw>" +
         bureau::Base64Encode(zip) +
         "</ywbw><sssqq>2015-08-01</sssqq><sssqz>2015-08-31</sssqz><slswjgDm>13100000000</slswjgDm>"
         "<version>V1.1</version><yzpzxh></yzpzxh><ywlxDm>A061005014</ywlxDm></taxML>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto sections = zfuzz::SplitSections(std::string_view(reinterpret_cast<const char*>(data), size), "envelope");
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& s : sections) {
    if (s.Name == "envelope") {
      bureau::Envelope env;
      bureau::CheckError e;
      bool ok = bureau::ReadEnvelope(s.Bytes, "7093", env, e);
      CheckRefusal(ok, e, "envelope");
      if (ok) Bodies(env.Body);
    } else if (s.Name == "body") {
      Bodies(s.Bytes);
    } else if (s.Name.compare(0, 4, "zip/") == 0) {
      entries.emplace_back(s.Name.substr(4), s.Bytes);
    }
  }
  // Stored entries: deflating them cost more than the checks of the documents
  // (the seeds' envelopes carry the bureau's usual deflated packages).
  if (!entries.empty()) Bodies(BodyAround(zfuzz::ZipOf(entries)));
  return 0;
}
