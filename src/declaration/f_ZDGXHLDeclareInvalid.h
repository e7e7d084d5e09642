// Amendment and invalidation of declared declarations (declaration manager
// only).
//
// Amendment stores the next version of a declaration (same WYID, SBCS + 1,
// XZCS + 1, SBLX 1, undeclared), ready to be declared again; the amended
// version's row stays as it is.
//
// Invalidation writes the request document "sh_cxsb_request.xml" (UTF-8):
//   <?xml version="1.0" encoding="UTF-8"?> CR LF
//   <taxML xsi:type="sbbzftjrequest" bbh="String" xmlbh="String"
//    xmlmc="String" xsi:schemaLocation="<data namespace> CR LF
//    TaxMLBw_GSGL_SB_340_Request_V1.0.xsd" xmlns="<data namespace>"
//    xmlns:xsi="..."> (one line; the CR LF is inside the attribute value)
//   <jywysbh>WYSBH</jywysbh><lrrDm>99999999999</lrrDm></taxML>
// wraps it in the transmission envelope (plain-content body) and sends the
// envelope under service "6047" with a new batch number ZFPCH. The exchange
// leaves ZFFKBZ 2 (awaiting the bureau's answer in the feedback) or, when it
// failed, 0; either way ZFPCH and ZFSJ are stored with the version.
//
// Each worker runs in its own operation frame ("TZDGXHLDeclareMgr.<name>":
// a raised failure logged and set as error 1000001).
#pragma once

#include <cstdint>
#include <string>

#include "f_ZDGXHLDeclareIntf.h"

namespace zdgxhl {

class TZDGXHLDeclareMgr;

inline constexpr char16_t kInvalidServiceCode[] = u"6047";
inline constexpr char16_t kInvalidRequestFileName[] = u"sh_cxsb_request.xml";
inline constexpr char16_t kInvalidSchemaFile[] = u"TaxMLBw_GSGL_SB_340_Request_V1.0.xsd";
inline constexpr char16_t kInvalidOperatorCode[] = u"99999999999";
inline constexpr char16_t kAmendStoreFailedText[] = u"更新申报反馈信息出错，请联系服务商。";

// The next version of info, stored. 0; -1 (error 2003004) when it cannot be
// stored. The progress view is finished in every case.
std::int32_t DoStartAmendDeclare(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, IProgressView* progress);
// The invalidation request document of wysbh: the UTF-8 bytes of the file.
std::string InvalidRequestDocument(const WideString& wysbh);
// Writes the request document and its envelope; fileName receives the
// envelope's full name. 0 or -1; on failure fileName is not to be used (see
// GenerateTechnicFile).
std::int32_t DoGenerateInvalidFile(TZDGXHLDeclareMgr& mgr, WideString& fileName, IZDGXHLDeclareInfo* info);
// Sends the envelope; true when the exchange took place (ZFFKBZ 2), false
// when it failed (ZFFKBZ 0, the network's error in the manager's ErrorInfo).
// False too when the outcome could not be stored: the record keeps its
// ZFFKBZ and ZFSJ of before, and a request that went out is reported as the
// database's failure (error 1000002).
bool DoSendInvalidInfo(TZDGXHLDeclareMgr& mgr, IZDGXHLDeclareInfo* info, const WideString& fileName);

}  // namespace zdgxhl
