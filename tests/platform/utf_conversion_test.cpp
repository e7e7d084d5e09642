// UTF-8 <-> UTF-16 give what iconv gives for every input: well-formed text
// converted exactly (pairs, BOM, the last code points), and malformed input
// refused with iconv's words and offset.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "zplatform.h"

namespace {

// iconv's own result, or "error" when it refuses.
std::string Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  // Four output bytes for each input byte is more than either direction needs: one ASCII byte
  // becomes two in UTF-16, and one two-byte unit becomes at most three in UTF-8. So a -1 below
  // means refused input, not lack of room.
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size(), room = out.size();
  char* dst = out.data();
  const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return "error";
  // iconv counts room down as it writes, so the difference is the number of bytes produced.
  out.resize(out.size() - room);
  return out;
}

// Gives the units in the machine's own byte order, so the comparison with UTF-16LE holds on a
// little-endian host.
std::string Bytes(const std::u16string& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

TEST(UtfConversion, WhatIconvGivesForWellFormedAndMalformedText) {
  // The BOM literal is split because a hex escape takes in every hex digit after it, and the b of
  // bom would be one.
  const std::vector<std::string> utf8 = {
      "", "plain ASCII", "示例银行股份有限公司", "\xEF\xBB\xBF" "bom", "\xF0\x9F\x98\x80 pair", "\xF4\x8F\xBF\xBF",
      "\xEF\xBF\xBF\xEF\xBF\xBE", "\xC3\xA9\xE2\x82\xAC",
      // malformed
      "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "abc\xE4\xB8", "\x80",
      "ok\xFFok", "\xF0\x9F\x98"};
  for (const std::string& s : utf8) {
    const std::string want = Iconv("UTF-16LE", "UTF-8", s);
    std::string got;
    try {
      got = Bytes(zplat::Utf8ToUtf16(s));
    } catch (const std::exception&) {
      got = "error";
    }
    EXPECT_EQ(got, want) << "UTF-8 input of " << s.size() << " bytes";
  }
  const std::vector<std::u16string> utf16 = {u"", u"plain", u"示例银行", u"\uFEFF", u"\U0001F600", u"\U0010FFFF",
                                              std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
                                              u"a" + std::u16string(1, char16_t(0xDBFF)) + u"b"};
  for (const std::u16string& s : utf16) {
    const std::string want = Iconv("UTF-8", "UTF-16LE", Bytes(s));
    std::string got;
    try {
      got = zplat::Utf16ToUtf8(s);
    } catch (const std::exception&) {
      got = "error";
    }
    EXPECT_EQ(got, want) << "UTF-16 input of " << s.size() << " units";
  }
  // a refusal keeps iconv's place of the fault
  try {
    // Three good bytes come first, so the bad one stands at offset 3, counted from zero.
    zplat::Utf8ToUtf16("abc\xFF");
    ADD_FAILURE() << "no refusal";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("offset 3"), std::string::npos) << e.what();
  }
}

}  // namespace
