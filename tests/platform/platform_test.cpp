// Tests of the Linux platform layer: code pages, BSTR layout, the window-class
// registry, the XML reader, the clock and the counters.
#include "zplatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------- code pages

struct RoundTripCase {
  const char* label;
  std::u16string text;
  std::string gbk;
  std::string utf8;
};

TEST(CodePage, RoundTripsChineseTextExactly) {
  // Literals are split after some escapes because a hex escape takes in each hex digit that
  // follows: written in one piece, the 100 after \xA4 would become part of that escape. The
  // embedded zero row passes a length of 3, since a constructor given only the pointer would stop
  // after the a.
  const std::vector<RoundTripCase> cases = {
      {"empty", u"", "", ""},
      {"ascii", u"ABC 123", "ABC 123", "ABC 123"},
      {"chinese", u"中文", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"fullwidth yen", u"￥100", "\xA3\xA4" "100", "\xEF\xBF\xA5" "100"},
      {"mixed", u"扣缴义务人:股息红利",
       "\xBF\xDB\xBD\xC9\xD2\xE5\xCE\xF1\xC8\xCB:\xB9\xC9\xCF\xA2\xBA\xEC\xC0\xFB",
       "\xE6\x89\xA3\xE7\xBC\xB4\xE4\xB9\x89\xE5\x8A\xA1\xE4\xBA\xBA:"
       "\xE8\x82\xA1\xE6\x81\xAF\xE7\xBA\xA2\xE5\x88\xA9"},
      {"embedded zero", std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(zplat::Utf16ToGbk(c.text), c.gbk);
    EXPECT_EQ(zplat::GbkToUtf16(c.gbk), c.text);
    EXPECT_EQ(zplat::Utf16ToUtf8(c.text), c.utf8);
    EXPECT_EQ(zplat::Utf8ToUtf16(c.utf8), c.text);
    EXPECT_EQ(zplat::GbkToUtf8(c.gbk), c.utf8);
    EXPECT_EQ(zplat::Utf8ToGbk(c.utf8), c.gbk);
  }
}

TEST(CodePage, GbkInputIsReadAsGb18030) {
  // A four-byte GB18030 sequence (U+20000) that plain GBK does not know.
  EXPECT_EQ(zplat::GbkToUtf16("\x95\x32\x82\x36"), u"\U00020000");
  // Long input, so that the output buffer has to hold many times the first guess.
  std::string many;
  std::u16string expected;
  // Each round adds four input bytes and, as U+20000 needs a surrogate pair, two UTF-16 units. The
  // whole input is therefore 20000 bytes and the result 10000 units.
  for (int i = 0; i < 5000; ++i) {
    many += "\x95\x32\x82\x36";
    expected += u"\U00020000";
  }
  EXPECT_EQ(zplat::GbkToUtf16(many), expected);
}

struct FailureCase {
  const char* label;
  std::function<void()> convert;
  const char* offsetText;
};

TEST(CodePage, InvalidOrUnmappableInputThrowsWithOffset) {
  // Offsets count input units from zero, not characters: the byte after \xD6\xD0 is at 2 although
  // only one character precedes it, and for UTF-16 input the emoji after ab is at 2 as well. A
  // truncated sequence is reported at its lead byte, so AB\xD6 also gives 2.
  const std::vector<FailureCase> cases = {
      {"invalid gbk byte", [] { zplat::GbkToUtf16("AB\xFF" "C"); }, "offset 2"},
      {"truncated gbk lead byte", [] { zplat::GbkToUtf16("AB\xD6"); }, "offset 2"},
      {"invalid gbk to utf-8", [] { zplat::GbkToUtf8("\xD6\xD0\xFF"); }, "offset 2"},
      {"emoji to gbk", [] { zplat::Utf16ToGbk(u"ab😀"); }, "offset 2"},
      {"emoji utf-8 to gbk", [] { zplat::Utf8ToGbk("a\xF0\x9F\x98\x80"); }, "offset 1"},
      {"invalid utf-8", [] { zplat::Utf8ToUtf16("a\xFF"); }, "offset 1"},
      {"truncated utf-8", [] { zplat::Utf8ToUtf16("ab\xE4\xB8"); }, "offset 2"},
      {"lone low surrogate", [] { zplat::Utf16ToUtf8(std::u16string(u"a") + char16_t(0xDC00)); },
       "offset 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      c.convert();
      // Reached only when the conversion returns normally. Without it, a converter that silently
      // accepted bad input would pass.
      ADD_FAILURE() << "no EncodingError";
    } catch (const zplat::EncodingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.offsetText), std::string::npos) << e.what();
    }
  }
}

