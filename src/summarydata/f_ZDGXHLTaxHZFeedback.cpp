/*
 * Fetches the bureau's feedback for selected summary-data declarations and applies it to them.
 * DoFeedBack runs the shared retrieval with a policy whose SavePackage leads back to SaveHQFKXX,
 * once a package file is there. SaveHQFKXX finds the declaration by the number in the file name
 * and lets ApplyFeedbackPackage call the handlers through THZPackageTarget. SaveSBFKXX changes the
 * declaration in memory and then its row, while ShowFKXX only reports a state. Because a result
 * can renumber the declaration in mid-package, the number it came under is kept separately
 * throughout.
 */
#include "f_Texts.h"
#include "f_ZDGXHLTaxHZFeedback.h"

#include <utility>
#include <vector>

#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_DeclareExchange.h"
#include "f_FeedbackFlow.h"
#include "f_FeedbackPackage.h"
#include "f_QYXXPackage.h"
#include "f_Progress.h"
#include "f_Routines.h"
#include "f_ZDGXHLDeclareIntf.h"
#include "f_ZDGXHLFJXXIntf.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "f_ZDGXHLTaxHZSubmit.h"

namespace zdgxhl {

namespace {
// Goes into the request in the place of a digest; it is the same for every declaration.
constexpr char16_t kMD5BMNone[] = u"123";

// What the summary-data manager's feedback retrieval does its own way (see
// f_FeedbackFlow.h): the view left alone and nothing shown for an empty
// selection; no digests and no invalidation batches; each package is matched
// among the selected declarations.
struct THZFeedbackPolicy : TDeclaringTypes<TZDGXHLTaxHZMgr, IZDGXHLHZDeclareInfo, IZDGXHLHZDeclareInfos> {
  static constexpr const char16_t* kClass = u"TZDGXHLTaxHZMgr";
  static constexpr bool kStartsBeforeSelection = false, kNoSelectionShown = false;

  // Each declaration adds one entry to both lists, which keeps them equally long: three selected
  // declarations give three numbers and three times the constant.
  static void AddEntries(TFeedbackRequest& request, Info& d, bool first) {
    AppendListEntry(request.JYWYSBH, d.GetWYSBH(), first);
    AppendListEntry(request.MD5BM, kMD5BMNone, first);
  }
  static bool SavePackage(Mgr& mgr, const WideString& file, Infos* items, WideString& report, IProgressView* view) {
    return SaveHQFKXX(mgr, file, items, report, view);
  }
};

// The values a package may change, to give them back when it fails.
struct TDeclarationState {
  // Holds exactly the fields ApplyDeclarationResult can set. A field newly set there must be added
  // here, to the constructor and to Restore, or a failed package would leave it changed.
  WideString WYSBH;
  std::int32_t SBBZ = 0, SBFKBZ = 0;
  TDateTime SBFKSJ = 0;
  WideString SBFKXX;

