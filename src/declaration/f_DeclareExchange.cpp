// The declaration exchange shared by both managers (see f_DeclareExchange.h).
#include "f_DeclareExchange.h"

#include "f_Errors.h"
#include "f_Routines.h"
#include "f_ZDGXHLDeclareNet.h"

namespace zdgxhl {

std::int32_t SendDeclarePackage(INetManager& net, const WideString& wysbh, const WideString& params,
                                const WideString& reportFile) {
  IntfPtr<INetRequest> request;
  net.CreateRequest(kDeclareServiceCode, request);
  if (!request) throw EFailure(u"宿主未能创建网络请求。");
  IntfPtr<IHttpHead> head;
  request->Head(head);
  IntfPtr<INetFiles> files;
  request->SendFiles(files);
  if (!head || !files) throw EFailure(u"网络请求不完整。");
  head->SetJYWYSBH(wysbh);
  head->SetFileName(wysbh + u".zip");
  head->SetParams(params);
  // The report file names one file per line.
  std::size_t from = 0;
  while (from <= reportFile.size()) {
    std::size_t end = reportFile.find(u"\r\n", from);
    if (end == WideString::npos) end = reportFile.size();
    const WideString name = reportFile.substr(from, end - from);
    if (!name.empty()) {
      IntfPtr<INetFile> file;
      files->NewItem(file);
      if (!file) throw EFailure(u"网络请求不完整。");
      file->SetName(ExtractFileName(name));
      file->SetFileName(name);
      files->Add(file.get());
    }
    from = end + 2;
  }
  return net.Send(request.get());
}

void LogDeclareResult(std::int32_t code, IErrorInfo* error) {
  LogError(Format(u"申报结果:[%d]", {IntToWide(code)}));
  WideString text;
  if (error) error->GetErrorText(text);
  LogError(u"申报结果：" + text);
}

}  // namespace zdgxhl
