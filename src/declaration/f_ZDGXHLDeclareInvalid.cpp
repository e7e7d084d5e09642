// Amendment and invalidation of the declaration manager (see
// f_ZDGXHLDeclareInvalid.h).
#include "f_ZDGXHLDeclareInvalid.h"

#include "f_Accessors.h"
#include "f_BaseFuncIntf.h"
#include "f_CommonImpl.h"
#include "f_DateUtils.h"
#include "f_DeclareExchange.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_NetMgrIntf.h"
#include "f_NetResult.h"
#include "f_Routines.h"
#include "f_SubAppIntf.h"
#include "f_SysConfigIntf.h"
#include "f_TaxMLEnvelope.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLDeclarePackage.h"
#include "f_ZDGXHLDeclareSubmit.h"

namespace zdgxhl {

namespace {

// QSRQ and ZZRQ (first and last day of the income month, "YYYYMMDD") and
// BBLB "SB0603".
WideString InvalidParams(const WideString& sdyf) {
  IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
  WideString params;
  // For an income month of February 2023 this gives QSRQ 20230201 and ZZRQ 20230228; both ends are
  // derived from sdyf, so the two dates cannot fall in different months.
  funcs->SetParamValue(params, u"QSRQ", W(FormatDateTime("yyyymmdd", funcs->FirstDayOfMonth(sdyf))));
  funcs->SetParamValue(params, u"ZZRQ", W(FormatDateTime("yyyymmdd", funcs->LastDayOfMonth(sdyf))));
  funcs->SetParamValue(params, u"BBLB", u"SB0603");
  return params;
}

}  // namespace

// ---------------------------------------------------------------- amendment
std::int32_t DoStartAmendDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, IProgressView* progress) {
  IntfPtr<IProgressView> view = ViewOrDefault(progress);
  const TOpFrame frame{u"TZDGXHLDeclareMgr.DoStartAmendDeclare", mgr.FErrorInfo.get()};
  const std::int32_t result = RunOp(frame, -1, [&]() -> std::int32_t {
    if (!info) throw EFailure(kDeclarationMissingText);
    IntfPtr<IZDGXHLDeclareInfo> next = mgr.CreateDeclareInfo();
    // The copy has to come first, because the setters below replace single values in it. The
    // declaration passed in is only read and stays as the earlier version.
    ObjectOf(next.get())->AssignFromObject(info);
    // The new version is booked in the current period, while its income month SDYF is not set
    // again here.
    next->SetKJYF(GetCurrentPeriod()->GetKJYF());
    next->SetSBLX(kSBLXAmend);
    // Both counters go on from the amended version: an SBCS of 1 becomes 2, and XZCS likewise
    // rises by one.
    next->SetSBCS(info->GetSBCS() + 1);
    // WYSBH identifies a single version, so the old number must not be carried over. WYID is not
    // cleared, since it belongs to the agent and month.
    next->SetWYSBH(u"");
    next->SetXZCS(info->GetXZCS() + 1);
    // The status text is derived from these four flags together, so all of them go back to their
    // starting values; one left over would show the old version's progress on the new one.
    next->SetSBBZ(kSBBZNotDeclared);
    next->SetSBFKBZ(kSBFKBZNone);
    next->SetKKFKBZ(kKKFKBZNotDeducted);
    next->SetZFFKBZ(kZFFKBZNone);
    next->SetSBFKXX(u"");
    next->SetKKFKXX(u"");
    // A refused insert gives false without touching ErrorInfo, so the error has to be set here for
    // the caller to see a reason.
    if (!mgr.SaveObject_Insert(next.get()))
      return Fail(frame, TStatus::Error(kErrAmendStore, kAmendStoreFailedText), -1);
    return 0;
  });
  try {
    view->Finish();
    zplat::AppProcessMessages();
  } catch (...) {
    // Closing the view is not part of the operation: its result stands.
  }
  return result;
}

std::int32_t DoAmendDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos, IProgressView* progress) {
  IntfPtr<IProgressView> view = ViewOrDefault(progress);
  // A null list counts as empty and gives 0, the same as success.
  const std::int32_t n = infos ? infos->GetCount() : 0;
  for (std::int32_t i = 0; i < n; ++i) {
    IntfPtr<IZDGXHLDeclareInfo> info;
    infos->GetItems(i, info);
    // The first failure ends the loop; versions inserted for earlier entries are not taken back.
    if (DoStartAmendDeclare(mgr, info.get(), view.get()) != 0) return -1;
  }
  return 0;
}

// ---------------------------------------------------------------- invalidation
std::string InvalidRequestDocument(const WideString& wysbh) {
  IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
  const WideString ns = funcs->XmlEscape(GetSysConfig()->GetDataNamespace());
  WideString doc = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  // schemaLocation holds a pair, namespace then schema file, and the line break between them
  // serves as the separating white space.
  doc += u"<taxML xsi:type=\"sbbzftjrequest\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\" xsi:schemaLocation=\"" +
         ns + u"\r\n" + kInvalidSchemaFile + u"\" xmlns=\"" + ns + u"\" xmlns:xsi=\"" + kXsiNamespace + u"\">";
  // The number is the library's own; escaping keeps the document well formed
  // whatever the tax authority code in it holds.
  AppendElement(doc, u"jywysbh", funcs->XmlEscape(wysbh));
  AppendElement(doc, u"lrrDm", kInvalidOperatorCode);
  doc += u"</taxML>";
  return U8(doc);
}

