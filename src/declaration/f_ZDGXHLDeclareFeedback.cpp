#include "f_Texts.h"
#include "f_ZDGXHLDeclareFeedback.h"

#include <utility>
#include <vector>

#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_DeclareExchange.h"
#include "f_DeclaringPolicy.h"
#include "f_FeedbackFlow.h"
#include "f_FeedbackPackage.h"
#include "f_QYXXPackage.h"
#include "f_Progress.h"
#include "f_Routines.h"
#include "f_SaveTypes.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLDeclareSubmit.h"
#include "f_ZDGXHLTaxMgrIntf.h"

namespace zdgxhl {

namespace {
constexpr char16_t kMD5BMNone[] = u"123";
constexpr char16_t kZFPCHNone[] = u"N";
constexpr char16_t kWithdrawnSQL[] = u"SELECT * FROM SBCXRZB WHERE CXQWYSBH=%q";
constexpr char16_t kBoundSummariesSQL[] =
    u"SELECT COUNT(*) AS N FROM ZDGXHLSBHZB WHERE KJYWRID = %d AND SBWYID = %q";
constexpr char16_t kSaveSBFKXXOp[] = u"TZDGXHLDeclareMgr.SaveSBFKXX";

// What the declaration manager's feedback retrieval does its own way (see
// f_FeedbackFlow.h): the view started and an empty selection shown, and the
// digests and the invalidation batches awaiting an answer go with the numbers.
struct TDeclareFeedbackPolicy : TDeclaringTypes<TZDGXHLDeclareMgr, IZDGXHLDeclareInfo, IZDGXHLDeclareInfos> {
  static constexpr const char16_t* kClass = u"TZDGXHLDeclareMgr";
  static constexpr bool kStartsBeforeSelection = true, kNoSelectionShown = true;