TEST(CodePage, ConverterIsUsableAfterAFailure) {
  // The lone lead byte stops the conversion in the middle of a character. The next call must start
  // afresh: a leftover \xD6 would pair with the new first byte and spoil the result.
  EXPECT_THROW(zplat::GbkToUtf16("\xD6"), zplat::EncodingError);
  EXPECT_EQ(zplat::GbkToUtf16("\xD6\xD0"), u"中");
}

// ---------------------------------------------------------------- BSTR

TEST(Bstr, LayoutHasByteCountPrefixAndTerminator) {
  zplat::BSTR s = zplat::SysAllocStringLen(u"abc", 3);
  ASSERT_NE(s, nullptr);
  std::uint32_t prefix = 0;
  // The pointer refers to the first character, and the length sits in the four bytes before it. It
  // counts bytes without the terminator, so three characters give 6. Copying it out avoids reading
  // the memory through an unrelated pointer type.
  std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(std::u16string(s, 3), u"abc");
  EXPECT_EQ(s[3], u'\0');
  EXPECT_EQ(zplat::SysStringLen(s), 3u);
  zplat::SysFreeString(s);
}

TEST(Bstr, NullTextAllocatesZeroedCharsAndNullIsEmpty) {
  zplat::BSTR s = zplat::SysAllocStringLen(nullptr, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(zplat::SysStringLen(s), 4u);
  // The loop runs to index 4 inclusive, so it covers the terminator behind the four characters
  // too.
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(s[i], u'\0');
  zplat::SysFreeString(s);

  zplat::BSTR withZero = zplat::SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(zplat::SysStringLen(withZero), 3u);
  EXPECT_EQ(withZero[2], u'b');
  zplat::SysFreeString(withZero);

  // A null BSTR counts as an empty string: its length is 0, and freeing it does nothing.
  EXPECT_EQ(zplat::SysStringLen(nullptr), 0u);
  zplat::SysFreeString(nullptr);
}

// ---------------------------------------------------------------- window classes

int g_tableA = 0;
// Only the addresses of these variables are used, as distinct window procedure and instance
// values; their contents are not read.
int g_tableB = 0;
int g_instanceA = 0;
int g_instanceB = 0;
zplat::HINSTANCE InstA() { return &g_instanceA; }
zplat::HINSTANCE InstB() { return &g_instanceB; }

TEST(WindowClass, GlobalClassIsFoundFromAnyInstanceAndUnregistered) {
  std::string name = "_test.platform.global";
  zplat::WNDCLASSA wc{};
  wc.style = zplat::CS_GLOBALCLASS;
  wc.lpfnWndProc = &g_tableA;
  wc.hInstance = InstA();
  wc.lpszClassName = name.c_str();
  EXPECT_NE(zplat::RegisterClassA(&wc), 0);
  // The class was registered with a pointer into this string. The assignment overwrites or moves
  // that buffer, so the lookup below succeeds only if the registry copied the name. It also leaves
  // wc.lpszClassName unusable until it is set again.
  name.assign("overwritten, the registry keeps its own copy");

  zplat::WNDCLASSA out{};
  // This lookup differs from the registration in both instance and letter case. The name that
  // comes back keeps the spelling used at registration.
  ASSERT_TRUE(zplat::GetClassInfoA(InstB(), "_TEST.Platform.GLOBAL", &out));
  EXPECT_EQ(out.lpfnWndProc, &g_tableA);
  EXPECT_STREQ(out.lpszClassName, "_test.platform.global");

  // A second global class of the same name is refused, whoever registers it.
  wc.lpfnWndProc = &g_tableB;
  wc.hInstance = InstB();
  wc.lpszClassName = "_test.platform.global";
  EXPECT_EQ(zplat::RegisterClassA(&wc), 0);
  // A null instance finds global classes too. Table A shows that the refused registration left the
  // existing entry alone.
  ASSERT_TRUE(zplat::GetClassInfoA(nullptr, "_test.platform.global", &out));
  EXPECT_EQ(out.lpfnWndProc, &g_tableA);

  // Only the registering instance can unregister it.
  EXPECT_FALSE(zplat::UnregisterClassA("_test.platform.global", InstB()));
  EXPECT_TRUE(zplat::UnregisterClassA("_test.platform.global", InstA()));
  EXPECT_FALSE(zplat::GetClassInfoA(InstA(), "_test.platform.global", &out));
  EXPECT_FALSE(zplat::UnregisterClassA("_test.platform.global", InstA()));

  // The name is free again.
  EXPECT_NE(zplat::RegisterClassA(&wc), 0);
  // The structure still holds instance B from the refused attempt, so this time B is the owner and
  // has to unregister.
  EXPECT_TRUE(zplat::UnregisterClassA("_test.platform.global", InstB()));
}

TEST(WindowClass, LocalClassIsSeenOnlyByItsInstance) {
  // The zeroed style lacks CS_GLOBALCLASS, which makes the class local: names then need to be
  // unique only within one instance.
  zplat::WNDCLASSA wc{};
  wc.lpfnWndProc = &g_tableA;
  wc.hInstance = InstA();
  wc.lpszClassName = "_test.platform.local";
  EXPECT_NE(zplat::RegisterClassA(&wc), 0);
  EXPECT_EQ(zplat::RegisterClassA(&wc), 0);  // same instance, same name

  zplat::WNDCLASSA out{};
  EXPECT_TRUE(zplat::GetClassInfoA(InstA(), "_test.platform.local", &out));
  EXPECT_FALSE(zplat::GetClassInfoA(InstB(), "_test.platform.local", &out));

  // Another instance may have its own local class of that name.
  wc.lpfnWndProc = &g_tableB;
  wc.hInstance = InstB();
  EXPECT_NE(zplat::RegisterClassA(&wc), 0);
  ASSERT_TRUE(zplat::GetClassInfoA(InstB(), "_test.platform.local", &out));
  EXPECT_EQ(out.lpfnWndProc, &g_tableB);
  ASSERT_TRUE(zplat::GetClassInfoA(InstA(), "_test.platform.local", &out));
  EXPECT_EQ(out.lpfnWndProc, &g_tableA);

  EXPECT_TRUE(zplat::UnregisterClassA("_test.platform.local", InstA()));
  EXPECT_TRUE(zplat::UnregisterClassA("_test.platform.local", InstB()));
  EXPECT_FALSE(zplat::GetClassInfoA(InstB(), "_test.platform.local", &out));
}

TEST(WindowClass, RefusesMissingName) {
  zplat::WNDCLASSA wc{};
  EXPECT_EQ(zplat::RegisterClassA(&wc), 0);
  EXPECT_EQ(zplat::RegisterClassA(nullptr), 0);
  zplat::WNDCLASSA out{};
  EXPECT_FALSE(zplat::GetClassInfoA(nullptr, nullptr, &out));
}

// ---------------------------------------------------------------- XML

TEST(Xml, GbkDeclaredDocumentIsReadAsChinese) {
  for (const char* enc : {"GBK", "gb2312", "GB18030"}) {
    SCOPED_TRACE(enc);
    std::string bytes = std::string("<?xml version=\"1.0\" encoding=\"") + enc +
                        "\"?>\n<root name=\"\xD6\xD0\xCE\xC4\"><v>\xBF\xDB\xBD\xC9 \xA3\xA4</v></root>";
    zplat::XmlDocument doc;
    ASSERT_TRUE(doc.LoadBytes(bytes));
    zplat::XmlNode root = doc.DocumentElement();
    EXPECT_EQ(root.Name(), u"root");
    EXPECT_EQ(root.Attribute(u"name"), u"中文");
    EXPECT_EQ(root.Child(u"v").Text(), u"扣缴 ￥");
  }
}

TEST(Xml, Utf8DocumentWithByteOrderMark) {
  zplat::XmlDocument doc;
  ASSERT_TRUE(doc.LoadBytes("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"\xE4\xB8\xAD\"/>"));
  EXPECT_EQ(doc.DocumentElement().Attribute(u"a"), u"中");
}

TEST(Xml, RefusedDocuments) {
  struct Case {
    const char* label;
    std::string bytes;
    const char* errorPart;
  };
  // Both DOCTYPE rows must fail with the same message part, whether or not an entity is declared
  // inside. An empty input is refused for want of a root element, and the malformed ones report an
  // offset.
  const std::vector<Case> cases = {
      {"doctype", "<?xml version=\"1.0\"?><!DOCTYPE r><r/>", "DOCTYPE"},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><r>&xxe;</r>",
       "DOCTYPE"},
      {"mismatched tag", "<a><b></a>", "offset"},
      {"truncated", "<a><b>", "offset"},
      {"empty", "", "No document element"},
      {"invalid utf-8", "<r>\xFF</r>", "UTF-8"},
      {"invalid gbk", "<?xml version=\"1.0\" encoding=\"GBK\"?><r>\xD6</r>", "offset"},
      {"unsupported encoding", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>", "encoding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    zplat::XmlDocument doc;
    EXPECT_FALSE(doc.LoadBytes(c.bytes));
    std::string error = zplat::Utf16ToUtf8(doc.LastError());
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    EXPECT_TRUE(doc.DocumentElement().IsNull());
  }
}

TEST(Xml, UndeclaredEntityStaysLiteral) {
  zplat::XmlDocument doc;
  // The predefined entity and the character reference are decoded, while the unknown entity
  // neither fails the load nor disappears: its source text stays in the result.
  ASSERT_TRUE(doc.LoadBytes("<r>&xxe;&amp;&#x4E2D;</r>"));
  EXPECT_EQ(doc.DocumentElement().Text(), u"&xxe;&中");
}

TEST(Xml, ChildrenTextsAndAttributes) {
  zplat::XmlDocument doc;
  ASSERT_TRUE(doc.LoadBytes(
      "<r x=\"1\" y=\"2\">text<?b pi?><!--c--><b k=\"first\"/>mid<a/><![CDATA[<raw>]]><b k=\"second\"/></r>"));
  zplat::XmlNode r = doc.DocumentElement();
  // Text before, between and after the child elements is joined in document order, CDATA included,
  // while the processing instruction and the comment add nothing. None of these count as children
  // either, which leaves the three elements b, a and b.
  EXPECT_EQ(r.Text(), u"textmid<raw>");
  EXPECT_EQ(r.ChildCount(), 3u);
  std::vector<std::u16string> names;
  for (const auto& c : r.Children()) names.push_back(c.Name());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"b", u"a", u"b"}));
  EXPECT_EQ(r.FirstChild().Attribute(u"k"), u"first");
  EXPECT_EQ(r.Child(u"b").Attribute(u"k"), u"first");  // an element, not the PI of that name
  EXPECT_TRUE(r.Child(u"B").IsNull());                 // names are exact
  EXPECT_TRUE(r.Child(u"none").IsNull());
  EXPECT_TRUE(r.HasAttribute(u"x"));
  EXPECT_FALSE(r.HasAttribute(u"z"));
  // A missing attribute reads as an empty text, so HasAttribute is needed to tell it from one that
  // is present but empty.
  EXPECT_EQ(r.Attribute(u"z"), u"");
  EXPECT_EQ(r.Attributes(), (std::vector<std::pair<std::u16string, std::u16string>>{{u"x", u"1"}, {u"y", u"2"}}));

  zplat::XmlNode none;
  EXPECT_EQ(none.Name(), u"");
  EXPECT_TRUE(none.Children().empty());
  EXPECT_TRUE(none.FirstChild().IsNull());
}

