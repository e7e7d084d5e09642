// The DZSBB request envelope against documents written by hand from its layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "f_DZSBBRequest.h"
#include "f_Routines.h"

using namespace zdgxhl;

namespace {

// Opened in binary mode so that line ends and GBK bytes reach the comparison unaltered. A file
// that cannot be opened gives an empty string.
std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Starts from the source root set at build time, so the tests do not depend on the directory they
// are run from.
std::filesystem::path Fixture(const char* name) {
  return std::filesystem::path(ZDGXHL_SOURCE_DIR) / "tests/fixtures/company" / name;
}

// Four fields are set and the rest keep their defaults, so the byte comparison also fixes how
// unset fields are written.
TEST(DZSBBRequest, CompanyRequestIsTheHandWrittenDocument) {
  TDZSBBBtxx b;
  b.KJYWRBM = u"91310000132200821H";
  b.FFYF = u"202403";
  b.WJLX = kWJLXCompanyData;
  b.FILEVERSION = u"2.1.7";
  std::filesystem::path out = std::filesystem::temp_directory_path() / "zdgxhl_dzsbb_company.xml";
  WriteDZSBBKjywrRequest(W(out.string()), b);
  EXPECT_EQ(ReadBytes(out), ReadBytes(Fixture("request_company_6002.xml")));
  std::filesystem::remove(out);
}

TEST(DZSBBRequest, ValuesAreEscapedAndWrittenAsGBK) {
  TDZSBBBtxx b;
  b.KJYWRBM = u"9131\"0<0>&1";
  b.KJYWRMC = u"上海示例股份有限公司";
  b.SWDJZH = u"310101132200821";
  b.FFYF = u"202403";
  b.QQRQ = u"2024-03-15";
  b.WJLX = u"25";
  b.FILEVERSION = u"2.1.7";
  std::filesystem::path out = std::filesystem::temp_directory_path() / "zdgxhl_dzsbb_escaped.xml";
  WriteDZSBBKjywrRequest(W(out.string()), b);
  EXPECT_EQ(ReadBytes(out), ReadBytes(Fixture("request_escaped_gbk.xml")));
  std::filesystem::remove(out);
}

TEST(DZSBBRequest, EscapingKeepsTheDocumentOneLineAndReadable) {
  struct Case {
    const char16_t* value;
    const char16_t* escaped;
  } cases[] = {
      {u"plain 123", u"plain 123"},
      {u"a\"b", u"a&quot;b"},
      {u"<x>", u"&lt;x&gt;"},
      {u"&amp;", u"&amp;amp;"},
      {u"l1\r\nl2\t", u"l1&#13;&#10;l2&#9;"},
      {u"它's", u"它's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.value));
    EXPECT_EQ(XmlAttrEscape(c.value), c.escaped);
    TDZSBBBtxx b;
    b.KJYWRBM = c.value;
    // Looks for a raw line feed in the finished text: the value "l1\r\nl2\t" may appear there just
    // as character references.
    WideString doc = DZSBBKjywrRequestText(b);
    EXPECT_EQ(doc.find(u'\n'), WideString::npos);
    zplat::XmlDocument x;
    ASSERT_TRUE(x.LoadBytes(ToAnsi(doc))) << U8(x.LastError());
    zplat::XmlNode btxx = x.DocumentElement().Child(u"QQKJYWRXX").Child(u"BTXX");
    // Completes the round trip. An XML parser turns a raw tab, carriage return or line feed inside
    // an attribute into a space, so these come back unchanged only if they were written as
    // references.
    EXPECT_EQ(btxx.Attribute(u"KJYWRBM"), c.value);
    // One field was set, yet seven attributes are expected: empty fields are written too, not left
    // out.
    EXPECT_EQ(btxx.Attributes().size(), 7u);
  }
}

// This emoji has no GBK code, and the writer must throw rather than put a substitute character
// into the request.
TEST(DZSBBRequest, CharacterOutsideGBKIsRefused) {
  TDZSBBBtxx b;
  b.KJYWRMC = u"\U0001F600";
  std::filesystem::path out = std::filesystem::temp_directory_path() / "zdgxhl_dzsbb_bad.xml";
  EXPECT_THROW(WriteDZSBBKjywrRequest(W(out.string()), b), EConvertError);
}

}  // namespace
