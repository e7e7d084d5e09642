// Money: Currency, a fixed point with four decimals held as a signed 64-bit
// count of ten-thousandths (the binary form of the interfaces' amounts).
//
// Exact decimal parsing, the rounding rules of the documents and of SQL text
// (two decimals, halves away from zero), and exact products and quotients
// rounded half to even. Never a double in a record.
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zdgxhl {

// Fixed point with four decimals: a signed 64-bit count of ten-thousandths.
struct Currency {
  std::int64_t Value = 0;

  constexpr Currency() = default;
  static constexpr Currency FromRaw(std::int64_t v) {
    Currency c;
    c.Value = v;
    return c;
  }
  static constexpr Currency FromInt(std::int64_t units) { return FromRaw(units * 10000); }
  // A computed value brought to four places, halves to the even neighbour.
  static Currency FromDouble(double d) {
    double scaled = d * 10000.0;
    double r = std::nearbyint(scaled);  // default rounding mode: half to even
    // Values such as 0.00015 are not exact in binary; decide the half from the
    // shortest decimal spelling instead of the binary fraction.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    Currency c;
    if (TryParse(buf, c)) return c;
    return FromRaw(static_cast<std::int64_t>(r));
  }
  double ToDouble() const { return static_cast<double>(Value) / 10000.0; }

  // Exact decimal text: optional sign, digits, optional point and digits,
  // optional exponent. More than four fractional digits round half to even.
  static bool TryParse(std::string_view text, Currency& out);

  // Two decimals, halves away from zero: for SQL ("20.00", "12.35").
  std::string ToSQL() const { return FixedText(2, true); }
  // "#0.00" property text.
  std::string ToPropText() const { return FixedText(2, true); }
  // Shortest text for documents: "1234.5", "0.2", "0".
  std::string ToDocText() const;
  // Amount rounded to two decimals (half away from zero), still as Currency.
  Currency Round2() const;
  std::string FixedText(int decimals, bool halfAway) const;

  friend constexpr bool operator==(Currency a, Currency b) { return a.Value == b.Value; }
  friend constexpr auto operator<=>(Currency a, Currency b) { return a.Value <=> b.Value; }
  friend constexpr Currency operator+(Currency a, Currency b) { return FromRaw(a.Value + b.Value); }
  friend constexpr Currency operator-(Currency a, Currency b) { return FromRaw(a.Value - b.Value); }
  constexpr Currency operator-() const { return FromRaw(-Value); }
  Currency& operator+=(Currency b) {
    Value += b.Value;
    return *this;
  }
  Currency& operator-=(Currency b) {
    Value -= b.Value;
    return *this;
  }
  // a * b, the product brought to four places half-even.
  static Currency Mul(Currency a, Currency b);
  // a * num / den exactly, rounded half-even to four places.
  static Currency MulDiv(Currency a, std::int64_t num, std::int64_t den);
  // a / b, rounded half-even to four places.
  static Currency Div(Currency a, Currency b);
};

namespace detail {
// Rounds the quotient n / d (d > 0) to the nearest integer, half to even (or
// away from zero). n is given as a sign and a 128-bit magnitude (hi, lo).
struct U128 {
  std::uint64_t hi = 0, lo = 0;
};
inline U128 Mul64(std::uint64_t a, std::uint64_t b) {
  std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  U128 r;
  r.lo = (p00 & 0xffffffffu) | (mid << 32);
  r.hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  return r;
}
// Long division of a 128-bit value by a 64-bit divisor (quotient must fit in 64 bits).
inline std::uint64_t Div128(U128 n, std::uint64_t d, std::uint64_t& rem) {
  std::uint64_t q = 0, r = 0;
  for (int i = 127; i >= 0; --i) {
    std::uint64_t bit = i >= 64 ? (n.hi >> (i - 64)) & 1 : (n.lo >> i) & 1;
    bool carry = (r >> 63) != 0;
    r = (r << 1) | bit;
    if (carry || r >= d) {
      r -= d;
      if (i < 64) q |= (std::uint64_t(1) << i);
    }
  }
  rem = r;
  return q;
}
inline std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t d, bool halfAway) {
  bool neg = (a < 0) != (b < 0);
  if (d < 0) {
    neg = !neg;
    d = -d;
  }
  std::uint64_t ua = a < 0 ? std::uint64_t(0) - std::uint64_t(a) : std::uint64_t(a);
  std::uint64_t ub = b < 0 ? std::uint64_t(0) - std::uint64_t(b) : std::uint64_t(b);
  if (ua == 0 || ub == 0) return 0;
  std::uint64_t rem = 0, q = 0;
  const U128 n = Mul64(ua, ub);
  if (n.hi == 0) {  // the common case: the product fits in 64 bits
    q = n.lo / std::uint64_t(d);
    rem = n.lo % std::uint64_t(d);
  } else {
    q = Div128(n, std::uint64_t(d), rem);
  }
  std::uint64_t twice = rem * 2;
  bool up = twice > std::uint64_t(d) || (twice == std::uint64_t(d) && (halfAway || (q & 1)));
  if (rem > (std::uint64_t(1) << 62)) up = true;  // rem*2 would overflow: certainly above half
  if (up) ++q;
  // negated as unsigned: the magnitude of the smallest value has no signed form
  return neg ? static_cast<std::int64_t>(std::uint64_t(0) - q) : static_cast<std::int64_t>(q);
}
}  // namespace detail

