#include "f_DateParse.h"

#include <array>

#include "f_DateUtils.h"
#include "f_Errors.h"
#include "f_HostLog.h"
#include "f_WideText.h"

namespace zdgxhl {

WideString UserShortDateFormat() { return u"yyyy/M/d"; }

namespace {
bool ReadDigits(std::u16string_view s, int& out) {
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  out = v;
  return true;
}

// The parts of s between the separators, up to kMaxParts of them; the count
// of parts, kMaxParts + 1 when there are more (no reading takes that many).
constexpr std::size_t kMaxParts = 3;
using Parts = std::array<std::u16string_view, kMaxParts>;
std::size_t Split(std::u16string_view s, char16_t sep, Parts& parts) {
  std::size_t n = 0, start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      if (n == kMaxParts) return kMaxParts + 1;
      parts[n++] = s.substr(start, i - start);
      start = i + 1;
    }
  }
  return n;
}
}  // namespace

bool TryStrToDateTimeFmt(std::u16string_view text, char16_t dateSep, TDateTime& out) {
  const std::u16string_view all = TrimView(text);
  if (all.empty()) return false;
  std::size_t sp = all.find(u' ');
  std::u16string_view datePart = all.substr(0, sp);
  std::u16string_view timePart = sp == std::u16string_view::npos ? std::u16string_view() : all.substr(sp + 1);
  while (!timePart.empty() && timePart.front() == u' ') timePart.remove_prefix(1);

  Parts dp;
  const std::size_t dateParts = Split(datePart, dateSep, dp);
  int y = 0, m = 0, d = 0;
  if (dateParts == 3) {
    if (!ReadDigits(dp[0], y) || !ReadDigits(dp[1], m) || !ReadDigits(dp[2], d)) return false;
    if (dp[0].size() <= 2) y += y < 50 ? 2000 : 1900;
  } else if (dateParts == 2) {
    if (!ReadDigits(dp[0], m) || !ReadDigits(dp[1], d)) return false;
    y = DecodeDateTime(zplat::Now()).Year;
  } else {
    return false;
  }
  TDateTime date = 0;
  if (!TryEncodeDate(y, m, d, date)) return false;
  TDateTime time = 0;
  if (!timePart.empty()) {
    Parts tp;
    const std::size_t timeParts = Split(timePart, u':', tp);
    if (timeParts < 2 || timeParts > 3) return false;
    int h = 0, n = 0, s = 0, ms = 0;
    if (!ReadDigits(tp[0], h) || !ReadDigits(tp[1], n)) return false;
    if (timeParts == 3) {
      std::u16string_view sec = tp[2];
      std::size_t dot = sec.find(u'.');
      if (dot != std::u16string_view::npos) {
        if (!ReadDigits(sec.substr(dot + 1), ms) || sec.size() - dot - 1 > 3) return false;
        sec = sec.substr(0, dot);
      }
      if (!ReadDigits(sec, s)) return false;
    }
    if (!TryEncodeTime(h, n, s, ms, time)) return false;
  }
  out = date >= 0 ? date + time : date - time;
  return true;
}

namespace {
// A text of digits, blanks and ":" with one or two "-" (the stored form
// "yyyy-mm-dd hh:nn:ss"): the locale's "/" cannot read it and the
// normalisation below leaves it as it is, so it goes to the "-" reading at once.
bool IsDashedDateText(std::u16string_view text) {
  int dashes = 0;
  for (char16_t c : text) {
    if (c == u'-')
      ++dashes;
    else if (c != u' ' && c != u':' && (c < u'0' || c > u'9'))
      return false;
  }
  return dashes == 1 || dashes == 2;
}
}  // namespace

TDateTime StrToDateEx(const WideString& text) {
  TDateTime v = 0;
  if (IsDashedDateText(text) && TryStrToDateTimeFmt(text, u'-', v)) return v;
  // 1. the user's locale
  if (TryStrToDateTimeFmt(text, u'/', v)) return v;
  // 2. normalise
  WideString s;
  bool hasSep = text.find_first_of(u"-/.") != WideString::npos;
  if (text.size() == 8 && !hasSep) {
    s = text.substr(0, 4) + u"-" + text.substr(4, 2) + u"-" + text.substr(6, 2);
  } else {
    s = Trim(text);
    for (char16_t& c : s)
      if (c == u'.' || c == u'/' || c == u'年' || c == u'月') c = u'-';
    WideString t;
    for (char16_t c : s)
      if (c != u'日') t.push_back(c);
    s = t;
  }
  // 3. keep spaces, digits, ":" and the first two "-"
  WideString walked;
  int dashes = 0;
  for (char16_t c : s) {
    if (c == u' ' || c == u':' || (c >= u'0' && c <= u'9')) {
      walked.push_back(c);
    } else if (c == u'-' && dashes < 2) {
      walked.push_back(c);
      ++dashes;
    }
  }
  // 4. the library settings; 5. the locale read afresh
  if (TryStrToDateTimeFmt(walked, u'-', v)) return v;
  if (TryStrToDateTimeFmt(walked, u'/', v)) return v;
  LogError(Format(u"%s转为日期失败，当前日期格式：%s", {walked, UserShortDateFormat()}));
  throw EConvertError(u"'" + walked + u"'不是有效的日期和时间");
}

TDateTime StrToDateOnly(const WideString& text) { return StrToDateEx(text); }
TDateTime StrToTimeOnly(const WideString& text) { return StrToDateEx(text); }

}  // namespace zdgxhl
