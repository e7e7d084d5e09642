// The bureau's company-data exchange (service "6002"), shared by the company
// download and the supplementary registration record: the transmission
// request, the reply package and the company data row it carries.
//
// Reply package: "SB_HEAD.xml" (the reply's header) and "qyxgxx.xml" are
// passed over; "qyjbxx.zip" is an encrypted archive, decrypted into the work
// folder and unpacked into a fresh folder there, whose last file other than
// "SB_HEAD.xml" is the payload; any other file is the payload itself. When
// several files qualify the last one wins. Names compare case-insensitively.
//
// Payload: the document element has one SB_KJYWRJBXX child per company, each
// with a BTXX child; the data row is JCXX/ROW, or ROW directly under
// SB_KJYWRJBXX, its values in attributes (trimmed when read).
#pragma once

#include <vector>

#include "f_BusinessObject.h"
#include "f_CommonIntf.h"
#include "f_NetMgrIntf.h"
#include "f_ResultCodes.h"
#include "f_Routines.h"
#include "f_Status.h"
#include "f_Texts.h"
#include "zplatform.h"

namespace zdgxhl {

inline constexpr char16_t kServiceCodeCompanyData[] = u"6002";
inline constexpr char16_t kReplyArchiveFile[] = u"qyjbxx.zip";
inline constexpr char16_t kReplyChangesFile[] = u"qyxgxx.xml";
inline constexpr char16_t kTextDecryptFailed[] = u"解析企业信息文件失败。";
inline constexpr char16_t kTextUnzipFailed[] = u"解压缩企业信息文件失败。";
// Set with kErrNoCompanyNode: no company node, or no BTXX in it.
inline constexpr char16_t kTextNoCompanyNode[] = u"规则文件信息不正确：未找到扣缴义务人信息文件。";

// A "6002" request with the request document attached under its own name
// with the extension ".zip", and the head values in their order: KJYWRBM,
// RequestFlag "N", DJXH, RequestTime, AppValue, FileVersion, OptionA/B/C
// empty, ModeFlag "1".
IntfPtr<INetRequest> NewCompanyDataRequest(INetManager& net, const WideString& requestFile,
                                           const WideString& kjywrbm, const WideString& djxh);

// Writes the request document of a "6002" request for the requester kjywrbm
// into fileName: BTXX with the current period's month, the company-data file
// kind and the program's file version (raises as WriteDZSBBKjywrRequest).
void WriteCompanyDataRequest(const WideString& fileName, const WideString& kjywrbm);

// Sends the request: ok when Send gives 0, else the network's last error (its
// code and text) as the failure.
TStatus SendCompanyDataRequest(INetManager& net, INetRequest& request);

// The full names of the files the request received, in order.
std::vector<WideString> ReceivedFileNames(INetRequest& request);

// Chooses the payload among the received files (empty: none). Decryption or
// unpacking failure: code 1 with its text.
TStatus SelectCompanyPayload(const std::vector<WideString>& files, WideString& payload);

// Loads the payload; a document the XML reader refuses is code 1 with the
// decryption text (the company data cannot be read), logged under the
// operation's name with the reader's message.
TStatus LoadCompanyPayload(const char16_t* operation, const WideString& payload, zplat::XmlDocument& document);

// The data row of a SB_KJYWRJBXX node (null when it has none).
zplat::XmlNode CompanyDataRow(const zplat::XmlNode& company);

// Copies the attributes the row carries into the record's properties of the
// same meaning (NSRBM_NEW to NSRSBH, KJYWRMC to QYMC, ...), trimmed; an absent
// attribute leaves its property alone. Then an empty HYMC becomes the name the
// host's industry table gives for HYDM.
void FillFromCompanyRow(TBusinessObject& record, const zplat::XmlNode& row);

}  // namespace zdgxhl
