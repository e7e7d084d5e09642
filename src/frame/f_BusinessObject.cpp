/*
 * Gives business objects access to their properties as text, by index or by name, driven by the
 * property table that Props() returns. Reading takes the typed value from the entry's Read and
 * formats it in PropValueToText. Writing goes through SetPropTextCore, which parses the text by
 * the property's type, passes the typed value to Write and rewords a failure to name class,
 * property and text. AssignFromObject and ClearProps walk the same table, and entries without a
 * Write are skipped by all writers. The failure message helpers used around the library are here
 * too.
 */
#include "f_BusinessObject.h"

#include <cmath>
#include <cstdlib>

#include "f_DateUtils.h"
#include "f_Routines.h"

namespace zdgxhl {

// The UTF-8 copy is made from the member because the parameter has been moved from by then; this
// relies on message_ being declared before utf8_.
EFailure::EFailure(WideString message) : message_(std::move(message)), utf8_(U8(message_)) {}

// Rethrows the stored exception to sort it by type. A null pointer skips the rethrow and gives an
// empty text.
WideString FailureMessage(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const EFailure& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return LenientText(e.what());
  } catch (...) {
    return u"未知异常";
  }
  return WideString();
}

// Base entries come first, so an inherited property keeps its index in the derived class.
// IndexOfProp takes the first match, so a base entry also wins over an own entry of the same name.
TPropList ConcatProps(const TPropList& base, std::initializer_list<TPropInfo> own) {
  TPropList r(base);
  r.insert(r.end(), own.begin(), own.end());
  return r;
}

const TPropList& TBusinessObject::StaticProps() {
  static const TPropList none;
  return none;
}

namespace {

const char16_t* LabelOf(TPropType t) {
  switch (t) {
    case TPropType::Integer:
    case TPropType::Int64: return u"整型";
    case TPropType::String: return u"文本";
    case TPropType::Boolean: return u"布尔";
    case TPropType::DateTime: return u"日期/时间";
    case TPropType::Date: return u"日期";
    case TPropType::Time: return u"时间";
    case TPropType::Currency:
    case TPropType::Float: return u"金额";
    case TPropType::Interface: return u"";
  }
  return u"";
}

std::int32_t KindOf(TPropType t) {
  switch (t) {
    case TPropType::Integer: return pkInteger;
    case TPropType::Int64: return pkInt64;
    case TPropType::String: return pkText;
    case TPropType::Boolean: return pkEnumeration;
    case TPropType::Currency: return pkCurrency;
    case TPropType::Float: return pkFloat;
    case TPropType::Date: return pkDate;
    case TPropType::Time: return pkTime;
    case TPropType::DateTime: return pkDateTime;
    case TPropType::Interface: return pkInterface;
  }
  return pkNone;
}

// A plain decimal number as the platform's float conversion reads it:
// optional blanks, sign, digits with an optional point, optional exponent.
bool ReadNumber(std::u16string_view text, double& out) {
  // The character check comes before strtod because strtod would also take "inf", "nan" and
  // hexadecimal. The end test then refuses leftovers such as "1-2", and isfinite refuses "1e999".
  std::string s = U8(Trim(text));
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == 0 && std::isfinite(out);
}

// Up to 18 digits with an optional leading "-", the form a stored integer
// column reads as: read without a conversion (no overflow possible).
bool ReadPlainInteger(std::u16string_view text, std::int64_t& out) {
  const bool negative = !text.empty() && text[0] == u'-';
  const std::size_t first = negative ? 1 : 0;
  // Refuses both an empty text and a lone "-". Blanks or a leading "+" also fail in this function
  // and are left to the slower paths of ReadInteger.
  if (text.size() == first || text.size() - first > 18) return false;
  std::int64_t v = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  out = negative ? -v : v;
  return true;
}

// Tries three readings in turn: plain digits, then strtoll for forms such as "+5" or 19 digits,
// then a floating-point number, so "1e3" gives 1000. The result must lie within the property's Min
// and Max whichever way it was read.
std::int64_t ReadInteger(const TPropInfo& prop, std::u16string_view text) {
  if (std::int64_t v = 0; ReadPlainInteger(text, v)) {
    if (v < prop.Min || v > prop.Max) throw ERangeError(u"range");
    return v;
  }
  std::string s = U8(Trim(text));
  // whole numbers exactly (64-bit values lose digits in a double)
  if (!s.empty() && s.find_first_not_of("+-0123456789") == std::string::npos) {
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this number's.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (end && *end == 0) {
      if (errno == ERANGE || v < prop.Min || v > prop.Max) throw ERangeError(u"range");
      return v;
    }
  }
  double d = 0;
  if (!ReadNumber(text, d)) throw EConvertError(u"format");
  // "2.5" gives 2 and "3.5" gives 4 under the default rounding mode.
  double r = std::nearbyint(d);  // ties to even
  // Max + 1 as a bound: the 64-bit maximum itself rounds up to 2^63 as a double.
  if (!(r >= static_cast<double>(prop.Min) && r < static_cast<double>(prop.Max) + 1.0)) throw ERangeError(u"range");
  return static_cast<std::int64_t>(r);
}

