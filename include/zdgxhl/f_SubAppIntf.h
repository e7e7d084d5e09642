// The folders and identity of this sub-application inside the host.
// Implemented by the host.
//
// Every folder is a full path ending with the path delimiter, so that the
// library appends file names directly ("ZDGXHLQYXX.dat", "sh_cxsb_request.xml").
// The folders exist when the library is running; the library creates only
// subfolders of the working folder.
// - data folder: the host's data files for the library (column descriptions);
// - working folder: documents, packages and received files of the exchanges;
// - template folder: spreadsheet templates of the exports;
// - report folder: report definitions, report templates and printer settings.
// GetFileVersion is the program version sent to the bureau; GetAppValue the
// application value of the company-download head.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

struct ISubAppInfo : IInterface {
  static constexpr GUID IID = MakeGUID("{FA5D15E1-8FFD-438B-9150-43BE47F1EF18}");
  using Parent = IInterface;
  virtual WideString STDCALL GetDataDir() = 0;
  virtual WideString STDCALL GetWorkDir() = 0;
  virtual WideString STDCALL GetTemplateDir() = 0;
  virtual WideString STDCALL GetReportDir() = 0;
  virtual WideString STDCALL GetFileVersion() = 0;
  virtual WideString STDCALL GetAppValue() = 0;
};

}  // namespace zdgxhl