inline bool Currency::TryParse(std::string_view t, Currency& out) {
  std::size_t i = 0, n = t.size();
  while (i < n && (t[i] == ' ' || t[i] == '\t')) ++i;
  while (n > i && (t[n - 1] == ' ' || t[n - 1] == '\t')) --n;
  if (i >= n) return false;
  bool neg = false;
  if (t[i] == '+' || t[i] == '-') neg = t[i++] == '-';
  std::string digits;
  int fracDigits = 0;
  bool point = false, any = false;
  for (; i < n; ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      any = true;
      if (point) ++fracDigits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  int exp10 = 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    if (i >= n) return false;
    int e = 0;
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) {
      e = e * 10 + (t[i] - '0');
      if (e > 400) return false;
    }
    exp10 = eneg ? -e : e;
  }
  if (i != n) return false;
  // value = digits * 10^(exp10 - fracDigits); we need it * 10^4.
  int shift = exp10 - fracDigits + 4;
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out = FromRaw(0);
    return true;
  }
  digits = digits.substr(first);
  std::string intPart = digits, rest;
  if (shift >= 0) {
    intPart.append(static_cast<std::size_t>(shift), '0');
  } else {
    std::size_t cut = static_cast<std::size_t>(-shift);
    if (cut >= digits.size()) {
      rest = std::string(cut - digits.size(), '0') + digits;
      intPart.clear();
    } else {
      intPart = digits.substr(0, digits.size() - cut);
      rest = digits.substr(digits.size() - cut);
    }
  }
  // The whole range of the type: up to 9223372036854775807 ten-thousandths,
  // one more below zero.
  if (intPart.size() > 19) return false;
  const std::uint64_t limit = neg ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
  std::uint64_t v = 0;
  for (char c : intPart) {
    const std::uint64_t d = std::uint64_t(c - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  if (!rest.empty()) {
    int cmp = 0;  // compare rest with "5000..."
    if (rest[0] > '5') cmp = 1;
    else if (rest[0] < '5') cmp = -1;
    else cmp = rest.find_first_not_of('0', 1) == std::string::npos ? 0 : 1;
    if (cmp > 0 || (cmp == 0 && (v & 1))) {
      if (v == limit) return false;
      ++v;
    }
  }
  out = FromRaw(neg ? static_cast<std::int64_t>(std::uint64_t(0) - v) : static_cast<std::int64_t>(v));
  return true;
}

inline std::string Currency::FixedText(int decimals, bool halfAway) const {
  std::int64_t div = 1;
  for (int i = decimals; i < 4; ++i) div *= 10;
  std::int64_t scaled = detail::MulDivRound(Value, 1, div, halfAway);
  bool neg = scaled < 0;
  std::uint64_t mag = neg ? std::uint64_t(0) - std::uint64_t(scaled) : std::uint64_t(scaled);
  std::uint64_t p = 1;
  for (int i = 0; i < decimals; ++i) p *= 10;
  std::string s = std::to_string(mag / p);
  if (decimals > 0) {
    std::string f = std::to_string(mag % p);
    s += '.' + std::string(static_cast<std::size_t>(decimals) - f.size(), '0') + f;
  }
  return neg && mag != 0 ? "-" + s : s;
}

inline std::string Currency::ToDocText() const {
  std::string s = FixedText(4, false);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

inline Currency Currency::Round2() const { return FromRaw(detail::MulDivRound(Value, 1, 100, true) * 100); }
inline Currency Currency::Mul(Currency a, Currency b) { return FromRaw(detail::MulDivRound(a.Value, b.Value, 10000, false)); }
inline Currency Currency::MulDiv(Currency a, std::int64_t num, std::int64_t den) {
  return FromRaw(detail::MulDivRound(a.Value, num, den, false));
}
inline Currency Currency::Div(Currency a, Currency b) {
  if (b.Value == 0) return FromRaw(0);
  return FromRaw(detail::MulDivRound(a.Value, 10000, b.Value, false));
}

}  // namespace zdgxhl
