// The declaration exchange shared by both managers (see f_DeclareExchange.h).
#include "f_DeclareExchange.h"

#include "f_Errors.h"
#include "f_Routines.h"
#include "f_ZDGXHLDeclareNet.h"

namespace zdgxhl {

namespace {
constexpr char16_t kRequestIncompleteText[] = u"网络请求不完整。";
}  // namespace

TNetRequest NewNetRequest(INetManager& net, const WideString& service) {
  TNetRequest r;
  net.CreateRequest(service, r.Request);
  // The request is checked here, before Head and SendFiles are called through it.
  if (!r.Request) throw EFailure(u"宿主未能创建网络请求。");
  r.Request->Head(r.Head);
  r.Request->SendFiles(r.Files);
  if (!r.Head || !r.Files) throw EFailure(kRequestIncompleteText);
  return r;
}

void AddSendFile(INetFiles& files, const WideString& travelName, const WideString& fileName) {
  IntfPtr<INetFile> file;
  files.NewItem(file);
  if (!file) throw EFailure(kRequestIncompleteText);
  file->SetName(travelName);
  file->SetFileName(fileName);
  files.Add(file.get());
}

std::int32_t SendDeclarePackage(INetManager& net, const WideString& wysbh, const WideString& params,
                                const WideString& reportFile) {
  const TNetRequest r = NewNetRequest(net, kDeclareServiceCode);
  r.Head->SetJYWYSBH(wysbh);
  r.Head->SetFileName(wysbh + u".zip");
  r.Head->SetParams(params);
  // The report file names one file per line.
  std::size_t from = 0;
  // A name runs to the next CR LF or to the end of the text. With a text of "a.xml", CR LF,
  // "b.xml" (12 characters) from goes 0, 7, 14 and the loop ends; blank lines, such as one after a
  // final CR LF, add no file.
  while (from <= reportFile.size()) {
    std::size_t end = reportFile.find(u"\r\n", from);
    if (end == WideString::npos) end = reportFile.size();
    const WideString name = reportFile.substr(from, end - from);
    if (!name.empty()) AddSendFile(*r.Files, ExtractFileName(name), name);
    from = end + 2;
  }
  // The code is handed back unjudged, that of a failed send included.
  return net.Send(r.Request.get());
}

void LogDeclareResult(std::int32_t code, IErrorInfo* error) {
  LogError(Format(u"申报结果:[%d]", {IntToWide(code)}));
  WideString text;
  // Without an error object the second line is logged with an empty text.
  if (error) error->GetErrorText(text);
  LogError(u"申报结果：" + text);
}

}  // namespace zdgxhl
