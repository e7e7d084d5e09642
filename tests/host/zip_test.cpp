// Zip packaging: bare entry names, extracted names, and the unpacker's refusal
// of anything that could write outside its target folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host_core.h"
#include "files/base_funcs.h"
#include "scratch_dir.h"
#include "zplatform.h"

namespace {

namespace fs = std::filesystem;
using zdgxhl::IntfPtr;
using zdgxhl::WideString;
using zhost::FromUtf8;
using zhost::ToUtf8;

// Builds small archives with libzip, unpacks them through zhost::UnzipToFolder or the IBaseFuncs
// methods, and checks both the returned names and what ends up on disk. MakeZip turns a list of
// ZipEntry values into an archive, so a test can state hostile names, links and uncompressed data
// directly. EntryNames and SplitLines turn results back into vectors that compare in order.
// Archives and targets share the fixture's scratch folder, so comparing its listing before and
// after a refused call shows output that strayed outside the target too. That listing has to be
// taken after the archive is written.
struct ZipEntry {
  std::string Name;
  // For a symlink entry these bytes are the path the link points to.
  std::string Bytes;
  bool Symlink = false;
  // Uncompressed data appears in the archive byte for byte, which lets a test find it there and
  // damage it.
  bool Stored = false;
};

// Writes an archive with exactly these entry names (libzip takes any name).
bool MakeZip(const fs::path& file, const std::vector<ZipEntry>& entries) {
  int err = 0;
  // Truncating matters where one file name is reused in a loop: without it the second archive
  // would be opened with its old entries, and adding "good.txt" again would fail.
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  for (const ZipEntry& e : entries) {
    // The final 0 leaves the buffer owned by the caller, and libzip reads it as late as zip_close.
    // The entries therefore have to outlive this function's last line, which the reference
    // parameter ensures.
    zip_source_t* s = zip_source_buffer(z, e.Bytes.data(), e.Bytes.size(), 0);
    zip_int64_t i = s ? zip_file_add(z, e.Name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    // A source belongs to the archive once zip_file_add succeeds; after a failed add it is still
    // ours and has to be freed before the archive is discarded.
    if (i < 0) {
      if (s) zip_source_free(s);
      zip_discard(z);
      return false;
    }
    // For Unix entries the file mode sits in the upper 16 bits of the attributes: S_IFLNK | 0777
    // is 0xA1FF, stored as 0xA1FF0000.
    if (e.Symlink)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    if (e.Stored) zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  }
  // The archive is written here, so a target that cannot be written shows up as false at this
  // point and not at zip_open.
  return zip_close(z) == 0;
}

// Gives the names in archive order. An archive that cannot be opened gives an empty list, so the
// caller's comparison fails instead of the test crashing.
std::vector<std::string> EntryNames(const fs::path& file) {
  std::vector<std::string> names;
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.push_back(zip_get_name(z, i, 0));
  // Nothing was changed, so the archive is dropped without writing. The names were copied into
  // strings before, as libzip's pointers end with the archive.
  zip_discard(z);
  return names;
}

// "a\r\nb\r\n" is cut at 1 and 4 and leaves start at 6, the text's size. A last name without CR LF
// would leave start short of the size, fail the check and be missing from the result. Empty text
// gives an empty list.
std::vector<WideString> SplitLines(const WideString& text) {
  std::vector<WideString> out;
  std::size_t start = 0;
  for (std::size_t p; (p = text.find(u"\r\n", start)) != WideString::npos; start = p + 2)
    out.push_back(text.substr(start, p - start));
  EXPECT_EQ(start, text.size()) << "every name is followed by CR LF";
  return out;
}

class ZipTest : public ::testing::Test {
 protected:
  // Has to stay declared before funcs_, whose initializer uses it.
  ztest::ScratchDir box_{"zip"};
  IntfPtr<zdgxhl::IBaseFuncs> funcs_ = zhost::NewBaseFuncs((box_ / "work").string());
};

TEST_F(ZipTest, RoundTripStoresBareNamesAndListsExtractedFiles) {
  fs::create_directories(box_ / "in" / "deeper");
  ztest::WriteFile(box_ / "in" / "KJSDSBGB_1.xml", "<a>1</a>");
  ztest::WriteFile(box_ / "in" / "deeper" / "证明.xml", std::string(100000, 'x'));
  // An entry of zero length must still produce a file.
  ztest::WriteFile(box_ / "in" / "empty.txt", "");
  // Host names: one with the Windows folder delimiter, blank lines between.
  WideString names = FromUtf8(box_.str()) + u"\\in\\KJSDSBGB_1.xml\r\n\r\n" +
                     FromUtf8((box_ / "in" / "deeper" / "证明.xml").string()) + u"\r\n" +
                     FromUtf8((box_ / "in" / "empty.txt").string()) + u"\r\n";
  WideString zipName = FromUtf8((box_ / "out.zip").string());
  ASSERT_TRUE(funcs_->ZipFiles(names, zipName));
  // The names follow the order of the list, the blank line adds no entry, and the folder "deeper"
  // is gone from the second name.
  EXPECT_EQ(EntryNames(box_ / "out.zip"), (std::vector<std::string>{"KJSDSBGB_1.xml", "证明.xml", "empty.txt"}));

  // The library names its folders with a trailing backslash.
  WideString target = FromUtf8(box_.str()) + u"/work/2015081712345678901\\";
  WideString listed;
  ASSERT_TRUE(funcs_->UnzipFile(zipName, target, listed));
  std::vector<WideString> files = SplitLines(listed);
  ASSERT_EQ(files.size(), 3u);
  fs::path dir = box_ / "work" / "2015081712345678901";
  EXPECT_EQ(zplat::NativePath(files[0]), dir / "KJSDSBGB_1.xml");
  EXPECT_EQ(zplat::NativePath(files[1]), dir / "证明.xml");
  EXPECT_EQ(zplat::NativePath(files[2]), dir / "empty.txt");
  EXPECT_EQ(ztest::ReadFile(dir / "KJSDSBGB_1.xml"), "<a>1</a>");
  EXPECT_EQ(ztest::ReadFile(dir / "证明.xml"), std::string(100000, 'x'));
  EXPECT_EQ(fs::file_size(dir / "empty.txt"), 0u);
  // Only the files: no temporary leftovers.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST_F(ZipTest, SubfoldersInsideTheArchiveAreKept) {
  // The folder entry creates no line in the result, the backslash counts as a folder delimiter,
  // and the leading "./" disappears from the path.
  ASSERT_TRUE(MakeZip(box_ / "a.zip", {{"sub/", ""}, {"sub\\x.xml", "x"}, {"./y.xml", "y"}}));
  std::vector<std::string> out;
  ASSERT_TRUE(zhost::UnzipToFolder((box_ / "a.zip").string(), (box_ / "t").string(), out));
  EXPECT_EQ(out, (std::vector<std::string>{(box_ / "t" / "sub" / "x.xml").string(), (box_ / "t" / "y.xml").string()}));
  EXPECT_EQ(ztest::ReadFile(box_ / "t" / "sub" / "x.xml"), "x");
}

TEST_F(ZipTest, ZipFilesRefusesMissingAndClashingFiles) {
  fs::create_directories(box_ / "a");
  fs::create_directories(box_ / "b");
  ztest::WriteFile(box_ / "a" / "same.xml", "1");
  ztest::WriteFile(box_ / "b" / "same.xml", "2");
  WideString zipName = FromUtf8((box_ / "z.zip").string());
  EXPECT_FALSE(funcs_->ZipFiles(FromUtf8((box_ / "a" / "none.xml").string()) + u"\r\n", zipName));
  // Both files would become "same.xml", since folders are dropped from entry names.
  EXPECT_FALSE(funcs_->ZipFiles(FromUtf8((box_ / "a" / "same.xml").string()) + u"\r\n" +
                                    FromUtf8((box_ / "b" / "same.xml").string()) + u"\r\n",
                                zipName));
  // A list of nothing but blank lines is refused too, rather than giving an empty archive.
  EXPECT_FALSE(funcs_->ZipFiles(u"\r\n", zipName));
  EXPECT_FALSE(fs::exists(box_ / "z.zip"));
}

// Each archive holds a harmless entry first, so a partial extraction would show.
TEST_F(ZipTest, EvilEntriesAreRefusedAndNothingIsWritten) {
  // The target lies three levels down, at a/b/t, so that "../../../x" would land at x directly in
  // the scratch folder, where the listing can still see it.
  fs::create_directories(box_ / "a" / "b");
  std::string absInside = (box_ / "abs.txt").string();  // absolute, pointing into the sandbox
  struct Case {
    const char* What;
    ZipEntry Evil;
  } cases[] = {
      {"parent", {"../x", "evil"}},
      {"deep parent", {"../../../x", "evil"}},
      {"parent after folder", {"ok/../../x", "evil"}},
      {"backslash parent", {"sub\\..\\..\\x", "evil"}},
      {"mixed parent", {"sub/..\\..\\x", "evil"}},
      {"absolute", {absInside, "evil"}},
      {"absolute backslash", {"\\abs.txt", "evil"}},
      {"drive letter", {"C:\\x", "evil"}},
      {"drive letter relative", {"c:x", "evil"}},
      {"symlink", {"link", "../../../", true}},
      {"symlink to absolute", {"link2", "/etc", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::path zipFile = box_ / "evil.zip";
    ASSERT_TRUE(MakeZip(zipFile, {{"good.txt", "good"}, c.Evil}));
    std::set<std::string> before = box_.Listing();
    WideString target = FromUtf8((box_ / "a" / "b" / "t").string());
    // Starts with old text to show that a refused call clears the list.
    WideString listed = u"stale";
    EXPECT_FALSE(funcs_->UnzipFile(FromUtf8(zipFile.string()), target, listed));
    EXPECT_EQ(listed, u"");
    EXPECT_EQ(box_.Listing(), before);  // not even the target folder
  }
  // An empty name, when libzip lets us write one.
  if (MakeZip(box_ / "empty.zip", {{"good.txt", "good"}, {"", "evil"}})) {
    std::vector<std::string> out;
    EXPECT_FALSE(zhost::UnzipToFolder((box_ / "empty.zip").string(), (box_ / "te").string(), out));
    EXPECT_FALSE(fs::exists(box_ / "te"));
  }
}

TEST_F(ZipTest, LinkAlreadyInTheTargetIsNotFollowed) {
  fs::create_directories(box_ / "outside");
  fs::create_directories(box_ / "t");
  // The entry name "link/evil.txt" is harmless by itself; it leaves the target just because a
  // folder link already stands there.
  fs::create_directory_symlink(box_ / "outside", box_ / "t" / "link");
  ASSERT_TRUE(MakeZip(box_ / "l.zip", {{"link/evil.txt", "evil"}}));
  std::vector<std::string> out;
  EXPECT_FALSE(zhost::UnzipToFolder((box_ / "l.zip").string(), (box_ / "t").string(), out));
  EXPECT_TRUE(fs::is_empty(box_ / "outside"));
  // A link in the place of a file is not written through either.
  fs::create_symlink(box_ / "outside" / "victim.txt", box_ / "t" / "file.txt");
  ASSERT_TRUE(MakeZip(box_ / "f.zip", {{"file.txt", "evil"}}));
  EXPECT_FALSE(zhost::UnzipToFolder((box_ / "f.zip").string(), (box_ / "t").string(), out));
  EXPECT_TRUE(fs::is_empty(box_ / "outside"));
}

TEST_F(ZipTest, SizeCapStopsABomb) {
  std::string zeros(4 * 1024 * 1024, '\0');  // compresses to a few kilobytes
  ASSERT_TRUE(MakeZip(box_ / "bomb.zip", {{"bomb.bin", zeros}}));
  EXPECT_LT(fs::file_size(box_ / "bomb.zip"), 64u * 1024);
  // Each entry of 700000 bytes is below the cap of 1048576, but together they make 1400000, so
  // this passes only if the cap counts the whole archive.
  ASSERT_TRUE(MakeZip(box_ / "many.zip", {{"a.bin", zeros.substr(0, 700000)}, {"b.bin", zeros.substr(0, 700000)}}));
  std::set<std::string> before = box_.Listing();
  std::vector<std::string> out;
  EXPECT_FALSE(zhost::UnzipToFolder((box_ / "bomb.zip").string(), (box_ / "t1").string(), out, 1024 * 1024));
  EXPECT_FALSE(zhost::UnzipToFolder((box_ / "many.zip").string(), (box_ / "t2").string(), out, 1024 * 1024));
  EXPECT_EQ(box_.Listing(), before);
  // Through IBaseFuncs with the cap set as an option; the default takes it.
  zhost::BaseFuncsOptions small;
  small.MaxUnzipBytes = 1024 * 1024;
  WideString listed;
  EXPECT_FALSE(zhost::NewBaseFuncs(box_.str(), small)
                   ->UnzipFile(FromUtf8((box_ / "bomb.zip").string()), FromUtf8((box_ / "t3").string()), listed));
  // The same archive unpacks under the default options, so the refusals above come from the cap
  // and not from the archive.
  EXPECT_TRUE(funcs_->UnzipFile(FromUtf8((box_ / "bomb.zip").string()), FromUtf8((box_ / "t4").string()), listed));
  EXPECT_EQ(fs::file_size(box_ / "t4" / "bomb.bin"), zeros.size());
}

TEST_F(ZipTest, DamagedArchiveLeavesNothingBehind) {
  std::string marker(5000, 'B');
  // The damage goes into the second entry, so the first one is sound and has to be taken back
  // after the failure.
  ASSERT_TRUE(MakeZip(box_ / "d.zip", {{"first.txt", "first", false, true}, {"second.txt", marker, false, true}}));
  std::string bytes = ztest::ReadFile(box_ / "d.zip");
  std::size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The length stays the same, which leaves the checksum as the sign of damage.
  bytes[at + 2500] = 'C';  // CRC no longer matches
  ztest::WriteFile(box_ / "d.zip", bytes);
  // The target exists beforehand with a file of its own: cleaning up may remove what was
  // extracted, but not the folder's earlier contents.
  fs::create_directories(box_ / "t");
  ztest::WriteFile(box_ / "t" / "keep.txt", "mine");
  std::vector<std::string> out;
  EXPECT_FALSE(zhost::UnzipToFolder((box_ / "d.zip").string(), (box_ / "t").string(), out));
  EXPECT_TRUE(out.empty());
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(box_ / "t")) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"keep.txt"}));
  EXPECT_EQ(ztest::ReadFile(box_ / "t" / "keep.txt"), "mine");

