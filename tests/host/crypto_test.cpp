// File encryption of mode 0: round trip, the documented layout, and failure
// without output for a wrong key or any changed byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/host_core.h"
#include "files/base_funcs.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using zdgxhl::IntfPtr;
using zdgxhl::WideString;
using zhost::FromUtf8;

// Seals and opens files in a scratch folder through EncryptFile and DecryptFile, and byte strings
// through the AES-GCM functions beneath the same format. A sealed file is a 44-byte header, the
// ciphertext at the length of the plain text, and a 16-byte tag. The tests check the layout byte
// by byte, then damage each part in turn and expect a refusal. After each failure they also look
// at the folder, since a target must not be created or altered and no temporary file may stay
// behind.
constexpr std::size_t kHeader = 44, kTag = 16;
const WideString kParam = u"测试口令-crypt-param";

class CryptoTest : public ::testing::Test {
 protected:
  WideString Name(const std::string& n) const { return FromUtf8((box_ / n).string()); }
  // Names in the folder other than the given ones (temporary leftovers).
  std::set<std::string> Others(std::set<std::string> known) const {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(box_.path()))
      if (!known.count(e.path().filename().string())) out.insert(e.path().filename().string());
    return out;
  }
  // Must come before funcs_, whose initializer uses this folder; members are initialized in the
  // order they are declared.
  ztest::ScratchDir box_{"crypt"};
  IntfPtr<zdgxhl::IBaseFuncs> funcs_ = zhost::NewBaseFuncs(box_.str());
};

TEST_F(CryptoTest, RoundTripWithTheDocumentedLayout) {
  std::string plain = "<qyxx>股息红利</qyxx>";
  // As 7 and 256 share no factor, i * 7 runs through all 256 byte values, zero bytes and line ends
  // included, so any text-mode handling would show.
  for (int i = 0; i < 20000; ++i) plain += static_cast<char>(i * 7);  // spans several blocks
  ztest::WriteFile(box_ / "plain.xml", plain);
  ASSERT_TRUE(funcs_->EncryptFile(Name("plain.xml"), Name("sealed.dat"), 0, kParam));
  std::string sealed = ztest::ReadFile(box_ / "sealed.dat");
  ASSERT_EQ(sealed.size(), kHeader + plain.size() + kTag);
  EXPECT_EQ(sealed.substr(0, 8), "ZDGXENC1");
  // The length 4 is needed because the literal contains zero bytes and would otherwise end after
  // the first byte.
  EXPECT_EQ(sealed.substr(8, 4), std::string("\x01\x00\x00\x00", 4));  // version 1, reserved
  // The count is stored low byte first from offset 12: 0xC0 + 0x27 * 256 + 0x09 * 65536 = 600000.
  // Each byte is made unsigned first, or 0xC0 could be sign-extended and spoil the sum.
  EXPECT_EQ(static_cast<unsigned char>(sealed[12]) | static_cast<unsigned char>(sealed[13]) << 8 |
                static_cast<unsigned char>(sealed[14]) << 16,
            600000);  // default iterations
  EXPECT_EQ(sealed.find("股息红利"), std::string::npos);

  ASSERT_TRUE(funcs_->DecryptFile(Name("sealed.dat"), Name("back.xml"), 0, kParam));
  EXPECT_EQ(ztest::ReadFile(box_ / "back.xml"), plain);
  EXPECT_TRUE(Others({"plain.xml", "sealed.dat", "back.xml"}).empty());

  // Two encryptions of the same text differ (fresh salt and IV).
  ASSERT_TRUE(funcs_->EncryptFile(Name("plain.xml"), Name("sealed2.dat"), 0, kParam));
  EXPECT_NE(ztest::ReadFile(box_ / "sealed2.dat"), sealed);

  // Empty content, and the in-memory form read back from a file (the bureau's way).
  ztest::WriteFile(box_ / "empty.txt", "");
  ASSERT_TRUE(funcs_->EncryptFile(Name("empty.txt"), Name("empty.dat"), 0, kParam));
  ASSERT_TRUE(funcs_->DecryptFile(Name("empty.dat"), Name("empty.out"), 0, kParam));
  EXPECT_EQ(fs::file_size(box_ / "empty.out"), 0u);
  std::string mem;
  // Sealed with 2000 iterations instead of the default, yet DecryptFile is not told so: it has to
  // take the count from the header.
  ASSERT_TRUE(zhost::EncryptBytesAesGcm("payload", mem, kParam, 2000));
  ztest::WriteFile(box_ / "mem.dat", mem);
  ASSERT_TRUE(funcs_->DecryptFile(Name("mem.dat"), Name("mem.out"), 0, kParam));
  EXPECT_EQ(ztest::ReadFile(box_ / "mem.out"), "payload");
}

