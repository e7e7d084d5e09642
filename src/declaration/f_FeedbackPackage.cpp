/*
 * Fetches feedback packages over the network and applies them to the local data, one transaction
 * each. RunFeedbackExchange has the request document built, sends it and hands each received
 * package to a callback. ApplyFeedbackPackage does the work for one package: it unpacks it into a
 * fresh folder, reads the documents and picks a handler by the name of the body node; invalidation
 * answers wait until the other kinds are done. The steps append to one report text, whose block
 * layout the exchange relies on when a commit fails. The smaller functions parse fields, names and
 * amounts.
 */
#include "f_FeedbackPackage.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "f_Accessors.h"
#include "f_DZSBBRequest.h"
#include "f_NetMgrIntf.h"
#include "f_NetResult.h"
#include "f_QYXXPackage.h"
#include "f_Routines.h"
#include "f_Texts.h"
#include "f_Transaction.h"

namespace zdgxhl {

namespace {
constexpr char16_t kRequestDeclaration[] = u"<?xml version=\"1.0\" encoding=\"GBK\"?>";
constexpr char16_t kRequestWJLX[] = u"20";
constexpr char16_t kRequestFileVersion[] = u"1.02";
constexpr std::size_t kSectionRule = 66;
// CloseBlock ends a block with a line of this width, and RunFeedbackExchange searches for the same
// line, so both must use this constant.
constexpr std::size_t kBlockRule = 92;


bool IsDelimiter(char16_t c) { return c == u'/' || c == u'\\'; }

// True when the file lies inside the folder d (lexically normal, from the same
// folder text the unpacker was given): below it by name once "." and ".." are
// taken by name, and no link on the way below d, which could lead out of it.
// One status per level below d instead of resolving both names from the root.
bool InsideFolderByPath(const WideString& file, const std::filesystem::path& d) {
  const std::filesystem::path f = zplat::NativePath(file).lexically_normal();
  auto fi = f.begin();
  for (auto di = d.begin(); di != d.end(); ++di) {
    if (di->empty()) continue;  // the trailing separator of the folder
    // Names are compared level by level and not as text, so a folder w/ab does not pass for the
    // start of w/abc.
    if (fi == f.end() || *fi != *di) return false;
    ++fi;
  }
  if (fi == f.end()) return false;
  std::filesystem::path p = d;
  std::error_code ec;
  for (; fi != f.end(); ++fi) {
    if (fi->empty()) continue;
    p /= *fi;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) return false;
  }
  return true;
}

// The same check for a name that is the folder's text (ending with its
// delimiter) followed by plain names: nothing to normalise, so only the
// levels below the folder are looked at. Any other form takes the path way.
bool InsideFolder(const WideString& file, const WideString& folder, const std::filesystem::path& d) {
  const std::u16string_view f(file);
  // The quick way needs the folder text with its closing delimiter as an exact prefix and at least
  // one character after it.
  if (folder.empty() || !IsDelimiter(folder.back()) || f.size() <= folder.size() ||
      f.substr(0, folder.size()) != folder)
    return InsideFolderByPath(file, d);
  const std::u16string_view rest = f.substr(folder.size());
  std::vector<std::size_t> levels;  // the end of each name below the folder
  std::size_t start = 0;
  // Runs one step past the last character so that the final name is closed too.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !IsDelimiter(rest[i])) continue;
    const std::u16string_view name = rest.substr(start, i - start);
    if (name.empty() || name == u"." || name == u"..") return InsideFolderByPath(file, d);
    levels.push_back(folder.size() + i);
    start = i + 1;
  }
  std::error_code ec;
  for (const std::size_t end : levels)
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(zplat::NativePath(f.substr(0, end)), ec)))
      return false;
  return true;
}

