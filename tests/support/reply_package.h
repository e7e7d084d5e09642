// Building the bureau's reply packages in tests: a zip of named entries,
// encrypted with the host's mode-0 scheme (a low iteration count keeps the
// tests fast; the count travels in the file), and hand-written fixtures.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "files/base_funcs.h"

namespace ztest {

inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A file of tests/fixtures, e.g. Fixture("company/sb_head.xml").
inline std::string Fixture(const std::string& relative) {
  return ReadFileBytes(std::filesystem::path(ZDGXHL_SOURCE_DIR) / "tests/fixtures" / relative);
}

// The bytes of a zip holding the entries (name, bytes) in the given order.
// scratch: a folder the caller owns (the entries are written there first).
inline std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries,
                            const std::filesystem::path& scratch) {
  static int made = 0;
  std::filesystem::path dir = scratch / ("zip" + std::to_string(++made));
  std::filesystem::create_directories(dir);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : entries) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    names.push_back((dir / name).string());
  }
  std::filesystem::path zip = dir / "package.zip";
  std::filesystem::remove(zip);
  if (!zhost::ZipFileList(names, zip.string())) return {};
  return ReadFileBytes(zip);
}

// Bytes sealed as the host's DecryptFile expects them.
inline std::string Sealed(const std::string& plain, const zdgxhl::WideString& cryptParam) {
  std::string sealed;
  if (!zhost::EncryptBytesAesGcm(plain, sealed, cryptParam, 1000)) return {};
  return sealed;
}

}  // namespace ztest
