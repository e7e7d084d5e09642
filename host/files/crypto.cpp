// File encryption of mode 0: AES-256-GCM with a key derived from the crypt
// parameter (the format is described in base_funcs.h). The slow PBKDF2 step
// runs once per process for a parameter and iteration count; each file gets
// its own key from it through HKDF with the file's random salt.
#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "base_funcs.h"
#include "core/host_core.h"

namespace zhost {

namespace fs = std::filesystem;

namespace {

// Written at offset 0 by Seal and compared by Open with memcmp over exactly 8 bytes; the array has
// no terminating zero, so it must not be used as a C string.
constexpr char kMagic[8] = {'Z', 'D', 'G', 'X', 'E', 'N', 'C', '1'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kSaltLen = 16, kIvLen = 12, kTagLen = 16;
constexpr std::size_t kHeaderLen = 8 + 2 + 2 + 4 + kSaltLen + kIvLen;  // 44
constexpr std::uint32_t kDefaultIterations = 600000;
// Seal and Open both apply these bounds, so Seal cannot write a count that Open would refuse. The
// upper bound also fits the int that PKCS5_PBKDF2_HMAC takes.
constexpr std::uint32_t kMinIterations = 1000, kMaxIterations = 10000000;
// Domain separation of the PBKDF2 step (not a secret; the per-file salt is in the header).
constexpr char kPbkdfSalt[] = "zdgxhl file encryption, PBKDF2 salt, v1";
// Part of the key derivation: changing one byte of this text or of the salt above gives other
// keys, and existing files would no longer decrypt. Both are passed with sizeof minus 1, so the
// terminating zero is not included.
constexpr char kHkdfInfo[] = "zdgxhl file encryption, AES-256-GCM file key, v1";

using Key = std::array<unsigned char, 32>;

void PutU16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
// Writes byte by byte, lowest first, so the result does not depend on the host's byte order:
// 600000 (0x000927C0) becomes C0 27 09 00.
void PutU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint16_t GetU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned 32 bits before its shift; as a plain int, a top byte of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t GetU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The PBKDF2 key of a parameter, derived once. The cache is keyed by a digest
// so that the parameter itself is not kept as a map key.
bool MasterKey(const WideString& cryptParam, std::uint32_t iterations, Key& out) {
  std::string secret = ToUtf8(cryptParam);
  // Clears the UTF-8 copy of the parameter on every way out of the function, early returns and
  // exceptions included. It is declared after secret, so it is destroyed first, while the string
  // still exists.
  struct Wipe {
    std::string& s;
    ~Wipe() {
      if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
    }
  } wipe{secret};
  // Refuses an empty parameter before any hashing, which makes both Seal and Open fail for it.
  if (secret.empty()) return false;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), digest);
  // The length is passed explicitly because the raw digest may contain zero bytes. The digest part
  // is always 32 bytes, so the decimal iteration count appended to it cannot run into it
  // ambiguously.
  std::string cacheKey(reinterpret_cast<char*>(digest), sizeof digest);
  cacheKey += std::to_string(iterations);
  static std::mutex mu;
  static std::map<std::string, Key> cache;
  // Held during the derivation too, so threads asking for the same key at once derive it only
  // once; requests for other keys wait meanwhile.
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(cacheKey);
  if (it != cache.end()) {
    out = it->second;
    return true;
  }
  Key k{};
  if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                        reinterpret_cast<const unsigned char*>(kPbkdfSalt), sizeof kPbkdfSalt - 1,
                        static_cast<int>(iterations), EVP_sha256(), static_cast<int>(k.size()), k.data()) != 1)
    return false;
  // Reached only after a successful derivation, so a failure is not cached and the next call tries
  // again.
  cache.emplace(cacheKey, k);
  out = k;
  return true;
}

// Derives the key of one file from the master key and the 16 salt bytes of its header. The chain
// stops at the first failing step, and the context is freed in one place either way. len goes in
// as the buffer size and comes back as the number of bytes produced, which must still be 32.
bool FileKey(const Key& master, const unsigned char* salt, Key& out) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  if (!ctx) return false;
  std::size_t len = out.size();
  bool ok = EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
            EVP_PKEY_CTX_set1_hkdf_salt(ctx, salt, static_cast<int>(kSaltLen)) == 1 &&
            EVP_PKEY_CTX_set1_hkdf_key(ctx, master.data(), static_cast<int>(master.size())) == 1 &&
            EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(kHkdfInfo),
                                        static_cast<int>(sizeof kHkdfInfo - 1)) == 1 &&
            EVP_PKEY_derive(ctx, out.data(), &len) == 1 && len == out.size();
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

// Owns the OpenSSL context for one Seal or Open call. c is null when the allocation failed, so
// users test it first; freeing null is harmless.
struct CipherCtx {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(c); }
};

