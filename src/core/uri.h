// Absolute URIs after RFC 3986, parsed once for both systems.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Keza::Core {

struct Uri {
  std::string scheme;                   // lower case
  std::optional<std::string> userInfo;  // the part before "@", if any
  std::string host;                     // lower case for registered names
  std::optional<int> port;              // as written, if written
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The port in use: the written one, else the scheme's default (or -1).
  int EffectivePort() const;
  // Host, then ":" and the port when it is not the scheme's default.
  std::string Authority() const;
  // The request target: path (at least "/") and query.
  std::string PathAndQuery() const;
  std::string ToString() const;
};

// Parses an absolute URI (a scheme, a colon and the rest); nothing when the
// text is not one.
std::optional<Uri> ParseAbsoluteUri(std::string_view text);

}  // namespace Keza::Core