// Unpacks the package into a fresh folder of the work folder; the extracted
// files in the order listed. False when the unpacker refused the package or
// listed a file outside the folder.
bool UnpackPackage(const WideString& packageFile, std::vector<WideString>& files) {
  IntfPtr<IBaseFuncs> base = GetBaseFuncs();
  const WideString work = GetSubAppInfo()->GetWorkDir();
  // The closing delimiter is what lets InsideFolder take its quick way for the names listed.
  const WideString folder = work + base->NewUniqueName() + u"1" + FolderDelimiter(work);
  const std::filesystem::path native = zplat::NativePath(folder);
  std::error_code ec;
  // the work folder is there as a rule: one mkdir, the parents only when missing
  if (!std::filesystem::create_directory(native, ec) && ec) std::filesystem::create_directories(native, ec);
  WideString listed;
  if (!base->UnzipFile(packageFile, folder, listed)) return false;
  files = SplitLines(listed);
  const std::filesystem::path normalFolder = native.lexically_normal();
  // The listed names are checked before a document is opened; one outside the folder rejects the
  // whole package.
  for (const WideString& f : files)
    if (!InsideFolder(f, folder, normalFolder)) return false;
  return true;
}

// Adds no line break, because CloseBlock opens with one.
void Fail(WideString& report, const char16_t* text) {
  ShowMsg(text);
  report += text;
}

// Steps after the heading: unpack, first pass, second pass.
TStatus ApplyDocuments(const WideString& packageFile, const WideString& digest, TFeedbackPackageTarget& target,
                       WideString& report, WideString& foreign) {
  std::vector<WideString> files;
  if (!UnpackPackage(packageFile, files)) {
    Fail(report, kTextFeedbackUnzipFailed);
    return PackageRejected();
  }
  if (files.empty()) {
    Fail(report, kTextPackageEmpty);
    return PackageRejected();
  }

  WideString body;  // the handlers' sections of the first pass
  // Each document is read once: the invalidation answers wait here for the
  // second pass, every other kind goes to its handler as read.
  std::vector<std::unique_ptr<TFeedbackDocument>> invalidations;
  for (const WideString& file : files) {
    // Held by pointer so that an invalidation answer can outlive the loop while the document its
    // body node belongs to stays where it is.
    auto document = std::make_unique<TFeedbackDocument>(file);
    if (!document->Body()) {
      Fail(report, kTextDocumentIllegal);
      return PackageRejected();
    }
    const WideString kind = document->Body().Name();
    if (SameText(kind, kKindForeignPersons)) {
      // This handler takes the file name and loads the file itself. Its text goes to foreign,
      // which CloseBlock sets at the end of the block.
      if (!SaveZRRXX(file, foreign)) return PackageRejected();
    } else if (SameText(kind, kKindDeduction) || SameText(kind, kKindDeclaration)) {
      const bool deduction = SameText(kind, kKindDeduction);
      if (TStatus s = deduction ? target.SaveKKFKXX(*document, body) : target.SaveSBFKXX(*document, body, digest);
          !s.ok()) {
        report += body;
        return s;
      }
    } else if (SameText(kind, kKindSummary)) {
      target.ShowFKXX(*document, body);
    } else if (SameText(kind, kKindInvalidation)) {
      // Only set aside here. A document of a kind not named in these branches is passed over
      // without a word in the report.
      invalidations.push_back(std::move(document));
    }
  }

  // Without an awaited invalidation, the first pass makes up the report and the answers set aside
  // are left unapplied.
  if (!target.AwaitsInvalidationFeedback()) {
    report += body;
    return TStatus::Ok();
  }
  for (const auto& document : invalidations)
    if (TStatus s = target.SaveZFFKXX(*document, report); !s.ok()) return s;
  if (invalidations.empty()) target.NoInvalidationFeedback(report);
  return TStatus::Ok();
}

void CloseBlock(WideString& report, const WideString& foreign) {
  if (!foreign.empty()) report += kCRLF + foreign;
  report += kCRLF + WideString(kBlockRule, u'*');
}

// ---------------------------------------------------------------- foreign persons
struct TForeignPersonsResult {
  bool Ok = false;
  WideString Message;
  // Counts each child of the body, whatever its name, so it can exceed Updated even when no update
  // failed.
  std::int32_t Listed = 0;
  std::int32_t Updated = 0;
};