// A fresh file beside the target, removed unless committed.
class TempOut {
 public:
  // Tries names such as "out.bin.part-1234-1" for target "out.bin" in process 1234. O_EXCL refuses
  // a name that already exists, and the shared counter then gives the next one. After 100 failures
  // fd_ stays -1 and ok() reports it. Staying beside the target keeps the later rename within one
  // folder.
  explicit TempOut(const fs::path& target) : target_(target) {
    static std::atomic<unsigned> seq{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      fs::path t = target;
      t += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++seq);
      fd_ = ::open(t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ >= 0) temp_ = t;
    }
  }
  // temp_ is empty only when no file was created or Commit succeeded; otherwise the partial file
  // is removed here. The error_code form keeps a failed removal from throwing out of the
  // destructor.
  ~TempOut() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) {
      std::error_code ec;
      fs::remove(temp_, ec);
    }
  }
  bool ok() const { return fd_ >= 0; }
  bool Write(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    // write may accept fewer bytes than asked, so the loop continues with the rest.
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  bool Commit() {
    int fd = fd_;
    fd_ = -1;
    // The data is flushed before the rename, so the target name is not given to content that has
    // yet to reach the disk. The rename replaces an existing target, which stays untouched until
    // then.
    if (::fsync(fd) != 0 || ::close(fd) != 0) return false;
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) return false;
    temp_.clear();
    return true;
  }

 private:
  fs::path target_, temp_;
  int fd_ = -1;
};

// Encrypts from a reader into a writer; both report false on failure.
template <class Read, class Write>
bool Seal(Read&& read, Write&& write, const WideString& cryptParam, std::uint32_t iterations) {
  // Must come before the range check, which would refuse 0.
  if (iterations == 0) iterations = kDefaultIterations;
  if (iterations < kMinIterations || iterations > kMaxIterations) return false;
  unsigned char header[kHeaderLen];
  std::memcpy(header, kMagic, 8);
  PutU16(header + 8, kVersion);
  PutU16(header + 10, 0);
  PutU32(header + 12, iterations);
  unsigned char* salt = header + 16;
  unsigned char* iv = salt + kSaltLen;
  // Salt and IV lie next to each other in the header (offsets 16 to 43), so one call fills all 28
  // bytes.
  if (RAND_bytes(salt, static_cast<int>(kSaltLen + kIvLen)) != 1) return false;
  Key master{}, key{};
  if (!MasterKey(cryptParam, iterations, master) || !FileKey(master, salt, key)) return false;
  CipherCtx ctx;
  int len = 0;
  // The order matters: choose the cipher, set the IV length, then give key and IV. The update with
  // a null output feeds the header as additional authenticated data, which GCM needs before the
  // first byte of text.
  bool ok = ctx.c && EVP_EncryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvLen), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.c, nullptr, nullptr, key.data(), iv) == 1 &&
            EVP_EncryptUpdate(ctx.c, nullptr, &len, header, static_cast<int>(kHeaderLen)) == 1;
  // The context holds its own expanded key by now; clearing before the test of ok covers the
  // failure path as well.
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok || !write(header, kHeaderLen)) return false;
  std::vector<unsigned char> in(64 * 1024), out(64 * 1024 + 32);
  for (;;) {
    std::size_t n = 0;
    if (!read(in.data(), in.size(), n)) return false;
    // A count of 0 is the reader's end mark; shorter chunks before it are fine. An empty source
    // therefore gives a valid result of 60 bytes, header and tag only.
    if (n == 0) break;
    if (EVP_EncryptUpdate(ctx.c, out.data(), &len, in.data(), static_cast<int>(n)) != 1) return false;
    if (!write(out.data(), static_cast<std::size_t>(len))) return false;
  }
  // GCM yields no more bytes here, but the tag can be fetched only after this call.
  if (EVP_EncryptFinal_ex(ctx.c, out.data(), &len) != 1 || !write(out.data(), static_cast<std::size_t>(len)))
    return false;
  unsigned char tag[kTagLen];
  if (EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen), tag) != 1) return false;
  return write(tag, kTagLen);
}

