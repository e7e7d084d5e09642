// Day-count dates (days since 1899-12-30, time as the fraction) and the
// formatting patterns the system writes: "yyyy-mm-dd hh:nn:ss" for SQL,
// "yyyy-MM-dd" for documents, "YYYYMMDD" and "yyyymmddhhmmsszzz" for stamps.
// Header-only so that hosts and the bureau share the exact same rules.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "f_Base.h"

namespace zdgxhl {

struct DateParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

inline bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
inline int DaysInMonth(int y, int m) {
  static const int d[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : d[m - 1];
}

// False when the date does not exist (years 1 to 9999).
inline bool TryEncodeDate(int y, int m, int d, TDateTime& out) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  // days from 0001-01-01 (proleptic Gregorian)
  long long yy = y - 1;
  long long days = yy * 365 + yy / 4 - yy / 100 + yy / 400;
  for (int i = 1; i < m; ++i) days += DaysInMonth(y, i);
  days += d - 1;
  out = static_cast<double>(days - 693593);  // 693593 = days from 0001-01-01 to 1899-12-30
  return true;
}
inline bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& out) {
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
  out = (h * 3600000.0 + n * 60000.0 + s * 1000.0 + ms) / 86400000.0;
  return true;
}
inline TDateTime EncodeDateTime(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  TDateTime a = 0, b = 0;
  TryEncodeDate(y, m, d, a);
  TryEncodeTime(h, n, s, ms, b);
  return a >= 0 ? a + b : a - b;
}

inline DateParts DecodeDateTime(TDateTime v) {
  DateParts p;
  // whole milliseconds from the epoch, the time part always positive
  double dayPart = std::floor(v);
  double frac = std::fabs(v - std::trunc(v));
  long long day = static_cast<long long>(std::trunc(v));
  (void)dayPart;
  long long msOfDay = static_cast<long long>(std::llround(frac * 86400000.0));
  if (msOfDay >= 86400000) {
    msOfDay -= 86400000;
    day += v >= 0 ? 1 : -1;
  }
  long long n = day + 693593;  // days since 0001-01-01
  int y = 1;
  long long n400 = n / 146097;
  n %= 146097;
  y += static_cast<int>(n400 * 400);
  long long n100 = n / 36524;
  if (n100 == 4) n100 = 3;
  n -= n100 * 36524;
  y += static_cast<int>(n100 * 100);
  long long n4 = n / 1461;
  n %= 1461;
  y += static_cast<int>(n4 * 4);
  long long n1 = n / 365;
  if (n1 == 4) n1 = 3;
  n -= n1 * 365;
  y += static_cast<int>(n1);
  int m = 1;
  while (n >= DaysInMonth(y, m)) {
    n -= DaysInMonth(y, m);
    ++m;
  }
  p.Year = y;
  p.Month = m;
  p.Day = static_cast<int>(n) + 1;
  p.Hour = static_cast<int>(msOfDay / 3600000);
  p.Minute = static_cast<int>(msOfDay / 60000 % 60);
  p.Second = static_cast<int>(msOfDay / 1000 % 60);
  p.MSec = static_cast<int>(msOfDay % 1000);
  return p;
}

// Patterns: yyyy, mm/MM (month, or minutes after hh), dd, hh, nn, ss, zzz;
// upper-case YYYY/DD accepted. Other characters are copied.
inline std::string FormatDateTime(const std::string& pattern, TDateTime v) {
  DateParts p = DecodeDateTime(v);
  std::string out;
  char buf[16];
  bool lastWasHour = false;
  for (std::size_t i = 0; i < pattern.size();) {
    auto starts = [&](const char* t) {
      std::size_t n = std::char_traits<char>::length(t);
      if (pattern.size() - i < n) return false;
      for (std::size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(pattern[i + k])) != t[k]) return false;
      return true;
    };
    if (starts("yyyy")) {
      std::snprintf(buf, sizeof buf, "%04d", p.Year);
      i += 4;
      lastWasHour = false;
    } else if (starts("zzz")) {
      std::snprintf(buf, sizeof buf, "%03d", p.MSec);
      i += 3;
    } else if (starts("mm")) {
      std::snprintf(buf, sizeof buf, "%02d", lastWasHour ? p.Minute : p.Month);
      i += 2;
      lastWasHour = false;
    } else if (starts("dd")) {
      std::snprintf(buf, sizeof buf, "%02d", p.Day);
      i += 2;
    } else if (starts("hh")) {
      std::snprintf(buf, sizeof buf, "%02d", p.Hour);
      i += 2;
      lastWasHour = true;
    } else if (starts("nn")) {
      std::snprintf(buf, sizeof buf, "%02d", p.Minute);
      i += 2;
      lastWasHour = false;
    } else if (starts("ss")) {
      std::snprintf(buf, sizeof buf, "%02d", p.Second);
      i += 2;
    } else {
      buf[0] = pattern[i];
      buf[1] = 0;
      ++i;
    }
    out += buf;
  }
  return out;
}

inline std::string DateTimeToSQLText(TDateTime v) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", v); }
inline std::string DateToDocText(TDateTime v) { return FormatDateTime("yyyy-mm-dd", v); }
inline std::string DateStamp17(TDateTime v) { return FormatDateTime("yyyymmddhhnnsszzz", v); }

}  // namespace zdgxhl
