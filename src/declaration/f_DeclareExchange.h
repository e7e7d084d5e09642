// What the network declarations of the declaration and the summary-data
// managers share: the exchange of a declaration package on service "6012"
// and the log of its result.
#pragma once

#include <cstdint>

#include "f_CommonIntf.h"
#include "f_NetMgrIntf.h"

namespace zdgxhl {

// A request of the host's network for one service, with its head and its
// list of files to send.
struct TNetRequest {
  IntfPtr<INetRequest> Request;
  IntfPtr<IHttpHead> Head;
  IntfPtr<INetFiles> Files;
};
// Raises when the host cannot make the request or leaves out its head or files.
TNetRequest NewNetRequest(INetManager& net, const WideString& service);
// Adds the file fileName to files, sent as travelName; raises when the host
// gives no file item.
void AddSendFile(INetFiles& files, const WideString& travelName, const WideString& fileName);

// Sends the declaration package of wysbh ("<wysbh>.zip", with params) under
// service "6012", carrying each file named in reportFile (one name per line,
// each sent under its bare file name). The result is the code of Send; the
// caller reads the network's last error.
std::int32_t SendDeclarePackage(INetManager& net, const WideString& wysbh, const WideString& params,
                                const WideString& reportFile);

// Logs "申报结果:[code]" and "申报结果：" with the text of error.
void LogDeclareResult(std::int32_t code, IErrorInfo* error);

}  // namespace zdgxhl
