// The configuration file: what is written reads back the same, and a
// malformed file is refused with the line and the reason.
#include <gtest/gtest.h>

#include "config/config.h"
#include "f_DateUtils.h"
#include "test_host.h"

using zhost::HostConfig;

namespace {

// Checks the text form of HostConfig in both directions: FormatConfig writes it, ParseConfig reads
// it into another object, and the two are compared whole. The other tests feed ParseConfig
// handwritten text, to fix what it tolerates and the exact message for what it refuses. A refused
// text must leave the target object as it was, so callers can keep using their old settings.
TEST(Config, WrittenFileReadsBackTheSame) {
  HostConfig c = ztest::TestHost::DefaultConfig();
  c.LogLevel = "trace";
  c.SmallTaxNoDeduction = false;
  c.ConnectTimeoutMs = 1500;
  c.BureauAddress = "http://127.0.0.1:9000/bureau?x=1";  // "=" inside a value
  HostConfig back;
  std::string error;
  ASSERT_TRUE(zhost::ParseConfig(zhost::FormatConfig(c), back, &error)) << error;
  EXPECT_EQ(back, c);
}

TEST(Config, DefaultsOfANewFolder) {
  // January is chosen so that the previous month crosses the year: 2015-01 gives 201412, not
  // 201500.
  HostConfig c = zhost::DefaultConfig(zdgxhl::EncodeDateTime(2015, 1, 10));
  EXPECT_EQ(c.SDYF, "201412");  // the previous month's income
  EXPECT_EQ(c.KJYF, "201501");  // withheld this month
  EXPECT_EQ(c.ChannelPassword, "7093");
  EXPECT_EQ(c.KJYWRID, 1);
  EXPECT_TRUE(c.SmallTaxNoDeduction);
  EXPECT_EQ(c.DataSpecNamespace, "http://www.chinatax.gov.cn/dataspec/");
  EXPECT_TRUE(c.Registrations.empty());
  HostConfig back;
  // The error text is optional; a null pointer is accepted.
  ASSERT_TRUE(zhost::ParseConfig(zhost::FormatConfig(c), back, nullptr));
  EXPECT_EQ(back, c);
}

// Tolerated here are a UTF-8 byte order mark, CRLF line ends, blank lines, blanks around names and
// values, and comments starting with # or ;.
TEST(Config, LenientWhereNothingIsLost) {
  const std::string text =
      "\xEF\xBB\xBF# written by hand\r\n"
      "\r\n"
      "[agent]\r\n"
      "  NSRMC   =   上海某某公司  \r\n"
      "; another comment\r\n"
      "[registration]\r\n"
      "SWJGDM = 13101150000\r\n"
      "DJXH = 1\r\n"
      "[registration]\r\n"
      "DJXH = 2\r\n"
      "SFHGT = yes\r\n";
  HostConfig c;
  std::string error;
  ASSERT_TRUE(zhost::ParseConfig(text, c, &error)) << error;
  EXPECT_EQ(c.NSRMC, "上海某某公司");
  // Unlike [agent], which may appear once, each [registration] line starts another entry, so DJXH
  // can occur in both without counting as given twice.
  ASSERT_EQ(c.Registrations.size(), 2u);
  EXPECT_EQ(c.Registrations[0], (zhost::Registration{"13101150000", "", "1", false}));
  EXPECT_EQ(c.Registrations[1], (zhost::Registration{"", "", "2", true}));
  EXPECT_EQ(c.ChannelPassword, "7093");  // sections left out keep their defaults
}

TEST(Config, MalformedFileIsRefusedWithLineAndReason) {
  const struct {
    const char* Text;
    const char* Error;
  } cases[] = {
      {"[agent]\nKJYWRID = x\n", "line 2: KJYWRID: not an integer: x"},
      {"[agent]\nKJYWRID = 99999999999\n", "line 2: KJYWRID: not an integer: 99999999999"},
      {"[agent]\nKJYWRID = -1\n", "line 2: KJYWRID: must be at least 0: -1"},
      {"# one\n[nosuch]\n", "line 2: unknown section [nosuch]"},
      {"[agent]\nFOO = 1\n", "line 2: unknown setting FOO in [agent]"},
      {"KJYWRID = 1\n", "line 1: setting outside a section"},
      {"[agent]\njust some text\n", "line 2: expected KEY = value or [section]"},
      {"[agent]\nKJYWRID = 1\n\nKJYWRID = 2\n", "line 4: KJYWRID given twice"},
      {"[agent]\n[period]\n[agent]\n", "line 3: section [agent] given twice"},
      {"[agent\n", "line 1: a section line must end with ']'"},
      {"[period]\nSDYF = 201513\n", "line 2: SDYF: not a month yyyymm: 201513"},
      {"[period]\nKJYF = 2015-08\n", "line 2: KJYF: not a month yyyymm: 2015-08"},
      {"[rules]\nSmallTaxNoDeduction = maybe\n", "line 2: SmallTaxNoDeduction: not true or false: maybe"},
      {"[registration]\nSFHGT = 2\n", "line 2: SFHGT: not true or false: 2"},
      {"[bureau]\nReadTimeoutMs = 0\n", "line 2: ReadTimeoutMs: must be at least 1: 0"},
      {"[log]\nLevel = verbose\n", "line 2: Level: not error or trace: verbose"},
      {"[agent]\nNSRMC = \xB9\xAB\xCB\xBE\n", "line 2: not UTF-8 text"},  // GBK bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    HostConfig out;
    // A marker value: if parsing wrote into the target before finding the fault, it would be lost
    // or joined by other settings.
    out.NSRMC = "untouched";
    std::string error;
    EXPECT_FALSE(zhost::ParseConfig(c.Text, out, &error));
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(out.NSRMC, "untouched");
  }
}

// A month is exactly six digits with 01 to 12 at the end, so 201500 and 201513 fail on the month
// and 2015071 on its length.
TEST(Config, MonthTexts) {
  for (const char* good : {"201507", "190001", "999912"}) EXPECT_TRUE(zhost::IsMonthText(good)) << good;
  for (const char* bad : {"", "20157", "201500", "201513", "18991", "2015ab", "2015071"})
    EXPECT_FALSE(zhost::IsMonthText(bad)) << bad;
}

}  // namespace
