// Code-page conversions over iconv. Every failure is reported with the offset
// of the offending input; nothing is replaced or dropped.
#include "zplatform.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace zplat {
namespace {

// One conversion descriptor per direction and thread (an iconv_t is not safe
// to share between threads).
class Converter {
 public:
  // Only the pointers are kept, so the names must outlive the object; the constants below do. The
  // descriptor is opened by the first Run that has input.
  Converter(const char* to, const char* from) : to_(to), from_(from) {}
  ~Converter() {
    // The value -1 is what iconv_open returns on failure and also marks a descriptor not opened
    // yet; neither may be closed.
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  // A copy would hold the same descriptor and close it a second time.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // unitSize: size of one input code unit, so that offsets for UTF-16 input
  // are given in characters rather than bytes.
  std::string Run(const char* data, std::size_t size, std::size_t unitSize, const char* fromName,
                  const char* toName) {
    std::string out;
    // Empty input succeeds without opening a descriptor, even where the conversion is not
    // available.
    if (size == 0) return out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      cd_ = iconv_open(to_, from_);
      if (cd_ == reinterpret_cast<iconv_t>(-1))
        throw EncodingError(std::string("conversion from ") + fromName + " to " + toName +
                            " is not available: " + std::strerror(errno));
    }
    // The descriptor is reused, and an earlier Run may have thrown in the middle of its input.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
    // A first guess, not a bound: E2BIG below doubles it. Two input bytes give 20 bytes of room.
    out.resize(size * 2 + 16);
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    std::size_t used = 0;
    for (;;) {
      // Worked out anew in each round, because resize may have moved the buffer.
      char* dst = out.data() + used;
      std::size_t outLeft = out.size() - used;
      // With no input left, the null arguments make this a repeat of the flush that ran out of
      // room.
      std::size_t rc = iconv(cd_, inLeft ? &in : nullptr, inLeft ? &inLeft : nullptr, &dst, &outLeft);
      // Updated before the result is looked at: iconv may have written output before it stopped
      // with an error.
      used = out.size() - outLeft;
      if (rc != static_cast<std::size_t>(-1)) {
        if (inLeft == 0) {
          // Flush any final state.
          char* fdst = out.data() + used;
          std::size_t fleft = out.size() - used;
          if (iconv(cd_, nullptr, nullptr, &fdst, &fleft) == static_cast<std::size_t>(-1) && errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
          }
          used = out.size() - fleft;
          break;
        }
        continue;
      }
      // Saved at once, before the string building below can change errno.
      int err = errno;
      // With 10 bytes of UTF-16 and 4 left, the offset is (10 - 4) / 2 = 3. A surrogate pair
      // counts as two.
      std::size_t offset = (size - inLeft) / unitSize;
      const char* unit = unitSize == 1 ? "byte" : "character";
      if (err == E2BIG) {
        // The conversion goes on where it stopped, since in, inLeft and used keep their values.
        out.resize(out.size() * 2);
        continue;
      }
      std::string where = std::string(" at ") + unit + " offset " + std::to_string(offset);
      if (err == EILSEQ)
        throw EncodingError(std::string("cannot convert ") + fromName + " to " + toName +
                            ": invalid or unmappable sequence" + where);
      // EINVAL means that the input ends inside a sequence, such as a two-byte character cut after
      // its first byte.
      if (err == EINVAL)
        throw EncodingError(std::string("cannot convert ") + fromName + " to " + toName +
                            ": truncated sequence" + where);
      throw EncodingError(std::string("cannot convert ") + fromName + " to " + toName + where + ": " +
                          std::strerror(err));
    }
    out.resize(used);
    return out;
  }

 private:
  const char* to_;
  const char* from_;
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// Input labelled GBK is read as GB18030, its superset; output is strict GBK so
// that a character GBK cannot hold is refused.
constexpr const char* kGbkOut = "GBK";
constexpr const char* kGbkIn = "GB18030";
// Naming the byte order keeps iconv from writing a byte order mark. The raw copies to and from
// char16_t rely on a little-endian host.
constexpr const char* kUtf16 = "UTF-16LE";
constexpr const char* kUtf8 = "UTF-8";

std::u16string BytesToU16(const std::string& b) {
  std::u16string s(b.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

}  // namespace

std::string Utf16ToGbk(std::u16string_view text) {
  thread_local Converter c(kGbkOut, kUtf16);
  return c.Run(reinterpret_cast<const char*>(text.data()), text.size() * 2, 2, "UTF-16", "GBK");
}

std::u16string GbkToUtf16(std::string_view bytes) {
  thread_local Converter c(kUtf16, kGbkIn);
  // Errors name GBK, the label of the input, although the descriptor reads GB18030.
  return BytesToU16(c.Run(bytes.data(), bytes.size(), 1, "GBK", "UTF-16"));
}

namespace {

// UTF-8 <-> UTF-16 of well-formed text without iconv (the library converts
// every statement and cell); anything else goes to iconv, which tells where
// it is wrong.
bool FastUtf16ToUtf8(std::u16string_view text, std::string& out) {
  out.clear();
  // Three bytes per unit is the upper bound: a surrogate pair takes four bytes for two units.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // Refuses a low surrogate without a high one before it, and a high one at the end or without
      // a low one after it.
      if (c > 0xDBFF || i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the increment steps over the low
      // half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    // The last byte is common to all longer forms: U+4E2D gives E4 B8 and here AD.
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return true;
}

bool FastUtf8ToUtf16(std::string_view bytes, std::u16string& out) {
  out.clear();
  // Enough for any input, as no sequence yields more units than it has bytes.
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    std::uint32_t c;
    std::size_t len;
    // C0 and C1 could only start overlong forms, so two-byte sequences need no check of their
    // value below.
    if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F, len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F, len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07, len = 4;
    } else {
      return false;
    }
    // Must come before the loop, which reads up to p[i + len - 1].
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    // overlong forms, surrogates and code points past U+10FFFF
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper part 0x3D gives D83D and whose lower ten bits 0x200
      // give DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return true;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string fast;
  // After a refusal the partly filled buffer is dropped and the whole text is converted again by
  // iconv.
  if (FastUtf16ToUtf8(text, fast)) return fast;
  thread_local Converter c(kUtf8, kUtf16);
  return c.Run(reinterpret_cast<const char*>(text.data()), text.size() * 2, 2, "UTF-16", "UTF-8");
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string fast;
  if (FastUtf8ToUtf16(bytes, fast)) return fast;
  thread_local Converter c(kUtf16, kUtf8);
  return BytesToU16(c.Run(bytes.data(), bytes.size(), 1, "UTF-8", "UTF-16"));
}

std::string GbkToUtf8(std::string_view bytes) {
  // Converts directly, without UTF-16 in between, so offsets in errors count bytes of the caller's
  // input.
  thread_local Converter c(kUtf8, kGbkIn);
  return c.Run(bytes.data(), bytes.size(), 1, "GBK", "UTF-8");
}

std::string Utf8ToGbk(std::string_view bytes) {
  thread_local Converter c(kGbkOut, kUtf8);
  return c.Run(bytes.data(), bytes.size(), 1, "UTF-8", "GBK");
}

}  // namespace zplat
