// The host's base functions (IBaseFuncs): unique names, dates, small
// conversions, the in-memory data set, zip packaging and file encryption.
//
// The data set keeps the newest rows (about a megabyte) in memory and spools
// the others to a temporary file in the work folder, removed from the folder
// as it is opened; rows are read back one at a time, so a print of a long
// list holds one row and a small index, not the list. Where no file can be
// written the rows stay in memory.
//
// Encrypted file format (mode 0), all integers little-endian:
//   offset  size  field
//   0       8     magic "ZDGXENC1"
//   8       2     format version (1)
//   10      2     reserved (0)
//   12      4     PBKDF2 iteration count (1,000 to 10,000,000; default 600,000)
//   16      16    salt (random per file)
//   32      12    IV / nonce (random per file)
//   44      n     ciphertext (AES-256-GCM, same length as the plain text)
//   44+n    16    GCM tag
// The 44-byte header is the additional authenticated data, so a changed
// header, salt, IV, ciphertext or tag all fail authentication.
// Keys: master = PBKDF2-HMAC-SHA256(crypt parameter as UTF-8, the fixed salt
// "zdgxhl file encryption, PBKDF2 salt, v1", iterations, 32 bytes), derived
// once per process for a parameter and iteration count and cached; file key =
// HKDF-SHA256(master, the file's salt, info "zdgxhl file encryption,
// AES-256-GCM file key, v1", 32 bytes). An empty crypt parameter is refused.
// Encryption and decryption write to a temporary name beside the target and
// rename it only when everything (for decryption: the tag) checked out, so a
// failure leaves nothing behind.
//
// Zip: ZipFiles stores every file under its bare name. UnzipFile refuses the
// whole archive before writing anything when an entry is empty, absolute
// ("/", "\\", drive letter), has a ".." component (split on "/" and "\\"), or
// is a symbolic link; it stops and removes what it wrote when the total
// uncompressed size would pass the cap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "f_BaseFuncIntf.h"
#include "f_ComImpl.h"

namespace zhost {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;

struct BaseFuncsOptions {
  // Total uncompressed bytes one UnzipFile may write.
  std::uint64_t MaxUnzipBytes = 256ull * 1024 * 1024;
  // PBKDF2 iterations used by EncryptFile (DecryptFile reads them from the file).
  std::uint32_t Pbkdf2Iterations = 600000;
};

// workDir: folder of NewTempFileName (created on first use when missing).
IntfPtr<zdgxhl::IBaseFuncs> NewBaseFuncs(const std::string& workDir, const BaseFuncsOptions& options = {});

// The encryption of mode 0 (see the format above), usable without an IBaseFuncs
// (the bureau encrypts with it). Paths are UTF-8 / host file names.
// iterations 0 = the default of BaseFuncsOptions.
bool EncryptFileAesGcm(const std::string& source, const std::string& target, const WideString& cryptParam,
                       std::uint32_t iterations = 0);
bool DecryptFileAesGcm(const std::string& source, const std::string& target, const WideString& cryptParam);
// In-memory forms of the same format.
bool EncryptBytesAesGcm(const std::string& plain, std::string& sealed, const WideString& cryptParam,
                        std::uint32_t iterations = 0);
bool DecryptBytesAesGcm(const std::string& sealed, std::string& plain, const WideString& cryptParam);

// Zip helpers used by IBaseFuncs (and the bureau). names: full local names;
// entries are stored under their bare names.
bool ZipFileList(const std::vector<std::string>& names, const std::string& zipName, std::string* error = nullptr);
// Extracts into targetDir (created when missing); extracted = full names in
// archive order. maxBytes 0 = the default cap.
bool UnzipToFolder(const std::string& archive, const std::string& targetDir, std::vector<std::string>& extracted,
                   std::uint64_t maxBytes = 0, std::string* error = nullptr);

}  // namespace zhost