constexpr char16_t kTextNoXmlFile[] = u"XML文件不存在！";
constexpr char16_t kTextXmlFormat[] = u"XML文件格式不正确！";
constexpr char16_t kTextOtherAgent[] = u"该文件不属于当前扣缴义务人！";
constexpr char16_t kTextForeignFailed[] = u"处理外籍更新文件出错！";

// A required field element; its absence is a reading error.
WideString RequiredField(const zplat::XmlNode& parent, std::u16string_view name) {
  // An element that is there but empty passes; only a missing one raises.
  bool present = false;
  WideString text = FeedbackField(parent, name, true, &present);
  if (!present) throw EFailure(kTextForeignFailed);
  return text;
}

// What goes wrong while reading comes back as Ok false with a message, which SaveZRRXX writes to
// the report.
TForeignPersonsResult ReadForeignPersons(const WideString& fileName) {
  TForeignPersonsResult r;
  if (!FileExists(fileName)) {
    r.Message = kTextNoXmlFile;
    return r;
  }
  try {
    zplat::XmlDocument document;
    if (!LoadXmlFile(document, fileName)) throw EFailure(kTextForeignFailed);
    zplat::XmlNode root = document.DocumentElement();
    // Each missing level yields an empty node, so the one test below covers a wrong root and a
    // missing zrrxx, title or body.
    zplat::XmlNode zrrxx = root && root.Name() == u"taxML" ? root.Child(u"zrrxx") : zplat::XmlNode();
    zplat::XmlNode title = zrrxx ? zrrxx.Child(u"zrrxxtitle") : zplat::XmlNode();
    zplat::XmlNode body = zrrxx ? zrrxx.Child(u"zrrxxbody") : zplat::XmlNode();
    if (!title || !body) {
      r.Message = kTextXmlFormat;
      return r;
    }
    IntfPtr<ICurrentKjywr> agent = GetCurrentKjywr();
    if (!agent) throw EFailure(kTextForeignFailed);
    // Compared before the first update, so a file of another agent changes no taxpayer.
    if (RequiredField(title, u"kjywrsbh") != agent->GetNSRSBH()) {
      r.Message = kTextOtherAgent;
      return r;
    }
    const std::vector<zplat::XmlNode> persons = body.Children();
    if (!persons.empty()) {
      IntfPtr<IDictTable> idTypes = GetIDTypeTable();
      IntfPtr<IBaseFuncs> base = GetBaseFuncs();
      IntfPtr<ITaxNsrManager> taxpayers = GetTaxNsrManager();
      if (!idTypes || !taxpayers) throw EFailure(kTextForeignFailed);
      for (const zplat::XmlNode& person : persons) {
        ++r.Listed;
        if (person.Name() != u"zrrxxmx") continue;
        const WideString zzlx = idTypes->KeyOfCode(RequiredField(person, u"zzlxDm"));
        const WideString zzhm = base->XmlUnescape(RequiredField(person, u"zzhm"));
        const WideString nsrsbh = base->XmlUnescape(RequiredField(person, u"nsrsbh"));
        // Only a result of 0 counts as updated, and another result does not stop the loop. A
        // missing field, by contrast, ends the reading and fails the whole package.
        if (taxpayers->UpdateNSRSBH(zzlx, zzhm, nsrsbh) == 0) ++r.Updated;
      }
    }
    r.Ok = true;
  } catch (...) {
    r.Ok = false;
    r.Message = kTextForeignFailed;
  }
  return r;
}

// The report in GBK. A character GBK cannot hold (the bureau's texts are
// its own) becomes "?", so that the report of packages already applied is
// never lost over it.
AnsiString ReportBytes(const WideString& text) { return ToAnsiReplacing(text); }
}  // namespace

