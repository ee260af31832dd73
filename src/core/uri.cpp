/*
 * Takes an absolute URI apart from the outside in and puts it back together. ParseAbsoluteUri cuts
 * the scheme off the front, then the fragment and the query off the back, hands the text after
 * "//" to ParseAuthority and keeps the rest as the path. Each part is checked against the
 * characters it may hold, and percent-encodings stay as written. A failure at any step discards
 * the whole Uri, so a caller gets a complete result or nothing. The Uri methods then build their
 * answers from the stored fields without changing them.
 */
#include "core/uri.h"

namespace Keza::Core {
namespace {

bool IsAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}
bool IsSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Works on the ASCII range alone, so the locale has no influence and other bytes pass unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// True when every character is unreserved, a sub-delimiter, one of `extra`,
// or part of a well-formed percent-encoding.
bool ValidComponent(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "a%4" the percent sign is at 1, 1 + 2 reaches the
      // size 3, and the text is refused before anything past its end is read.
      if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2]))
        return false;
      i += 2;
    } else if (!IsUnreserved(c) && !IsSubDelim(c) &&
               extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool ValidIpv6(std::string_view text) {
  // Hex groups separated by ":", at most one "::", optionally ending in an
  // IPv4 address; checked loosely for shape and character set.
  if (text.empty()) return false;
  int colons = 0;
  for (const char c : text) {
    if (c == ':') {
      ++colons;
    } else if (!IsHex(c) && c != '.') {
      return false;
    }
  }
  // The second search starts one character after the first hit, so overlapping pairs count too and
  // ":::" is refused.
  const std::size_t doubled = text.find("::");
  if (doubled != std::string_view::npos &&
      text.find("::", doubled + 1) != std::string_view::npos)
    return false;
  return colons >= 2 && colons <= 7;
}

bool ValidIpLiteral(std::string_view inside) {
  if (!inside.empty() && (inside[0] == 'v' || inside[0] == 'V')) {
    // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
    const std::size_t dot = inside.find('.');
    // A dot at index 2 or later leaves room for at least one hex digit after the "v", as in
    // "v1.x"; something must also follow the dot.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == inside.size())
      return false;
    for (std::size_t i = 1; i < dot; ++i)
      if (!IsHex(inside[i])) return false;
    for (std::size_t i = dot + 1; i < inside.size(); ++i) {
      const char c = inside[i];
      if (!IsUnreserved(c) && !IsSubDelim(c) && c != ':') return false;
    }
    return true;
  }
  return ValidIpv6(inside);
}

// May fill some fields of uri before it fails, so the caller must drop the object on false.
bool ParseAuthority(std::string_view authority, Uri& uri) {
  // Splitting at the last "@" leaves an earlier one inside the user info, where ValidComponent
  // refuses it: "a@b@c" fails.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    if (!ValidComponent(userInfo, ":")) return false;
    uri.userInfo = std::string(userInfo);
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    if (!ValidIpLiteral(authority.substr(1, close - 1))) return false;
    // The host keeps its brackets, so Authority and ToString can append a port without adding them
    // again.
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      hasPort = true;
      port = rest.substr(1);
    }
  } else {
    // Only the last colon is split off. Another one stays in the host and fails the check below,
    // so an IPv6 address must be in brackets.
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      hasPort = true;
      port = authority.substr(colon + 1);
    }
    if (!ValidComponent(host, "")) return false;  // reg-name or IPv4
  }
  // A colon with no digits after it is accepted and leaves the port unset.
  if (hasPort && !port.empty()) {
    // Five digits give at most 99999, so value cannot overflow before the range check. Leading
    // zeros count towards the five.
    if (port.size() > 5) return false;
    int value = 0;
    for (const char c : port) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    uri.port = value;
  }
  uri.host = LowerAscii(host);
  return true;
}

// Compares exactly, so the scheme must already be lower case. The -1 for other schemes lies
// outside the range of parsed ports.
int DefaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

}  // namespace

std::optional<Uri> ParseAbsoluteUri(std::string_view text) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0]))
    return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  }
  Uri uri;
  uri.scheme = LowerAscii(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  // The fragment goes first because it may contain "?": in "x:a?b#c?d" the query is "b" and the
  // fragment "c?d".
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (!ValidComponent(fragment, ":@/?")) return std::nullopt;
    uri.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (!ValidComponent(query, ":@/?")) return std::nullopt;
    uri.query = std::string(query);
    rest = rest.substr(0, question);
  }

  std::string_view path = rest;
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view()
                                           : rest.substr(slash);
    if (!ParseAuthority(authority, uri)) return std::nullopt;
  }
  if (!ValidComponent(path, ":@/")) return std::nullopt;
  uri.path = std::string(path);
  return uri;
}

int Uri::EffectivePort() const { return port ? *port : DefaultPort(scheme); }

std::string Uri::Authority() const {
  if (port && *port != DefaultPort(scheme))
    return std::string(host).append(":").append(std::to_string(*port));
  return host;
}

std::string Uri::PathAndQuery() const {
  std::string out = path.empty() ? "/" : path;
  if (query) out.append("?").append(*query);
  return out;
}

std::string Uri::ToString() const {
  std::string out = scheme + ":";
  // No flag records whether "//" was written; it is inferred from the authority fields. Unlike
  // Authority, this also writes a default port that was given.
  if (!host.empty() || userInfo || port) {
    out += "//";
    if (userInfo) out.append(*userInfo).append("@");
    out += host;
    if (port) out.append(":").append(std::to_string(*port));
  }
  out += path;
  if (query) out.append("?").append(*query);
  if (fragment) out.append("#").append(*fragment);
  return out;
}

}  // namespace Keza::Core
