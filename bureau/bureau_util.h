// Small helpers of the bureau simulator: code pages, exact amounts, Base64,
// digests, zip archives, XML text and month arithmetic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bureau {

// ---------------------------------------------------------------- code pages
// GBK documents are read as GB18030 (the superset). False on bytes that do not
// convert.
bool GbkToUtf8(const std::string& gbk, std::string& utf8);
bool Utf8ToGbk(const std::string& utf8, std::string& gbk);

// ---------------------------------------------------------------- amounts
// An amount in ten-thousandths of a yuan.
using Amount = std::int64_t;
// Decimal text ("1234.5", "-0.20", "1e-05"); nullopt when it is not a number.
std::optional<Amount> ParseAmount(const std::string& text);
// Rounded to whole cents, half away from zero.
Amount RoundCents(Amount value);
// Two decimals: "1234.50".
std::string FormatAmount(Amount value);
// Shortest text: "1234.5", "0.2", "0".
std::string FormatAmountShort(Amount value);

// ---------------------------------------------------------------- Base64
// Strict RFC 4648: standard alphabet, length a multiple of four, "=" only as
// final padding, no line breaks or blanks.
bool Base64DecodeStrict(const std::string& text, std::string& bytes);
// The value (0-63) of a character of the standard Base64 alphabet, -1 for any other.
int Base64Value(char c);
std::string Base64Encode(const std::string& bytes);

// ---------------------------------------------------------------- digests
std::string Md5Hex(const std::string& bytes);
std::string RandomHex(std::size_t bytes);

// A flag's text that means yes ("1", "true", "是", "Y", ...).
bool TrueText(const std::string& s);

// ---------------------------------------------------------------- zip
struct ZipEntry {
  std::string Name;
  std::string Bytes;
};
// Reads every entry; refuses names that are empty, absolute, carry a drive
// letter or a ".." component, links, and archives past maxBytes in total.
bool ReadZip(const std::string& data, std::vector<ZipEntry>& entries, std::string& error,
             std::uint64_t maxBytes = 64ull * 1024 * 1024);
// The same checks, with the entries' bytes handed over in pieces as they are
// unpacked (names and links of every entry are checked before any content).
// A visitor answering false stops the walk with its error.
struct ZipVisitor {
  virtual ~ZipVisitor() = default;
  virtual bool Begin(const std::string& name, std::string& error) = 0;
  virtual bool Piece(std::string_view bytes, std::string& error) = 0;
  virtual bool End(std::string& error) = 0;
};
bool WalkZip(const std::string& data, ZipVisitor& visitor, std::string& error,
             std::uint64_t maxBytes = 64ull * 1024 * 1024);
// The same over an archive in a file, read from the file as it is walked.
bool WalkZipFile(const std::string& path, ZipVisitor& visitor, std::string& error,
                 std::uint64_t maxBytes = 64ull * 1024 * 1024);
// Writes the entries in order; false on a libzip failure.
bool WriteZip(const std::vector<ZipEntry>& entries, std::string& data);

// ---------------------------------------------------------------- XML text
std::string XmlEscape(const std::string& text);

// ---------------------------------------------------------------- months
// "yyyymm" -> number of days; 0 when the month is not valid.
int DaysInMonth(const std::string& yyyymm);
bool IsMonth(const std::string& yyyymm);
std::string NowText();  // "yyyy-mm-dd hh:nn:ss", local time

// ---------------------------------------------------------------- texts
std::vector<std::string> Split(const std::string& text, char sep);
std::string Trim(const std::string& text);
bool AllDigits(const std::string& text);

}  // namespace bureau
