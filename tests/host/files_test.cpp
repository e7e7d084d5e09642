// Base functions of the host: month bounds, unique texts, XML escaping,
// small conversions and the in-memory data set.
#include <gtest/gtest.h>

#include <set>

#include "core/host_core.h"
#include "f_DateUtils.h"
#include "files/base_funcs.h"
#include "scratch_dir.h"
#include "zplatform.h"

namespace {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;
using zhost::FromUtf8;
using zhost::ToUtf8;

// Exercises the base functions purely through the interface NewBaseFuncs returns, mostly by
// running tables of inputs and expected results. Each test gets a new object whose work folder
// lies inside that test's own scratch folder. The platform clock is the one state shared between
// tests: those that depend on the time freeze it first, and TearDown lets it run again even when
// an assertion has ended the test early. Functions with an inverse are also checked as a round
// trip, so both directions must change together.
class BaseFuncsTest : public ::testing::Test {
 protected:
  void SetUp() override { funcs_ = zhost::NewBaseFuncs((work_ / "work").string()); }
  void TearDown() override { zplat::ClearFixedNow(); }
  // Declared before funcs_, so it is destroyed after it: the object is released while its folder
  // still exists.
  ztest::ScratchDir work_{"funcs"};
  IntfPtr<zdgxhl::IBaseFuncs> funcs_;
};

TEST_F(BaseFuncsTest, MonthBounds) {
  struct Case {
    const char16_t* Month;
    int Y, M, FirstDay, LastDay;
  } cases[] = {
      {u"202002", 2020, 2, 1, 29},  // leap year
      {u"201507", 2015, 7, 1, 31},
      {u"201502", 2015, 2, 1, 28},
      {u"190002", 1900, 2, 1, 28},  // century, not leap
      {u"200002", 2000, 2, 1, 29},  // 400-year leap
      {u"201912", 2019, 12, 1, 31},
      {u"201904", 2019, 4, 1, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Month));
    // Compared exactly as a date value, so neither bound may carry a time of day beyond what
    // encoding the bare date gives.
    EXPECT_EQ(funcs_->FirstDayOfMonth(c.Month), zdgxhl::EncodeDateTime(c.Y, c.M, c.FirstDay));
    EXPECT_EQ(funcs_->LastDayOfMonth(c.Month), zdgxhl::EncodeDateTime(c.Y, c.M, c.LastDay));
  }
  EXPECT_EQ(zdgxhl::FormatDateTime("yyyy-mm-dd", funcs_->LastDayOfMonth(u"202002")), "2020-02-29");
  // The mask is given in lower case above and in upper case here; both must be understood.
  EXPECT_EQ(zdgxhl::FormatDateTime("YYYYMMDD", funcs_->FirstDayOfMonth(u"201507")), "20150701");
  // 0 is the answer for a refused month. The list covers wrong lengths, month 13 and month 00, a
  // letter among the digits, a dash, and year 0000.
  for (const char16_t* bad : {u"", u"2015", u"201513", u"201500", u"20150a", u"2015070", u"000001", u"2015-07"}) {
    SCOPED_TRACE(ToUtf8(bad));
    EXPECT_EQ(funcs_->FirstDayOfMonth(bad), 0);
    EXPECT_EQ(funcs_->LastDayOfMonth(bad), 0);
  }
}

