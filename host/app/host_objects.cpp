#include "host_objects.h"

#include "core/host_core.h"

namespace zapp {

void BureauNet::EnsureManager() {
  zhost::HttpNetOptions o = options_();
  if (net_ && o.BaseUrl == baseUrl_ && o.ConnectTimeoutMs == connectMs_ && o.ReadTimeoutMs == readMs_) return;
  baseUrl_ = o.BaseUrl;
  connectMs_ = o.ConnectTimeoutMs;
  readMs_ = o.ReadTimeoutMs;
  net_ = zhost::NewHttpNetManager(std::move(o));
}

void STDCALL BureauNet::CreateRequest(const WideString& serviceCode, IntfPtr<zdgxhl::INetRequest>& request) {
  EnsureManager();
  net_->CreateRequest(serviceCode, request);
}

std::int32_t STDCALL BureauNet::Send(zdgxhl::INetRequest* request) {
  EnsureManager();
  ++exchanges_;
  return net_->Send(request);
}

void STDCALL BureauNet::GetLastError(IntfPtr<zdgxhl::IErrorInfo>& error) {
  if (net_) {
    net_->GetLastError(error);
    return;
  }
  error = zhost::NewErrorInfo();
}

}  // namespace zapp
