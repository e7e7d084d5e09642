/*
 * Builds and parses zip archives with uncompressed entries, wholly in memory. The writer appends
 * each local header and its data to one buffer while growing the central directory in a second,
 * then joins the two and closes with the end record. The reader goes the opposite way: it finds
 * the end record from the tail, walks the central directory, and follows each entry's offset to
 * the local header and data. Both directions share the record signatures and the CRC-32 routine,
 * so what the writer sums the reader can verify.
 */
#include "stored_zip.h"

#include <array>

namespace zsmoke {

namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50, kCentralSig = 0x02014b50, kEndSig = 0x06054b50;
constexpr std::uint16_t kVersion = 20;  // 2.0
// Flag bit 11, which tells zip readers that entry names are UTF-8.
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kDosTime = 0;     // 00:00:00
// Packed as year since 1980 << 9 | month << 5 | day: 0 | 32 | 1 = 0x21. With fixed stamps, equal
// entries give byte-identical archives.
constexpr std::uint16_t kDosDate = 0x21;  // 1980-01-01

// Low byte first, and only the low 16 bits count: 0x0800 goes out as 00 08.
void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Little-endian reads with bounds: false past the end.
struct Reader {
  std::string_view bytes;
  bool U16(std::size_t at, std::uint32_t& v) const {
    // The first test keeps the unsigned subtraction from wrapping when at lies past the end.
    if (at > bytes.size() || bytes.size() - at < 2) return false;
    v = static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
    return true;
  }
  bool U32(std::size_t at, std::uint32_t& v) const {
    std::uint32_t lo = 0, hi = 0;
    if (!U16(at, lo) || !U16(at + 2, hi)) return false;
    v = lo | (hi << 16);
    return true;
  }
};

// Splits the name at "/" and refuses a part that is exactly "..", so "a/../b" fails while "a..b"
// passes. The empty test comes first because front() and back() need a character.
bool SafeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find(':') != std::string::npos)
    return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return name.back() != '/';  // folder entries are not written by the bureau
}

// Returns false so that callers can report and leave in one statement; a null error drops the
// text.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  // Filled on the first call and reused afterwards. Each slot holds the effect of shifting one
  // byte through the reflected CRC-32 polynomial.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string WriteStoredZip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const ZipEntry& e : entries) {
    // Taken before the header is written, so the central record points at the local signature.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = Crc32(e.Bytes), size = static_cast<std::uint32_t>(e.Bytes.size());
    const std::uint32_t nameLen = static_cast<std::uint32_t>(e.Name.size());
    Put32(out, kLocalSig);
    Put16(out, kVersion);
    Put16(out, kUtf8Names);
    Put16(out, 0);  // stored
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, crc);
    Put32(out, size);
    Put32(out, size);
    Put16(out, nameLen);
    Put16(out, 0);  // no extra field
    out += e.Name;
    out += e.Bytes;

    Put32(central, kCentralSig);
    Put16(central, kVersion);
    Put16(central, kVersion);
    Put16(central, kUtf8Names);
    Put16(central, 0);
    Put16(central, kDosTime);
    Put16(central, kDosDate);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, size);
    Put16(central, nameLen);
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, 0);  // external attributes
    Put32(central, offset);
    central += e.Name;
  }
  // Must be read before central is appended. One entry with a 5-byte name and 3 bytes of data
  // gives 30 + 5 + 3 = 38 here, then 46 + 5 = 51 bytes of directory.
  const std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, kEndSig);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);  // no comment
  return out;
}

bool ReadStoredZip(std::string_view archive, std::vector<ZipEntry>& entries, std::string* error) {
  // On failure this list keeps the entries accepted before the bad one, so callers must go by the
  // result.
  entries.clear();
  Reader r{archive};
  // The end record: the last signature in the final 22 + 65535 bytes.
  if (archive.size() < 22) return Fail(error, "not a zip archive: too short");
  std::size_t end = std::string_view::npos;
  const std::size_t lowest = archive.size() > 22 + 0xFFFF ? archive.size() - 22 - 0xFFFF : 0;
  // Starts one too high because at-- steps down before the body runs; this way offset 0 is tested
  // without an unsigned wrap.
  for (std::size_t at = archive.size() - 22 + 1; at-- > lowest;) {
    std::uint32_t sig = 0;
    if (r.U32(at, sig) && sig == kEndSig) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return Fail(error, "not a zip archive: no end record");
  std::uint32_t count = 0, centralSize = 0, centralOffset = 0;
  // These reads cannot fail: end is at most size - 22, so the whole fixed record is in range.
  r.U16(end + 10, count);
  r.U32(end + 12, centralSize);
  r.U32(end + 16, centralOffset);
  if (centralOffset > end || end - centralOffset < centralSize) return Fail(error, "central directory out of range");

  std::size_t at = centralOffset;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t sig = 0, method = 0, crc = 0, csize = 0, usize = 0, nameLen = 0, extraLen = 0, commentLen = 0,
                  local = 0;
    if (!r.U32(at, sig) || sig != kCentralSig) return Fail(error, "bad central directory entry");
    if (!r.U16(at + 10, method) || !r.U32(at + 16, crc) || !r.U32(at + 20, csize) || !r.U32(at + 24, usize) ||
        !r.U16(at + 28, nameLen) || !r.U16(at + 30, extraLen) || !r.U16(at + 32, commentLen) || !r.U32(at + 42, local))
      return Fail(error, "truncated central directory entry");
    // The read at offset 42 succeeded, so at + 46 is within the archive and the subtraction cannot
    // wrap.
    if (archive.size() - (at + 46) < nameLen) return Fail(error, "truncated entry name");
    std::string name(archive.substr(at + 46, nameLen));
    at += 46 + nameLen + extraLen + commentLen;
    if (method != 0) return Fail(error, "entry " + name + ": only stored entries are supported");
    if (csize != usize) return Fail(error, "entry " + name + ": sizes differ for a stored entry");
    if (!SafeName(name)) return Fail(error, "entry " + name + ": unsafe name");

    std::uint32_t lsig = 0, lnameLen = 0, lextraLen = 0;
    if (!r.U32(local, lsig) || lsig != kLocalSig || !r.U16(local + 26, lnameLen) || !r.U16(local + 28, lextraLen))
      return Fail(error, "entry " + name + ": bad local header");
    // Uses the lengths in the local header, since its extra field may differ from the central one.
    const std::size_t data = static_cast<std::size_t>(local) + 30 + lnameLen + lextraLen;
    if (data > archive.size() || archive.size() - data < csize)
      return Fail(error, "entry " + name + ": truncated data");
    ZipEntry e{name, std::string(archive.substr(data, csize))};
    if (Crc32(e.Bytes) != crc) return Fail(error, "entry " + name + ": CRC mismatch");
    entries.push_back(std::move(e));
  }
  return true;
}

}  // namespace zsmoke
