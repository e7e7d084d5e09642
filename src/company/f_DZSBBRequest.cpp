/*
 * Builds the request document from the inside out and saves it: each value is escaped, the seven
 * become attributes of one element, and the envelope and declaration go around that element. The
 * text stays UTF-16 until the last step, where it is converted to bytes for the file.
 */
#include "f_DZSBBRequest.h"

#include "f_Routines.h"

namespace zdgxhl {

WideString XmlAttrEscape(std::u16string_view value) {
  WideString out;
  // A lower bound: escaping can lengthen the text, as when A&B grows from 3 characters to 7.
  out.reserve(value.size());
  for (char16_t c : value) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'"': out += u"&quot;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      // Kept as character references: a parser would turn them into blanks.
      case u'\t': out += u"&#9;"; break;
      case u'\n': out += u"&#10;"; break;
      case u'\r': out += u"&#13;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

WideString DZSBBBtxxElement(const TDZSBBBtxx& b) {
  // Array order is attribute order in the document. The entries point into b, so no value is
  // copied before escaping.
  const std::pair<const char16_t*, const WideString*> attrs[] = {
      {u"KJYWRBM", &b.KJYWRBM}, {u"KJYWRMC", &b.KJYWRMC}, {u"SWDJZH", &b.SWDJZH},           {u"FFYF", &b.FFYF},
      {u"QQRQ", &b.QQRQ},       {u"WJLX", &b.WJLX},       {u"FILEVERSION", &b.FILEVERSION},
  };
  WideString s = u"<BTXX";
  for (const auto& [name, value] : attrs) s += u" " + WideString(name) + u"=\"" + XmlAttrEscape(*value) + u"\"";
  s += u" />";
  return s;
}

WideString DZSBBKjywrRequestText(const TDZSBBBtxx& btxx) {
  return WideString(kDZSBBDeclaration) + u"<DZSBB><QQKJYWRXX>" + DZSBBBtxxElement(btxx) + u"</QQKJYWRXX></DZSBB>";
}

void WriteDZSBBKjywrRequest(const WideString& fileName, const TDZSBBBtxx& btxx) {
  SaveTextToFile(ToAnsi(DZSBBKjywrRequestText(btxx)), fileName);
}

}  // namespace zdgxhl
