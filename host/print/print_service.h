// The reference host's print service (IPrintService): the data set and the
// report parameters rendered to a PDF laid out by the report template, with
// the fonts and margins of the report definition and the paper of the
// printer settings (formats: host/print/README.md).
//
// The flag of PrintReport / PrintReportEx is the preview flag. With it the
// PDF is written to the output folder and its name reported; without it the
// PDF is written and reported the same way and then handed to the print
// command when one is configured (without a command it stays a file). The
// name is reported to the output sink, added to the extra list as
// "OutputFile=<name>", and kept in Outputs(). The window argument and the
// constant options of PrintReportEx are accepted and not needed here.
//
// The print command is run directly (no shell), with every "{file}" in its
// arguments replaced by the PDF's full name, or the name appended when no
// argument holds "{file}"; it must end with exit status 0 within the timeout,
// else the print fails with the command's name in the error text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "f_ComImpl.h"
#include "f_PrintIntf.h"

namespace zhost {

struct PrintOptions {
  std::string OutputDir;                  // folder of the PDFs (created when missing); empty = the temp folder
  std::vector<std::string> PrintCommand;  // e.g. {"lp", "{file}"}; empty = no printing
  int PrintTimeoutSeconds = 120;
};

class PrintService : public zdgxhl::TInterfacedImpl<zdgxhl::IPrintService> {
 public:
  explicit PrintService(PrintOptions options = {}) : options_(std::move(options)) {}

  bool STDCALL PrintReport(const zdgxhl::WideString& reportFile, const zdgxhl::WideString& templateFile,
                           const zdgxhl::WideString& printerFile, bool flag, zplat::HWND window,
                           zdgxhl::IDataSet* data, zdgxhl::IWideStrings* params, zdgxhl::WideString& error,
                           zdgxhl::IWideStrings* extra) override;
  bool STDCALL PrintReportEx(const zdgxhl::WideString& reportFile, const zdgxhl::WideString& templateFile,
                             const zdgxhl::WideString& printerFile, bool flag, std::int32_t option1,
                             zplat::HWND window, zdgxhl::IDataSet* data, zdgxhl::IWideStrings* params,
                             std::int32_t option2, std::int32_t option3, std::int32_t option4, std::int32_t option5,
                             std::int32_t option6, zdgxhl::WideString& error, zdgxhl::IWideStrings* extra,
                             std::int32_t option7) override;

  // Called with the PDF's full name (UTF-8) and whether it went to the print command.
  void SetOutputSink(std::function<void(const std::string& pdf, bool printed)> sink) { sink_ = std::move(sink); }
  void SetOptions(PrintOptions options) { options_ = std::move(options); }
  // The name the next PDF starts with (what it holds, e.g. "扣缴报告表_201508")
  // instead of the report template's name; used once.
  void SetNextName(std::string stem) { nextStem_ = std::move(stem); }
  const std::vector<std::string>& Outputs() const { return outputs_; }

 private:
  bool Print(const zdgxhl::WideString& reportFile, const zdgxhl::WideString& templateFile,
             const zdgxhl::WideString& printerFile, bool preview, zdgxhl::IDataSet* data,
             zdgxhl::IWideStrings* params, zdgxhl::WideString& error, zdgxhl::IWideStrings* extra);
  bool RunPrintCommand(const std::string& pdf, std::string& error);

  PrintOptions options_;
  std::function<void(const std::string&, bool)> sink_;
  std::vector<std::string> outputs_;
  int sequence_ = 0;
  std::string nextStem_;
};

zdgxhl::IntfPtr<zdgxhl::IPrintService> NewPrintService(PrintOptions options = {});

}  // namespace zhost
