// The host's report printer and the print request the host hands to a
// manager's print operation. Implemented by the host.
//
// The library builds an in-memory data set (IDataSet, one row per record) and
// a list of name=value report parameters, names the report definition, the
// report template and the printer settings (files in the host's report
// folder) and calls PrintReport or PrintReportEx. The service lays the rows
// out as the template says and previews or prints them (the reference host
// renders a PDF). Failure is reported by the result false and the error text,
// never by an exception. The constant arguments the library passes (see the
// calling operations) are the print service's to interpret.
#pragma once

#include "f_Base.h"
#include "f_BaseFuncIntf.h"
#include "f_CommonIntf.h"

namespace zdgxhl {

// What the host asks to print: a mode (1 selects the flag of PrintReport /
// PrintReportEx) and the data, a record collection of the called manager.
struct IPrintRequest : IInterface {
  static constexpr GUID IID = MakeGUID("{81BAC92F-3236-4D1F-AC35-B9ABA1CA0514}");
  using Parent = IInterface;
  virtual std::int32_t STDCALL GetMode() = 0;
  virtual void STDCALL GetData(IntfPtr<IInterface>& data) = 0;  // out: nil when none was given
};

// Both operations: true when printed (or shown); false with error (out) set
// to the reason. error is emptied first and stays empty on success.
struct IPrintService : IInterface {
  static constexpr GUID IID = MakeGUID("{F5A538EE-372B-4AB5-A6C3-C66BA0282AEC}");
  using Parent = IInterface;
  virtual bool STDCALL PrintReport(const WideString& reportFile, const WideString& templateFile,
                                   const WideString& printerFile, bool flag, zplat::HWND window, IDataSet* data,
                                   IWideStrings* params, WideString& error, IWideStrings* extra) = 0;
  // Called as (..., flag, 0, window, data, params, 0, 0, 0, 0, 1, error, extra, 0).
  virtual bool STDCALL PrintReportEx(const WideString& reportFile, const WideString& templateFile,
                                     const WideString& printerFile, bool flag, std::int32_t option1,
                                     zplat::HWND window, IDataSet* data, IWideStrings* params, std::int32_t option2,
                                     std::int32_t option3, std::int32_t option4, std::int32_t option5,
                                     std::int32_t option6, WideString& error, IWideStrings* extra,
                                     std::int32_t option7) = 0;
};

}  // namespace zdgxhl
