/*
 * Decides whether a request may reach the desk, and supplies the token and host names that
 * decision rests on. Check goes through host, origin and fetch site before it looks at a token, so
 * a valid token does not help a request that fails an earlier test. The guard's state is set in
 * the constructor and only read afterwards.
 */
#include "request_guard.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace web {

namespace {

std::string Lower(std::string s) {
  // Taken as unsigned char, since tolower is undefined for negative values other than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

}  // namespace

RequestGuard::RequestGuard(std::string token, std::vector<std::string> hosts, std::string cookieName)
    : token_(std::move(token)), hosts_(std::move(hosts)), cookie_(std::move(cookieName)) {
  if (token_.size() < 16) throw std::invalid_argument("the desk's token is too short");
  // Lowered once here, because Check compares them with lowered header values.
  for (std::string& h : hosts_) h = Lower(h);
}

bool RequestGuard::Matches(const std::string& candidate) const {
  // An absent token arrives as "" and fails here, as the constructor demands at least 16
  // characters. For equal lengths the loop goes through every byte without stopping at the first
  // difference.
  if (candidate.size() != token_.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token_.size(); ++i)
    diff |= static_cast<unsigned char>(candidate[i] ^ token_[i]);
  return diff == 0;
}

Verdict RequestGuard::Check(const GuardInput& in) const {
  const std::string host = Lower(Trim(in.Host));
  if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) return Verdict::kWrongHost;
  // A request without an Origin passes on to the next test; the literal "null" equals no own
  // address and is refused.
  if (!in.Origin.empty()) {
    const std::string origin = Lower(Trim(in.Origin));
    bool own = false;
    for (const std::string& h : hosts_)
      if (origin == "http://" + h) own = true;
    if (!own) return Verdict::kForeignOrigin;
  }
  const std::string site = Lower(Trim(in.SecFetchSite));
  // "same-site" is refused too, because a site does not include the port: another server on this
  // host would count as the same site.
  if (site == "cross-site" || site == "same-site") return Verdict::kForeignOrigin;
  if (Matches(CookieValue(in.Cookie, cookie_)) || Matches(in.HeaderToken)) return Verdict::kAllow;
  // Reached only when neither cookie nor header matched, so the cookie is not set again for a
  // browser that already sends it.
  if (Matches(in.QueryToken)) return Verdict::kAllowSetCookie;
  return Verdict::kNoToken;
}

std::string RequestGuard::CookieValue(const std::string& header, const std::string& name) {
  std::size_t pos = 0;
  while (pos <= header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    const std::string part = Trim(header.substr(pos, end - pos));
    const std::size_t eq = part.find('=');
    // Split at the first '=', so the value may contain more of them. The first cookie of that name
    // wins.
    if (eq != std::string::npos && Trim(part.substr(0, eq)) == name) return Trim(part.substr(eq + 1));
    pos = end + 1;
  }
  return {};
}

std::string RequestGuard::NewToken() {
  std::ifstream f("/dev/urandom", std::ios::binary);
  unsigned char bytes[32];
  // Without random bytes no token is made: the error goes to the caller.
  if (!f.read(reinterpret_cast<char*>(bytes), sizeof bytes)) throw std::runtime_error("no random source for the token");
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char b : bytes) {
    t += hex[b >> 4];
    t += hex[b & 15];
  }
  return t;
}

std::vector<std::string> RequestGuard::HostsFor(const std::string& bind, int port) {
  const std::string p = ":" + std::to_string(port);
  std::vector<std::string> r;
  if (bind == "127.0.0.1" || bind == "localhost") {
    r = {"127.0.0.1" + p, "localhost" + p};
  } else if (bind == "::1") {
    r = {"[::1]" + p, "localhost" + p};
  } else if (bind.find(':') != std::string::npos) {
    // An IPv6 address is bracketed in a Host header, which sets its colons apart from the port's.
    r = {"[" + bind + "]" + p};
  } else {
    r = {bind + p};
  }
  return r;
}

}  // namespace web
