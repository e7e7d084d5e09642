// SQL text, dates, money, Base64, text files and the host log routing.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <filesystem>

#include "f_DateUtils.h"
#include "f_Routines.h"
#include "frame_fixture.h"

using namespace zdgxhl;

namespace {

TEST(SQLFormat, PlaceholdersTable) {
  struct Case {
    const char16_t* Format;
    // The lists are initialised in place with the array, so their elements live as long as cases
    // does.
    std::initializer_list<SqlArg> Args;
    const char16_t* Expected;
  };
  // %q adds the quotes and doubles those inside, so 91'X becomes '91''X'. A percent sign within an
  // argument is not read as a placeholder. %f gives two decimals, halves away from zero: raw
  // 123450 is 12.345 and becomes 12.35.
  const Case cases[] = {
      {u"SELECT * FROM ZDGXHLQYXXB WHERE NSRSBH = %q", {u"91'X"}, u"SELECT * FROM ZDGXHLQYXXB WHERE NSRSBH = '91''X'"},
      {u"A = %q", {u""}, u"A = ''"},
      {u"A = %Q AND B = %d", {u"x", 42}, u"A = 'x' AND B = 42"},
      {u"%s|%d|%%|%f", {u"txt", -3, 1.5}, u"txt|-3|%|1.50"},
      {u"SRE = %f", {Currency::FromRaw(200025)}, u"SRE = 20.00"},
      {u"SRE = %f", {Currency::FromRaw(123450)}, u"SRE = 12.35"},
      {u"SRE = %f", {Currency::FromRaw(-123450)}, u"SRE = -12.35"},
      {u"B = %d", {true}, u"B = 1"},
      {u"LIKE %q", {u"%沪'%"}, u"LIKE '%沪''%'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.Format));
    EXPECT_EQ(U8(SQLFormat(c.Format, c.Args)), U8(c.Expected));
  }
}

TEST(SQLFormat, MissingArgumentFails) {
  // Too few arguments and an argument of the wrong kind raise the same error, so no half-filled
  // SQL text is returned.
  EXPECT_THROW(SQLFormat(u"%d %d", {1}), EConvertError);
  EXPECT_THROW(SQLFormat(u"%d", {u"text"}), EConvertError);
}

TEST(StrToDateEx, AcceptedSpellings) {
  ztest::FrameHost host;
  // The year comes first in each spelling; month and day may lack the leading zero, and blanks
  // around the date are ignored.
  const char16_t* texts[] = {u"20150307", u"2015-3-7", u"2015/03/07", u"2015.03.07", u"2015年3月7日", u" 2015-03-07 "};
  for (const char16_t* t : texts) {
    SCOPED_TRACE(U8(t));
    EXPECT_EQ(StrToDateEx(t), EncodeDateTime(2015, 3, 7));
  }
  EXPECT_EQ(StrToDateEx(u"2015-03-07 10:20:30"), EncodeDateTime(2015, 3, 7, 10, 20, 30));
  // Despite its name the function keeps a time of day that is in the text, here 10:20.
  EXPECT_EQ(StrToDateOnly(u"2015-03-07 10:20"), EncodeDateTime(2015, 3, 7, 10, 20));
  EXPECT_TRUE(host.Debug().Errors().empty());
}

TEST(StrToDateEx, FailuresAreLoggedThenRaised) {
  ztest::FrameHost host;
  struct Case {
    const char16_t* Text;
    const char16_t* Logged;
  };
  // The log quotes the text as rewritten for parsing: 2015-03-07-01 shows up as 2015-03-0701. The
  // last case has a valid form but names a day that does not exist.
  const Case cases[] = {{u"2015-03-07-01", u"2015-03-0701转为日期失败，当前日期格式：yyyy/M/d"},
                        {u"", u"转为日期失败，当前日期格式：yyyy/M/d"},
                        {u"2015-02-30", u"2015-02-30转为日期失败，当前日期格式：yyyy/M/d"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    host.Debug().ClearLines();
    EXPECT_THROW(StrToDateEx(c.Text), EConvertError);
    auto errors = host.Debug().Errors();
    // Each failure is logged exactly once and still reaches the caller as an exception.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(U8(errors[0]), U8(c.Logged));
  }
}

TEST(Currency, RoundingRules) {
  // Value counts ten-thousandths, and FromDouble rounds halves to the even neighbour: 0.00005 is
  // half a unit and gives 0, 0.00015 is 1.5 and gives 2, 0.00025 is 2.5 and gives 2.
  EXPECT_EQ(Currency::FromDouble(0.00005).Value, 0);
  EXPECT_EQ(Currency::FromDouble(0.00015).Value, 2);
  EXPECT_EQ(Currency::FromDouble(0.00025).Value, 2);
  EXPECT_EQ(Currency::FromDouble(-0.00015).Value, -2);
  EXPECT_EQ(Currency::FromRaw(200025).ToSQL(), "20.00");
  // ToSQL rounds halves away from zero, unlike FromDouble: 12.345 becomes 12.35, where the even
  // rule would give 12.34.
  EXPECT_EQ(Currency::FromRaw(123450).ToSQL(), "12.35");
  EXPECT_EQ(Currency::FromRaw(-123450).ToSQL(), "-12.35");
  // The document text keeps up to four decimals and drops trailing zeros, along with the point
  // when nothing follows it.
  EXPECT_EQ(Currency::FromRaw(12345000).ToDocText(), "1234.5");
  EXPECT_EQ(Currency::FromRaw(2000).ToDocText(), "0.2");
  EXPECT_EQ(Currency::FromRaw(0).ToDocText(), "0");
  EXPECT_EQ(Currency::FromRaw(-1).ToDocText(), "-0.0001");
  Currency c;
  ASSERT_TRUE(Currency::TryParse("699.99", c));
  // Raw 6999900 times 20 is 139998000, and divided by 100 that is 1399980.
  EXPECT_EQ(Currency::MulDiv(c, 20, 100).Value, 1399980);  // 139.998
  ASSERT_TRUE(Currency::TryParse("1e3", c));
  EXPECT_EQ(c.Value, 10000000);
  // A comma and a number that is too large are reported by the return value, not by an exception.
  EXPECT_FALSE(Currency::TryParse("1,0", c));
  EXPECT_FALSE(Currency::TryParse("99999999999999999999", c));
  EXPECT_EQ(Currency::Mul(Currency::FromRaw(5), Currency::FromRaw(5000)).Value, 2);  // 0.00025 -> 0.0002
}

// The whole range of the type parses, the first value past either end does
// not, and rounding never steps past the end.
TEST(Currency, ParsesItsWholeRangeAndNothingBeyond) {
  // nullopt marks a text that must be refused. The limits are those of a 64-bit integer of
  // ten-thousandths, so 1000000000000000 fails: it would need 10 to the power 19.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"922337203685477.5807", INT64_MAX},
      {"-922337203685477.5808", INT64_MIN},
      {"100000000000000.00", 1000000000000000000},
      {"99999999999999.9999", 999999999999999999},
      {"922337203685477.5808", std::nullopt},
      {"-922337203685477.5809", std::nullopt},
      {"922337203685477.58075", std::nullopt},  // rounds up past the end
      {"922337203685477.58065", INT64_MAX - 1},  // a half to the even neighbour, ...5806
      {"1000000000000000", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    Currency c;
    const bool ok = Currency::TryParse(text, c);
    EXPECT_EQ(ok, want.has_value());
    if (ok && want) {
      EXPECT_EQ(c.Value, *want);
    }
  }
}

// Every value reads back as a property text that writes back: the text of
// the largest values (rounded to two decimals) is still in range.
TEST(Currency, PropertyTextOfAnyValueParsesBack) {
  for (std::int64_t raw : {INT64_MAX, INT64_MIN, std::int64_t(999999999999999999), std::int64_t(-999999999999999999),
                           std::int64_t(999999999999995000), std::int64_t(0), std::int64_t(-1), std::int64_t(5)}) {
    SCOPED_TRACE(raw);
    const std::string text = Currency::FromRaw(raw).ToPropText();
    Currency back;
    EXPECT_TRUE(Currency::TryParse(text, back)) << text;
    // Two decimals are steps of 100 raw units, so rounding moves a value by at most 50. Raw 5, for
    // instance, reads back as 0.
    EXPECT_LE(std::abs(static_cast<double>(back.Value) - static_cast<double>(raw)), 50.0) << text;
    EXPECT_TRUE(Currency::TryParse(Currency::FromRaw(raw).ToDocText(), back));
    // The document text has all four decimals, so here the value must return exactly, at both ends
    // of the range too.
    EXPECT_EQ(back.Value, raw);
  }
}

TEST(Base64Encode, Rfc4648Vectors) {
  const std::pair<const char*, const char*> v[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                   {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                   {"foobar", "Zm9vYmFy"}};
  for (auto& [in, out] : v) EXPECT_EQ(Base64Encode(in), out) << in;
  // The length is given because the zero byte in the middle would otherwise end the string after
  // one byte.
  EXPECT_EQ(Base64Encode(std::string("\xff\x00\xfe", 3)), "/wD+");
}

TEST(ReplaceAll, CaseInsensitiveByDefault) {
  // Case is ignored only in the search: letters that are not replaced keep theirs.
  EXPECT_EQ(ReplaceAll(u"abcABCaBc", u"b", u"x"), u"axcAxCaxc");
  EXPECT_EQ(ReplaceAll(u"abcABC", u"b", u"x", true), u"axcABC");
  EXPECT_EQ(ReplaceAll(u"", u"b", u"x"), u"");
  // The search goes left to right and continues behind each match: the first two letters become b,
  // and the single one left no longer matches.
  EXPECT_EQ(ReplaceAll(u"aaa", u"aa", u"b"), u"ba");
}

TEST(TextFiles, GbkRoundTrip) {
  // The process id keeps test runs at the same time from sharing a folder.
  auto dir = std::filesystem::temp_directory_path() / ("zdgxhl_rt_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  WideString name = W((dir / "报告.~tmp").string());
  WideString text = u"上市公司[沪市A股]删除成功！￥\r\n";
  SaveTextToFile(ToAnsi(text), name);
  AnsiString bytes;
  LoadTextFromFile(name, bytes);
  // Appending the file's own remainder reduces this to a check of the first eight bytes, four
  // characters of two bytes each.
  EXPECT_EQ(bytes, std::string("\xc9\xcf\xca\xd0\xb9\xab\xcb\xbe", 8) + bytes.substr(8));
  EXPECT_EQ(FromAnsi(bytes), text);
  // The sign's two bytes and the two of the line end make four, so this also shows that the line
  // end was stored unchanged.
  EXPECT_EQ(bytes.find("\xa3\xa4"), bytes.size() - 4);  // ￥ is A3A4 in GBK
  EXPECT_THROW(LoadTextFromFile(W((dir / "missing").string()), bytes), EFailure);
  // A character that GBK lacks raises an error and is not replaced by another one.
  EXPECT_THROW(ToAnsi(u"\U0001F600"), EConvertError);
  std::filesystem::remove_all(dir);
}

TEST(LogError, BracketTextGoesToTheWideEntry) {
  ztest::FrameHost host;
  // The bracket at the start decides the entry: this text is logged as TaggedError, the plain one
  // below as Error.
  LogError(u"[TZDGXHLQYXXMgr.LoadObjects]异常:x");
  LogError(u"plain 文本");
  auto lines = host.Debug().Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].What, zhost::Debugger::Kind::TaggedError);
  EXPECT_EQ(lines[1].What, zhost::Debugger::Kind::Error);
  EXPECT_EQ(lines[1].Text, u"plain 文本");
}

TEST(HostRoutines, TraceAndMessagesOnlyWhileActive) {
  ztest::FrameHost host;
  host.Debug().SetActive(false);
  TraceEnter(u"A.B");
  ShowMsg(u"hidden");
  LogError(u"always");
  // The trace and the message are dropped while the debugger is inactive, but the error is still
  // recorded.
  EXPECT_EQ(host.Debug().Lines().size(), 1u);
  host.Debug().SetActive(true);
  TraceEnter(u"A.B");
  ShowMsg(u"shown");
  // The error from before plus the two calls made while active.
  EXPECT_EQ(host.Debug().Lines().size(), 3u);
}

TEST(HostRoutines, NothingHappensWithoutAFactory) {
  // Drops any factory left by an earlier test. Without one, the trace, message and log routines
  // return quietly, and only the direct request for the factory raises.
  FrameModuleFinal();
  EXPECT_FALSE(IsFactoryAvailable());
  TraceEnter(u"A.B");
  ShowMsg(u"x");
  LogError(u"[x]y");
  EXPECT_THROW(GetServiceFactory(), EFailure);
}

}  // namespace