TEST(Xml, LoadFileReadsAndReportsMissingFile) {
  std::string path = testing::TempDir() + "platform_test.xml";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\" encoding=\"GBK\"?><r>\xD6\xD0</r>", f);
    std::fclose(f);
  }
  zplat::XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(path));
  EXPECT_EQ(doc.DocumentElement().Text(), u"中");
  std::remove(path.c_str());
  // The same document object is used again after a successful load, so the checks below also show
  // that a failed load discards the earlier root.
  EXPECT_FALSE(doc.LoadFile(path));
  EXPECT_FALSE(doc.LastError().empty());
  EXPECT_TRUE(doc.DocumentElement().IsNull());
}

// ---------------------------------------------------------------- clock, counters, application

TEST(Clock, FixedValueAndLocalDayCount) {
  // This value has an exact binary form, so comparing doubles for equality is sound here.
  zplat::SetFixedNow(45292.75);
  EXPECT_EQ(zplat::Now(), 45292.75);
  zplat::ClearFixedNow();

  // The day part matches the local date counted independently.
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // timegm reads the local calendar fields as if they were UTC, so dividing by 86400 counts local
  // days, and the integer division drops the time of day. Dividing t itself would give the UTC
  // day, which can differ near midnight. Adding 25569 moves the count from the Unix epoch to the
  // day numbering that Now uses.
  double expectedDay = static_cast<double>(timegm(&local) / 86400 + 25569);
  double now = zplat::Now();
  EXPECT_GE(std::floor(now), expectedDay);
  EXPECT_LE(std::floor(now), expectedDay + 1);  // midnight may pass in between
}

