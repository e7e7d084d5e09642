// The bureau's feedback on declarations, shared by the declaration manager and
// the summary-data manager: the feedback exchange (service "6022") with its
// GBK request document, one database transaction per received package, the
// report, and the walk through one package.
//
// Exchange. One request names every selected declaration in three header
// lists (JYWYSBH, MD5BM, ZFPCH; entries separated by ","), carries the
// request document under "<last number>.zip", and receives one package per
// declaration beside the reply header "SB_HEAD.xml". Each package is applied
// inside its own transaction, committed only when the package was applied
// completely; a failed package is rolled back and the run goes on. The texts
// of all packages form one report, written as a GBK temporary file whose
// name goes out as error code 2.
//
// Package. Its file name is "<digest>_<declaration number>.xxx" (a number
// contains "_" itself). It is unpacked into a fresh folder of the work
// folder; a file the unpacker lists outside that folder fails the package.
// Every extracted file is an XML document whose kind is the name of the first
// child of its document element (case ignored): "sbfkbody" declaration
// feedback, "kkfkbody" tax-deduction feedback, "fkxxbody" feedback summary,
// "zffk" invalidation feedback (second pass), "zrrxx" taxpayer numbers of
// foreign persons; any other kind is passed over. The manager-specific
// handling sits behind TFeedbackPackageTarget.
//
// Report block of a package (GBK text, CR LF line ends): CR LF, heading,
// CR LF, CR LF, title, CR LF; the handlers' sections (each: CR LF, 66 "-",
// CR LF, title, CR LF, then its lines) or a failure text; the foreign-person
// section when there is one; CR LF and 92 "*". The block is closed however
// the package ends once its heading was written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "f_Base.h"
#include "f_CommonIntf.h"
#include "f_ProgressViewIntf.h"
#include "f_Status.h"
#include "f_Texts.h"
#include "zplatform.h"

