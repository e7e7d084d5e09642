// A minimal zip archive of stored (uncompressed) entries, enough for the
// Windows smoke host: the writer builds the bureau's reply archive and the
// reader unpacks what the host's UnzipFile is given. Only what the smoke
// scenarios need: no compression, no zip64, no encryption, no data
// descriptors. The reader checks every size, offset and CRC-32 and refuses
// entry names that would land outside the target folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zsmoke {

struct ZipEntry {
  std::string Name;   // UTF-8, "/" between folders
  std::string Bytes;  // content
};

std::uint32_t Crc32(std::string_view bytes);

// The archive's bytes: local headers with the data, central directory, end record.
std::string WriteStoredZip(const std::vector<ZipEntry>& entries);

// False with *error when the archive is malformed, uses a method other than
// stored, or an entry name is absolute, contains "..", a drive or a "\\".
bool ReadStoredZip(std::string_view archive, std::vector<ZipEntry>& entries, std::string* error);

}  // namespace zsmoke
