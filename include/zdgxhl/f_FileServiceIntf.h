// The host's file service and the file object the host hands to a manager's
// import or export operation. Implemented by the host.
//
// MakeTempFileName gives the full name of a file that does not exist yet, in
// the host's working or temporary folder, made of the prefix, a text unique
// within the run and the extension (for example "6002....xml"). The file is
// not created; the library writes it and never deletes it.
//
// An IFileCell names the file to import or to write (GetFileName), its kind
// (GetFileType: kFileTypeSpreadsheet for a spreadsheet file; any other kind
// is refused by the library) and, for an export, the data to write: a record
// collection of the called manager (GetData).
#pragma once

#include "f_Base.h"

namespace zdgxhl {

constexpr std::int32_t kFileTypeSpreadsheet = 1;

struct IFileCell : IInterface {
  static constexpr GUID IID = MakeGUID("{B787F597-11E6-4E86-B59B-078223AE828C}");
  using Parent = IInterface;
  virtual WideString STDCALL GetFileName() = 0;
  virtual std::int32_t STDCALL GetFileType() = 0;
  virtual void STDCALL GetData(IntfPtr<IInterface>& data) = 0;  // out: nil when none was given
};

struct IFileService : IInterface {
  static constexpr GUID IID = MakeGUID("{70638829-56B6-424A-8A95-F6BA20304C44}");
  using Parent = IInterface;
  virtual WideString STDCALL MakeTempFileName(const WideString& prefix, const WideString& extension) = 0;
};

}  // namespace zdgxhl
