/*
 * Turns a data set into a PDF and, unless it is a preview, hands that PDF to a configured command.
 * Both interface methods end in Print, which loads the three settings files, builds a table whose
 * rows are read on demand, picks a free file name, renders, then records and reports the result.
 * The table's row and total functions share one running state and a borrowed data set, which must
 * stay alive until rendering is done. Failures come back as false with a text in error, and the
 * file counter and output list carry over between prints.
 */
#include "print_service.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "core/host_core.h"
#include "excel/workbook.h"
#include "f_BaseFuncIntf.h"
#include "report_layout.h"

extern char** environ;

namespace zhost {

using namespace zdgxhl;
namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only; the bytes of multi-byte UTF-8 characters lie outside 'A'..'Z' and
// pass through unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The whole text must be one finite number: " 12.5 " gives 12.5, while "12a", "inf" and blank text
// are refused. v may be overwritten even when the answer is false.
bool ParseDouble(const std::string& text, double& v) {
  std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return false;
  std::size_t e = text.find_last_not_of(" \t");
  std::string t = text.substr(b, e - b + 1);
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end && *end == 0 && std::isfinite(v);
}

bool IsNumericType(std::int32_t type) { return type == dftInteger || type == dftFloat || type == dftBCD; }

std::map<std::string, std::string> ReadParams(IWideStrings* params) {
  std::map<std::string, std::string> out;
  if (!params) return out;
  for (std::int32_t i = 0; i < params->GetCount(); ++i) {
    WideString s;
    params->GetString(i, s);
    // Splits at the first '=', so a value may itself contain '='; entries without a name or
    // without '=' are skipped.
    std::size_t eq = s.find(u'=');
    if (eq == WideString::npos || eq == 0) continue;
    std::string name = Lower(ToUtf8(s.substr(0, eq)));
    // The first entry of a name wins: "A=1" followed by "a=2" leaves a = "1".
    if (!out.count(name)) out[name] = ToUtf8(s.substr(eq + 1));
  }
  return out;
}

// The cells of the report: each template column from the data set's field of
// that name, numbers in the column's format.
print::ReportTable BuildTable(const print::ReportTemplate& tpl, IDataSet* data) {
  print::ReportTable table;
  std::map<std::string, std::int32_t> fields;
  for (std::int32_t f = 0; f < data->GetFieldCount(); ++f) {
    std::string name = Lower(ToUtf8(data->GetFieldName(f)));
    if (!fields.count(name)) fields[name] = f;
  }
  std::size_t ncol = tpl.Columns.size();
  // -1 marks a template column whose field the data set lacks; its cells stay empty instead of
  // failing the print.
  std::vector<std::int32_t> index(ncol, -1);
  std::vector<std::string> formats(ncol);
  std::vector<bool> numericField(ncol, false);
  table.Numeric.assign(ncol, false);
  for (std::size_t c = 0; c < ncol; ++c) {
    const print::Column& col = tpl.Columns[c];
    auto it = fields.find(Lower(col.Field));
    if (it != fields.end()) index[c] = it->second;
    formats[c] = col.Format;
    if (index[c] >= 0) {
      std::int32_t type = data->GetFieldType(index[c]);
      numericField[c] = IsNumericType(type);
      if (formats[c].empty() && type == dftBCD) {
        // A BCD field without a template format shows its declared decimals, held to 0..10: size 2
        // gives "0.00", size 0 gives "0".
        std::int32_t size = std::clamp(data->GetFieldSize(index[c]), 0, 10);
        formats[c] = size > 0 ? "0." + std::string(static_cast<std::size_t>(size), '0') : "0";
      }
      if (formats[c].empty() && type == dftInteger) formats[c] = "0";
    }
    table.Numeric[c] = numericField[c] || !col.Format.empty();
  }
  // Each row's cells come from the data set when they are laid out; the sums
  // of the total row are taken the first time the rows are walked in order.
  struct Source {
    // Borrowed pointer, read on each Row call, so the data set must outlive the table's use.
    IDataSet* Data;
    std::vector<std::int32_t> Index;
    std::vector<std::string> Formats;
    std::vector<bool> NumericField;
    std::vector<double> Sums;
    std::size_t Summed = 0;  // rows [0, Summed) are in Sums
    std::string Show(std::size_t c, double v) const {
      return Formats[c].empty() ? excel::GeneralNumberText(v) : print::FormatNumber(v, Formats[c]);
    }
    // The cells of row r; the sums gain its numbers when it is the next row not summed.
    void Row(std::size_t r, std::vector<std::string>& cells) {
      const std::size_t ncol = Index.size();
      // Only the next unsummed row adds to Sums, so laying out a row a second time does not count
      // it twice.
      const bool sum = r == Summed;
      if (sum) ++Summed;
      cells.assign(ncol, std::string());
      const std::int32_t row = static_cast<std::int32_t>(r);
      for (std::size_t c = 0; c < ncol; ++c) {
        if (Index[c] < 0) continue;
        std::string text = ToUtf8(Data->GetValueText(row, Index[c]));
        double v = 0;
        if (NumericField[c]) {
          // An empty text in a number field leaves a blank cell, not a zero, and adds nothing to
          // the sum.
          if (text.empty()) continue;
          v = Data->GetValueFloat(row, Index[c]);
          cells[c] = Show(c, v);
          if (sum) Sums[c] += v;
        } else if (!Formats[c].empty() && ParseDouble(text, v)) {
          cells[c] = Show(c, v);
          if (sum) Sums[c] += v;
        } else {
          cells[c] = std::move(text);
        }
      }
    }
  };
  // Shared by the Row and Totals closures, so both see the same Summed and Sums after this
  // function returns. The vectors are moved out here; later code must not use index, formats or
  // numericField.
  auto source = std::make_shared<Source>(
      Source{data, std::move(index), std::move(formats), std::move(numericField), std::vector<double>(ncol, 0), 0});
  const std::int32_t records = data->GetRecordCount();
  table.RowCount = records > 0 ? static_cast<std::size_t>(records) : 0;
  table.Row = [source](std::size_t r, std::vector<std::string>& cells) { source->Row(r, cells); };
  if (tpl.HasTotal) {
    const std::size_t rows = table.RowCount;
    std::vector<bool> summed(ncol);
    for (std::size_t c = 0; c < ncol; ++c) summed[c] = tpl.Columns[c].Sum;
    // Reads whatever rows are still unsummed before showing the sums: with 10 rows and Summed at
    // 7, rows 7, 8 and 9 are read now. The cells they produce are discarded.
    table.Totals = [source, rows, summed] {
      std::vector<std::string> cells;
      while (source->Summed < rows) source->Row(source->Summed, cells);
      std::vector<std::string> totals(summed.size());
      for (std::size_t c = 0; c < totals.size(); ++c)
        if (summed[c]) totals[c] = source->Show(c, source->Sums[c]);
      return totals;
    };
  }
  return table;
}

std::string Stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

}  // namespace

