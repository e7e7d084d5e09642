// Spreadsheet import of income summaries: the file checks, the title row, one
// summary per data row with its checks and tax, and the text report handed
// back as a temporary GBK file (error code 2).
#include <array>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_Routines.h"
#include "f_ZDGXHLTaxMgrExport.h"
#include "f_ZDGXHLTaxMgrImpl.h"
#include "zplatform.h"

namespace zdgxhl {

namespace {

constexpr char16_t kOpImport[] = u"TZDGXHLTaxMgr.ImportSummaryObjects";
constexpr char16_t kOpDoImport[] = u"TZDGXHLTaxMgr.DoImportSummaryObjects";
constexpr char16_t kOpChk[] = u"TZDGXHLTaxMgr.ChkBeforeImport";
constexpr char16_t kOpMakeOne[] = u"TZDGXHLTaxMgr.MakeOneItem";

constexpr char16_t kTextFileMissing[] = u"您选择的导入文件不存在！";
constexpr char16_t kTextFileType[] = u"不支持该类型文件的导入。";
constexpr char16_t kTextReadFailed[] = u"读取文件出错。";
constexpr char16_t kTextNotTemplate[] = u"您选择的文件非系统模板，请下载系统导入模板后进行收入信息填写。";
constexpr char16_t kTextNotTemplateShort[] = u"您选择的文件非系统模板，请下载系统导入模板后进行收入信息填写";
constexpr char16_t kTextCalcFailed[] = u"计算税款错误";

constexpr char16_t kTextHGTChoice[] = u"项目[是否沪港通]只能选择[是]和[否]。";
constexpr char16_t kTextNSRSBHEmpty[] = u"上市公司纳税人识别号不能为空，请检查。";
constexpr char16_t kTextQYMCEmpty[] = u"上市公司纳税人名称不能为空，请检查。";
constexpr char16_t kTextNotRegistered[] = u"[上市公司信息登记]表中不存在纳税人识别号为[%s]的企业，请先添加该上市公司。";
constexpr char16_t kTextSREEmpty[] = u"项目[收入额]不能为空，请检查。";
constexpr char16_t kTextSRENotNumber[] = u"项目[收入额]不是数字，请检查";
constexpr char16_t kTextMSSDNotNumber[] = u"项目[免税所得]不是数字，请检查";
constexpr char16_t kTextZYKCJZENotNumber[] = u"项目[准予扣除捐赠额]不是数字，请检查";
constexpr char16_t kTextSRENegative[] = u"项目[收入额]不能小于零";
constexpr char16_t kTextMSSDNegative[] = u"项目[免税所得]不能小于零";
constexpr char16_t kTextZYKCJZENegative[] = u"项目[准予扣除捐赠额]不能小于零";
constexpr char16_t kTextSREZero[] = u"项目[收入额]不能为零，请检查";
constexpr char16_t kTextMSSDAboveSRE[] = u"[免税所得]不能大于[收入额]";
constexpr char16_t kTextDonation[] =
    u"项目[准予扣除的捐赠额]只有当纳税人向宋庆龄基金会、中国福利会、中国残疾人福利基金会、中国扶贫基金会、"
    u"中国煤矿尘肺病治疗基金会、中华环境保护基金会、中华红十字会、中华慈善总会、青少年活动场所、老年服务机构，"
    u"以及通过非营利机构向教育事业的捐赠准予全额税前扣除。";

constexpr char16_t kCRLF[] = u"\r\n";

// The template's columns, in the order MakeOneItem takes the cells.
enum TImportColumn { icNSRSBH, icQYMC, icSRE, icMSSD, icZYKCJZE, icBZ, icSFHGT, icCount };
constexpr std::array<const char16_t*, icCount> kTitles = {
    u"上市公司纳税人识别号", u"上市公司名称", u"收入额", u"免税所得", u"准予扣除的捐赠额", u"备注", u"是否沪港通"};

WideString Equals51() { return WideString(51, u'='); }

// A title cell without its asterisks and surrounding blanks.
WideString TitleOf(const WideString& cell) {
  WideString t;
  for (char16_t c : cell)
    if (c != u'*') t += c;
  return Trim(t);
}

// The money value of a number text (point as decimal separator); false when
// the text is no number or too large for money.
bool ParseMoney(const WideString& text, Currency& value) { return Currency::TryParse(U8(Trim(text)), value); }

// ZYKCJZE > (SRE - MSSD) * 0.3, that is 10 * ZYKCJZE > 3 * (SRE - MSSD),
// compared exactly on the four-decimal values without overflow (the caller
// has made sure that 0 <= MSSD <= SRE and ZYKCJZE >= 0).
bool AboveDonationLimit(Currency sre, Currency mssd, Currency zykcjze) {
  const std::int64_t base = sre.Value - mssd.Value;  // = 10 * k + r
  const std::int64_t k = base / 10, r = base % 10;
  if (zykcjze.Value < 3 * k) return false;
  const std::int64_t d = zykcjze.Value - 3 * k;  // 10 * d > 3 * r?
  return d > 2 || 10 * d > 3 * r;
}

// The report as GBK bytes. A character the code page cannot hold (a cell may
// carry any character) becomes "?", so that the report is never lost.
AnsiString ReportBytes(const WideString& report) {
  try {
    return ToAnsi(report);
  } catch (const EConvertError&) {
  }
  AnsiString out;
  for (std::size_t i = 0; i < report.size(); ++i) {
    std::size_t len = 1;
    if (report[i] >= 0xD800 && report[i] <= 0xDBFF && i + 1 < report.size() && report[i + 1] >= 0xDC00 &&
        report[i + 1] <= 0xDFFF)
      len = 2;
    try {
      out += ToAnsi(std::u16string_view(report).substr(i, len));
    } catch (const EConvertError&) {
      out += '?';
    }
    i += len - 1;
  }
  return out;
}

// The import's report, written to its temporary file as it grows: a file of
// a million refused rows is reported without holding its report. Texts are
// added whole and converted a batch of them at a time, so that a character
// is never cut in two. The file goes again unless Close is reached.
class TReportFile {
 public:
  TReportFile() : name_(GetBaseFuncs()->NewTempFileName(u".~tmp")) {
    if (name_.empty()) throw EFailure(u"无法取得临时文件名。");
    out_.open(zplat::NativePath(name_), std::ios::binary | std::ios::trunc);
    if (!out_) throw EFailure(u"无法创建文件" + name_);
  }
  ~TReportFile() {
    if (closed_) return;
    out_.close();
    std::error_code ec;
    std::filesystem::remove(zplat::NativePath(name_), ec);
  }
  TReportFile(const TReportFile&) = delete;
  TReportFile& operator=(const TReportFile&) = delete;