// Accepts an optional sign and digits only, after trimming: +12 gives 12, while an empty text, a
// lone minus and 12a give nothing.
std::optional<std::int32_t> FeedbackInteger(const WideString& text) {
  const WideString t = Trim(text);
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) neg = t[i++] == u'-';
  if (i >= t.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return std::nullopt;
    v = v * 10 + (t[i] - u'0');
    // Tested after every digit, so v stays far below the 64-bit limit however long the text is.
    // The magnitude is tested before the sign is applied, so -2147483648 gives nothing while
    // -2147483647 is read.
    if (v > INT32_MAX) return std::nullopt;
  }
  return static_cast<std::int32_t>(neg ? -v : v);
}

// ---------------------------------------------------------------- small pieces
std::optional<TFeedbackPackageName> ParseFeedbackPackageName(const WideString& fileName) {
  const WideString name = ExtractFileName(fileName);
  // Cuts at the first underscore, so 12_34_5.zip gives 12 and 34_5.
  const std::size_t cut = name.find(u'_');
  if (cut == WideString::npos) return std::nullopt;
  const WideString rest = name.substr(cut + 1);
  // The last four characters are dropped unread as the extension, and something has to be left
  // before them: A_.zip gives nothing.
  if (rest.size() <= 4) return std::nullopt;
  return TFeedbackPackageName{name.substr(0, cut), rest.substr(0, rest.size() - 4)};
}

WideString FeedbackSection(const WideString& title) {
  return kCRLF + WideString(kSectionRule, u'-') + kCRLF + title + kCRLF;
}

WideString FeedbackMonthLine(const WideString& sdyf) {
  return u"所得月份：" + sdyf.substr(0, 4) + u"年" + (sdyf.size() > 4 ? sdyf.substr(4, 2) : WideString()) + u"月" +
         kCRLF;
}

WideString SBFKBZText(std::int32_t value) {
  switch (value) {
    case 0: return u"未反馈";
    case 1: return u"接收成功";
    case 2: return u"接收失败";
    case 3: return kStatusAcceptedText;
    case 4: return kStatusRefusedText;
    case 5: return u"局端数据处理中";
    case 6: return u"申报作废";
    default: return WideString();
  }
}

std::int32_t FeedbackSuccessCode(const WideString& text) { return FeedbackInteger(text).value_or(0); }

TDeclarationFeedbackRecord ReadDeclarationFeedbackRecord(const zplat::XmlNode& record) {
  TDeclarationFeedbackRecord r;
  r.JYWYSBH = FeedbackField(record, u"jywysbh");
  r.SFCG = FeedbackSuccessCode(FeedbackField(record, u"sfcg"));
  r.FKXX = FeedbackField(record, u"fkxx");
  // HasYZPZXH tells a missing element from an empty one, since both read as empty text.
  r.YZPZXH = FeedbackField(record, u"yzpzxh", true, &r.HasYZPZXH);
  return r;
}

Currency FeedbackAmount(const WideString& text) {
  Currency value;
  try {
    if (Currency::TryParse(U8(Trim(text)), value)) return value;
  } catch (...) {
    // A text that cannot be read as an amount is no amount, as one that does
    // not parse.
  }
  // A new zero is returned, so nothing a failed TryParse may have left in value gets out; the
  // caller cannot tell it from a real amount of 0.
  return Currency();
}

WideString FeedbackMoneyText(Currency value) { return W(value.ToSQL()); }

WideString FeedbackField(const zplat::XmlNode& record, std::u16string_view name, bool trim, bool* present) {
  zplat::XmlNode field = record ? record.Child(name) : zplat::XmlNode();
  if (present) *present = static_cast<bool>(field);
  if (!field) return WideString();
  return trim ? Trim(field.Text()) : field.Text();
}

// A load that fails or raises leaves the body empty instead of failing the constructor, so callers
// have to test Body.
TFeedbackDocument::TFeedbackDocument(const WideString& fileName) {
  try {
    if (LoadXmlFile(document_, fileName)) {
      zplat::XmlNode root = document_.DocumentElement();
      if (root) body_ = root.FirstChild();
    }
  } catch (...) {
    body_ = zplat::XmlNode();
  }
}