bool STDCALL PrintService::PrintReport(const WideString& reportFile, const WideString& templateFile,
                                       const WideString& printerFile, bool flag, zplat::HWND, IDataSet* data,
                                       IWideStrings* params, WideString& error, IWideStrings* extra) {
  return Print(reportFile, templateFile, printerFile, flag, data, params, error, extra);
}

bool STDCALL PrintService::PrintReportEx(const WideString& reportFile, const WideString& templateFile,
                                         const WideString& printerFile, bool flag, std::int32_t, zplat::HWND,
                                         IDataSet* data, IWideStrings* params, std::int32_t, std::int32_t,
                                         std::int32_t, std::int32_t, std::int32_t, WideString& error,
                                         IWideStrings* extra, std::int32_t) {
  return Print(reportFile, templateFile, printerFile, flag, data, params, error, extra);
}

bool PrintService::Print(const WideString& reportFile, const WideString& templateFile, const WideString& printerFile,
                         bool preview, IDataSet* data, IWideStrings* params, WideString& error,
                         IWideStrings* extra) {
  error.clear();
  std::string err;
  // Everything runs inside the try so that exceptions become an error text instead of leaving
  // through the interface call.
  try {
    if (!data) {
      error = u"没有可打印的数据。";
      return false;
    }
    print::ReportDefinition def;
    print::ReportTemplate tpl;
    print::PrinterSettings printer;
    // Loading stops at the first file that fails, so err holds that file's message.
    if (!print::LoadDefinition(ToUtf8(reportFile), def, err) || !print::LoadTemplate(ToUtf8(templateFile), tpl, err) ||
        !print::LoadPrinterSettings(ToUtf8(printerFile), printer, err)) {
      error = FromUtf8(err);
      return false;
    }
    print::ReportTable table = BuildTable(tpl, data);

    std::error_code ec;
    fs::path folder = options_.OutputDir.empty() ? fs::temp_directory_path(ec) : fs::path(options_.OutputDir);
    fs::create_directories(folder, ec);
    // Checking the folder itself decides the outcome, whatever create_directories put in ec; a
    // folder that already existed is fine.
    if (!fs::is_directory(folder, ec)) {
      error = FromUtf8("无法创建打印输出文件夹[" + folder.string() + "]。");
      return false;
    }
    std::string stem = fs::path(ToUtf8(templateFile)).stem().string();
    // The preset name is consumed here, after the files have loaded, so a print that fails earlier
    // leaves it for the next one.
    if (!nextStem_.empty()) {
      stem.clear();
      // Characters that would act as separators or are reserved in file names become '_': "a/b:c"
      // turns into "a_b_c". The test of c is needed because strchr also finds the terminating
      // zero.
      for (char c : nextStem_) stem += std::strchr("/\\:*?\"<>|", c) && c ? '_' : c;
      nextStem_.clear();
    }
    if (stem.empty()) stem = "report";
    fs::path pdf;
    // The counter rises on each try and is not reset between prints, so two prints within one
    // second still get different names.
    do {
      pdf = folder / (stem + "_" + Stamp() + "_" + std::to_string(++sequence_) + ".pdf");
    } while (fs::exists(pdf, ec));

    int pages = 0;
    if (!print::RenderPdf(def, tpl, printer, ReadParams(params), table, pdf.string(), pages, err)) {
      // A failed rendering must not leave a partial PDF in the output folder.
      fs::remove(pdf, ec);
      error = FromUtf8(err);
      return false;
    }
    // Recorded before the command runs, so the PDF stays listed, and on disk, even when printing
    // it fails.
    outputs_.push_back(pdf.string());
    if (extra) extra->SetValue(u"OutputFile", FromUtf8(pdf.string()));
    bool printed = false;
    if (!preview && !options_.PrintCommand.empty()) {
      if (!RunPrintCommand(pdf.string(), err)) {
        error = FromUtf8(err);
        if (sink_) sink_(pdf.string(), false);
        return false;
      }
      printed = true;
    }
    if (sink_) sink_(pdf.string(), printed);
    return true;
  } catch (const std::exception& e) {
    error = FromUtf8(std::string("打印出错：") + e.what());
    return false;
  } catch (...) {
    error = u"打印出错。";
    return false;
  }
}

