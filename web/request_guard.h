// The checks every request to the desk passes before anything else runs:
//  - the Host header names the desk's own address (a page of another site
//    that rebinds its DNS name to 127.0.0.1 sends its own name and is refused);
//  - an Origin header, when there is one, is the desk's own, and a browser's
//    Sec-Fetch-Site says the request does not come from another site;
//  - the per-start secret token comes with the request: as the cookie the
//    desk set on the first visit, as the header X-Zdgxhl-Token (scripts), or
//    as ?token= in the address printed at start (which then sets the cookie).
// Tokens are compared in constant time.
#pragma once

#include <string>
#include <vector>

namespace web {

// The cookie is named per port: browsers share cookies between the ports of
// one host, and two desks must not overwrite each other's token.
inline std::string TokenCookieName(int port) { return "zdgxhl_token_" + std::to_string(port); }
inline constexpr const char* kTokenHeader = "X-Zdgxhl-Token";

struct GuardInput {
  std::string Host;          // the Host header
  std::string Origin;        // the Origin header ("" when absent)
  std::string SecFetchSite;  // the Sec-Fetch-Site header ("" when absent)
  std::string Cookie;        // the Cookie header
  std::string HeaderToken;   // the X-Zdgxhl-Token header
  std::string QueryToken;    // ?token=
};

enum class Verdict {
  kAllow,
  kAllowSetCookie,  // allowed by ?token=: set the cookie (and leave the token out of the address)
  kWrongHost,
  kForeignOrigin,
  kNoToken,
};

class RequestGuard {
 public:
  // hosts: the Host values the desk answers to ("127.0.0.1:8765", "localhost:8765").
  RequestGuard(std::string token, std::vector<std::string> hosts, std::string cookieName);
  Verdict Check(const GuardInput& in) const;
  const std::string& Token() const { return token_; }
  const std::string& CookieName() const { return cookie_; }

  // The value of cookie `name` in a Cookie header ("" when absent).
  static std::string CookieValue(const std::string& header, const std::string& name);
  // A fresh token: 32 random bytes as 64 hex digits (from /dev/urandom).
  static std::string NewToken();
  // The Host values for a desk bound to `bind` on `port`.
  static std::vector<std::string> HostsFor(const std::string& bind, int port);

 private:
  bool Matches(const std::string& candidate) const;
  std::string token_;
  std::vector<std::string> hosts_;
  std::string cookie_;
};

}  // namespace web
