// The host's checks of a received zip at their edges: the size cap exactly
// reached and passed by one byte, parent components in every position, and
// names that only look like parents, which are ordinary files.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/base_funcs.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Builds small zip files with libzip and extracts them through UnzipToFolder, judging both the
// returned flag and what reached the disk. Zip writes the archive from pairs of name and content;
// each test then unpacks it inside a scratch folder. The content is borrowed, not copied, so the
// entries must stay alive until zip_close, which is when libzip reads them.
bool Zip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  for (const auto& [name, bytes] : entries) {
    zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
      // A source belongs to the archive only once zip_file_add succeeds, so after a failed add it
      // is still ours to free.
      if (s) zip_source_free(s);
      zip_discard(z);
      return false;
    }
  }
  return zip_close(z) == 0;
}

TEST(ReceivedZip, SizeCapIsReachedButNotPassed) {
  ztest::ScratchDir box("rzip");
  const std::string a(600, 'a'), b(424, 'b');  // 1024 bytes together
  ASSERT_TRUE(Zip(box / "cap.zip", {{"a.txt", a}, {"b.txt", b}}));
  std::vector<std::string> out;
  EXPECT_TRUE(zhost::UnzipToFolder((box / "cap.zip").string(), (box / "t1").string(), out, 1024));
  EXPECT_EQ(out.size(), 2u);
  out.clear();
  // One byte short of 600 + 424: a.txt would fit by itself, yet it must be missing too.
  EXPECT_FALSE(zhost::UnzipToFolder((box / "cap.zip").string(), (box / "t2").string(), out, 1023));
  EXPECT_FALSE(fs::exists(box / "t2" / "a.txt"));
  EXPECT_FALSE(fs::exists(box / "t2" / "b.txt"));
}

TEST(ReceivedZip, ParentComponentsAnywhereAreRefusedAndLookalikesAccepted) {
  const struct {
    const char* Name;
    bool Accepted;
  } cases[] = {
      {"..", false},           {"a/..", false},      {"a/../b.txt", false}, {"a\\..", false},
      {"..\\b.txt", false},    {"./../b.txt", false}, {"..a.txt", true},     {"a..b.txt", true},
      {"a/..b/c.txt", true},   {"a./b.txt", true},    {"sub/b.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ztest::ScratchDir box("rzip");
    // The target lies two levels down, so "../b.txt" would land in "in", where Listing still sees
    // it.
    fs::create_directories(box / "in" / "t");
    ASSERT_TRUE(Zip(box / "p.zip", {{"ok.txt", "ok"}, {c.Name, "x"}}));
    const std::set<std::string> before = box.Listing();
    std::vector<std::string> out;
    const bool ok = zhost::UnzipToFolder((box / "p.zip").string(), (box / "in" / "t").string(), out);
    EXPECT_EQ(ok, c.Accepted);
    if (!c.Accepted) {
      // ok.txt precedes the refused name in the archive, so this also proves that no earlier entry
      // stays behind.
      EXPECT_EQ(box.Listing(), before);
    } else {
      EXPECT_EQ(out.size(), 2u);
      for (const std::string& f : out) {
        SCOPED_TRACE(f);
        const fs::path p = fs::weakly_canonical(fs::path(f));
        const std::string inside = fs::weakly_canonical(box / "in" / "t").string();
        EXPECT_EQ(p.string().rfind(inside, 0), 0u) << "written outside the target";
      }
    }
  }
}

}  // namespace
