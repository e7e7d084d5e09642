#include "f_TextFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "f_Errors.h"
#include "f_WideText.h"
#include "zplatform.h"

namespace zdgxhl {

namespace {
std::filesystem::path NativePath(const WideString& name) { return zplat::NativePath(name); }

std::FILE* OpenToRead(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

// The whole of a regular file, its size asked for first; false when it
// cannot be opened or read so. Plain stdio: a stream object's set-up cost more
// than reading the small documents this is for.
bool ReadWhole(const WideString& fileName, std::string& bytes) {
  std::FILE* f = OpenToRead(NativePath(fileName));
  if (!f) return false;
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) return false;
  return std::fgetc(f) == EOF;  // nothing after what the size said
}
}  // namespace

void SaveTextToFile(const AnsiString& text, const WideString& fileName) {
  std::ofstream f(NativePath(fileName), std::ios::binary | std::ios::trunc);
  if (!f) throw EFailure(u"无法创建文件" + fileName);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  f.close();
  if (!f) throw EFailure(u"写入文件失败：" + fileName);
}

void LoadTextFromFile(const WideString& fileName, AnsiString& text) {
  std::ifstream f(NativePath(fileName), std::ios::binary);
  if (!f) throw EFailure(u"无法打开文件" + fileName);
  text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool LoadXmlFile(zplat::XmlDocument& document, const WideString& fileName) {
  std::string bytes;
  if (ReadWhole(fileName, bytes)) return document.LoadBytes(bytes);
  return document.LoadFile(FileNameToNative(fileName));
}

bool FileExists(const WideString& fileName) {
  std::error_code ec;
  return std::filesystem::is_regular_file(NativePath(fileName), ec);
}

WideString ExtractFileName(std::u16string_view fileName) {
  std::size_t p = fileName.find_last_of(u"\\/");
  return WideString(p == std::u16string_view::npos ? fileName : fileName.substr(p + 1));
}

}  // namespace zdgxhl
