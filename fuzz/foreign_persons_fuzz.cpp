// The foreign-person update file of a feedback package ("zrrxx": taxpayer
// numbers of foreign persons by identity document), read by SaveZRRXX and
// handed to the host's taxpayer register.
//
// Input: the file's bytes. Invariants: the section always carries its title
// and ends with a line break; an accepted file gives the count line with no
// more persons updated than listed; a refused one gives a message.
#include <cstdint>
#include <fstream>
#include <string>

#include "f_FeedbackPackage.h"
#include "f_Routines.h"
#include "fuzz_support.h"

using namespace zdgxhl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zfuzz::FuzzHost& host = zfuzz::FuzzHost::BeginRun();
  const std::string file = host.Folders().Work + "zrrxx.xml";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  WideString text;
  const bool ok = SaveZRRXX(zhost::FromUtf8(file), text);
  ZFUZZ_CHECK(text.find(kTitleForeignPersons) != WideString::npos, "the section has no title");
  ZFUZZ_CHECK(text.size() >= 2 && text.substr(text.size() - 2) == kCRLF, "the section does not end its line");
  if (ok) {
    const std::size_t listed = text.find(u"一共"), updated = text.find(u"个人，成功更新");
    ZFUZZ_CHECK(listed != WideString::npos && updated != WideString::npos, "no count line: " + U8(text));
    const std::int64_t n = std::stoll(U8(text.substr(listed + 2, updated - listed - 2)));
    const std::size_t end = text.find(u"个人。", updated);
    const std::int64_t m = std::stoll(U8(text.substr(updated + 7, end - updated - 7)));
    ZFUZZ_CHECK(m <= n && m >= 0, "more persons updated than listed: " + U8(text));
  }
  host.EndRun();
  return 0;
}