  explicit TDeclarationState(IZDGXHLHZDeclareInfo& d)
      : WYSBH(d.GetWYSBH()), SBBZ(d.GetSBBZ()), SBFKBZ(d.GetSBFKBZ()), SBFKSJ(d.GetSBFKSJ()),
        SBFKXX(d.GetSBFKXX()) {}
  void Restore(IZDGXHLHZDeclareInfo& d) const {
    d.SetWYSBH(WYSBH);
    d.SetSBBZ(SBBZ);
    d.SetSBFKBZ(SBFKBZ);
    d.SetSBFKSJ(SBFKSJ);
    d.SetSBFKXX(SBFKXX);
  }
};

// A refused or voided declaration: undeclared under a new number.
void Renumber(IZDGXHLHZDeclareInfo* info) { info->SetWYSBH(RenumberWYSBH(info->GetWYSBH())); }

// Turns the result code in SFCG into the declaration's fields, in memory only; SaveSBFKXX stores
// them afterwards. Codes 0, 7 and 6 roll SBBZ back and give a new number, while 1, 2 and 3 leave
// both as they are.
void ApplyDeclarationResult(IZDGXHLHZDeclareInfo* info, const TDeclarationFeedbackRecord& r) {
  // The feedback time is the local time of processing, not a time taken from the record.
  const TDateTime now = zplat::Now();
  switch (r.SFCG) {
    case 0:
    case 7:  // refused
      info->SetSBBZ(kSBBZRolledBack);
      info->SetSBFKBZ(kSBFKBZRefused);
      info->SetSBFKSJ(now);
      info->SetSBFKXX(r.FKXX);
      Renumber(info);
      break;
    case 1:  // accepted
      info->SetSBFKBZ(kSBFKBZAccepted);
      info->SetSBFKSJ(now);
      info->SetSBFKXX(r.FKXX);
      // Only code 1 sends this notice; code 3 sets the same accepted flag without it.
      NotifyDeclareAccepted(info->GetWYSBH());
      break;
    case 2:  // the bureau is still processing
      info->SetSBFKBZ(kSBFKBZProcessing);
      info->SetSBFKSJ(now);
      info->SetSBFKXX(r.FKXX);
      break;
    case 3:  // accepted, no deduction needed
      info->SetSBFKBZ(kSBFKBZAccepted);
      info->SetSBFKSJ(now);
      info->SetSBFKXX(r.FKXX);
      break;
    case 6: {  // voided at the bureau: declared again under a new number
      // Kept because Renumber overwrites it and the message has to name both numbers.
      const WideString old = info->GetWYSBH();
      info->SetSBBZ(kSBBZRolledBack);
      info->SetSBFKBZ(kSBFKBZVoided);
      info->SetSBFKSJ(now);
      info->SetSBFKXX(r.FKXX);
      Renumber(info);
      ShowMsg(u"当前申报记录已作废，原WYSBH[" + old + u"]已改为新WYSBH[" + info->GetWYSBH() + u"]");
      break;
    }
    default:  // unknown: stored and reported as it is
      break;
  }
}

// Connects the shared package walk to this manager's handlers. It holds plain references and
// pointers, so it must not outlive the SaveHQFKXX call that creates it and keeps the declaration
// alive.
class THZPackageTarget : public TFeedbackPackageTarget {
 public:
  THZPackageTarget(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfo* info, IZDGXHLHZDeclareInfos* items, WideString number)
      : mgr_(mgr), info_(info), items_(items), number_(std::move(number)) {}
  TStatus SaveSBFKXX(const TFeedbackDocument& document, WideString& text, const WideString&) override {
    // The zdgxhl:: prefix is needed: inside the class the plain name would find this method itself
    // and not the handler of the same name.
    return zdgxhl::SaveSBFKXX(mgr_, document, text, info_);
  }
  TStatus SaveKKFKXX(const TFeedbackDocument&, WideString&) override { return TStatus::Ok(); }  // no deduction here
  void ShowFKXX(const TFeedbackDocument& document, WideString& text) override {
    zdgxhl::ShowFKXX(mgr_, document, text, items_, info_, number_);
  }
  bool AwaitsInvalidationFeedback() override { return false; }  // no invalidation here
  TStatus SaveZFFKXX(const TFeedbackDocument&, WideString&) override { return TStatus::Ok(); }
  void NoInvalidationFeedback(WideString&) override {}