Currency ReadMoney(std::u16string_view text) {
  // The text without "," and "￥", then trimmed: only ASCII can pass the
  // check below, so it is kept as such.
  std::string s;
  s.reserve(text.size());
  for (char16_t c : text) {
    // "￥1,234.50" becomes "1234.50". Commas are dropped wherever they stand, without a check of
    // the grouping.
    if (c == u',' || c == u'￥') continue;
    if (c > 0x7F) throw EConvertError(u"format");
    s.push_back(static_cast<char>(c));
  }
  std::size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  // An empty text, blanks or a lone "￥" count as zero, whereas ReadInteger raises a format failure
  // on empty text.
  s = a < b ? s.substr(a, b - a) : std::string("0.0");
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      throw EConvertError(u"format");
  Currency c;
  if (!Currency::TryParse(s, c)) {
    double d = 0;
    if (ReadNumber(W(s), d)) throw ERangeError(u"range");  // a number, but beyond the type
    throw EConvertError(u"format");
  }
  return c;
}

}  // namespace

// Read must deliver the alternative that belongs to prop.Type: both integer types use int64, and
// the three date types and Float use double. Otherwise std::get throws.
WideString PropValueToText(const TPropInfo& prop, const TPropValue& value) {
  switch (prop.Type) {
    case TPropType::Integer:
    case TPropType::Int64: return IntToWide(std::get<std::int64_t>(value));
    case TPropType::String: return std::get<WideString>(value);
    case TPropType::Boolean: return std::get<bool>(value) ? u"1" : u"0";
    case TPropType::DateTime: return W(FormatDateTime("yyyy-mm-dd hh:nn:ss", std::get<double>(value)));
    case TPropType::Date: return W(FormatDateTime("yyyy-mm-dd", std::get<double>(value)));
    case TPropType::Time: return W(FormatDateTime("hh:nn:ss", std::get<double>(value)));
    case TPropType::Currency: return W(std::get<Currency>(value).ToPropText());
    case TPropType::Float: {
      double d = std::get<double>(value);
      char buf[64];
      // This first text serves as a range probe and as the fallback result for large values. The
      // 15-digit text below restores the decimal value that was meant: 1.005 is stored slightly
      // lower, so "%.2f" gives "1.00" while "%.15g" gives "1.005", with the tie still there to be
      // rounded.
      std::snprintf(buf, sizeof buf, "%.2f", d);
      Currency c;
      // "#0.00" rounds the decimal value half away from zero
      if (std::fabs(d) < 9e14 && Currency::TryParse(buf, c)) {
        char exact[64];
        std::snprintf(exact, sizeof exact, "%.15g", d);
        if (Currency::TryParse(exact, c)) return W(c.ToPropText());
      }
      return W(buf);
    }
    case TPropType::Interface: return WideString();
  }
  return WideString();
}