WideString RenumberWYSBH(const WideString& wysbh) {
  IntfPtr<IBaseFuncs> base = GetBaseFuncs();
  const WideString counter = base->ExtractField(wysbh, 2, u'_');
  if (counter.empty()) throw EFailure(u"申报编号[" + wysbh + u"]没有序号部分，无法重新编号。");
  return ReplaceAll(wysbh, counter, base->NewUniqueName(), false);
}

void NotifyDeclareAccepted(const WideString& wysbh) {
  if (IntfPtr<ITaxNsrManager> taxpayers = GetTaxNsrManager()) taxpayers->NotifyDeclareSuccess(wysbh, 0, 0);
  if (IntfPtr<ICZYManager> operators = GetCZYManager()) {
    operators->SetStatusFlag(0);
    operators->RefreshStatus();
  }
}

bool SaveZRRXX(const WideString& fileName, WideString& text) {
  // Written before the reading, so a failure message also stands under the section title.
  text += FeedbackSection(kTitleForeignPersons);
  const TForeignPersonsResult r = ReadForeignPersons(fileName);
  if (!r.Ok) {
    text += r.Message + kCRLF;
    return false;
  }
  text += u"一共" + IntToWide(r.Listed) + u"个人，成功更新" + IntToWide(r.Updated) + u"个人。" + kCRLF;
  return true;
}

// ---------------------------------------------------------------- one package
TStatus ApplyFeedbackPackage(const WideString& packageFile, const WideString& digest, const TFeedbackBlock& block,
                             TFeedbackPackageTarget& target, WideString& report) {
  report += kCRLF + block.Heading + kCRLF + kCRLF + block.Title + kCRLF;
  WideString foreign;
  TStatus applied;
  try {
    applied = ApplyDocuments(packageFile, digest, target, report, foreign);
  } catch (...) {
    // The block is closed on this way out too, so a report that goes on after it is still divided
    // by its rule.
    CloseBlock(report, foreign);
    throw;
  }
  CloseBlock(report, foreign);
  return applied;
}

// ---------------------------------------------------------------- the exchange
WideString FeedbackRequestText() {
  IntfPtr<ICurrentKjywr> agent = GetCurrentKjywr();
  if (!agent) throw EFailure(u"没有打开的扣缴义务人。");
  TDZSBBBtxx btxx;
  btxx.KJYWRBM = agent->GetNSRSBH();
  btxx.KJYWRMC = agent->GetNSRMC();
  btxx.SWDJZH = agent->GetSWDJZH();
  btxx.FFYF = GetCurrentPeriod()->GetSDYF();
  btxx.QQRQ = GetBaseFuncs()->GetRequestDate();
  btxx.WJLX = kRequestWJLX;
  btxx.FILEVERSION = kRequestFileVersion;
  return kRequestDeclaration + WideString(u"<DZSBB>  <QQIDFK>    ") + DZSBBBtxxElement(btxx) +
         u"    <QQID></QQID>    <SLID></SLID>    <SBLX></SBLX>    <SBCS></SBCS>  </QQIDFK></DZSBB>";
}

void WriteFeedbackRequest(WideString& fileName) {
  // Set before the text is built, so after a failure fileName can name a file that was not
  // written.
  fileName = GetSubAppInfo()->GetWorkDir() + u"Request_" + kFeedbackServiceCode + u"_" +
             GetBaseFuncs()->NewUniqueName() + u".xml";
  // The declaration in the text names GBK, so the bytes come from ToAnsi and not from U8; encoding
  // and declaration must change together.
  SaveTextToFile(ToAnsi(FeedbackRequestText()), fileName);
}

// An empty entry still takes its place, so lists filled side by side match by position: a, nothing
// and b give a,,b.
void AppendListEntry(WideString& list, const WideString& entry, bool first) {
  if (!first) list += u",";
  list += entry;
}