  static void AddEntries(TFeedbackRequest& request, Info& d, bool first) {
    const WideString md5 = d.GetMD5BM();
    AppendListEntry(request.JYWYSBH, d.GetWYSBH(), first);
    AppendListEntry(request.MD5BM, md5.empty() ? WideString(kMD5BMNone) : md5, first);
    AppendListEntry(request.ZFPCH, d.GetZFFKBZ() == kZFFKBZPending ? d.GetZFPCH() : WideString(kZFPCHNone), first);
  }
  static bool SavePackage(Mgr& mgr, const WideString& file, Infos*, WideString& report, IProgressView* view) {
    return SaveHQFKXX(mgr, file, report, view);
  }
};

// The income manager's last error, as the failure of a step.
TStatus IncomeError(IZDGXHLTaxMgr& income) {
  IntfPtr<IErrorInfo> error;
  income.ErrorInfo(error);
  return TStatus::FromError(error.get());
}

// The records of a feedback body; empty when the file has none.
std::vector<zplat::XmlNode> BodyRecords(const TFeedbackDocument& document) {
  return document.Body() ? document.Body().Children() : std::vector<zplat::XmlNode>();
}

// A record of another number than the declaration's: the bureau's package
// was withdrawn before (a row in SBCXRZB names it) or does not belong here.
// Appends the text that says which; a failure either way (the package fails),
// the database's when the look-up was refused.
TStatus RejectForeignNumber(const WideString& number, WideString& text) {
  IntfPtr<IDBQuery> query;
  GetDBMechanism()->CreateQuery(0, query);
  if (!query) throw EFailure(kNoQueryObjectText);
  const WideString sql = SQLFormat(kWithdrawnSQL, {number});
  if (!query->OpenSQL(sql)) return TStatus::RefusedSQL(kSaveSBFKXXOp, sql);
  const bool withdrawn = !query->Eof();
  query->Close();
  text += withdrawn ? kTextPackageWithdrawn : kTextNumberMismatch;
  return PackageRejected();
}

// A refused first declaration disappears: its summaries are released (free
// for a new declaration) and every version is deleted. Releasing is checked
// in the table, since the income manager's batch save counts a refused
// summary without failing: a declaration is never deleted while a summary
// still points at it. A failure carries the income manager's error (a
// summary not released) or the database's.
TStatus RemoveDeclaration(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info) {
  IntfPtr<IZDGXHLTaxSummaryItems> summaries;
  info->SummaryItems(summaries);
  IntfPtr<IZDGXHLTaxMgr> income = GetDataTransManager();
  if (!income) throw EFailure(u"所得管理服务不可用。");
  if (summaries && summaries->GetCount() > 0) {
    for (std::int32_t i = 0, n = summaries->GetCount(); i < n; ++i) {
      IntfPtr<IZDGXHLTaxSummaryItem> summary;
      summaries->GetItems(i, summary);
      if (summary) summary->SetSBWYID(WideString());
    }
    if (income->SaveSummaryObjects(summaries.get(), kSaveTypeUpdate, nullptr) != 0) return IncomeError(*income);
  }
  IntfPtr<IDBQuery> query;
  GetDBMechanism()->CreateQuery(0, query);
  if (!query) throw EFailure(kNoQueryObjectText);
  const WideString sql = SQLFormat(kBoundSummariesSQL, {CurrentKJYWRID(), info->GetWYID()});
  if (!query->OpenSQL(sql)) return TStatus::RefusedSQL(kSaveSBFKXXOp, sql);
  IntfPtr<IDBFields> fields;
  IntfPtr<IDBValue> bound;
  if (!query->Eof()) query->GetFields(fields);
  if (fields) fields->FieldByName(u"N", bound);
  const std::int32_t stillBound = bound ? bound->AsInteger() : 0;
  query->Close();
  // the income manager's report names the refused summaries
  if (stillBound != 0) return IncomeError(*income);
  return Reported(mgr.SaveObject_Delete(info));
}

// A refused declaration that stays: undeclared under a new number.
void Refuse(IZDGXHLDeclareInfo* info, const TDeclarationFeedbackRecord& r, const WideString& digest,
            TDateTime now) {
  info->SetSBBZ(kSBBZRolledBack);
  info->SetSBFKBZ(kSBFKBZRefused);
  info->SetSBFKSJ(now);
  info->SetSBFKXX(r.FKXX);
  info->SetMD5BM(digest);
  info->SetWYSBH(RenumberWYSBH(info->GetWYSBH()));
}

// Applies one record's success code; removed tells that the declaration is
// gone (nothing left to store). A failure fails the package.
TStatus ApplyDeclarationResult(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, const TDeclarationFeedbackRecord& r,
                            const WideString& digest, bool& removed) {
  const TDateTime now = zplat::Now();
  switch (r.SFCG) {
    case 0:  // refused
      if (info->GetSBLX() == kSBLXNormal) {
        if (TStatus s = RemoveDeclaration(mgr, info); !s.ok()) return s;
        removed = true;
      } else {
        Refuse(info, r, digest, now);
      }
      break;
    case 1:  // accepted
      info->SetSBFKBZ(kSBFKBZAccepted);
      info->SetSBFKSJ(now);
      info->SetSBFKXX(r.FKXX);
      info->SetMD5BM(digest);
      if (r.HasYZPZXH && !r.YZPZXH.empty()) info->SetYZPZXH(r.YZPZXH);
      if (info->GetSJYNSE() <= Currency::FromInt(1) && GetSysConfig()->GetSmallTaxNoDeduction())
        info->SetKKFKBZ(kKKFKBZNotNeeded);
      NotifyDeclareAccepted(info->GetWYSBH());
      break;
    case 2:  // the bureau is still processing
      info->SetSBFKBZ(kSBFKBZProcessing);
      info->SetSBFKSJ(now);
      info->SetSBFKXX(r.FKXX);
      info->SetMD5BM(digest);
      break;
    case 3:  // accepted, no deduction needed
      info->SetSBFKBZ(kSBFKBZAccepted);
      info->SetKKFKBZ(kKKFKBZNotNeeded);
      info->SetSBFKSJ(now);
      info->SetSBFKXX(r.FKXX);
      info->SetMD5BM(digest);
      break;
    case 6:  // voided at the bureau
      info->SetSBFKXX(r.FKXX);
      info->SetSBBZ(kSBBZVoided);
      info->SetSBLX(kSBLXNormal);
      info->SetSBFKBZ(kSBFKBZVoided);
      info->SetKKFKBZ(kKKFKBZNotDeducted);
      break;
    case 7:  // refused, whatever the declaration type
      Refuse(info, r, digest, now);
      break;
    default:  // unknown: the record is still stored and reported
      break;
  }
  return TStatus::Ok();
}

// The manager's handling of the documents of one package.
class TDeclarePackageTarget : public TFeedbackPackageTarget {
 public:
  TDeclarePackageTarget(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, WideString number)
      : mgr_(mgr), info_(info), number_(std::move(number)) {}
  TStatus SaveSBFKXX(const TFeedbackDocument& document, WideString& text, const WideString& digest) override {
    return zdgxhl::SaveSBFKXX(mgr_, document, text, digest, info_);
  }
  TStatus SaveKKFKXX(const TFeedbackDocument& document, WideString& text) override {
    return zdgxhl::SaveKKFKXX(mgr_, document, text, info_);
  }
  void ShowFKXX(const TFeedbackDocument& document, WideString& text) override {
    zdgxhl::ShowFKXX(mgr_, document, text, info_, number_);
  }
  bool AwaitsInvalidationFeedback() override { return info_->GetZFFKBZ() == kZFFKBZPending; }
  TStatus SaveZFFKXX(const TFeedbackDocument& document, WideString& report) override {
    return zdgxhl::SaveZFFKXX(mgr_, document, report, info_);
  }
  void NoInvalidationFeedback(WideString& report) override {
    info_->SetZFFKBZ(kZFFKBZFailed);
    mgr_.UpdateObjectByZHID(info_, true);  // a failed store leaves the request pending for the next feedback
    report += FeedbackSection(kTitleInvalidationFeedback) + kTextNoInvalidationAnswer;
  }