 private:
  TZDGXHLTaxHZMgr& mgr_;
  IZDGXHLHZDeclareInfo* info_;
  IZDGXHLHZDeclareInfos* items_;
  // A copy, since the declaration's own number may change while the package is applied.
  WideString number_;  // the number the package came under
};
}  // namespace

// ---------------------------------------------------------------- retrieval
bool DoFeedBack(TZDGXHLTaxHZMgr& mgr, IZDGXHLHZDeclareInfos* infos, IProgressView* progress) {
  return feedback::Retrieve<THZFeedbackPolicy>(mgr, infos, progress);
}

// ---------------------------------------------------------------- one package
bool SaveHQFKXX(TZDGXHLTaxHZMgr& mgr, const WideString& fileName, IZDGXHLHZDeclareInfos* items,
                WideString& report, IProgressView*) {
  const TOpFrame frame{u"TZDGXHLTaxHZMgr.SaveHQFKXX", mgr.FErrorInfo.get()};
  return RunOp(frame, false, [&]() -> bool {
    const std::optional<TFeedbackPackageName> name = ParseFeedbackPackageName(fileName);
    IntfPtr<IZDGXHLHZDeclareInfo> info;
    // An unreadable file name and a null list both leave info null and end in the failure below,
    // before anything has been changed. Past that check name is certain to hold a value, so it is
    // used without another test.
    if (name && items) items->ItemByWYSBH(name->WYSBH, info);
    if (!info) throw EFailure(u"反馈包[" + ExtractFileName(fileName) + u"]没有对应的申报数据。");
    IntfPtr<IZDGXHLFJXXItem> fjxx = info->GetFJXXItem();
    THZPackageTarget target(mgr, info.get(), items, name->WYSBH);
    // Built before the package is applied, so the block's heading shows the number the package
    // came under even if the declaration is then renumbered. A missing registration leaves the tax
    // authority blank.
    const TFeedbackBlock block{
        Format(u"申报编号[%s],主管税务机关[%s]", {info->GetWYSBH(), fjxx ? fjxx->GetZGSWJGMC() : WideString()}),
        kHZFeedbackTitle};
    // The caller's record follows its row: what a failed package changed is
    // given back, as the transaction gives back the row.
    const TDeclarationState before(*info);
    TStatus applied;
    try {
      // Failure can come as an exception or as a status, and both paths must restore the
      // declaration. The exception goes on to RunOp, which makes the result false.
      applied = ApplyFeedbackPackage(fileName, name->Digest, block, target, report);
    } catch (...) {
      before.Restore(*info);
      throw;
    }
    if (!applied.ok()) before.Restore(*info);
    ReportStatus(frame, applied);
    return applied.ok();
  });
}

// ---------------------------------------------------------------- handlers
TStatus SaveSBFKXX(TZDGXHLTaxHZMgr& mgr, const TFeedbackDocument& document, WideString& text,
                   IZDGXHLHZDeclareInfo* info) {
  text += FeedbackSection(kTitleDeclarationFeedback);
  // A document without a body is treated like one without records: both are rejected as illegal.
  const std::vector<zplat::XmlNode> records =
      document.Body() ? document.Body().Children() : std::vector<zplat::XmlNode>();
  if (records.empty()) {
    text += kTextBodyIllegal;
    return PackageRejected();
  }
  for (const zplat::XmlNode& node : records) {
    const TDeclarationFeedbackRecord r = ReadDeclarationFeedbackRecord(node);
    text += FeedbackMonthLine(info->GetSDYF());
    // Must be read before the result is applied, because the row is still stored under the old
    // number. With two refusals in one package, the first turns A into B and updates row A, and
    // the second turns B into C and updates row B.
    const WideString before = info->GetWYSBH();
    ApplyDeclarationResult(info, r);
    // A refused store stops at this record, and its feedback line is not added to the text.
    if (!mgr.UpdateDeclareInfoByWYSBH(info, before)) return AlreadyReported();
    text += kLineDeclarationFeedback + r.FKXX + kCRLF;
  }
  return TStatus::Ok();
}

void ShowFKXX(TZDGXHLTaxHZMgr&, const TFeedbackDocument& document, WideString& text, IZDGXHLHZDeclareInfos* items,
              IZDGXHLHZDeclareInfo* package, const WideString& packageNumber) {
  // Bodies of another kind are passed over without adding to the text.
  if (!document.Body() || !SameText(document.Body().Name(), kKindSummary)) return;
  const WideString number = FeedbackField(document.Body(), u"jywysbh", false);
  IntfPtr<IZDGXHLHZDeclareInfo> found;
  // If the package came under A and its refusal changed the declaration to B, a body naming A
  // would no longer be found in items. Comparing with packageNumber first still leads to the right
  // declaration.
  if (package && !number.empty() && number == packageNumber)
    found = IntfPtr<IZDGXHLHZDeclareInfo>(package);  // under its number of now
  else if (items && !number.empty())
    items->ItemByWYSBH(number, found);
  if (!found) {
    text = kTextUnknownDeclaration;
    return;
  }
  // The state shown is the declaration's own at this moment, not a value from the document.
  text += kCRLF + FeedbackMonthLine(found->GetSDYF()) + kLineDeclarationResult + SBFKBZText(found->GetSBFKBZ()) +
          kCRLF;
}

}  // namespace zdgxhl