// With the clock standing still nothing but the counters keep the texts apart.
TEST_F(BaseFuncsTest, UniqueTextsNeverRepeat) {
  zplat::SetFixedNow(zdgxhl::EncodeDateTime(2015, 8, 17, 9, 30, 15, 123));
  constexpr int kCalls = 100000;
  // A set drops duplicates, so a size equal to the number of calls proves that no text came twice.
  // Each kind is checked on its own; an id may equal a name.
  std::set<WideString> ids, names, temps;
  const std::string forbidden = "/\\:*?\"<>| \t\r\n";
  for (int i = 0; i < kCalls; ++i) {
    ids.insert(funcs_->NewUniqueId());
    WideString n = funcs_->NewUniqueName();
    names.insert(n);
    temps.insert(funcs_->NewTempFileName(u".~tmp"));
    // The character checks run for the first 100 rounds only; uniqueness is checked over all of
    // them.
    if (i < 100) {
      for (char16_t c : n) ASSERT_TRUE(c >= u'0' && c <= u'9') << ToUtf8(n);  // a declaration-number field
      for (char16_t c : *ids.rbegin()) ASSERT_EQ(forbidden.find(static_cast<char>(c)), std::string::npos);
    }
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(temps.size(), static_cast<std::size_t>(kCalls));
  // A temporary name is a full name in the work folder, with the extension, not yet existing.
  std::filesystem::path t = zplat::NativePath(*temps.begin());
  EXPECT_EQ(t.parent_path(), work_ / "work");
  EXPECT_EQ(t.extension(), ".~tmp");
  // Only a name is handed out; creating the file is left to the caller. The folder, however, must
  // be there by now.
  EXPECT_FALSE(std::filesystem::exists(t));
  EXPECT_TRUE(std::filesystem::is_directory(work_ / "work"));
  // An extension without a dot gets one; folder characters cannot escape the work folder.
  EXPECT_EQ(zplat::NativePath(funcs_->NewTempFileName(u"xml")).extension(), ".xml");
  // Taken literally, "/../x" would add a separator and climb one level, so the parent folder shows
  // whether the extension was stripped of such parts.
  EXPECT_EQ(zplat::NativePath(funcs_->NewTempFileName(u"/../x")).parent_path(), work_ / "work");
}

TEST_F(BaseFuncsTest, XmlEscapeNamedCharacters) {
  struct Case {
    const char16_t* In;
    const char16_t* Out;
  } cases[] = {
      {u"\"", u"&quot;"},
      {u"<", u"&lt;"},
      {u"&", u"&amp;"},
      {u">", u"&gt;"},
      {u"'", u"&apos;"},
      {u"a<b>&\"c'd", u"a&lt;b&gt;&amp;&quot;c&apos;d"},
      {u"上市公司&amp;", u"上市公司&amp;amp;"},
      {u"plain", u"plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.In));
    // Escaping does not look for text that is already escaped: "&amp;" becomes "&amp;amp;".
    // Unescaping must then undo one level only and give "&amp;" back, not "&".
    EXPECT_EQ(funcs_->XmlEscape(c.In), c.Out);
    EXPECT_EQ(funcs_->XmlUnescape(c.Out), c.In);
  }
}

// The escaped text is element content a parser reads back as the original
// (less the characters XML cannot carry at all).
TEST_F(BaseFuncsTest, XmlEscapeGivesParsableContent) {
  // Chosen for what a parser alters or rejects: "]]>" may not stand literally in content, and a
  // literal CR LF is read as a lone LF, so the CR survives only if it is escaped as a reference.
  WideString nasty = u"A&B <c> \"d\" 'e' ]]> 股息\r\n\tend";
  nasty += u'\x01';
  nasty += u'\xD800';  // lone surrogate
  // The emoji begins with a high surrogate, directly after the lone one. Dropping the lone unit
  // must not take half of this pair with it.
  nasty += u"😀";
  WideString escaped = funcs_->XmlEscape(nasty);
  zplat::XmlDocument doc;
  ASSERT_TRUE(doc.LoadBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + ToUtf8(escaped) + "</a>"))
      << ToUtf8(doc.LastError());
  EXPECT_EQ(doc.DocumentElement().Text(), u"A&B <c> \"d\" 'e' ]]> 股息\r\n\tend😀");
  EXPECT_EQ(funcs_->XmlUnescape(escaped), u"A&B <c> \"d\" 'e' ]]> 股息\r\n\tend😀");
}

TEST_F(BaseFuncsTest, XmlUnescapeReferencesAndLeftovers) {
  // Decimal and hexadecimal references, with hex digits in either case. The capital X is accepted
  // too, though XML itself allows only the small one.
  EXPECT_EQ(funcs_->XmlUnescape(u"&#65;&#x42;&#X4e2d;"), u"AB中");
  // 128512 is 0x1F600, above 0xFFFF, so one reference must yield two UTF-16 units.
  EXPECT_EQ(funcs_->XmlUnescape(u"&#128512;"), u"😀");
  // Unknown entities, bare ampersands and invalid references stay as written.
  EXPECT_EQ(funcs_->XmlUnescape(u"&nbsp; & &#xD800; &#; &#0; a&b"), u"&nbsp; & &#xD800; &#; &#0; a&b");
}

TEST_F(BaseFuncsTest, Conversions) {
  EXPECT_EQ(funcs_->BoolToInt(true), 1);
  EXPECT_EQ(funcs_->BoolToInt(false), 0);
  // Only the round trip is fixed here, not the text BoolToText chooses.
  EXPECT_TRUE(funcs_->TextToBool(funcs_->BoolToText(true)));
  EXPECT_FALSE(funcs_->TextToBool(funcs_->BoolToText(false)));
  // A number other than zero counts as true, also when negative or surrounded by spaces; the words
  // are matched in any case.
  for (const char16_t* t : {u"1", u" 1 ", u"-1", u"2", u"true", u"TRUE", u"Y", u"yes", u"是"}) {
    SCOPED_TRACE(ToUtf8(t));
    EXPECT_TRUE(funcs_->TextToBool(t));
  }
  // Text that is neither a number nor a known word is false rather than an error, and "0.0" is
  // judged by its value.
  for (const char16_t* t : {u"", u"0", u"0.0", u"false", u"N", u"no", u"否", u"abc"}) {
    SCOPED_TRACE(ToUtf8(t));
    EXPECT_FALSE(funcs_->TextToBool(t));
  }
  for (const char16_t* t : {u"0", u"12", u"-3.5", u"+.5", u"7.", u" 20.0025 ", u"1e3", u"1.5E-2"}) {
    SCOPED_TRACE(ToUtf8(t));
    EXPECT_TRUE(funcs_->IsNumeric(t));
  }
  // A digit is required before any exponent and another after the "e". Thousands separators, hex
  // notation and full-width digits are refused, so a general-purpose parser such as strtod would
  // accept too much.
  for (const char16_t* t : {u"", u" ", u".", u"-", u"1.2.3", u"12a", u"1,000", u"e5", u"1e", u"0x10", u"１２"}) {
    SCOPED_TRACE(ToUtf8(t));
    EXPECT_FALSE(funcs_->IsNumeric(t));
  }
}

TEST_F(BaseFuncsTest, FormatNumberRoundsTheWrittenDecimalHalfAway) {
  struct Case {
    double Value;
    int Decimals;
    const char16_t* Text;
  } cases[] = {
      {20, 2, u"20.00"},         {2.675, 2, u"2.68"},      {1.005, 2, u"1.01"},    {-2.675, 2, u"-2.68"},
      {0.5, 0, u"1"},            {-1.5, 0, u"-2"},         {-0.004, 2, u"0.00"},   {1234567.891, 2, u"1234567.89"},
      {99.995, 2, u"100.00"},    {0.2 * 100, 2, u"20.00"}, {12.345, 2, u"12.35"},  {3, 0, u"3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    // The double nearest 2.675 lies slightly below it, so rounding the binary value would give
    // 2.67; the expected 2.68 comes from rounding the decimal as written. Halves go away from zero
    // (-1.5 gives -2), a carry may lengthen the number (99.995 gives 100.00), and a result of zero
    // loses its minus sign.
    EXPECT_EQ(funcs_->FormatNumber(c.Value, c.Decimals), c.Text);
  }
}

TEST_F(BaseFuncsTest, ExtractFieldAndParams) {
  const WideString wysbh = u"SB0603_13100000000_20150817093015123_0_1";
  EXPECT_EQ(funcs_->ExtractField(wysbh, 0, u'_'), u"SB0603");
  EXPECT_EQ(funcs_->ExtractField(wysbh, 2, u'_'), u"20150817093015123");
  EXPECT_EQ(funcs_->ExtractField(wysbh, 4, u'_'), u"1");
  // Fields count from 0; an index outside the text gives an empty text, not an error.
  EXPECT_EQ(funcs_->ExtractField(wysbh, 5, u'_'), u"");
  EXPECT_EQ(funcs_->ExtractField(wysbh, -1, u'_'), u"");
  // Neighbouring separators enclose an empty field; they are not merged, so index 1 is not "b".
  EXPECT_EQ(funcs_->ExtractField(u"a__b", 1, u'_'), u"");
  EXPECT_EQ(funcs_->ExtractField(u"", 0, u'_'), u"");

  WideString params;
  funcs_->SetParamValue(params, u"QSRQ", u"20150701");
  funcs_->SetParamValue(params, u"ZZRQ", u"20150731");
  funcs_->SetParamValue(params, u"BBLB", u"SB0603");
  EXPECT_EQ(params, u"QSRQ=20150701;ZZRQ=20150731;BBLB=SB0603;");
  // The name is found regardless of case, and the entry keeps both its place and its first
  // spelling, ZZRQ.
  funcs_->SetParamValue(params, u"zzrq", u"20150730");  // replaced in place
  funcs_->SetParamValue(params, u"sblxDm", u"0");
  EXPECT_EQ(params, u"QSRQ=20150701;ZZRQ=20150730;BBLB=SB0603;sblxDm=0;");
}

TEST_F(BaseFuncsTest, DataSetKeepsFieldsAndRows) {
  IntfPtr<zdgxhl::IDataSet> ds;
  funcs_->CreateDataSet(ds);
  ASSERT_TRUE(ds);
  EXPECT_FALSE(ds->CreateTable());  // no fields yet
  ds->AddField(u"QYMC", zdgxhl::dftString, 80, false);
  // For a dftBCD field the size is the number of decimals kept: 1234.565 is stored as 1234.57, and
  // the float read back is the rounded value too. The dftFloat field below keeps 0.2 unrounded.
  ds->AddField(u"SRE", zdgxhl::dftBCD, 2, false);
  ds->AddField(u"SL", zdgxhl::dftFloat, 0, false);
  ASSERT_TRUE(ds->CreateTable());
  ds->AddField(u"LATE", zdgxhl::dftString, 10, false);  // layout is fixed now

  ds->Append();
  ds->SetText(u"QYMC", u"甲公司");
  ds->SetFloat(u"sre", 1234.565);  // field names ignore case
  ds->SetFloat(u"SL", 0.2);
  ds->SetText(u"MISSING", u"x");  // ignored
  ds->Post();
  ds->Append();
  ds->SetText(u"SRE", u"20.0049");
  ds->Append();  // posts the pending row
  ds->Post();

  ASSERT_EQ(ds->GetFieldCount(), 3);
  EXPECT_EQ(ds->GetFieldName(1), u"SRE");
  EXPECT_EQ(ds->GetFieldType(1), zdgxhl::dftBCD);
  EXPECT_EQ(ds->GetFieldSize(0), 80);
  // The third row was posted without any value and still counts; its cells read as empty text.
  ASSERT_EQ(ds->GetRecordCount(), 3);
  EXPECT_EQ(ds->GetValueText(0, 0), u"甲公司");
  EXPECT_EQ(ds->GetValueText(0, 1), u"1234.57");
  EXPECT_DOUBLE_EQ(ds->GetValueFloat(0, 1), 1234.57);
  EXPECT_DOUBLE_EQ(ds->GetValueFloat(0, 2), 0.2);
  EXPECT_EQ(ds->GetValueText(1, 1), u"20.00");
  EXPECT_EQ(ds->GetValueText(1, 0), u"");
  EXPECT_EQ(ds->GetValueText(2, 1), u"");
  // A row or column out of range reads as empty, just like a cell never set.
  EXPECT_EQ(ds->GetValueText(9, 0), u"");
  EXPECT_EQ(ds->GetValueText(0, 9), u"");

  IntfPtr<zdgxhl::IDataSet> dup;
  funcs_->CreateDataSet(dup);
  dup->AddField(u"A", zdgxhl::dftString, 1, false);
  dup->AddField(u"a", zdgxhl::dftString, 1, false);
  // Names differing only in case would be ambiguous for the case-blind lookup, so the table is
  // refused.
  EXPECT_FALSE(dup->CreateTable());
}

TEST_F(BaseFuncsTest, DateTextsFollowTheClock) {
  zplat::SetFixedNow(zdgxhl::EncodeDateTime(2015, 8, 17, 9, 30, 15, 123));
  EXPECT_EQ(funcs_->GetNowText(), u"2015-08-17 09:30:15");
  EXPECT_EQ(funcs_->GetRequestDate(), u"2015-08-17");
  // The first 17 digits are the time down to the millisecond, 2015 08 17 09 30 15 123; what
  // follows them is left open here.
  EXPECT_EQ(funcs_->NewUniqueName().substr(0, 17), u"20150817093015123");
}

}  // namespace
