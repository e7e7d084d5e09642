// The platform layer: the few things the service library takes from the
// operating system and the desktop framework, behind one small interface.
//
// On Linux this is libzdgxhl_platform.so (iconv, pugixml, the standard
// library); on 32-bit Windows the same functions sit over user32, oleaut32,
// code page 936 and the MSXML DOM. The library and its hosts include only this
// header; nothing here exposes a backend type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32) && !defined(__x86_64__) && !defined(_WIN64)
#define STDCALL __stdcall
#else
#define STDCALL
#endif

// On Windows the platform layer is linked into the library's DLL (user32 and
// oleaut32 are the shared part there); on Linux it is a shared library.
#if defined(_WIN32)
#define ZPLATFORM_API
#else
#define ZPLATFORM_API __attribute__((visibility("default")))
#endif

// Marks the library's exported entry points (on Windows the module-definition
// file names them).
#if defined(_WIN32)
#define ZPLATFORM_LIBRARY_EXPORT
#else
#define ZPLATFORM_LIBRARY_EXPORT __attribute__((visibility("default")))
#endif

// Runs init while the module loads and final while it unloads (DllMain on
// Windows, the loader's constructor and destructor lists elsewhere).
#if defined(_WIN32)
#define ZPLATFORM_MODULE_HOOKS(init, final)                                                   \
  extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {   \
    (void)instance;                                                                           \
    (void)reserved;                                                                           \
    if (reason == 1) init();                                                                  \
    if (reason == 0) final();                                                                 \
    return 1;                                                                                 \
  }
#else
#define ZPLATFORM_MODULE_HOOKS(init, final)                            \
  namespace {                                                          \
  __attribute__((constructor)) void ZplatModuleLoaded() { init(); }    \
  __attribute__((destructor)) void ZplatModuleUnloaded() { final(); }  \
  }
#endif

namespace zplat {

// ---------------------------------------------------------------- window classes
// A process-wide registry of window classes with the Win32 meaning. A host
// registers a global class whose window-procedure slot carries a table of two
// code pointers; the library reads it back while it loads.
using HINSTANCE = void*;
using HWND = std::uintptr_t;

struct WNDCLASSA {
  std::uint32_t style = 0;
  void* lpfnWndProc = nullptr;  // for our classes: address of the host's table
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  void* hIcon = nullptr;
  void* hCursor = nullptr;
  void* hbrBackground = nullptr;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};

constexpr std::uint32_t CS_GLOBALCLASS = 0x4000;

// Returns a non-zero atom on success, 0 when a class of that name exists.
ZPLATFORM_API std::uint16_t RegisterClassA(const WNDCLASSA* wc);
// True when the class is known for the instance (global classes match any).
ZPLATFORM_API bool GetClassInfoA(HINSTANCE instance, const char* name, WNDCLASSA* out);
ZPLATFORM_API bool UnregisterClassA(const char* name, HINSTANCE instance);

// ---------------------------------------------------------------- BSTR
// Length-prefixed UTF-16 system strings (4-byte byte count before the text,
// a terminating zero after it).
using BSTR = char16_t*;
ZPLATFORM_API BSTR SysAllocStringLen(const char16_t* text, std::uint32_t len);
ZPLATFORM_API void SysFreeString(BSTR s);
ZPLATFORM_API std::uint32_t SysStringLen(BSTR s);

// ---------------------------------------------------------------- code pages
// Conversions fail loudly: a byte sequence or character that cannot be mapped
// raises EncodingError, never a silent "?".
class ZPLATFORM_API EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

ZPLATFORM_API std::string Utf16ToGbk(std::u16string_view text);
ZPLATFORM_API std::u16string GbkToUtf16(std::string_view bytes);  // read as GB18030
ZPLATFORM_API std::string Utf16ToUtf8(std::u16string_view text);
ZPLATFORM_API std::u16string Utf8ToUtf16(std::string_view bytes);
ZPLATFORM_API std::string GbkToUtf8(std::string_view bytes);
ZPLATFORM_API std::string Utf8ToGbk(std::string_view bytes);

// ---------------------------------------------------------------- application
// The host application object: its main window handle and the host's way of
// processing pending window messages during long loops.
ZPLATFORM_API HWND AppGetHandle();
ZPLATFORM_API void AppSetHandle(HWND handle);
ZPLATFORM_API void AppSetProcessMessages(std::function<void()> callback);
ZPLATFORM_API void AppProcessMessages();

// ---------------------------------------------------------------- XML reader
// A read-only DOM: elements, attributes, texts, children in document order.
// Documents carrying a DOCTYPE are refused; no external entity is ever
// resolved. Texts come back as UTF-16.
class XmlDocument;

class ZPLATFORM_API XmlNode {
 public:
  XmlNode() = default;
  bool IsNull() const { return impl_ == nullptr; }
  explicit operator bool() const { return impl_ != nullptr; }
  std::u16string Name() const;
  std::u16string Text() const;  // concatenated text and CDATA content
  bool HasAttribute(std::u16string_view name) const;
  std::u16string Attribute(std::u16string_view name) const;  // empty when absent
  std::vector<std::pair<std::u16string, std::u16string>> Attributes() const;
  std::vector<XmlNode> Children() const;  // element children in order
  std::size_t ChildCount() const;
  XmlNode Child(std::u16string_view name) const;  // first element child of that name
  XmlNode FirstChild() const;

 private:
  friend class XmlDocument;
  explicit XmlNode(void* impl) : impl_(impl) {}
  void* impl_ = nullptr;  // owned by the document
};

class ZPLATFORM_API XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  // Bytes in the encoding the declaration names (UTF-8 or GBK/GB2312/GB18030;
  // no declaration means UTF-8). False with LastError() on malformed input.
  bool LoadBytes(std::string_view bytes);
  bool LoadFile(const std::string& path);
  std::u16string LastError() const;
  XmlNode DocumentElement() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------- clock
// Local time as a day count since 1899-12-30 with milliseconds. Tests fix it.
ZPLATFORM_API double Now();
ZPLATFORM_API void SetFixedNow(double value);  // fixes the clock
ZPLATFORM_API void ClearFixedNow();
ZPLATFORM_API void SleepMs(unsigned ms);

// ---------------------------------------------------------------- files
// A file name of the host (which may use "\\" as folder delimiter) as a path
// of this system.
ZPLATFORM_API std::filesystem::path NativePath(std::u16string_view name);

// ---------------------------------------------------------------- counters
ZPLATFORM_API std::int32_t InterlockedIncrement(std::int32_t* target);
ZPLATFORM_API std::int32_t InterlockedDecrement(std::int32_t* target);

}  // namespace zplat
