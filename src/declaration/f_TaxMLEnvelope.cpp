// The transmission envelope and the package pieces around it (see
// f_TaxMLEnvelope.h).
#include "f_TaxMLEnvelope.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "f_Accessors.h"
#include "f_DateUtils.h"
#include "f_Errors.h"
#include "f_KJBGBDocument.h"
#include "f_Routines.h"
#include "f_SubAppIntf.h"
#include "f_SysConfigIntf.h"
#include "f_TaxMLIntf.h"
#include "f_Texts.h"

namespace zdgxhl {

namespace {

// Turns a list of finished business documents into one envelope file for the network exchange. In
// declare mode the documents are zipped, and the zip's Base64 text is set inside a request
// document that itself sits in the envelope's CDATA body; in the other mode the documents' own
// text becomes the body. Everything but the Base64 is put together in memory first, then the file
// is written in one pass: opening, package, closing. A caller writes the envelope first, then
// copies it under the declaration's number, and builds the parameter string separately from the
// month and type.
constexpr char16_t kBodySchemaFile[] = u"TaxMLBw_GSGL_SB_079_Request_V1.1.xsd";

// Widens byte by byte, which is right for ASCII only; the callers here pass formatted dates.
WideString Ascii(const std::string& s) { return WideString(s.begin(), s.end()); }

// Keeps the list's order, which is also the order in which the content mode joins the documents.
std::vector<WideString> Names(IWideStrings& list) {
  std::vector<WideString> names;
  const std::int32_t n = list.GetCount();
  for (std::int32_t i = 0; i < n; ++i) {
    WideString s;
    list.GetString(i, s);
    names.push_back(s);
  }
  return names;
}

// The value goes in as it is, so callers escape whatever is not a fixed literal. No CR LF is
// added: all expand elements and the closing head tag end up on one line.
void AppendExpand(WideString& out, std::u16string_view name, std::u16string_view value) {
  out += u"    <expand>        <name>";
  out += name;
  out += u"</name>        <value>";
  out += value;
  out += u"</value>    </expand>";
}

// The sbxxbcrequest document of mode 0, its ywbw the inner CDATA section that
// a reader of the body sees as <ywbw><![CDATA[...]]></ywbw>: the text before
// the Base64 of the package and the text after it (the package is written
// between them from its file, so that it is never held whole).
void DeclarationBodyDocument(IBaseFuncs& funcs, const TEnvelopeDeclaration& d, WideString& before, WideString& after) {
  const WideString ns = funcs.XmlEscape(GetSysConfig()->GetDataNamespace());
  const TDocPeriod period = PeriodOf(funcs, d.SDYF);
  WideString doc = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // The bureau's own form of this start tag: no blank after the xmlmc and
  // the schema-location values.
  doc += u"<taxML xsi:type=\"sbxxbcrequest\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\"xsi:schemaLocation=\"" +
         ns + u" " + kBodySchemaFile + u"\"xmlns=\"" + ns + u"\" xmlns:xsi=\"" + kXsiNamespace + u"\">";
  AppendElement(doc, u"jywysbh", funcs.XmlEscape(d.WYSBH));
  AppendElement(doc, u"yzpzzlDm", u"BDA0610135");
  doc += u' ';
  AppendElement(doc, u"djxh", funcs.XmlEscape(d.DJXH));
  AppendElement(doc, u"sblxDm", IntToWide(d.SBLX));
  // This text lies inside the envelope's own CDATA section, where a second opening mark is plain
  // text and starts nothing.
  doc += u"<ywbw><![CDATA[";
  before = std::move(doc);
  // CDATA sections do not nest, so the inner end mark is split over two outer sections. The first
  // two brackets are content, the next "]]>" closes the outer section, and a new one opens with
  // ">". A reader of the body gets "]]></ywbw>" back.
  doc = u"]]]]><![CDATA[></ywbw>";
  AppendElement(doc, u"sssqq", period.Start);
  AppendElement(doc, u"sssqz", period.End);
  AppendElement(doc, u"slswjgDm", u"");
  AppendElement(doc, u"version", u"V1.1");
  AppendElement(doc, u"yzpzxh", funcs.XmlEscape(d.YZPZXH));
  AppendElement(doc, u"ywlxDm", u"A061005014");
  doc += u"</taxML>";
  after = std::move(doc);
}

// Appends the Base64 text of a file to out, read a piece at a time (pieces of
// a multiple of three bytes encode to the same text as the whole).
void WriteBase64OfFile(const WideString& fileName, std::ofstream& out) {
  std::ifstream in(zplat::NativePath(fileName), std::ios::binary);
  if (!in) throw EFailure(u"无法打开文件" + fileName);
  // 49152 bytes is 3 * 16384, so a full piece gives 65536 characters without padding; only the
  // last, shorter piece may end in "=".
  std::string piece(48 * 1024, '\0');
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The last read usually hits the end of the file and fails, yet still delivers bytes; the
    // count, not the stream state, tells what to encode.
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    const std::string text = Base64Encode(std::string_view(piece.data(), got));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // The loop ends alike at the end of the file and on a read error; only the latter sets bad.
  if (in.bad()) throw EFailure(u"无法读取文件" + fileName);
}

void CopyReplacing(const WideString& from, const WideString& to) {
  std::filesystem::copy_file(zplat::NativePath(from), zplat::NativePath(to),
                             std::filesystem::copy_options::overwrite_existing);
}

// For failures that the caller then returns as -1: the user has seen the text and error, when
// given, holds it. Other failures are raised instead.
void ShowFailure(IErrorInfo* error, const char16_t* text) {
  ShowMsg(text);
  if (error) error->SetError(kErrCaughtFailure, text);
}

}  // namespace

std::int32_t WriteTechnicFile(const TEnvelopeDeclaration& decl, IWideStrings* businessFiles, std::int32_t mode,
                              IErrorInfo* error, WideString& fileName) {
  // Checked first, because every later choice treats a mode other than declare as content.
  if (mode != kEnvelopeDeclare && mode != kEnvelopeContent) throw EFailure(u"无效的申报文件模式：" + IntToWide(mode));
  if (!businessFiles || businessFiles->GetCount() == 0) {
    ShowFailure(error, kNoBusinessFileText);
    return -1;
  }
  // Only the declare body carries the registration number, which EnvelopeOf leaves empty without
  // this record.
  if (mode == kEnvelopeDeclare && !decl.HasFJXX) throw EFailure(kNoFJXXText);
  IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
  IntfPtr<ISysConfig> config = GetSysConfig();
  IntfPtr<ISubAppInfo> subApp = GetSubAppInfo();
  IntfPtr<ICurrentKjywr> agent = GetCurrentKjywr();
  if (!agent) throw EFailure(kNoCurrentAgentText);
  const WideString workDir = subApp->GetWorkDir();
  const std::vector<WideString> files = Names(*businessFiles);

  const WideString tranId = mode == kEnvelopeDeclare ? config->GetDeclareTranId() : config->GetInvalidTranId();
  const WideString channelId =
      mode == kEnvelopeDeclare ? config->GetDeclareChannelId() : config->GetInvalidChannelId();
  // Taken once, so that the zip's name and the head's date and time agree.
  const WideString stamp = Ascii(DateStamp17(zplat::Now()));

  // The body is kept in two halves because the Base64 goes between them straight from the zip
  // file.
  std::string body = "<body><![CDATA[";
  std::string bodyEnd;
  WideString zipName;
  if (mode == kEnvelopeDeclare) {
    zipName = workDir + stamp + Format(u"_%s.zip", {kEnvelopeKind});
    WideString list;
    // One path per line, the last one also ended by CR LF.
    for (const WideString& f : files) list += f + u"\r\n";
    // Zipping comes before the envelope is opened, so a refused zip leaves an earlier envelope
    // file untouched.
    if (!funcs->ZipFiles(list, zipName)) {
      ShowFailure(error, kZipFailedText);
      return -1;
    }
    WideString before, after;
    DeclarationBodyDocument(*funcs, decl, before, after);
    body += U8(before);
    bodyEnd = U8(after);
  } else {
    for (const WideString& f : files) {
      // Read from a copy, so that a file still held open elsewhere is read whole.
      const WideString copy = funcs->NewTempFileName(u".~tmp");
      if (copy.empty()) throw EFailure(u"无法取得临时文件名。");
      CopyReplacing(f, copy);
      AnsiString content;
      LoadTextFromFile(copy, content);
      // The bytes are joined without conversion or separator.
      body += content;
    }
  }
  bodyEnd += "]]></body>\r\n";

  IntfPtr<ITaxMLService> taxML = GetTaxMLService();
  // The seed is set before the sequence id is asked for; tran_seq takes a further unique id of its
  // own.
  taxML->SetSequenceSeed(funcs->NewUniqueId());
  const WideString tranSeq = funcs->NewUniqueId();
  const WideString sequenceId = taxML->GetSequenceId();

  auto esc = [&](const WideString& s) { return funcs->XmlEscape(s); };
  WideString head = u"<head>\r\n";
  auto line = [&](std::u16string_view name, const WideString& value) {
    head += u"  ";
    AppendElement(head, name, value);
    head += u"\r\n";
  };
  line(u"tran_id", esc(tranId));
  line(u"channel_id", esc(channelId));
  line(u"tran_seq", esc(tranSeq));
  // The first 8 characters of the stamp are the date, the following 9 the time.
  line(u"tran_date", stamp.substr(0, 8));
  line(u"tran_time", stamp.substr(8, 9));
  AppendExpand(head, u"dzqjbs", u"201209081117");
  AppendExpand(head, u"Password", esc(config->GetChannelPassword()));
  AppendExpand(head, u"jywysbh", esc(decl.WYSBH));
  AppendExpand(head, u"nsrsbh", esc(agent->GetNSRSBH()));
  AppendExpand(head, u"swjgdm", esc(agent->GetSWJGDM()));
  AppendExpand(head, u"version", u"v1.1");
  AppendExpand(head, u"btfdwbh", esc(agent->GetBTFDWBH()));
  AppendExpand(head, u"dzbszhh", esc(agent->GetDZBSZHH()));
  AppendExpand(head, u"ProdouctVersion", esc(subApp->GetFileVersion()));
  AppendExpand(head, u"sequenceid", esc(sequenceId));
  head += u"  </head>\r\n";

  WideString start = u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<service xmlns=\"";
  start += esc(config->GetServiceNamespace()) + u"\" xmlns:xsi=\"" + kXsiNamespace + u"\">\r\n";
  // The name holds no stamp or number, so each call overwrites the envelope of the call before. It
  // is set before the file is opened and may therefore name an incomplete file after a failure.
  fileName = workDir + Format(u"technic_file_%s.xml", {kEnvelopeKind});
  std::ofstream out(zplat::NativePath(fileName), std::ios::binary | std::ios::trunc);
  if (!out) throw EFailure(u"无法创建文件" + fileName);
  const std::string opening = U8(start) + U8(head) + body;
  out.write(opening.data(), static_cast<std::streamsize>(opening.size()));
  if (mode == kEnvelopeDeclare) WriteBase64OfFile(zipName, out);
  const std::string closing = bodyEnd + "</service>";
  out.write(closing.data(), static_cast<std::streamsize>(closing.size()));
  out.close();
  // Checked after close, since buffered bytes may fail only then; an earlier failed write also
  // still shows here.
  if (!out) throw EFailure(u"写入文件失败：" + fileName);
  return 0;
}

WideString CopyEnvelopeForSending(const WideString& envelope, const WideString& wysbh) {
  // The number names a file in the working folder: nothing that leads elsewhere.
  const bool plain = !wysbh.empty() && wysbh != u"." && wysbh != u".." &&
                     wysbh.find_first_of(u"/\\:*?\"<>|") == WideString::npos && wysbh.find(u'\0') == WideString::npos;
  if (!plain) throw EFailure(u"申报唯一号不能用作文件名：" + wysbh);
  // A number "123" gives "123.xml" in the working folder, a name per declaration, unlike the
  // envelope's shared one.
  const WideString reportFile = GetSubAppInfo()->GetWorkDir() + wysbh + u".xml";
  std::error_code ec;
  std::filesystem::copy_file(zplat::NativePath(envelope), zplat::NativePath(reportFile),
                             std::filesystem::copy_options::overwrite_existing, ec);
  return reportFile;
}

// The month's bounds are written without dashes here: 202402 gives QSRQ 20240201 and ZZRQ
// 20240229.
WideString ReportParams(const WideString& sdyf, std::int32_t sblx) {
  IntfPtr<IBaseFuncs> funcs = GetBaseFuncs();
  WideString params;
  funcs->SetParamValue(params, u"QSRQ", Ascii(FormatDateTime("yyyymmdd", funcs->FirstDayOfMonth(sdyf))));
  funcs->SetParamValue(params, u"ZZRQ", Ascii(FormatDateTime("yyyymmdd", funcs->LastDayOfMonth(sdyf))));
  funcs->SetParamValue(params, u"BBLB", u"SB0603");
  funcs->SetParamValue(params, u"sblxDm", IntToWide(sblx));
  return params;
}

}  // namespace zdgxhl