  ztest::WriteFile(box_ / "junk.zip", "this is not a zip archive");
  WideString listed;
  EXPECT_FALSE(funcs_->UnzipFile(FromUtf8((box_ / "junk.zip").string()), FromUtf8((box_ / "t").string()), listed));
  EXPECT_FALSE(funcs_->UnzipFile(FromUtf8((box_ / "none.zip").string()), FromUtf8((box_ / "t").string()), listed));
}

// An archive is read whole when small and from its file when large: both ways
// give the same files, and both refuse a damaged entry leaving nothing behind.
TEST_F(ZipTest, LargeAndSmallArchivesUnpackAlike) {
  std::string noise(5 * 1024 * 1024 + 123, '\0');  // stored: the archive is larger than noise
  std::uint32_t x = 12345;
  // Repeatable noise: the unsigned arithmetic wraps at 32 bits, and the top byte is taken because
  // the low bits of such a generator repeat quickly.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  for (const std::size_t size : {std::size_t(70000), noise.size()}) {
    SCOPED_TRACE(size);
    const std::string body = noise.substr(0, size);
    const fs::path zip = box_ / ("n" + std::to_string(size) + ".zip");
    ASSERT_TRUE(MakeZip(zip, {{"a.xml", "<a/>"}, {"big.bin", body, false, true}}));
    const fs::path t = box_ / ("t" + std::to_string(size));
    std::vector<std::string> out;
    ASSERT_TRUE(zhost::UnzipToFolder(zip.string(), t.string(), out));
    EXPECT_EQ(out, (std::vector<std::string>{(t / "a.xml").string(), (t / "big.bin").string()}));
    EXPECT_EQ(ztest::ReadFile(t / "a.xml"), "<a/>");
    // Compared with == inside EXPECT_TRUE so that a failure does not print megabytes of noise.
    EXPECT_TRUE(ztest::ReadFile(t / "big.bin") == body);

    std::string bytes = ztest::ReadFile(zip);
    const std::size_t at = bytes.find(body.substr(1000, 64));
    ASSERT_NE(at, std::string::npos);
    // XOR with a nonzero value changes the byte whatever it was, where a fixed replacement could
    // happen to equal it.
    bytes[at + 10] = static_cast<char>(bytes[at + 10] ^ 0x55);  // CRC no longer matches
    ztest::WriteFile(zip, bytes);
    const fs::path d = box_ / ("d" + std::to_string(size));
    EXPECT_FALSE(zhost::UnzipToFolder(zip.string(), d.string(), out));
    // out still held the two names from the successful call, so this shows that a failure clears
    // it.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(fs::exists(d));
  }
}

}  // namespace