TEST_F(CryptoTest, WrongKeyOrChangedByteFailsAndWritesNothing) {
  std::string plain(3000, 'p');
  std::string sealed;
  ASSERT_TRUE(zhost::EncryptBytesAesGcm(plain, sealed, kParam, 2000));
  ztest::WriteFile(box_ / "sealed.dat", sealed);

  // The first wrong parameter differs from the right one only in the case of its last letter; the
  // last one is empty.
  for (const WideString& wrong : {WideString(u"测试口令-crypt-paraM"), WideString(u"x"), WideString()}) {
    SCOPED_TRACE(zhost::ToUtf8(wrong));
    EXPECT_FALSE(funcs_->DecryptFile(Name("sealed.dat"), Name("out.xml"), 0, wrong));
    EXPECT_FALSE(fs::exists(box_ / "out.xml"));
  }
  EXPECT_FALSE(funcs_->DecryptFile(Name("sealed.dat"), Name("out.xml"), 1, kParam));  // unknown mode
  EXPECT_FALSE(fs::exists(box_ / "out.xml"));

  // One offset within each part of the layout. With 3000 plain bytes the ciphertext covers 44 to
  // 3043 and the tag ends at 3059.
  struct Flip {
    const char* Where;
    std::size_t At;
  } flips[] = {{"magic", 0},       {"version", 8},      {"reserved", 10}, {"iterations", 12},
               {"salt", 20},       {"iv", 35},          {"first ciphertext byte", kHeader},
               {"last ciphertext byte", kHeader + plain.size() - 1}, {"tag", sealed.size() - 1}};
  ztest::WriteFile(box_ / "out.xml", "earlier content");  // an existing target stays as it was
  for (const Flip& f : flips) {
    SCOPED_TRACE(f.Where);
    std::string bad = sealed;
    // Flips a single bit, the smallest possible change. Even the reserved byte counts, so no part
    // of the header can be altered unnoticed.
    bad[f.At] = static_cast<char>(bad[f.At] ^ 0x01);
    ztest::WriteFile(box_ / "bad.dat", bad);
    EXPECT_FALSE(funcs_->DecryptFile(Name("bad.dat"), Name("out.xml"), 0, kParam));
    EXPECT_EQ(ztest::ReadFile(box_ / "out.xml"), "earlier content");
    std::string back;
    EXPECT_FALSE(zhost::DecryptBytesAesGcm(bad, back, kParam));
    // The in-memory form must not hand out partly decrypted text when the check fails.
    EXPECT_TRUE(back.empty());
  }
  // Nothing at all, less than a header, 59 bytes (one short of header plus tag with empty
  // content), and a whole file missing its last byte.
  for (std::size_t len : {std::size_t(0), std::size_t(10), kHeader + kTag - 1, sealed.size() - 1}) {
    SCOPED_TRACE(len);
    ztest::WriteFile(box_ / "short.dat", sealed.substr(0, len));
    EXPECT_FALSE(funcs_->DecryptFile(Name("short.dat"), Name("out.xml"), 0, kParam));
    EXPECT_EQ(ztest::ReadFile(box_ / "out.xml"), "earlier content");
  }
  ztest::WriteFile(box_ / "longer.dat", sealed + "x");
  EXPECT_FALSE(funcs_->DecryptFile(Name("longer.dat"), Name("out.xml"), 0, kParam));
  EXPECT_FALSE(funcs_->DecryptFile(Name("missing.dat"), Name("out.xml"), 0, kParam));
  EXPECT_EQ(ztest::ReadFile(box_ / "out.xml"), "earlier content");
  // Only the files this test wrote may remain, so the failed attempts cleaned up after themselves.
  EXPECT_TRUE(Others({"sealed.dat", "bad.dat", "short.dat", "longer.dat", "out.xml"}).empty());
  // The right key still opens the original.
  EXPECT_TRUE(funcs_->DecryptFile(Name("sealed.dat"), Name("out.xml"), 0, kParam));
  EXPECT_EQ(ztest::ReadFile(box_ / "out.xml"), plain);
}

TEST_F(CryptoTest, EncryptionRefusesWhatItCannotDo) {
  ztest::WriteFile(box_ / "plain.xml", "x");
  EXPECT_FALSE(funcs_->EncryptFile(Name("plain.xml"), Name("a.dat"), 0, u""));  // no parameter
  EXPECT_FALSE(funcs_->EncryptFile(Name("plain.xml"), Name("a.dat"), 2, kParam));
  EXPECT_FALSE(funcs_->EncryptFile(Name("missing.xml"), Name("a.dat"), 0, kParam));
  EXPECT_FALSE(funcs_->EncryptFile(Name("plain.xml"), Name("nofolder/a.dat"), 0, kParam));
  // Checked after all the refusals that name this target, so none of them left an empty or partial
  // file.
  EXPECT_FALSE(fs::exists(box_ / "a.dat"));
  std::string sealed;
  // The in-memory form takes the count from its caller and enforces a minimum: 2000 is accepted
  // above, 10 is not.
  EXPECT_FALSE(zhost::EncryptBytesAesGcm("x", sealed, kParam, 10));  // too few iterations
}

}  // namespace