namespace zdgxhl {

// ---------------------------------------------------------------- names and texts
inline constexpr char16_t kFeedbackServiceCode[] = u"6022";
inline constexpr char16_t kCRLF[] = u"\r\n";

inline constexpr char16_t kTextSelectForFeedback[] = u"请选择待反馈的报表！";
inline constexpr char16_t kTextFeedbackStart[] = u"正在获取反馈，请稍等";
inline constexpr char16_t kTextFeedbackNetStart[] = u"正在网络获取反馈信息，请稍等";
inline constexpr char16_t kTextFeedbackNet[] = u"正在获取反馈信息";
inline constexpr char16_t kTextFeedbackDone[] = u"“获取反馈”操作完成。";
// A package whose changes the database did not keep, and one it was never applied to.
inline constexpr char16_t kTextPackageNotStored[] = u"本地保存失败：以上反馈信息未能存入数据库，请重新获取反馈。";
inline constexpr char16_t kTextPackageNotApplied[] = u"反馈文件[%s]未处理：数据库事务未能开始，请重新获取反馈。";

inline constexpr char16_t kTextFeedbackUnzipFailed[] = u"解析反馈文件失败。原因：解压缩失败。";
inline constexpr char16_t kTextPackageEmpty[] = u"解析反馈文件失败。原因：反馈文为空。";
inline constexpr char16_t kTextDocumentIllegal[] = u"处理反馈信息出错！具体信息：申报反馈文件非法！";
inline constexpr char16_t kTextBodyIllegal[] = u"处理申报反馈信息出错！具体信息：申报反馈文件非法！";
inline constexpr char16_t kTextNumberMismatch[] = u"校验出错，反馈和本地WYSBH不匹配。";
inline constexpr char16_t kTextPackageWithdrawn[] =
    u"该介质包已经申报作废，您可以在局端作废后使用最新的介质包进行申报。";
inline constexpr char16_t kTextBatchMismatch[] = u"校验出错，反馈和本地ZFPCH不匹配。";
inline constexpr char16_t kTextNoInvalidationAnswer[] =
    u"作废反馈信息：由于网络原因，税局尚未收到您的作废请求，本次作废失败。";
inline constexpr char16_t kTextUnknownDeclaration[] = u"本地校验信息：局端反馈信息与本次申报信息不符，请联系服务商！";

inline constexpr char16_t kTitleDeclarationFeedback[] = u"申报反馈信息如下：";
inline constexpr char16_t kTitleDeductionFeedback[] = u"扣款反馈信息如下：";
inline constexpr char16_t kTitleInvalidationFeedback[] = u"作废反馈信息如下：";
inline constexpr char16_t kTitleForeignPersons[] = u"更新纳税人识别号结果如下：";
inline constexpr char16_t kLineDeclarationFeedback[] = u"申报反馈信息：";
inline constexpr char16_t kLineInvalidationFeedback[] = u"作废反馈信息：";
inline constexpr char16_t kLineDeclarationResult[] = u"申报结果：";

// Document kinds: the first child of the document element.
inline constexpr char16_t kKindDeclaration[] = u"sbfkbody";
inline constexpr char16_t kKindDeduction[] = u"kkfkbody";
inline constexpr char16_t kKindSummary[] = u"fkxxbody";
inline constexpr char16_t kKindInvalidation[] = u"zffk";
inline constexpr char16_t kKindForeignPersons[] = u"zrrxx";

// ---------------------------------------------------------------- small pieces
// "<digest>_<number>.xxx": the digest is the text before the first "_", the
// number the rest without its last four characters. Nothing when the name
// (without folder) has no "_" or no number after it.
struct TFeedbackPackageName {
  WideString Digest;
  WideString WYSBH;
};
std::optional<TFeedbackPackageName> ParseFeedbackPackageName(const WideString& fileName);

// CR LF, 66 "-", CR LF, the title and CR LF.
WideString FeedbackSection(const WideString& title);
// "所得月份：yyyy年mm月" and CR LF.
WideString FeedbackMonthLine(const WideString& sdyf);
// The text of a declaration feedback flag (empty for an unknown one).
WideString SBFKBZText(std::int32_t value);
// An integer text (surrounding blanks and a sign allowed); nothing otherwise.
std::optional<std::int32_t> FeedbackInteger(const WideString& text);
// A success code: an integer text, anything else counts as 0.
std::int32_t FeedbackSuccessCode(const WideString& text);
// Money of a feedback record: a decimal text (empty or unreadable counts as 0).
Currency FeedbackAmount(const WideString& text);
// Two decimals, halves away from zero.
WideString FeedbackMoneyText(Currency value);

// The text of a field element of a record; empty when absent. present tells
// whether the element was there.
WideString FeedbackField(const zplat::XmlNode& record, std::u16string_view name, bool trim = true,
                         bool* present = nullptr);

// One record of a declaration-feedback document ("sbfkbody").
struct TDeclarationFeedbackRecord {
  WideString JYWYSBH;     // the number the record refers to
  std::int32_t SFCG = 0;  // success code (empty or not numeric: 0)
  WideString FKXX;        // the bureau's message
  bool HasYZPZXH = false; // the levy voucher element was there
  WideString YZPZXH;      // levy voucher serial number
};
TDeclarationFeedbackRecord ReadDeclarationFeedbackRecord(const zplat::XmlNode& record);

// A feedback document loaded from its file. Body() is the first child of the
// document element (null when the file could not be parsed or has none).
class TFeedbackDocument {
 public:
  explicit TFeedbackDocument(const WideString& fileName);
  zplat::XmlNode Body() const { return body_; }

