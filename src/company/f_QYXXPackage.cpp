/*
 * Carries one company-data exchange from request to filled record. The caller writes the request
 * document, wraps it in a network request and sends it; then it lists the received files, picks
 * the payload among them, loads it and copies a company's row into a record. The functions keep no
 * state between calls, so the caller passes each result on to the next step. Expected failures
 * come back as a TStatus, while a missing host object raises EFailure.
 */
#include "f_QYXXPackage.h"

#include "f_Accessors.h"
#include "f_DZSBBRequest.h"
#include "f_Routines.h"
#include "f_Texts.h"

namespace zdgxhl {

namespace {

struct TRowAttr {
  const char16_t* Attr;
  const char16_t* Prop;
};
// Left is the attribute in the bureau's row, right the record's property: KJYWRMC=" A " ends up as
// QYMC "A". Both are plain texts looked up at run time, so the compiler does not catch a
// misspelled name.
constexpr TRowAttr kCompanyRowMap[] = {
    {u"NSRBM_NEW", u"NSRSBH"},
    {u"KJYWRMC", u"QYMC"},
    {u"SB_KJYWRJBXX_SWJGBM", u"ZGSWJG"},
    {u"SB_KJYWRJBXX_SWJGMC", u"ZGSWJGMC"},
    {u"DJXH", u"DJXH"},
    {u"KJYWRDZ", u"LXDZ"},
    {u"LXDH", u"LXDH"},
    {u"YZBM", u"YZBM"},
    {u"DZXX", u"DZXX"},
    {u"CWFZR", u"CWFZR"},
    {u"FRXM", u"FRDB"},
    {u"HY", u"HYDM"},
    {u"HYMC", u"HYMC"},
    {u"JJLX", u"JJLX"},
    {u"JJLXMC", u"JJLXMC"},
    {u"BSRXM", u"BSRXM"},
    {u"DWLSGX_DM", u"DWLSGXDM"},
    {u"ZGSWSKFJ_DM", u"ZGSWSKFJDM"},
    {u"SSGLY_DM", u"SSGLYDM"},
};


}  // namespace

IntfPtr<INetRequest> NewCompanyDataRequest(INetManager& net, const WideString& requestFile,
                                           const WideString& kjywrbm, const WideString& djxh) {
  IntfPtr<INetRequest> request;
  net.CreateRequest(kServiceCodeCompanyData, request);
  if (!request) throw EFailure(u"网络服务未能创建请求。");
  IntfPtr<ISubAppInfo> app = GetSubAppInfo();
  IntfPtr<IHttpHead> head;
  request->Head(head);
  if (!head) throw EFailure(u"网络请求缺少报文头。");
  head->SetKJYWRBM(kjywrbm);
  head->SetRequestFlag(u"N");
  head->SetDJXH(djxh);
  head->SetRequestTime(GetBaseFuncs()->GetNowText());
  head->SetAppValue(app->GetAppValue());
  head->SetFileVersion(app->GetFileVersion());
  head->SetOptionA(u"");
  head->SetOptionB(u"");
  head->SetOptionC(u"");
  head->SetModeFlag(u"1");

  IntfPtr<INetFiles> files;
  request->SendFiles(files);
  if (!files) throw EFailure(u"网络请求缺少发送文件列表。");
  IntfPtr<INetFile> file;
  files->NewItem(file);
  if (!file) throw EFailure(u"网络请求未能创建发送文件。");
  WideString travel = ExtractFileName(requestFile);
  std::size_t dot = travel.find_last_of(u'.');
  // Cuts at the last dot only, so a.b.xml travels as a.b.zip. The name on disk does not change:
  // SetFileName still gets the path of the real document.
  if (dot != WideString::npos) travel.resize(dot);
  file->SetName(travel + u".zip");
  file->SetFileName(requestFile);
  files->Add(file.get());
  return request;
}

void WriteCompanyDataRequest(const WideString& fileName, const WideString& kjywrbm) {
  TDZSBBBtxx btxx;
  btxx.KJYWRBM = kjywrbm;
  btxx.FFYF = GetCurrentPeriod()->GetKJYF();
  btxx.WJLX = kWJLXCompanyData;
  btxx.FILEVERSION = GetSubAppInfo()->GetFileVersion();
  WriteDZSBBKjywrRequest(fileName, btxx);
}

TStatus SendCompanyDataRequest(INetManager& net, INetRequest& request) {
  // only 0 is an answer to use: any other code of the bureau fails the request
  if (net.Send(&request) == 0) return TStatus::Ok();
  IntfPtr<IErrorInfo> last;
  net.GetLastError(last);
  return TStatus::FromError(last.get());
}

std::vector<WideString> ReceivedFileNames(INetRequest& request) {
  std::vector<WideString> names;
  IntfPtr<INetFiles> files;
  request.ReceivedFiles(files);
  // A missing list counts as no files. DoGetKjywrFile then finds no reply head and reports that
  // the bureau did not answer.
  if (!files) return names;
  for (std::int32_t i = 0, n = files->GetCount(); i < n; ++i) {
    IntfPtr<INetFile> f;
    files->GetItem(i, f);
    if (f) names.push_back(f->GetFileName());
  }
  return names;
}

TStatus SelectCompanyPayload(const std::vector<WideString>& files, WideString& payload) {
  payload.clear();
  for (const WideString& full : files) {
    WideString name = ExtractFileName(full);
    if (SameText(name, kReplyHeadFile) || SameText(name, kReplyChangesFile)) continue;
    if (!SameText(name, kReplyArchiveFile)) {
      // The loop goes on after a match, so with a.xml followed by b.xml the payload is b.xml.
      payload = full;
      continue;
    }
    IntfPtr<IBaseFuncs> base = GetBaseFuncs();
    WideString work = GetSubAppInfo()->GetWorkDir();
    WideString decrypted = work + base->NewUniqueName() + u".dat";
    if (!base->DecryptFile(full, decrypted, 0, GetCryptParam())) return TStatus::Error(kErrMessage, kTextDecryptFailed);
    // A new unique name for each archive keeps its files apart from those of earlier downloads.
    // The trailing delimiter marks the path as a folder.
    WideString folder = work + base->NewUniqueName() + FolderDelimiter(work);
    WideString unpacked;
    if (!base->UnzipFile(decrypted, folder, unpacked)) return TStatus::Error(kErrMessage, kTextUnzipFailed);
    // UnzipFile reports the unpacked files as one text with a path per line. If the reply head is
    // the only one, payload keeps what an earlier received file gave it.
    for (const WideString& u : SplitLines(unpacked))
      if (!SameText(ExtractFileName(u), kReplyHeadFile)) payload = u;
  }
  return TStatus::Ok();
}

TStatus LoadCompanyPayload(const char16_t* operation, const WideString& payload, zplat::XmlDocument& document) {
  // A document without a root element is refused as well, so after Ok the caller can use
  // DocumentElement without testing it.
  if (document.LoadFile(FileNameToNative(payload)) && document.DocumentElement()) return TStatus::Ok();
  return TStatus::Error(kErrMessage, kTextDecryptFailed,
                        u"[" + WideString(operation) + u"]" + payload + u"：" + document.LastError());
}

zplat::XmlNode CompanyDataRow(const zplat::XmlNode& company) {
  if (!company) return {};
  zplat::XmlNode jcxx = company.Child(u"JCXX");
  // Once JCXX exists, only its own ROW counts; a ROW directly under the company is used when there
  // is no JCXX.
  return jcxx ? jcxx.Child(u"ROW") : company.Child(u"ROW");
}

void FillFromCompanyRow(TBusinessObject& record, const zplat::XmlNode& row) {
  if (row) {
    // HasAttribute separates absent from empty: an attribute that is present but empty clears the
    // property.
    for (const TRowAttr& m : kCompanyRowMap)
      if (row.HasAttribute(m.Attr)) record.SetPropTextNamed(m.Prop, Trim(row.Attribute(m.Attr)));
  }
  // Runs for a null row too, and after the copy, because it needs the HYDM that the row may just
  // have delivered.
  if (record.PropTextByName(u"HYMC").empty())
    record.SetPropTextNamed(u"HYMC", GetIndustryTable()->NameOf(record.PropTextByName(u"HYDM")));
}

}  // namespace zdgxhl