// Raises when the host gives no request, head or file, and returns a failure when the request
// document or the sending failed. Once packages are being applied, a failed one only clears
// allApplied and the next is tried.
TStatus RunFeedbackExchange(const char16_t* operation, const TFeedbackRequest& r, IProgressView& view,
                            const std::function<std::int32_t(WideString& fileName)>& buildRequest,
                            const std::function<bool(const WideString& file, WideString& report)>& savePackage,
                            TFeedbackOutcome& outcome) {
  view.SetPosition(40);
  zplat::AppProcessMessages();
  IntfPtr<INetManager> net = GetNetManager();
  IntfPtr<INetRequest> request;
  net->CreateRequest(kFeedbackServiceCode, request);
  if (!request) throw EFailure(u"网络服务未能创建请求。");
  IntfPtr<IHttpHead> head;
  request->Head(head);
  if (!head) throw EFailure(u"网络请求缺少报文头。");
  head->SetJYWYSBH(r.JYWYSBH);
  head->SetMD5BM(r.MD5BM);
  head->SetZFPCH(r.ZFPCH);

  WideString requestFile;
  // no request without its document; its writer has reported why
  if (buildRequest(requestFile) != 0) return TStatus::LogOnly(WideString());
  IntfPtr<INetFiles> files;
  request->SendFiles(files);
  if (!files) throw EFailure(u"网络请求缺少发送文件列表。");
  IntfPtr<INetFile> file;
  files->NewItem(file);
  if (!file) throw EFailure(u"网络请求未能创建发送文件。");
  file->SetName(r.TravelName);
  file->SetFileName(requestFile);
  files->Add(file.get());

  view.SetPosition(60);
  zplat::AppProcessMessages();
  const std::int32_t code = net->Send(request.get());
  if (!IsNetSuccess(code)) {
    IntfPtr<IErrorInfo> last;
    net->GetLastError(last);
    return last ? TStatus::FromError(last.get()) : TStatus::LogOnly(WideString());
  }

  view.SetPosition(80);
  zplat::AppProcessMessages();
  bool allApplied = true;
  WideString report;
  IntfPtr<IDBMechanism> db = GetDBMechanism();
  for (const WideString& received : ReceivedFileNames(*request)) {
    // The head of the reply can come among the received files but is no package, so it gets no
    // transaction.
    if (SameText(Trim(ExtractFileName(received)), kReplyHeadFile)) continue;
    // Created inside the loop: the rollback of one package leaves those committed before it in
    // place.
    TTransaction trans(db.get());
    if (!trans.Begin()) {  // a package is applied inside its transaction or not at all
      LogError(u"[" + WideString(operation) + u"]" + u"BeginTrans refused: " + received);
      report += kCRLF + Format(kTextPackageNotApplied, {ExtractFileName(received)}) + kCRLF +
                WideString(kBlockRule, u'*');
      allApplied = false;
      continue;
    }
    // Marks where the text of this package begins, so the search below cannot settle on the block
    // of an earlier package.
    const std::size_t blockStart = report.size();
    const bool applied = savePackage(received, report);  // a failure rolls the package back
    if (!applied) {
      trans.Rollback();
      allApplied = false;
    } else if (!trans.Commit()) {  // the level ended without its work: the package is not applied
      LogError(u"[" + WideString(operation) + u"]" + u"CommitTrans refused: " + received);
      // said inside the package's own block, before its closing rule
      const WideString closing = kCRLF + WideString(kBlockRule, u'*');
      std::size_t at = report.rfind(closing);
      // With no closing rule in this block the note goes to the end of the report.
      if (at == WideString::npos || at < blockStart) at = report.size();
      report.insert(at, kCRLF + WideString(kTextPackageNotStored));
      allApplied = false;
    }
  }

  const WideString reportFile = GetBaseFuncs()->NewTempFileName(u".~tmp");
  WideString written;
  // An empty report writes no file; ReportFile then stays empty and the Net operation sets no
  // report error.
  if (!report.empty()) {
    SaveTextToFile(ReportBytes(kTextFeedbackDone + WideString(kCRLF) + report), reportFile);
    written = reportFile;
  }
  view.SetPosition(100);
  zplat::AppProcessMessages();
  // The status is Ok even when packages failed; allApplied carries that, and it is also true when
  // no package was received.
  outcome = TFeedbackOutcome{allApplied, written};
  return TStatus::Ok();
}

}  // namespace zdgxhl
