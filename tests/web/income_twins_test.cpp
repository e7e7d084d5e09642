// The import's twin look-up (the app layer the command and the desk share):
// the row-by-row decisions are those of the whole-list split, also when
// different keys share a hash, and when the keys have left memory for the
// temporary file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/income_twins.h"
#include "f_ZDGXHLQYXXImpl.h"
#include "f_ZDGXHLTaxMgrImpl.h"

namespace {

using namespace zdgxhl;
using zapp::ImportTwins;
using zapp::TwinKind;

struct Row {
  int Company;  // 0: no company
  bool Hgt;
  const char16_t* Month;
  std::int64_t Sre, Mssd, Zykcjze, Sl;
  const char16_t* Bz;
  const char16_t* Declared = u"";  // SBWYID of a stored summary
};

IntfPtr<IZDGXHLTaxSummaryItem> Summary(const Row& r) {
  IntfPtr<IZDGXHLTaxSummaryItem> s = NewAs<IZDGXHLTaxSummaryItem, TZDGXHLTaxSummaryItem>();
  if (r.Company) {
    IntfPtr<IZDGXHLQYXXItem> c = NewAs<IZDGXHLQYXXItem, TZDGXHLQYXXItem>();
    c->SetQYID(r.Company);
    c->SetSFHGT(r.Hgt);
    s->SetQYXXItem(c.get());
  }
  s->SetSDYF(r.Month);
  s->SetSRE(Currency::FromRaw(r.Sre));
  s->SetMSSD(Currency::FromRaw(r.Mssd));
  s->SetZYKCJZE(Currency::FromRaw(r.Zykcjze));
  s->SetSL(Currency::FromRaw(r.Sl));
  s->SetBZ(r.Bz);
  s->SetSBWYID(r.Declared);
  return s;
}

std::uint64_t OneHash(const std::string&) { return 0x1234567800000000ull; }
// Two values: the keys collide by halves.
std::uint64_t TwoHashes(const std::string& key) { return key.size() % 2 ? ~0ull : 0ull; }

std::vector<TwinKind> Classified(ImportTwins& twins, const std::vector<IntfPtr<IZDGXHLTaxSummaryItem>>& stored,
                                 const std::vector<IntfPtr<IZDGXHLTaxSummaryItem>>& read) {
  for (const auto& s : stored) twins.AddStored(*s);
  std::vector<TwinKind> kinds;
  for (const auto& r : read) kinds.push_back(twins.Classify(*r));
  return kinds;
}

// What SplitImport decides, row by row.
std::vector<TwinKind> Split(const std::vector<IntfPtr<IZDGXHLTaxSummaryItem>>& stored,
                            const std::vector<IntfPtr<IZDGXHLTaxSummaryItem>>& read) {
  std::vector<IZDGXHLTaxSummaryItem*> s, r;
  for (const auto& x : stored) s.push_back(x.get());
  for (const auto& x : read) r.push_back(x.get());
  const zapp::ImportSplit split = zapp::SplitImport(r, s);
  std::vector<TwinKind> kinds(read.size(), TwinKind::Fresh);
  for (std::size_t i : split.AlreadyThere) kinds[i] = TwinKind::AlreadyThere;
  for (std::size_t i : split.Repeated) kinds[i] = TwinKind::Repeated;
  return kinds;
}

std::vector<IntfPtr<IZDGXHLTaxSummaryItem>> Summaries(const std::vector<Row>& rows) {
  std::vector<IntfPtr<IZDGXHLTaxSummaryItem>> out;
  for (const Row& r : rows) out.push_back(Summary(r));
  return out;
}

TEST(IncomeTwins, EachPartOfTheKeyTellsRowsApartWhateverTheHash) {
  const Row base{7, false, u"2026-12", 100000000, 0, 0, 2000, u""};
  auto with = [&](auto change) {
    Row r = base;
    change(r);
    return r;
  };
  const std::vector<Row> stored = {
      base,
      with([](Row& r) { r.Sre = 5; }),
      with([](Row& r) { r.Sre = 6; r.Declared = u"SB-1"; }),  // declared: no longer the month's
  };
  const std::vector<Row> read = {
      base,                                           // stored already
      with([](Row& r) { r.Company = 8; }),            // another company
      with([](Row& r) { r.Hgt = true; }),             // stock connect
      with([](Row& r) { r.Month = u"2026-11"; }),     // another month
      with([](Row& r) { r.Sre = 100000001; }),        // the income a hundredth of a cent more
      with([](Row& r) { r.Mssd = 1; }),
      with([](Row& r) { r.Zykcjze = 1; }),
      with([](Row& r) { r.Sl = 1000; }),
      with([](Row& r) { r.Bz = u"第二笔"; }),
      with([](Row& r) { r.Company = 0; }),            // no company
      with([](Row& r) { r.Sre = 6; }),                // the declared one: new
      with([](Row& r) { r.Bz = u"第二笔"; }),         // repeats the note's row
      with([](Row& r) { r.Sre = 5; }),                // stored already
      with([](Row& r) { r.Company = 0; }),            // repeats the row without company
      with([](Row& r) { r.Sre = 6; }),                // repeats the declared one's figures
      // Texts whose lengths and bytes run over into each other's parts.
      with([](Row& r) { r.Month = u"2026-1"; r.Bz = u"2"; }),
      with([](Row& r) { r.Month = u"2026-12"; r.Bz = u"2"; }),
  };
  const auto s = Summaries(stored);
  const auto r = Summaries(read);
  const std::vector<TwinKind> expected = Split(s, r);
  ASSERT_EQ(expected[0], TwinKind::AlreadyThere);
  ASSERT_EQ(expected[10], TwinKind::Fresh);
  ASSERT_EQ(expected[14], TwinKind::Repeated);
  for (ImportTwins::HashFn hash : {static_cast<ImportTwins::HashFn>(nullptr), &OneHash, &TwoHashes}) {
    ImportTwins twins(hash);
    EXPECT_EQ(Classified(twins, s, r), expected) << (hash == nullptr ? "usual hash" : "poor hash");
  }
}

TEST(IncomeTwins, ARowReadBeforeItsStoredTwinStaysARepeat) {
  // The stored income of a month met later in the file is added after rows
  // of it were read: the key keeps what it was first.
  const Row row{3, true, u"2026-10", 1, 2, 3, 2000, u"x"};
  for (ImportTwins::HashFn hash : {static_cast<ImportTwins::HashFn>(nullptr), &OneHash}) {
    ImportTwins twins(hash);
    EXPECT_EQ(twins.Classify(*Summary(row)), TwinKind::Fresh);
    twins.AddStored(*Summary(row));
    EXPECT_EQ(twins.Classify(*Summary(row)), TwinKind::Repeated);
  }
}

TEST(IncomeTwins, KeysInTheTemporaryFileAreFoundAgain) {
  // Enough keys (a note of some length each) that most are read back from
  // the file: stored, then every row twice, the second time from the end.
  constexpr int kRows = 30000;
  const std::u16string note(40, u'注');
  auto row = [&](int i) { return Row{1 + i % 97, i % 2 == 0, u"2026-12", 10000LL * i, 0, 0, 2000, note.c_str()}; };
  for (ImportTwins::HashFn hash : {static_cast<ImportTwins::HashFn>(nullptr), &TwoHashes}) {
    const int rows = hash ? 600 : kRows;  // a poor hash compares a key with every one before it
    ImportTwins twins(hash);
    for (int i = 0; i < rows; i += 3) twins.AddStored(*Summary(row(i)));
    int fresh = 0, there = 0, repeated = 0;
    for (int i = 0; i < rows; ++i) {
      const TwinKind k = twins.Classify(*Summary(row(i)));
      fresh += k == TwinKind::Fresh;
      there += k == TwinKind::AlreadyThere;
      EXPECT_EQ(k, i % 3 == 0 ? TwinKind::AlreadyThere : TwinKind::Fresh) << i;
      if (::testing::Test::HasFailure()) break;
    }
    for (int i = rows - 1; i >= 0; --i) {
      const TwinKind k = twins.Classify(*Summary(row(i)));
      repeated += k == TwinKind::Repeated;
      there += k == TwinKind::AlreadyThere;
      EXPECT_EQ(k, i % 3 == 0 ? TwinKind::AlreadyThere : TwinKind::Repeated) << i;
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(fresh, rows - (rows + 2) / 3);
    EXPECT_EQ(repeated, fresh);
    EXPECT_EQ(there, 2 * ((rows + 2) / 3));
  }
}

}  // namespace