std::int32_t DoGenerateInvalidFile(TZDGXHLDeclareMgr& mgr, WideString& fileName, IZDGXHLDeclareInfo* info) {
  return RunOp(TOpFrame{u"TZDGXHLDeclareMgr.DoGenerateInvalidFile", mgr.FErrorInfo.get()}, -1,
               [&]() -> std::int32_t {
                 if (!info) throw EFailure(kDeclarationMissingText);
                 // The manager carries the packaging state: GenerateTechnicFile gets only the
                 // manager, so the declaration and its business files must be in place before that
                 // call.
                 mgr.FDeclareInfo = IntfPtr<IZDGXHLDeclareInfo>(info);
                 if (!mgr.FBusinessFiles) mgr.FBusinessFiles = NewWideStrings();
                 // The list is reused from one declaration to the next; without clearing it,
                 // earlier files would stay in this package.
                 mgr.FBusinessFiles->Clear();
                 // The request file has the same name each time, so a declaration has to be
                 // packaged before the next one's request is written.
                 const WideString request = GetSubAppInfo()->GetWorkDir() + kInvalidRequestFileName;
                 SaveTextToFile(InvalidRequestDocument(info->GetWYSBH()), request);
                 mgr.FBusinessFiles->Add(request);
                 if (GenerateTechnicFile(mgr, fileName, kEnvelopeContent, nullptr) != 0) return -1;
                 return 0;
               });
}

bool DoSendInvalidInfo(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, const WideString& fileName) {
  const TOpFrame frame{u"TZDGXHLDeclareMgr.DoSendInvalidInfo", mgr.FErrorInfo.get()};
  return RunOp(frame, false, [&] {
    if (!info) throw EFailure(kDeclarationMissingText);
    const WideString params = InvalidParams(info->GetSDYF());
    IntfPtr<INetManager> net = GetNetManager();
    const TNetRequest r = NewNetRequest(*net, kInvalidServiceCode);
    // Only the bare name travels, without the local folder, and the head and the attached file
    // must carry the same one.
    const WideString travelName = ExtractFileName(fileName);
    r.Head->SetJYWYSBH(info->GetWYSBH());
    r.Head->SetFileName(travelName);
    r.Head->SetZFPCH(info->GetZFPCH());
    r.Head->SetParams(params);
    AddSendFile(*r.Files, travelName, fileName);

    const std::int32_t code = net->Send(r.Request.get());
    IntfPtr<IErrorInfo> last;
    net->GetLastError(last);
    // The network's error is taken over before the row is written. A refused update leaves
    // ErrorInfo alone, so after a failed send this error is still the one reported.
    mgr.FErrorInfo->Assign(last.get());
    const bool sent = IsNetSuccess(code);
    // The update is given the record itself, so the new flag and time must be set in it first; the
    // old values are kept to put back if the row is refused.
    const std::int32_t flagBefore = info->GetZFFKBZ();
    const TDateTime timeBefore = info->GetZFSJ();
    info->SetZFFKBZ(sent ? kZFFKBZPending : kZFFKBZFailed);
    info->SetZFSJ(zplat::Now());
    if (!mgr.UpdateObjectByWYSBH(info)) {
      // The row does not say that a request awaits its answer, so neither
      // does the record, and a request sent is not reported as recorded: the
      // invalidation can be asked again.
      info->SetZFFKBZ(flagBefore);
      info->SetZFSJ(timeBefore);
      if (sent) return Fail(frame, TStatus::Error(kErrDatabase, kDatabaseFailureText), false);
    }
    return sent;
  });
}

std::int32_t DoInvalidDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfos* infos) {
  const std::int32_t n = infos ? infos->GetCount() : 0;
  for (std::int32_t i = 0; i < n; ++i) {
    IntfPtr<IZDGXHLDeclareInfo> info;
    infos->GetItems(i, info);
    // Raised outside an operation frame of this function, so a nil entry leaves it as an exception
    // and not as -1.
    if (!info) throw EFailure(kDeclarationMissingText);
    // The number must be set before sending, because DoSendInvalidInfo copies it from the record
    // into the request head. Each attempt gets a new one.
    info->SetZFPCH(GetBaseFuncs()->NewUniqueId());
    WideString fileName;
    if (DoGenerateInvalidFile(mgr, fileName, info.get()) != 0) return -1;
    // Entries are packaged and sent one at a time; a failure stops the rest, but requests already
    // sent stand.
    if (!DoSendInvalidInfo(mgr, info.get(), fileName)) return -1;
  }
  return 0;
}

}  // namespace zdgxhl
