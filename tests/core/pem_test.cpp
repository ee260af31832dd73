#include "core/pem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"

namespace Keza::Core {
namespace {

// A tiny DER element (SEQUENCE { INTEGER 0 }) stands in for a key: the scan
// only hands on the bytes; the platform judges the key itself.
const std::string kBody = "MAMCAQA=";
const std::vector<std::uint8_t> kDer = {0x30, 0x03, 0x02, 0x01, 0x00};

std::string Block(const std::string& label, const std::string& body = kBody) {
  return "-----BEGIN " + label + "-----\n" + body + "\n-----END " + label +
         "-----\n";
}

TEST(Pem, FindsTheOnePublicKeyBlock) {
  const std::string cases[] = {
      Block("PUBLIC KEY"),
      "-----BEGIN PUBLIC KEY-----MAMCAQA=-----END PUBLIC KEY-----",
      "-----BEGIN PUBLIC KEY-----\r\nMA MC\r\n AQA=\r\n-----END PUBLIC "
      "KEY-----",
      // Text around blocks and blocks of other labels are skipped.
      "Subject: test key\n" + Block("PUBLIC KEY") + "trailing words\n",
      Block("CERTIFICATE", "not even base64 !") + Block("PUBLIC KEY") +
          Block("X509 CRL"),
      // A begin marker without its end marker is no block.
      "-----BEGIN PRIVATE KEY-----\n" + Block("PUBLIC KEY"),
  };
  for (const auto& text : cases)
    EXPECT_EQ(PublicKeyDerFromPem(text), kDer) << text;
}

TEST(Pem, RefusesTextsWithoutExactlyOneUsablePublicKey) {
  const std::string cases[] = {
      "",
      "MAMCAQA=",
      Block("CERTIFICATE"),
      Block("PUBLIC KEY") + Block("PUBLIC KEY"),
      Block("PUBLIC KEY") + Block("PRIVATE KEY"),
      Block("RSA PRIVATE KEY") + Block("PUBLIC KEY"),
      Block("PUBLIC KEY") + Block("ENCRYPTED PRIVATE KEY"),
      Block("ENCRYPTED PRIVATE KEY"),
      Block("RSA PUBLIC KEY"),  // PKCS #1: not the form the system relies on
      Block("public key"),
      Block("PUBLIC KEY", "MAMCAQ-="),  // not Base64
      Block("PUBLIC KEY", ""),
      Block("PUBLIC KEY", "MAMCAQAA"),  // trailing byte after the element
      Block("PUBLIC KEY", "MAQCAQA="),  // length past the end
      "-----BEGIN PUBLIC KEY-----\nMAMCAQA=\n-----END PUBLICKEY-----\n",
  };
  for (const auto& text : cases)
    EXPECT_THROW(PublicKeyDerFromPem(text), KeyImportError) << text;
}

}  // namespace
}  // namespace Keza::Core
