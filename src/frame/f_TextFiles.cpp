#include "f_TextFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "f_Errors.h"
#include "zplatform.h"

namespace zdgxhl {

namespace {
std::filesystem::path NativePath(const WideString& name) { return zplat::NativePath(name); }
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

bool FileExists(const WideString& fileName) {
  std::error_code ec;
  return std::filesystem::is_regular_file(NativePath(fileName), ec);
}

WideString ExtractFileName(std::u16string_view fileName) {
  std::size_t p = fileName.find_last_of(u"\\/");
  return WideString(p == std::u16string_view::npos ? fileName : fileName.substr(p + 1));
}

}  // namespace zdgxhl
