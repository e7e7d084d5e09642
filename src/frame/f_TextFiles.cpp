#include "f_TextFiles.h"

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

// The whole of a regular file, its size asked for first; false when it
// cannot be opened or read so.
bool ReadWhole(const WideString& fileName, std::string& bytes) {
  std::ifstream f(NativePath(fileName), std::ios::binary | std::ios::ate);
  if (!f) return false;
  const std::streamoff size = f.tellg();
  if (size < 0 || !f.seekg(0)) return false;
  bytes.resize(static_cast<std::size_t>(size));
  if (size > 0 && !f.read(bytes.data(), static_cast<std::streamsize>(size))) return false;
  return f.peek() == std::char_traits<char>::eof();  // nothing after what the size said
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