// Decrypts a sealed text of known total size; nothing is trusted before the tag verified.
template <class Read, class Write>
bool Open(Read&& read, std::uint64_t total, Write&& write, const WideString& cryptParam) {
  // The smallest valid input is 44 + 16 = 60 bytes, an empty text. The check also keeps the
  // subtraction for left below from wrapping around.
  if (total < kHeaderLen + kTagLen) return false;
  unsigned char header[kHeaderLen];
  std::size_t got = 0;
  if (!read(header, kHeaderLen, got) || got != kHeaderLen) return false;
  if (std::memcmp(header, kMagic, 8) != 0 || GetU16(header + 8) != kVersion || GetU16(header + 10) != 0)
    return false;
  std::uint32_t iterations = GetU32(header + 12);
  // The count comes from a header that is not yet authenticated, so its range is checked before it
  // decides how long PBKDF2 runs.
  if (iterations < kMinIterations || iterations > kMaxIterations) return false;
  const unsigned char* salt = header + 16;
  const unsigned char* iv = salt + kSaltLen;
  Key master{}, key{};
  if (!MasterKey(cryptParam, iterations, master) || !FileKey(master, salt, key)) return false;
  CipherCtx ctx;
  int len = 0;
  bool ok = ctx.c && EVP_DecryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvLen), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.c, nullptr, nullptr, key.data(), iv) == 1 &&
            EVP_DecryptUpdate(ctx.c, nullptr, &len, header, static_cast<int>(kHeaderLen)) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return false;
  // The tag has no marker of its own; it is found by counting. A total of 100,060 leaves 100,000
  // bytes of ciphertext, read as 65,536 and then 34,464, and the next 16 bytes are the tag.
  std::uint64_t left = total - kHeaderLen - kTagLen;
  std::vector<unsigned char> in(64 * 1024), out(64 * 1024 + 32);
  while (left > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
    if (!read(in.data(), want, got) || got != want) return false;
    if (EVP_DecryptUpdate(ctx.c, out.data(), &len, in.data(), static_cast<int>(want)) != 1) return false;
    // Text is handed on before the tag is checked, so a caller must discard all of it when Open
    // returns false.
    if (!write(out.data(), static_cast<std::size_t>(len))) return false;
    left -= want;
  }
  unsigned char tag[kTagLen];
  if (!read(tag, kTagLen, got) || got != kTagLen) return false;
  if (EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen), tag) != 1) return false;
  // Compares the tag; it fails for changed data and equally for a wrong crypt parameter, and the
  // two cannot be told apart.
  if (EVP_DecryptFinal_ex(ctx.c, out.data(), &len) != 1) return false;
  return write(out.data(), static_cast<std::size_t>(len));
}

// Reaching the end of the file sets eofbit and failbit but not badbit, so it counts as a short
// read rather than an error. The returned reader refers to the stream, which must outlive it.
auto StreamReader(std::ifstream& in) {
  return [&in](unsigned char* buf, std::size_t n, std::size_t& got) {
    in.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n));
    got = static_cast<std::size_t>(in.gcount());
    return !in.bad();
  };
}

}  // namespace

bool EncryptFileAesGcm(const std::string& source, const std::string& target, const WideString& cryptParam,
                       std::uint32_t iterations) {
  try {
    std::ifstream in(fs::path(source), std::ios::binary);
    if (!in) return false;
    TempOut out{fs::path(target)};
    if (!out.ok()) return false;
    // Returning without Commit lets the destructor of out remove the partial file.
    if (!Seal(StreamReader(in), [&](const void* p, std::size_t n) { return out.Write(p, n); }, cryptParam,
              iterations))
      return false;
    return out.Commit();
  } catch (...) {
    return false;
  }
}

bool DecryptFileAesGcm(const std::string& source, const std::string& target, const WideString& cryptParam) {
  try {
    std::error_code ec;
    // Open needs the size up front to locate the tag; a file that shrinks afterwards fails on a
    // short read.
    std::uint64_t size = fs::file_size(fs::path(source), ec);
    if (ec) return false;
    std::ifstream in(fs::path(source), std::ios::binary);
    if (!in) return false;
    TempOut out{fs::path(target)};
    if (!out.ok()) return false;
    if (!Open(StreamReader(in), size, [&](const void* p, std::size_t n) { return out.Write(p, n); }, cryptParam))
      return false;
    in.close();
    return out.Commit();
  } catch (...) {
    return false;
  }
}

bool EncryptBytesAesGcm(const std::string& plain, std::string& sealed, const WideString& cryptParam,
                        std::uint32_t iterations) {
  try {
    std::string out;
    std::size_t pos = 0;
    auto read = [&](unsigned char* buf, std::size_t n, std::size_t& got) {
      // Gives 0 once everything was read, which ends the loop in Seal.
      got = std::min(n, plain.size() - pos);
      std::memcpy(buf, plain.data() + pos, got);
      pos += got;
      return true;
    };
    auto write = [&](const void* p, std::size_t n) {
      out.append(static_cast<const char*>(p), n);
      return true;
    };
    if (!Seal(read, write, cryptParam, iterations)) return false;
    // Assigned only on success, so a failure leaves the caller's string as it was. plain is fully
    // read by now, so both arguments may be the same string.
    sealed = std::move(out);
    return true;
  } catch (...) {
    return false;
  }
}

bool DecryptBytesAesGcm(const std::string& sealed, std::string& plain, const WideString& cryptParam) {
  try {
    std::string out;
    std::size_t pos = 0;
    auto read = [&](unsigned char* buf, std::size_t n, std::size_t& got) {
      got = std::min(n, sealed.size() - pos);
      std::memcpy(buf, sealed.data() + pos, got);
      pos += got;
      return true;
    };
    auto write = [&](const void* p, std::size_t n) {
      out.append(static_cast<const char*>(p), n);
      return true;
    };
    if (!Open(read, sealed.size(), write, cryptParam)) {
      // The buffer may hold text whose tag did not verify; it is cleared and plain stays
      // unchanged.
      OPENSSL_cleanse(out.data(), out.size());
      return false;
    }
    plain = std::move(out);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace zhost
