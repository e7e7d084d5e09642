// The code dictionary: the shipped code tables and the agent-registration
// dictionary answered from the configuration.
#include <gtest/gtest.h>

#include <fstream>

#include "core/host_core.h"
#include "dict/code_dict.h"
#include "f_Accessors.h"
#include "scratch_dir.h"
#include "test_host.h"

using namespace zdgxhl;

namespace {

// Checks dictionary lookups in both directions: key to name and code, code back to key, and
// registration number to tax authority and back. The accessors answer from a host, so the two
// lookup tests build a TestHost before asking for a table. The last test needs no host: it writes
// small files to a scratch directory and passes them to the loader directly. Lookups that find
// nothing are expected to give empty text, while a bad table file must fail to load with an error
// that says where.
TEST(CodeDict, ShippedTables) {
  ztest::TestHost host;
  IntfPtr<IIncomeItemTable> income = GetIncomeItemTable();
  IntfPtr<IDictTable> ids = GetIDTypeTable(), countries = GetCountryTable(), industries = GetIndustryTable();
  // Only the identity document rows have a key that differs from the code (01 against 201), so
  // they are the rows that would catch a mix-up of the two.
  const struct {
    IDictTable* Table;
    const char16_t *Key, *Code, *Name;
  } cases[] = {
      {income.get(), u"0701", u"0701", u"股息、红利所得"},
      {income.get(), u"0101", u"0101", u"正常工资薪金所得"},
      {ids.get(), u"01", u"201", u"居民身份证"},
      {ids.get(), u"06", u"208", u"外国护照"},
      {ids.get(), u"99", u"299", u"其他个人证件"},
      {countries.get(), u"156", u"156", u"中国"},
      {countries.get(), u"344", u"344", u"中国香港"},
      {industries.get(), u"66", u"66", u"货币金融服务"},
      {industries.get(), u"6621", u"6621", u"商业银行服务"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(zhost::ToUtf8(c.Key));
    EXPECT_EQ(c.Table->NameOf(c.Key), c.Name);
    EXPECT_EQ(c.Table->CodeOf(c.Key), c.Code);
    // The reverse lookup has to lead back to the same key, for example 201 to 01.
    EXPECT_EQ(c.Table->KeyOfCode(c.Code), c.Key);
    EXPECT_EQ(c.Table->NameOf(u" " + std::u16string(c.Key) + u" "), c.Name);  // blanks around a key
  }
  EXPECT_EQ(income->SDXMCodeOf(u"0701"), u"0701");
  EXPECT_EQ(income->ZSPMCodeOf(u"0701"), u"101060600");
  EXPECT_EQ(income->ZSPMCodeOf(u"0101"), u"101060100");
  EXPECT_NE(income->ZSPMCodeOf(u"0701"), income->ZSPMCodeOf(u"0101"));
  // unknown keys and codes give empty text
  for (IDictTable* t : {static_cast<IDictTable*>(income.get()), ids.get(), countries.get(), industries.get()}) {
    EXPECT_EQ(t->NameOf(u"nosuch"), u"");
    EXPECT_EQ(t->CodeOf(u""), u"");
    EXPECT_EQ(t->KeyOfCode(u""), u"");
    EXPECT_EQ(t->KeyOfCode(u"nosuch"), u"");
  }
  EXPECT_EQ(income->SDXMCodeOf(u"9999"), u"");
  // the income table also answers as a plain table
  EXPECT_TRUE(income.As<IDictTable>());
}

TEST(CodeDict, RegistrationsOfTheAgent) {
  ztest::TestHost host;
  IntfPtr<IZDGXHLFJXXCodeDict> d = GetFJXXCodeDict();
  EXPECT_EQ(d->GetHGTDJXH(), u"10113100000000099999");
  EXPECT_EQ(d->GetDJXHBySWJGDM(u"13101150000"), u"10113101150000012345");
  EXPECT_EQ(d->GetDJXHBySWJGDM(u"13101010000"), u"10113101010000067890");
  EXPECT_EQ(d->GetDJXHBySWJGDM(u""), u"");  // no registration under an empty code
  EXPECT_EQ(d->GetDJXHBySWJGDM(u"13109990000"), u"");
  // The stock-connect registration belongs to authority 13100000000, which sets up the tie tested
  // further down.
  EXPECT_EQ(d->GetSWJGDMByDJXH(u"10113100000000099999"), u"13100000000");
  EXPECT_EQ(d->GetSWJGMCByDJXH(u"10113100000000099999"), u"国家税务总局上海市税务局");
  EXPECT_EQ(d->GetSWJGMCByDJXH(u"10113101010000067890"), u"国家税务总局上海市黄浦区税务局");
  EXPECT_EQ(d->GetSWJGDMByDJXH(u""), u"");
  EXPECT_EQ(d->GetSWJGMCByDJXH(u"nosuch"), u"");
  std::u16string text = d->GetRegistrationText();
  // Searching for fragments leaves the order of the registrations open, but fixes the NAME=value;
  // form and the CR LF after SFHGT.
  EXPECT_NE(text.find(u"DJXH=10113101150000012345;SWJGDM=13101150000;"), std::u16string::npos);
  EXPECT_NE(text.find(u"SFHGT=1\r\n"), std::u16string::npos);

  // the ordinary registration wins over the stock-connect one at the same authority;
  // the configuration is read at every lookup
  host.Config().Registrations.push_back({"13100000000", "国家税务总局上海市税务局", "ORDINARY", false});
  // The new entry stands last in the list, so taking the first match would return
  // 10113100000000099999 here.
  EXPECT_EQ(d->GetDJXHBySWJGDM(u"13100000000"), u"ORDINARY");
  host.Config().Registrations.clear();
  EXPECT_EQ(d->GetHGTDJXH(), u"");
  EXPECT_EQ(d->GetRegistrationText(), u"");
}

TEST(CodeDict, MalformedCodeTableIsRefusedWithTheLine) {
  ztest::ScratchDir dir("dict");
  const std::string path = (dir / "t.txt").string();
  const struct {
    const char* Text;
    const char* Error;
  } cases[] = {
      {"# c\n01|201\n", ":2: expected key|code|name[|sdxm|zspm]"},
      {"01|201|a|b\n", ":1: expected key|code|name[|sdxm|zspm]"},
      {"\n\n |201|a\n", ":3: empty key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << c.Text; }
    // The temporary stream above is gone by now, so the text is flushed and closed before the
    // loader opens the file.
    std::vector<zhost::DictEntry> entries;
    std::string error;
    EXPECT_FALSE(zhost::LoadCodeTable(path, entries, &error));
    EXPECT_EQ(error, path + c.Error);
  }
  std::vector<zhost::DictEntry> entries;
  std::string error;
  EXPECT_FALSE(zhost::LoadCodeTable(path + ".missing", entries, &error));
  // The scratch directory holds only t.txt. Finding id_types.txt in the error shows that this call
  // set it, as the failed load before it concerned another file.
  EXPECT_FALSE(zhost::NewCodeDict(dir.str(), nullptr, &error));
  EXPECT_NE(error.find("id_types.txt"), std::string::npos);
}

}  // namespace
