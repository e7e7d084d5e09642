/*
 * Carries requests to the bureau through an HTTP manager that is built again when the configured
 * address or timeouts change. Send records the outcome of each call, sent or refused, and
 * GetLastError answers from that state.
 */
#include "host_objects.h"

#include "core/host_core.h"
#include "interrupt.h"

namespace zapp {

void BureauNet::EnsureManager() {
  zhost::HttpNetOptions o = options_();
  // Just these three values are compared; other options are picked up at the next rebuild.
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
  refused_ = Interrupted();
  if (refused_) {
    // Interrupted: no new exchange begins; it fails as an unreachable bureau does.
    lastCode_ = -1;
    lastReason_ = "interrupted: the request was not sent";
    return -1;
  }
  ++exchanges_;
  std::int32_t code;
  {
    RequestInFlight flight;
    code = net_->Send(request);
  }
  lastCode_ = code;
  lastReason_ = zhost::ToUtf8(net_->LastErrorText());
  return code;
}

void STDCALL BureauNet::GetLastError(IntfPtr<zdgxhl::IErrorInfo>& error) {
  // A refused send never reached net_, whose error could only belong to an earlier exchange, so
  // the error object is built here.
  if (refused_) {
    error = zhost::NewErrorInfo();
    error->SetError(-1, zhost::FromUtf8(lastReason_));
    return;
  }
  if (net_) {
    net_->GetLastError(error);
    return;
  }
  error = zhost::NewErrorInfo();
}

}  // namespace zapp
