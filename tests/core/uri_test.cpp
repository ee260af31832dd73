#include "core/uri.h"

#include <gtest/gtest.h>

namespace Keza::Core {
namespace {

TEST(Uri, SplitsAnAbsoluteUriIntoItsParts) {
  const auto uri =
      ParseAbsoluteUri("HTTP://User:pw@Example.COM:8080/a/B%20c?x=1&y=/?#frag");
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->scheme, "http");
  EXPECT_EQ(uri->userInfo, "User:pw");
  EXPECT_EQ(uri->host, "example.com");
  EXPECT_EQ(uri->port, 8080);
  EXPECT_EQ(uri->path, "/a/B%20c");
  EXPECT_EQ(uri->query, "x=1&y=/?");
  EXPECT_EQ(uri->fragment, "frag");
  EXPECT_EQ(uri->Authority(), "example.com:8080");
  EXPECT_EQ(uri->PathAndQuery(), "/a/B%20c?x=1&y=/?");
  EXPECT_EQ(uri->ToString(),
            "http://User:pw@example.com:8080/a/B%20c?x=1&y=/?#frag");
}

TEST(Uri, AuthorityLeavesOutTheSchemeDefaultPort) {
  const struct {
    const char* text;
    const char* authority;
    int port;
  } cases[] = {
      {"http://127.0.0.1:47613/client-download/Vizadu.zip", "127.0.0.1:47613",
       47613},
      {"http://127.0.0.1:80/x", "127.0.0.1", 80},
      {"http://127.0.0.1/x", "127.0.0.1", 80},
      {"https://host:443/x", "host", 443},
      {"https://host:80/x", "host:80", 80},
      {"HTTPS://HOST", "host", 443},
      {"http://host:/x", "host", 80},  // an empty port is no port
      {"http://[::1]:8080/x", "[::1]:8080", 8080},
      {"ftp://host/x", "host", -1},
  };
  for (const auto& c : cases) {
    const auto uri = ParseAbsoluteUri(c.text);
    ASSERT_TRUE(uri) << c.text;
    EXPECT_EQ(uri->Authority(), c.authority) << c.text;
    EXPECT_EQ(uri->EffectivePort(), c.port) << c.text;
  }
}

TEST(Uri, UserInformationIsKeptEvenWhenEmpty) {
  EXPECT_FALSE(ParseAbsoluteUri("http://host/x")->userInfo);
  EXPECT_EQ(ParseAbsoluteUri("http://@host/x")->userInfo, "");
  EXPECT_EQ(ParseAbsoluteUri("http://admin@host/x")->userInfo, "admin");
  EXPECT_EQ(ParseAbsoluteUri("http://a@b@host/x"), std::nullopt);
}

TEST(Uri, AcceptsOtherSchemesAndShapes) {
  const char* const cases[] = {"ftp://host/Vizadu.zip",
                               "mailto:someone@example.com",
                               "urn:isbn:123",
                               "file:///C:/x",
                               "c:/x",
                               "x+y-z.1:rest",
                               "http:",
                               "http://host",
                               "http://host?q",
                               "http://[v1.x:y]/",
                               "http://[2001:db8::7]/"};
  for (const char* text : cases) EXPECT_TRUE(ParseAbsoluteUri(text)) << text;
  EXPECT_EQ(ParseAbsoluteUri("c:/x")->scheme, "c");
  EXPECT_EQ(ParseAbsoluteUri("http://host")->PathAndQuery(), "/");
}

TEST(Uri, RefusesTextsThatAreNoAbsoluteUri) {
  const char* const cases[] = {
      "",
      "/client-download/Vizadu.zip",  // relative
      "Vizadu.zip",
      "//host/x",
      ":x",
      "1http://host/",
      "ht tp://host/",
      "C:\\Launcher\\Vizadu.zip",  // a Windows path
      "http://host/a b",
      " http://host/",
      "http://host/%zz",
      "http://host/%4",
      "http://host:99999/",
      "http://host:8a/",
      "http://[::1/x",
      "http://[zz]/",
      "http://ho st/",
      "http://host/\xE7\x9B\xBE",
      "http://host/#a#b",
  };
  for (const char* text : cases)
    EXPECT_EQ(ParseAbsoluteUri(text), std::nullopt) << text;
}

}  // namespace
}  // namespace Keza::Core