// The index-based methods raise on a bad index through this check, while the name-based ones treat
// an unknown name as no property.
const TPropInfo& TBusinessObject::PropAt(std::int32_t index) const {
  const TPropList& p = Props();
  if (index < 0 || index >= static_cast<std::int32_t>(p.size()))
    throw EListError(Format(u"列表索引越界(%d)", {IntToWide(index)}));
  return p[static_cast<std::size_t>(index)];
}

namespace {
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// A table's name (NUL-terminated) against a name, ASCII case ignored, as
// SameText compares them; it stops at the first letter that differs, which
// for most names of a table is the first or second one.
bool IsPropName(const char16_t* prop, std::u16string_view name) {
  for (char16_t c : name) {
    const char16_t p = *prop++;
    // The NUL test comes before the next step, so a name longer than the table's does not read
    // past its end.
    if (p == 0 || AsciiUpper(p) != AsciiUpper(c)) return false;
  }
  // The table's name must end here too, or "ID" would match "IDType".
  return *prop == 0;
}
}  // namespace

std::int32_t TBusinessObject::IndexOfProp(const WideString& name) const {
  if (name.empty()) return -1;
  const TPropList& p = Props();
  for (std::size_t i = 0; i < p.size(); ++i)
    if (IsPropName(p[i].Name, name)) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t TBusinessObject::PropKind(std::int32_t index) const { return KindOf(PropAt(index).Type); }

std::int32_t TBusinessObject::PropKindByName(const WideString& name) const {
  std::int32_t i = IndexOfProp(name);
  return i < 0 ? pkNone : KindOf(Props()[static_cast<std::size_t>(i)].Type);
}

WideString TBusinessObject::PropName(std::int32_t index) const { return PropAt(index).Name; }

WideString TBusinessObject::PropText(std::int32_t index) const {
  const TPropInfo& p = PropAt(index);
  return PropValueToText(p, p.Read(*this));
}

// An unknown name gives the same empty text as an empty property; use IndexOfProp to tell them
// apart.
WideString TBusinessObject::PropTextByName(const WideString& name) const {
  std::int32_t i = IndexOfProp(name);
  return i < 0 ? WideString() : PropText(i);
}

void TBusinessObject::SetPropTextAt(std::int32_t index, const WideString& value) { SetPropTextCore(PropAt(index), value); }

// Unknown names are ignored without a failure.
void TBusinessObject::SetPropTextNamed(const WideString& name, const WideString& value) {
  std::int32_t i = IndexOfProp(name);
  if (i >= 0) SetPropTextCore(Props()[static_cast<std::size_t>(i)], value);
}

void TBusinessObject::SetPropTextCore(const TPropInfo& prop, const WideString& value) {
  // Tested before parsing, so even malformed text for a read-only property raises nothing.
  if (!prop.Write) return;
  // The value is parsed before Write is called, so a text that cannot be read leaves the property
  // unchanged. Failures raised by Write itself are reworded below as well.
  try {
    switch (prop.Type) {
      case TPropType::Integer:
      case TPropType::Int64: prop.Write(*this, TPropValue(ReadInteger(prop, value))); break;
      case TPropType::String: prop.Write(*this, TPropValue(value)); break;
      case TPropType::Boolean: {
        if (value == u"1" || SameText(value, u"TRUE")) {
          prop.Write(*this, TPropValue(true));
        } else if (value == u"0" || SameText(value, u"FALSE")) {
          prop.Write(*this, TPropValue(false));
        } else {
          // Other numeric spellings are accepted when they equal 0 or 1: "1.0" is true, "2" is a
          // range failure and an empty text a format failure.
          double d = 0;
          if (!ReadNumber(value, d)) throw EConvertError(u"format");
          if (d != 0 && d != 1) throw ERangeError(u"range");
          prop.Write(*this, TPropValue(d == 1));
        }
        break;
      }
      case TPropType::DateTime:
      case TPropType::Date:
      case TPropType::Time: prop.Write(*this, TPropValue(StrToDateEx(value))); break;
      case TPropType::Currency: prop.Write(*this, TPropValue(ReadMoney(value))); break;
      // Float text follows the money rules, so separators are dropped, empty means 0 and the
      // limits of Currency apply.
      case TPropType::Float: prop.Write(*this, TPropValue(ReadMoney(value).ToDouble())); break;
      case TPropType::Interface: break;
    }
  } catch (const ERangeError& e) {
    // Handled ahead of the EFailure clause, so that a range failure keeps its own wording.
    e.RaiseAgain(Format(u"给[%s]属性赋值异常，[%s]数据过大或者过小。",
                        {WideString(ClassName()) + u"." + prop.Name, value}));
  } catch (const EFailure& e) {
    e.RaiseAgain(Format(u"给[%s]属性赋值异常，[%s]不是正确的%s数据格式。",
                        {WideString(ClassName()) + u"." + prop.Name, value, LabelOf(prop.Type)}));
  } catch (const std::exception&) {
    throw EConvertError(Format(u"给[%s]属性赋值异常，[%s]不是正确的%s数据格式。",
                               {WideString(ClassName()) + u"." + prop.Name, value, LabelOf(prop.Type)}));
  }
}

// The target's table decides what is copied: a property the source lacks keeps its value, and a
// null source changes nothing.
void TBusinessObject::AssignFromObject(IBusinessObject* source) {
  TBusinessObject* src = ObjectOf(source);
  if (!src) return;
  const TPropList& mine = Props();
  for (const TPropInfo& p : mine) {
    if (!p.Write) continue;
    std::int32_t si = src->IndexOfProp(p.Name);
    if (si < 0) continue;
    const TPropInfo& sp = src->Props()[static_cast<std::size_t>(si)];
    // Raised inside the loop, so properties earlier in the table have already been copied by then.
    // An interface property that is read-only or absent from the source does not get this far.
    if (p.Type == TPropType::Interface || sp.Type == TPropType::Interface) {
      throw EPropertyConvertError(
          Format(u"属性[%s]为接口类型，不能复制。", {WideString(ClassName()) + u"." + p.Name}));
    }
    TPropValue v = sp.Read(*src);
    // Equal types pass the value as it is. The text route would cut a Float to two decimals and a
    // DateTime to whole seconds.
    if (p.Type == sp.Type) {
      p.Write(*this, v);
    } else {
      // Different types meet in their text form: a Boolean true becomes "1" and then the Integer
      // 1. A text the target cannot read raises the assignment failure.
      SetPropTextCore(p, PropValueToText(sp, v));
    }
  }
}

// Resets through Write, so any logic in the setters runs. Dates get kMinDateTime rather than zero,
// and interface properties keep what they hold.
void TBusinessObject::ClearProps() {
  for (const TPropInfo& p : Props()) {
    if (!p.Write) continue;
    switch (p.Type) {
      case TPropType::Integer:
      case TPropType::Int64: p.Write(*this, TPropValue(std::int64_t(0))); break;
      case TPropType::String: p.Write(*this, TPropValue(WideString())); break;
      case TPropType::Boolean: p.Write(*this, TPropValue(false)); break;
      case TPropType::DateTime:
      case TPropType::Date:
      case TPropType::Time: p.Write(*this, TPropValue(kMinDateTime)); break;
      case TPropType::Currency: p.Write(*this, TPropValue(Currency())); break;
      case TPropType::Float: p.Write(*this, TPropValue(0.0)); break;
      case TPropType::Interface: break;
    }
  }
}

}  // namespace zdgxhl
