// The host's data set of a long list: rows spooled out of memory as they are
// posted and read back exactly, in order or not, with rows still being added.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/host_core.h"
#include "files/base_funcs.h"
#include "scratch_dir.h"

namespace {

using zdgxhl::IntfPtr;
using zdgxhl::WideString;
namespace fs = std::filesystem;

// Enough rows for several megabytes of rows: far more than the data set keeps in memory.
constexpr int kRows = 30000;

WideString Name(int r) {
  // Texts of different lengths, CJK, an empty one and a lone surrogate
  // (a data set keeps what it is given).
  if (r % 1000 == 7) return u"";
  if (r % 1000 == 8) return WideString(u"孤") + char16_t(0xD800);
  return zhost::FromUtf8("股东" + std::to_string(r) + std::string(static_cast<std::size_t>(r % 37), 'x'));
}

void Fill(zdgxhl::IDataSet& ds, int from, int to) {
  for (int r = from; r < to; ++r) {
    ds.Append();
    ds.SetText(u"XM", Name(r));
    if (r % 5 != 0) ds.SetFloat(u"SRE", r + 0.125);  // every fifth row leaves it unset
    ds.SetText(u"SL", r % 2 ? u"0.2" : u"0.1");
    ds.Post();
  }
}

void ExpectRow(zdgxhl::IDataSet& ds, int r) {
  SCOPED_TRACE("row " + std::to_string(r));
  EXPECT_EQ(ds.GetValueText(r, 0), Name(r));
  if (r % 5 != 0) {
    EXPECT_EQ(ds.GetValueText(r, 1), zhost::FromUtf8(std::to_string(r) + ".13"));
    EXPECT_DOUBLE_EQ(ds.GetValueFloat(r, 1), r + 0.13);
  } else {
    EXPECT_EQ(ds.GetValueText(r, 1), u"");
    EXPECT_EQ(ds.GetValueFloat(r, 1), 0);
  }
  EXPECT_DOUBLE_EQ(ds.GetValueFloat(r, 2), r % 2 ? 0.2 : 0.1);
}

// The files this process holds open below a folder (the spool is removed
// from the folder at once and shows as deleted).
int OpenFilesBelow(const fs::path& dir) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind(dir.string() + "/", 0) == 0) ++n;
  }
  return n;
}

class DataSetTest : public ::testing::Test {
 protected:
  IntfPtr<zdgxhl::IDataSet> Make(const fs::path& work) {
    funcs_ = zhost::NewBaseFuncs(work.string());
    IntfPtr<zdgxhl::IDataSet> ds;
    funcs_->CreateDataSet(ds);
    ds->AddField(u"XM", zdgxhl::dftString, 80, false);
    ds->AddField(u"SRE", zdgxhl::dftBCD, 2, false);
    ds->AddField(u"SL", zdgxhl::dftFloat, 0, false);
    EXPECT_TRUE(ds->CreateTable());
    return ds;
  }
  ztest::ScratchDir box_{"dataset"};
  IntfPtr<zdgxhl::IBaseFuncs> funcs_;
};

TEST_F(DataSetTest, ALongListIsSpooledAndReadBackInAnyOrder) {
  const fs::path work = box_ / "work";
  IntfPtr<zdgxhl::IDataSet> ds = Make(work);
  Fill(*ds, 0, kRows);
  ASSERT_EQ(ds->GetRecordCount(), kRows);
  // The rows went to a file in the host's work folder that no one else sees.
  EXPECT_EQ(OpenFilesBelow(work), 1);
  EXPECT_TRUE(box_.Listing() == std::set<std::string>{"work"} || box_.Listing().empty());

  for (int r = 0; r < kRows; ++r) ExpectRow(*ds, r);  // in order, as a print reads them
  for (int r = kRows - 1; r >= 0; r -= 997) ExpectRow(*ds, r);  // backwards, far apart
  for (int r : {63, 64, 65, 0, kRows - 1, 12345, 12344, 12346}) ExpectRow(*ds, r);

  // Rows added after reading come after the others; both read back.
  Fill(*ds, kRows, kRows + 5000);
  ASSERT_EQ(ds->GetRecordCount(), kRows + 5000);
  for (int r : {kRows + 4999, 5, kRows, kRows - 1, 29000, kRows + 1}) ExpectRow(*ds, r);
  for (int r = 0; r < kRows + 5000; ++r) ExpectRow(*ds, r);
  EXPECT_EQ(ds->GetValueText(kRows + 5000, 0), u"");
  EXPECT_EQ(ds->GetValueText(-1, 0), u"");

  ds = nullptr;
  EXPECT_EQ(OpenFilesBelow(work), 0);
  EXPECT_TRUE(!fs::exists(work) || fs::is_empty(work));
}

TEST_F(DataSetTest, WithoutAPlaceForTheSpoolTheRowsStayInMemory) {
  // The work folder cannot be made: a file stands where it would be.
  const fs::path blocked = box_ / "file";
  std::ofstream(blocked) << "x";
  IntfPtr<zdgxhl::IDataSet> ds = Make(blocked / "work");
  Fill(*ds, 0, kRows);
  ASSERT_EQ(ds->GetRecordCount(), kRows);
  for (int r = 0; r < kRows; r += 7) ExpectRow(*ds, r);
  ExpectRow(*ds, kRows - 1);
}

}  // namespace