// Needs a non-empty PrintCommand, which Print checks before calling. Blocks the calling thread
// until the command ends or times out.
bool PrintService::RunPrintCommand(const std::string& pdf, std::string& error) {
  std::vector<std::string> args = options_.PrintCommand;
  bool placed = false;
  for (std::string& a : args) {
    // The search resumes behind the inserted path, so a path that itself contains "{file}" cannot
    // cause endless replacement.
    for (std::size_t p = a.find("{file}"); p != std::string::npos; p = a.find("{file}", p + pdf.size())) {
      a.replace(p, 6, pdf);
      placed = true;
    }
  }
  if (!placed) args.push_back(pdf);
  // argv points into the strings of args, so args must not change from here until the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number directly, which is why rc and not errno goes to
  // strerror.
  int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    error = "无法执行打印命令[" + options_.PrintCommand[0] + "]：" + std::strerror(rc);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options_.PrintTimeoutSeconds);
  int status = 0;
  while (true) {
    // WNOHANG returns 0 while the child runs, letting the loop check the deadline about every 20
    // ms; EINTR just leads to another round.
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      error = "打印命令[" + options_.PrintCommand[0] + "]的状态无法取得。";
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child so that it does not remain as a zombie.
      waitpid(pid, &status, 0);
      error = "打印命令[" + options_.PrintCommand[0] + "]超时未结束。";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child ended by a signal has no exit status, and the message shows -1 for it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "打印命令[" + options_.PrintCommand[0] + "]执行失败（状态" +
            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "）。";
    return false;
  }
  return true;
}

IntfPtr<IPrintService> NewPrintService(PrintOptions options) {
  return NewAs<IPrintService, PrintService>(std::move(options));
}

}  // namespace zhost
