// The transmission envelope: the one file in which a declaration (or an
// invalidation request) travels to the bureau, and the pieces of the report
// package both managers build around it.
//
// Envelope (UTF-8 without byte-order mark):
//   <?xml version="1.0" encoding="UTF-8" ?> CR LF
//   <service xmlns="<service namespace>" xmlns:xsi="..."> CR LF
//   <head> CR LF, "  <tran_id>..</tran_id>" CR LF and the same for channel_id,
//   tran_seq, tran_date, tran_time, then the expands
//   ("    <expand>        <name>N</name>        <value>V</value>    </expand>"
//   one after the other), "  </head>" CR LF
//   the body, CR LF
//   </service>
// Body of mode 0 (declaration): "<body><![CDATA[" + the sbxxbcrequest taxML
// document whose ywbw holds the Base64 of the zipped business files as an
// inner CDATA section + "]]></body>". Body of mode 1 (invalidation):
// "<body><![CDATA[" + the business files' contents back to back + "]]></body>".
//
// The channel password goes into the "Password" expand; it is a secret and
// is never logged.
#pragma once

#include <cstdint>

#include "f_Base.h"
#include "f_CommonIntf.h"

namespace zdgxhl {

inline constexpr char16_t kEnvelopeKind[] = u"KJSDSBGB";
inline constexpr char16_t kNoBusinessFileText[] = u"组织申报文件失败。原因：没有业务报文。";
inline constexpr char16_t kZipFailedText[] = u"组织申报文件失败。原因：压缩业务报文时失败。";
inline constexpr std::int32_t kEnvelopeDeclare = 0;  // mode 0: declaration body
inline constexpr std::int32_t kEnvelopeContent = 1;  // mode 1: plain-content body

// What the envelope takes from the declaration being packaged.
struct TEnvelopeDeclaration {
  WideString WYSBH;
  WideString DJXH;        // the agent's registration (FJXXItem.DJXH); required in mode 0
  bool HasFJXX = false;   // the declaration carries the agent's supplementary record
  WideString SDYF;
  WideString YZPZXH;
  std::int32_t SBLX = 0;
};

// Writes the envelope of the business files into the working folder's
// "technic_file_KJSDSBGB.xml" and returns its name in fileName. 0; -1 with
// the message shown and set as 1000001 when there is no business file or
// they cannot be zipped. Other failures raise.
std::int32_t WriteTechnicFile(const TEnvelopeDeclaration& decl, IWideStrings* businessFiles, std::int32_t mode,
                              IErrorInfo* error, WideString& fileName);

// The file that is sent: the working folder's "<WYSBH>.xml", a copy of the
// envelope (an existing file is replaced; a failed copy is not an error).
// Raises for a WYSBH that cannot be a plain file name.
WideString CopyEnvelopeForSending(const WideString& envelope, const WideString& wysbh);

// The parameter string sent with the package: QSRQ and ZZRQ (first and last
// day of sdyf, "YYYYMMDD"), BBLB "SB0603" and sblxDm.
WideString ReportParams(const WideString& sdyf, std::int32_t sblx);

}  // namespace zdgxhl