 private:
  zplat::XmlDocument document_;
  zplat::XmlNode body_;
};

// The declaration number renumbered: its third field (the counter, fields
// separated by "_") replaced, wherever it occurs, by a new unique name of the
// host. Raises for a number without that field.
WideString RenumberWYSBH(const WideString& wysbh);

// The host's notifications after an accepted declaration: the taxpayer
// manager's NotifyDeclareSuccess (number, 0, 0), then the operator manager's
// SetStatusFlag (0) and RefreshStatus. Results are not used; a manager the
// host lacks is passed over.
void NotifyDeclareAccepted(const WideString& wysbh);

// The foreign-person file: appends its section (title, then the count line
// or the failure message) to text. False when the file was rejected.
bool SaveZRRXX(const WideString& fileName, WideString& text);

// ---------------------------------------------------------------- one package
// A package that fails for a reason its report states: nothing goes to the
// error information or the log.
inline TStatus PackageRejected() { return TStatus::LogOnly(WideString()); }

// What a manager does with the documents of one package; the handlers append
// to text (their section) or report (the invalidation section), change the
// package's declaration and store it. A failure fails the package; its error
// and log line are reported by the operation applying the package.
class TFeedbackPackageTarget {
 public:
  virtual ~TFeedbackPackageTarget() = default;
  // Each document comes loaded once, as the walk read its kind.
  virtual TStatus SaveSBFKXX(const TFeedbackDocument& document, WideString& text, const WideString& digest) = 0;
  virtual TStatus SaveKKFKXX(const TFeedbackDocument& document, WideString& text) = 0;
  virtual void ShowFKXX(const TFeedbackDocument& document, WideString& text) = 0;
  // True when an invalidation request of the declaration awaits its answer:
  // the second pass applies the "zffk" documents, and the handlers' texts of
  // the first pass stay out of the report.
  virtual bool AwaitsInvalidationFeedback() = 0;
  virtual TStatus SaveZFFKXX(const TFeedbackDocument& document, WideString& report) = 0;
  // The package brought no invalidation answer although one was awaited.
  virtual void NoInvalidationFeedback(WideString& report) = 0;
};

struct TFeedbackBlock {
  WideString Heading;  // "申报编号[...],主管税务机关[...]"
  WideString Title;    // "【...】"
};

// Writes the block heading into report, unpacks the package into a fresh
// folder of the work folder and applies its documents through target: first
// pass in the order unpacked, second pass for the invalidation feedback. The
// block is closed in every case (also when a handler raises; the failure then
// goes on to the caller). Ok when the package was applied completely; a
// failure is that of the handler that stopped it, or PackageRejected when the
// package itself was unusable (the report says which).
TStatus ApplyFeedbackPackage(const WideString& packageFile, const WideString& digest, const TFeedbackBlock& block,
                          TFeedbackPackageTarget& target, WideString& report);

// ---------------------------------------------------------------- the exchange
// "<?xml version="1.0" encoding="GBK"?><DZSBB>  <QQIDFK>    <BTXX ... />    ..."
// with the current agent, the current income month, the host's request date,
// WJLX "20" and FILEVERSION "1.02".
WideString FeedbackRequestText();
// Writes it in GBK into "<work folder>Request_6022_<unique name>.xml" and
// gives that name (raises when it cannot be written).
void WriteFeedbackRequest(WideString& fileName);

struct TFeedbackRequest {
  WideString JYWYSBH;     // the declarations' numbers
  WideString MD5BM;       // their digests ("123" when none)
  WideString ZFPCH;       // their invalidation batches ("N" when none awaits an answer)
  WideString TravelName;  // the last declaration's number + ".zip"
};

// One entry per declaration, "," between entries.
void AppendListEntry(WideString& list, const WideString& entry, bool first);

// What an exchange that took place left.
struct TFeedbackOutcome {
  bool AllApplied = false;  // every package received was applied
  WideString ReportFile;    // the report's temporary file; empty when there was nothing to report
};

// The exchange after the header lists were built: the request with the three
// lists and the request document (buildRequest writes it and gives its name;
// a non-zero result stops the exchange), Send, and each received package
// applied by savePackage inside its own transaction. A failure when the
// request document was not written (reported by its writer) or the exchange
// failed (the network manager's last error; no report); outcome is then as
// it was. The caller sends the report out as code 2.
// operation names the calling operation in log lines ("Class.Operation").
TStatus RunFeedbackExchange(const char16_t* operation, const TFeedbackRequest& request, IProgressView& view,
                            const std::function<std::int32_t(WideString& fileName)>& buildRequest,
                            const std::function<bool(const WideString& file, WideString& report)>& savePackage,
                            TFeedbackOutcome& outcome);

}  // namespace zdgxhl