 private:
  TZDGXHLDeclareMgr& mgr_;
  IZDGXHLDeclareInfo* info_;
  WideString number_;  // the number the package came under
};
}  // namespace

// ---------------------------------------------------------------- retrieval
std::int32_t DoFeedback(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos, IProgressView* progress) {
  return feedback::Retrieve<TDeclareFeedbackPolicy>(mgr, infos, progress) ? 0 : -1;
}

// ---------------------------------------------------------------- one package
bool SaveHQFKXX(TZDGXHLDeclareMgr& mgr, const WideString& fileName, WideString& report, IProgressView*) {
  const TOpFrame frame{u"TZDGXHLDeclareMgr.SaveHQFKXX", mgr.FErrorInfo.get()};
  return RunOp(frame, false, [&]() -> bool {
    IntfPtr<IZDGXHLDeclareInfos> infos;
    if (mgr.LoadDeclareInfos(infos, WideString(), nullptr) != 0) return false;
    const std::optional<TFeedbackPackageName> name = ParseFeedbackPackageName(fileName);
    IntfPtr<IZDGXHLDeclareInfo> info;
    if (name) infos->ItemByWYSBH(name->WYSBH, info);
    if (!info) throw EFailure(u"反馈包[" + ExtractFileName(fileName) + u"]没有对应的本地申报表。");
    TDeclarePackageTarget target(mgr, info.get(), name->WYSBH);
    const TFeedbackBlock block{Format(u"申报编号[%s],主管税务机关[%s]", {info->GetWYID(), info->GetSWJGMC()}),
                               kDeclareFeedbackTitle};
    const TStatus applied = ApplyFeedbackPackage(fileName, name->Digest, block, target, report);
    ReportStatus(frame, applied);
    return applied.ok();
  });
}

// ---------------------------------------------------------------- handlers
TStatus SaveSBFKXX(TZDGXHLDeclareMgr& mgr, const TFeedbackDocument& document, WideString& text,
                   const WideString& digest, IZDGXHLDeclareInfo* info) {
  text += FeedbackSection(kTitleDeclarationFeedback);
  const std::vector<zplat::XmlNode> records = BodyRecords(document);
  if (records.empty()) {
    text += kTextBodyIllegal;
    return PackageRejected();
  }
  bool removed = false;
  for (const zplat::XmlNode& node : records) {
    const TDeclarationFeedbackRecord r = ReadDeclarationFeedbackRecord(node);
    if (r.JYWYSBH != info->GetWYSBH()) return RejectForeignNumber(r.JYWYSBH, text);
    text += FeedbackMonthLine(info->GetSDYF());
    if (TStatus s = ApplyDeclarationResult(mgr, info, r, digest, removed); !s.ok()) return s;
    if (!removed && !mgr.UpdateObjectByZHID(info, true)) return AlreadyReported();
    text += kLineDeclarationFeedback + r.FKXX + kCRLF;
  }
  return TStatus::Ok();
}

// The bureau's deduction result sfcg and the KKFKBZ stored for it:
//   sfcg 1  deducted               -> 1 (扣款成功)
//   sfcg 0  deduction failed       -> 2 (扣款失败)
//   sfcg 3  no deduction needed    -> 3 (无需扣款)
//   sfcg 4  deduction frozen       -> 4 (扣款已冻结)
//   sfcg 5  deduction in process   -> 5 (扣款处理中)
// Any other text, an empty one included, leaves KKFKBZ as it was; the
// report then says that the code was not understood. The other fields of the
// record (amounts, message, feedback time) are stored in every case.
std::optional<std::int32_t> DeductionFlagOf(const WideString& sfcg) {
  const std::optional<std::int32_t> code = FeedbackInteger(sfcg);
  if (!code) return std::nullopt;
  switch (*code) {
    case 1: return kKKFKBZDeducted;
    case 0: return kKKFKBZFailed;
    case 3: return kKKFKBZNotNeeded;
    case 4: return kKKFKBZFrozen;
    case 5: return kKKFKBZProcessing;
    default: return std::nullopt;
  }
}

TStatus SaveKKFKXX(TZDGXHLDeclareMgr& mgr, const TFeedbackDocument& document, WideString& text,
                   IZDGXHLDeclareInfo* info) {
  text += FeedbackSection(kTitleDeductionFeedback);
  const std::vector<zplat::XmlNode> records = BodyRecords(document);
  if (records.empty()) {
    text += kTextBodyIllegal;
    return PackageRejected();
  }
  for (const zplat::XmlNode& node : records) {
    if (FeedbackField(node, u"jywysbh") != info->GetWYSBH()) {
      text += kTextNumberMismatch;
      return PackageRejected();
    }
    text += FeedbackMonthLine(info->GetSDYF());
    const WideString sfcg = FeedbackField(node, u"sfcg");
    const WideString fkxx = FeedbackField(node, u"fkxx");
    if (const std::optional<std::int32_t> flag = DeductionFlagOf(sfcg))
      info->SetKKFKBZ(*flag);
    else
      text += u"扣款结果代码[" + sfcg + u"]无法识别，扣款状态未更改。" + kCRLF;
    info->SetSBFKSJ(zplat::Now());
    info->SetSJYNSE(FeedbackAmount(FeedbackField(node, u"ykkhj")));
    info->SetSJYJSE(FeedbackAmount(FeedbackField(node, u"ykje")));
    info->SetKKFKXX(fkxx);
    if (!mgr.UpdateObjectByWYSBH(info)) return AlreadyReported();
    text += fkxx + kCRLF;
  }
  return TStatus::Ok();
}

TStatus SaveZFFKXX(TZDGXHLDeclareMgr& mgr, const TFeedbackDocument& document, WideString& report,
                   IZDGXHLDeclareInfo* info) {
  report += FeedbackSection(kTitleInvalidationFeedback);
  const zplat::XmlNode body = document.Body();
  if (!body || body.ChildCount() == 0) {
    report += kTextBodyIllegal;
    return PackageRejected();
  }
  if (FeedbackField(body, u"WYSBH") != info->GetWYSBH()) {
    report += kTextNumberMismatch;
    return PackageRejected();
  }
  if (FeedbackField(body, u"ZFPCH") != info->GetZFPCH()) {
    report += kTextBatchMismatch;
    return PackageRejected();
  }
  const WideString fkxx = FeedbackField(body, u"FKXX");
  const WideString sfcg = FeedbackField(body, u"SFCG");
  const std::optional<std::int32_t> code = FeedbackInteger(sfcg);
  if (!code) throw EFailure(u"作废反馈的成功标志[" + sfcg + u"]不是整数。");
  info->SetZFFKXX(fkxx);
  info->SetZFFKBZ(*code);
  info->SetSBFKSJ(zplat::Now());
  if (!mgr.UpdateObjectByZHID(info, true)) return AlreadyReported();
  report += FeedbackMonthLine(info->GetSDYF()) + kLineInvalidationFeedback + fkxx + kCRLF;
  return TStatus::Ok();
}

void ShowFKXX(TZDGXHLDeclareMgr& mgr, const TFeedbackDocument& document, WideString& text,
              IZDGXHLDeclareInfo* package, const WideString& packageNumber) {
  if (!document.Body() || !SameText(document.Body().Name(), kKindSummary)) return;
  const WideString number = FeedbackField(document.Body(), u"jywysbh", false);
  // The package's own declaration goes by its number of now: a refusal may
  // have renumbered it.
  const bool own = package && !number.empty() && number == packageNumber;
  const WideString current = own ? package->GetWYSBH() : number;
  IntfPtr<IZDGXHLDeclareInfos> infos;
  if (mgr.LoadDeclareInfos(infos, WideString(), nullptr) != 0) return;
  IntfPtr<IZDGXHLDeclareInfo> found;
  if (!current.empty()) infos->ItemByWYSBH(current, found);  // temporary declarations carry no number
  if (!found) {
    if (own) return;  // refused and removed by this package: no stored state to show
    text = kTextUnknownDeclaration;
    return;
  }
  const Currency due = found->GetSJYNSE();
  const Currency paid = package && package->GetWYSBH() == current ? package->GetSJYJSE() : found->GetSJYJSE();
  Currency open = due - paid;
  if (open < Currency()) open = Currency();
  text += kCRLF + FeedbackMonthLine(found->GetSDYF()) + kLineDeclarationResult + SBFKBZText(found->GetSBFKBZ()) +
          kCRLF +
          Format(u"扣款结果：应扣款金额：%s，已扣款金额：%s，未扣款金额：%s",
                 {FeedbackMoneyText(due), FeedbackMoneyText(paid), FeedbackMoneyText(open)}) +
          kCRLF;
}

}  // namespace zdgxhl
