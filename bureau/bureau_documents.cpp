/*
 * Builds the XML texts the bureau sends back, each by plain concatenation into one string. Element
 * texts go through El, which escapes them, while tag names are fixed in the code. The registration
 * payload and the reply head are converted to GBK as their last step; the other documents stay in
 * UTF-8. The functions share only constants and keep no state, so they can be called in any order.
 */
#include "bureau_documents.h"

#include <stdexcept>

namespace bureau {

namespace {
const char* kUtf8Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char* kGbkDecl = "<?xml version=\"1.0\" encoding=\"GBK\"?>";

// Only the text is escaped; the name is written as given and must already be a valid tag.
std::string El(const std::string& name, const std::string& text) {
  return "<" + name + ">" + XmlEscape(text) + "</" + name + ">";
}

// Throws if the conversion fails, so a caller gets no partly converted document.
std::string ToGbk(const std::string& utf8) {
  std::string gbk;
  if (!Utf8ToGbk(utf8, gbk)) throw std::runtime_error("text cannot be written in GBK");
  return gbk;
}
}  // namespace

// Each row becomes a block of its own with one ROW element, and its values are attributes, not
// child elements. Values are escaped, attribute names are not.
std::string RegistrationPayload(const std::vector<Attributes>& rows) {
  std::string s = kGbkDecl;
  s += "<QYXX>";
  for (const Attributes& row : rows) {
    s += "<SB_KJYWRJBXX><BTXX WJLX=\"25\"/><JCXX><ROW";
    for (const auto& [name, value] : row) s += " " + name + "=\"" + XmlEscape(value) + "\"";
    s += "/></JCXX></SB_KJYWRJBXX>";
  }
  s += "</QYXX>";
  // Converted as a whole, declaration included, so that the bytes match the encoding it announces.
  return ToGbk(s);
}

std::string ReplyHead(const std::string& wjlx, std::size_t count) {
  std::string s = kGbkDecl;
  s += "<SB_HEAD>" + El("FHDM", "0") + El("FHXX", "成功") + El("WJLX", wjlx) + El("JLS", std::to_string(count)) +
       "</SB_HEAD>";
  return ToGbk(s);
}

std::string SummaryReply(const std::vector<SummaryReplyRow>& rows) {
  std::string s = kUtf8Decl;
  s += "<taxML><zdhzsjlb>";
  for (const auto& r : rows) {
    s += "<zdhzsj>" + El("hzsjbh", r.Hzsjbh) + El("ssgsnsrsbh", r.Ssgsnsrsbh) + El("ssgsnsrmc", r.Ssgsnsrmc) +
         El("sfhgt", r.Sfhgt) + El("jymxbz", r.Jymxbz) + El("skssqq", r.Skssqq) + El("skssqz", r.Skssqz) +
         El("sre", r.Sre) + El("mssdje", r.Mssdje) + El("zykcdjze", r.Zykcdjze) + El("ynssde", r.Ynssde) +
         El("ynse", r.Ynse) + El("yingkjse", r.Yingkjse) + El("ykjse", r.Ykjse) + El("ybtse", r.Ybtse) +
         El("sl", r.Sl) + "</zdhzsj>";
  }
  s += "</zdhzsjlb></taxML>";
  return s;
}

std::string DeclarationFeedbackDoc(const std::string& wysbh, int sfcg, const std::string& fkxx,
                                   const std::string& yzpzxh) {
  std::string s = kUtf8Decl;
  s += "<taxML><sbfkbody><sbfkxx>" + El("jywysbh", wysbh) + El("sfcg", std::to_string(sfcg)) + El("fkxx", fkxx);
  // Left out altogether, not written empty, when there is no receipt number, as with a pending or
  // refused declaration.
  if (!yzpzxh.empty()) s += El("yzpzxh", yzpzxh);
  s += "</sbfkxx></sbfkbody></taxML>";
  return s;
}

// The text comes before the two amounts in the parameters, all of them strings, so a swapped
// argument would compile unnoticed.
std::string DeductionFeedbackDoc(const std::string& wysbh, int sfcg, const std::string& fkxx,
                                 const std::string& ykkhj, const std::string& ykje) {
  std::string s = kUtf8Decl;
  s += "<taxML><kkfkbody><kkfkxx>" + El("jywysbh", wysbh) + El("sfcg", std::to_string(sfcg)) + El("fkxx", fkxx) +
       El("ykkhj", ykkhj) + El("ykje", ykje) + "</kkfkxx></kkfkbody></taxML>";
  return s;
}

std::string InvalidationFeedbackDoc(const std::string& wysbh, const std::string& zfpch, const std::string& fkxx,
                                    int sfcg) {
  std::string s = kUtf8Decl;
  // This document uses upper-case tags, unlike the other feedback documents.
  s += "<taxML><zffk>" + El("WYSBH", wysbh) + El("ZFPCH", zfpch) + El("FKXX", fkxx) +
       El("SFCG", std::to_string(sfcg)) + "</zffk></taxML>";
  return s;
}

// An empty list still gives a complete document with an empty body.
std::string ForeignPersonsDoc(const std::string& kjywrsbh, const std::vector<ForeignPerson>& persons) {
  std::string s = kUtf8Decl;
  s += "<taxML><zrrxx><zrrxxtitle>" + El("kjywrsbh", kjywrsbh) + "</zrrxxtitle><zrrxxbody>";
  for (const auto& p : persons)
    s += "<zrrxxmx>" + El("zzlxDm", p.ZzlxDm) + El("zzhm", p.Zzhm) + El("nsrsbh", p.Nsrsbh) + "</zrrxxmx>";
  s += "</zrrxxbody></zrrxx></taxML>";
  return s;
}

std::string FeedbackSummaryDoc(const std::string& wysbh) {
  std::string s = kUtf8Decl;
  s += "<taxML><fkxxbody>" + El("jywysbh", wysbh) + "</fkxxbody></taxML>";
  return s;
}

}  // namespace bureau