  TReportFile& operator+=(const WideString& text) {
    pending_ += text;
    if (pending_.size() >= kPendingUnits) Flush();
    return *this;
  }
  // Writes what is left; the file's name for the error information.
  const WideString& Close() {
    Flush();
    out_.close();
    if (!out_) throw EFailure(u"写入文件失败：" + name_);
    closed_ = true;
    return name_;
  }

 private:
  static constexpr std::size_t kPendingUnits = 32 * 1024;
  void Flush() {
    const AnsiString bytes = ReportBytes(pending_);
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    pending_.clear();
    if (!out_) throw EFailure(u"写入文件失败：" + name_);
  }
  WideString name_;
  std::ofstream out_;
  WideString pending_;
  bool closed_ = false;
};

// The register's companies keyed as the rows look them up: stock-connect ones
// by name, the others by identification number; the first of equal keys
// wins, as a search from the start of the register would find it.
class TCompanyLookup {
 public:
  explicit TCompanyLookup(IZDGXHLQYXXItems* companies) {
    for (std::int32_t i = 0; companies && i < companies->GetCount(); ++i) {
      IntfPtr<IZDGXHLQYXXItem> c;
      companies->GetItems(i, c);
      if (!c) continue;
      if (c->GetSFHGT())
        byName_.emplace(c->GetQYMC(), c);
      else
        byNumber_.emplace(c->GetNSRSBH(), c);
    }
  }
  IntfPtr<IZDGXHLQYXXItem> Find(bool sfhgt, const WideString& nsrsbh, const WideString& qymc) const {
    const auto& map = sfhgt ? byName_ : byNumber_;
    auto it = map.find(sfhgt ? qymc : nsrsbh);
    return it == map.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<WideString, IntfPtr<IZDGXHLQYXXItem>> byName_, byNumber_;
};

// The frame of a step run once per row: a caught failure is reported as the
// operation frame reports it (-1), without the frame's trace lines, which a
// file of a million rows would turn into millions of lines.
template <class F>
std::int32_t RunRowStep(const TOpFrame& frame, F&& work) {
  try {
    return work();
  } catch (...) {
    try {
      ReportCaughtFailure(frame, std::current_exception());
    } catch (...) {
      // The report itself failed: the result still says so.
    }
    return -1;
  }
}

void SetMessage(IErrorInfo* error, std::int32_t code, const WideString& text) {
  if (error) error->SetError(code, text);
}

WideString ErrorText(IErrorInfo* error) {
  WideString text;
  if (error) error->GetErrorText(text);
  return text;
}

// The file checks: the file exists and is a spreadsheet file. Result 0, or -1
// with the reason in the error information.
std::int32_t ChkBeforeImport(TZDGXHLTaxMgr& mgr, IFileCell* file) {
  IErrorInfo* error = mgr.Errors();
  return RunOp(TOpFrame{kOpChk, error}, -1, [&]() -> std::int32_t {
    if (error) error->Clear();
    if (!file || !FileExists(file->GetFileName())) {
      SetMessage(error, kErrMessage, kTextFileMissing);
      return -1;
    }
    if (file->GetFileType() != kFileTypeSpreadsheet) {
      SetMessage(error, 0, kTextFileType);
      return -1;
    }
    return 0;
  });
}

// One row to one summary: -1 rejected, 0 accepted, 1 accepted with a warning;
// the message of -1 and 1 is in the error information.
std::int32_t MakeOneItem(TZDGXHLTaxMgr& mgr, const TCompanyLookup& companies,
                         const std::array<WideString, icCount>& cells, IntfPtr<IZDGXHLTaxSummaryItem>& item) {
  IErrorInfo* error = mgr.Errors();
  item.Reset();
  return RunRowStep(TOpFrame{kOpMakeOne, error}, [&]() -> std::int32_t {
    auto reject = [&](const WideString& text) {
      SetMessage(error, kErrMessage, text);
      return -1;
    };
    const WideString& nsrsbh = cells[icNSRSBH];
    const WideString& qymc = cells[icQYMC];
    const WideString& hgt = cells[icSFHGT];
    if (hgt != u"是" && hgt != u"否") return reject(kTextHGTChoice);
    const bool sfhgt = hgt == u"是";
    if (!sfhgt && nsrsbh.empty()) return reject(kTextNSRSBHEmpty);
    if (sfhgt && qymc.empty()) return reject(kTextQYMCEmpty);

    IntfPtr<IZDGXHLQYXXItem> company = companies.Find(sfhgt, nsrsbh, qymc);
    if (!company) return reject(Format(kTextNotRegistered, {nsrsbh}));

    Currency sre, mssd, zykcjze;
    if (cells[icSRE].empty()) return reject(kTextSREEmpty);
    if (!GetBaseFuncs()->IsNumeric(cells[icSRE]) || !ParseMoney(cells[icSRE], sre)) return reject(kTextSRENotNumber);
    if (!Trim(cells[icMSSD]).empty() && !ParseMoney(cells[icMSSD], mssd)) return reject(kTextMSSDNotNumber);
    if (!Trim(cells[icZYKCJZE]).empty() && !ParseMoney(cells[icZYKCJZE], zykcjze)) return reject(kTextZYKCJZENotNumber);
    if (sre < Currency()) return reject(kTextSRENegative);
    if (mssd < Currency()) return reject(kTextMSSDNegative);
    if (zykcjze < Currency()) return reject(kTextZYKCJZENegative);
    if (sre == Currency()) return reject(kTextSREZero);
    if (mssd > sre) return reject(kTextMSSDAboveSRE);
    std::int32_t result = 0;
    if (AboveDonationLimit(sre, mssd, zykcjze)) {
      SetMessage(error, kErrMessage, kTextDonation);
      result = 1;
    }

    IntfPtr<IZDGXHLTaxSummaryItem> summary = mgr.CreateSummaryItem();
    summary->SetQYXXItem(company.get());
    summary->SetSRE(sre);
    summary->SetMSSD(mssd);
    summary->SetZYKCJZE(zykcjze);
    summary->SetSL(Currency::FromInt(20));
    summary->SetBZ(cells[icBZ]);
    item = summary;
    return result;
  });
}

// Reads the file into items and writes the report. Result 0 when the file
// was read, -1 when it was refused (the reason in the error information).
std::int32_t DoImport(TZDGXHLTaxMgr& mgr, IZDGXHLTaxSummaryItems* items, IFileCell* file, IProgressView& view) {
  IErrorInfo* error = mgr.Errors();
  const std::int32_t before = items->GetCount();
  std::int32_t result = RunOp(TOpFrame{kOpDoImport, error}, -1, [&]() -> std::int32_t {
    if (error) error->Clear();
    if (ChkBeforeImport(mgr, file) != 0) return -1;
    const WideString fileName = file->GetFileName();

    IntfPtr<IExcelService> excel = GetExcelService();
    excel->Reset();
    IntfPtr<IExcelWorkbook> book;
    IntfPtr<IExcelSheet> sheet;
    if (excel->Open(fileName)) {
      excel->GetWorkbook(book);
      if (book) book->GetSheet(0, sheet);
    }
    if (!sheet) {
      WideString reason = excel->GetLastError();
      SetMessage(error, kErrMessage, reason.empty() ? WideString(kTextReadFailed) : reason);
      return -1;
    }

    std::array<std::int32_t, icCount> columns;
    columns.fill(-1);
    const std::int32_t colCount = sheet->ColCount();
    for (std::int32_t c = 0; c < colCount; ++c) {
      const WideString title = TitleOf(sheet->GetCellText(c, 0));
      for (std::size_t k = 0; k < kTitles.size(); ++k)
        if (SameText(title, kTitles[k])) columns[k] = c;  // the one further right wins
    }
    if (columns[icNSRSBH] < 0) {
      SetMessage(error, kErrMessage, kTextNotTemplate);
      return -1;
    }
    if (columns[icSRE] < 0 || columns[icSFHGT] < 0) {
      SetMessage(error, kErrMessage, kTextNotTemplateShort);
      return -1;
    }

    const std::int32_t rowCount = sheet->RowCount();
    view.Start(u"正在导入文件，请稍等", rowCount, u"进度");
    view.SetText(u"正在读取数据文件");
    view.SetMax(rowCount);
    view.SetPosition(0);

    if (!mgr.ReloadCompanies()) return -1;
    TReportFile report;
    report += Equals51() + kCRLF + u"导入信息" + kCRLF + Equals51() + kCRLF;
    const TCompanyLookup companies(mgr.Companies().get());

    for (std::int32_t r = 1; r < rowCount; ++r) {
      view.SetPosition(r);
      zplat::AppProcessMessages();
      if (sheet->IsRowEmpty(r)) continue;
      std::array<WideString, icCount> cells;
      for (std::size_t k = 0; k < cells.size(); ++k)
        if (columns[k] >= 0) cells[k] = sheet->GetCellText(columns[k], r);
      // The row's label only for a row the report names.
      const auto label = [r] { return Format(u"行:%d ", {IntToWide(r + 1)}); };
      IntfPtr<IZDGXHLTaxSummaryItem> summary;
      const std::int32_t made = MakeOneItem(mgr, companies, cells, summary);
      if (made != 0) {
        report += kCRLF + label() + ErrorText(error) + kCRLF + kCRLF;
        if (error) error->Clear();
      }
      if (made == -1 || !summary) continue;
      if (summary->CalcTax() == 0)
        items->Add(summary.get());
      else
        report += kCRLF + label() + kTextCalcFailed + kCRLF + kCRLF;
    }

    report += kCRLF + Equals51() + kCRLF +
              Format(u"共读取[%d]条信息，其中[%d]条信息正确，可以导入。",
                     {IntToWide(rowCount > 0 ? rowCount - 1 : 0), IntToWide(items->GetCount())}) +
              kCRLF + Equals51() + kCRLF;
    SetMessage(error, kErrReportFile, report.Close());
    return 0;
  });
  // An import that failed half-way (its report could not be written) takes
  // back the summaries it appended: -1 always leaves the collection as it was.
  if (result != 0)
    while (items->GetCount() > before) items->Delete(items->GetCount() - 1);
  view.Finish();
  zplat::AppProcessMessages();
  return result;
}

}  // namespace

std::int32_t DoImportSummaryObjects(TZDGXHLTaxMgr& mgr, IntfPtr<IZDGXHLTaxSummaryItems>& items, IFileCell* file,
                                    IProgressView* progress) {
  return RunOp(TOpFrame{kOpImport, mgr.Errors()}, -1, [&]() -> std::int32_t {
    if (IErrorInfo* error = mgr.Errors()) error->Clear();
    IntfPtr<IProgressView> view = ViewOrDefault(progress);
    if (!items) mgr.NewSummaryItems(items);
    if (!items) throw EFailure(u"无法创建收入汇总集合。");
    return DoImport(mgr, items.get(), file, *view) == 0 ? 0 : -1;
  });
}

}  // namespace zdgxhl