TEST(Counters, InterlockedReturnsNewValueAcrossThreads) {
  std::int32_t counter = 0;
  EXPECT_EQ(zplat::InterlockedIncrement(&counter), 1);
  EXPECT_EQ(zplat::InterlockedDecrement(&counter), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // A plain increment could lose updates when threads overlap. The counter is back at 0
      // beforehand, so 8 threads with 10000 steps each must give exactly 80000.
      for (int i = 0; i < 10000; ++i) zplat::InterlockedIncrement(&counter);
    });
  // Joining comes before the final read and keeps the counter, a local variable captured by
  // reference, alive for as long as the threads use it.
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 80000);
}

TEST(Application, HandleAndProcessMessagesCallback) {
  // The handle is shared application state, so the previous value is kept and put back for tests
  // that run later.
  zplat::HWND saved = zplat::AppGetHandle();
  zplat::AppSetHandle(0x1234);
  EXPECT_EQ(zplat::AppGetHandle(), 0x1234u);
  zplat::AppSetHandle(saved);

  zplat::AppProcessMessages();  // no callback: nothing happens
  int calls = 0;
  zplat::AppSetProcessMessages([&] { ++calls; });
  zplat::AppProcessMessages();
  zplat::AppProcessMessages();
  EXPECT_EQ(calls, 2);
  // The callback refers to the local calls variable and must be removed before this test returns.
  // The count staying at 2 shows that the removal took effect.
  zplat::AppSetProcessMessages(nullptr);
  zplat::AppProcessMessages();
  EXPECT_EQ(calls, 2);
}

}  // namespace
