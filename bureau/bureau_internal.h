// Helpers shared by the bureau's service handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bureau_core.h"

namespace bureau::detail {

Answer Refuse(int code, std::string reason);

// The head values must be exactly these names in this order.
bool HeadIs(const Exchange& x, const std::vector<std::string>& names, std::string& why);
std::string HeadValue(const Exchange& x, const std::string& name);

// "QSRQ=20200201;ZZRQ=20200229;..." -> map; false on a pair without "=".
bool ParseParams(const std::string& text, std::map<std::string, std::string>& out);

// A GBK request document of the DZSBB family: DZSBB / <inner> / BTXX with
// its seven attributes in order. Returns the BTXX attributes.
bool ReadRequestEnvelope(const std::string& gbk, const std::string& inner, std::map<std::string, std::string>& btxx,
                         std::string& why);

// First and last day of a month "yyyymm" as "yyyy-MM-dd" and "YYYYMMDD".
std::string FirstDay(const std::string& month, bool dashes);
std::string LastDay(const std::string& month, bool dashes);

// Replaces the value of the envelope's Password expand by "***".
std::string MaskPassword(const std::string& envelope);

// A file of the bureau's folder (DataDir/incoming) for one exchange's data,
// removed when the object goes, whatever the exchange's outcome.
class TempFile {
 public:
  // Creates the folder and picks a fresh name (no text of the request in it);
  // throws std::runtime_error when the folder cannot be made.
  TempFile(const std::string& dataDir, const std::string& prefix);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// MaskPassword over an envelope kept in a file: where the password's value
// is, so that the masked form is written without holding the file.
struct MaskedFile {
  std::string Path;
  std::uint64_t FileSize = 0, CutFrom = 0, CutTo = 0;  // [CutFrom, CutTo) becomes "***"
  bool Cut = false;
  std::uint64_t Size() const { return Cut ? FileSize - (CutTo - CutFrom) + 3 : FileSize; }
};
// False when the file cannot be read.
bool PlanMask(const std::string& path, MaskedFile& m);
// The masked bytes in pieces; false when the file cannot be read or sink refused.
bool ReadMasked(const MaskedFile& m, const std::function<bool(std::string_view)>& sink);

}  // namespace bureau::detail
