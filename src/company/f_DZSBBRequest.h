// The DZSBB request envelope: the small GBK document that goes with a request
// to the bureau. Its one BTXX element carries seven attributes in a fixed
// order; the company and registration-data requests put BTXX into a
// QQKJYWRXX element, the feedback request into its own element (written by its
// manager around DZSBBBtxxElement).
//
// Attribute values are XML-escaped (quote, "<", ">", "&", and the line and tab
// characters), so that a value typed by the user can neither break nor change
// the document; ordinary values come out unchanged.
#pragma once

#include "f_Base.h"

namespace zdgxhl {

struct TDZSBBBtxx {
  WideString KJYWRBM;      // code of the requesting taxpayer
  WideString KJYWRMC;      // its name
  WideString SWDJZH;       // its tax registration certificate number
  WideString FFYF;         // month of the request
  WideString QQRQ;         // request date
  WideString WJLX;         // kind of file requested
  WideString FILEVERSION;  // version of the requesting program
};

// The declaration of a DZSBB document (a blank before "?>").
inline constexpr char16_t kDZSBBDeclaration[] = u"<?xml version=\"1.0\" encoding=\"GBK\" ?>";
// The kind of file for company and registration data.
inline constexpr char16_t kWJLXCompanyData[] = u"25";

// The text escaped for a double-quoted XML attribute value.
WideString XmlAttrEscape(std::u16string_view value);
// <BTXX KJYWRBM="..." KJYWRMC="..." SWDJZH="..." FFYF="..." QQRQ="..." WJLX="..." FILEVERSION="..." />
WideString DZSBBBtxxElement(const TDZSBBBtxx& btxx);
// The whole company-data request in one line:
// declaration, <DZSBB><QQKJYWRXX>BTXX</QQKJYWRXX></DZSBB>.
WideString DZSBBKjywrRequestText(const TDZSBBBtxx& btxx);
// Writes that request as GBK bytes into the file (raises EFailure, or
// EConvertError for a character GBK cannot hold).
void WriteDZSBBKjywrRequest(const WideString& fileName, const TDZSBBBtxx& btxx);

}  // namespace zdgxhl
