/*
 * Finds the single public key in a text of PEM blocks and returns its DER bytes.
 * PublicKeyDerFromPem goes from one begin marker to the next, pairs each with its end marker and
 * counts the blocks whose label names a key. Content is decoded only after the whole text has been
 * scanned, and OneDerElement then checks its outer framing. Refusals leave through Fail as
 * KeyImportError.
 */
#include "core/pem.h"

#include <array>
#include <string>

#include "core/base64.h"
#include "core/errors.h"

namespace Keza::Core {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::string_view kPublicKey = "PUBLIC KEY";
constexpr std::string_view kEncryptedPrivateKey = "ENCRYPTED PRIVATE KEY";

// The labels that name a key form; every other label is skipped.
constexpr std::array<std::string_view, 5> kKeyLabels = {
    kPublicKey, "RSA PUBLIC KEY", "PRIVATE KEY", "RSA PRIVATE KEY",
    kEncryptedPrivateKey};

[[noreturn]] void Fail(const std::string& reason) {
  throw KeyImportError("The public key could not be imported: " + reason);
}

// RFC 7468 labels: printable ASCII without "-", with single spaces or
// hyphen-minus signs between the characters.
bool ValidLabel(std::string_view label) {
  // An empty label passes, as the loop does not run.
  for (std::size_t i = 0; i < label.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(label[i]);
    if (c == ' ' || c == '-') {
      if (i == 0 || i + 1 == label.size()) return false;
      const char previous = label[i - 1];
      if (previous == ' ' || previous == '-') return false;
    } else if (c < 0x21 || c > 0x7E) {
      return false;
    }
  }
  return true;
}

bool IsKeyLabel(std::string_view label) {
  for (const auto key : kKeyLabels)
    if (label == key) return true;
  return false;
}

// True when the bytes are exactly one DER element (tag, definite length and
// content, nothing after it).
bool OneDerElement(const std::vector<std::uint8_t>& der) {
  if (der.size() < 2) return false;
  std::size_t pos = 1;  // past the tag (low tag numbers only, as in a key)
  // Five set bits mean that the tag number continues in further bytes, which this reader does not
  // follow.
  if ((der[0] & 0x1F) == 0x1F) return false;
  std::size_t length = der[pos++];
  // Long form: the low 7 bits give the number of length bytes. For 82 01 22 that is two bytes, and
  // the length is 0x122, or 290.
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    // A count of 0 is the indefinite form. The last test must come before the loop, which reads
    // count bytes without checking.
    if (count == 0 || count > 4 || der.size() - pos < count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | der[pos++];
  }
  return der.size() - pos == length;
}

}  // namespace

std::vector<std::uint8_t> PublicKeyDerFromPem(std::string_view text) {
  int keyBlocks = 0;
  std::string_view publicContent;
  bool sawPublic = false;

  std::size_t pos = 0;
  while (true) {
    const std::size_t begin = text.find(kBegin, pos);
    if (begin == std::string_view::npos) break;
    const std::size_t labelStart = begin + kBegin.size();
    // Moved past the marker before any check, so each "continue" below resumes behind it and the
    // loop always advances.
    pos = labelStart;
    const std::size_t labelEnd = text.find(kDashes, labelStart);
    // A later begin marker would itself contain five dashes, so none can follow.
    if (labelEnd == std::string_view::npos) break;
    const std::string_view label =
        text.substr(labelStart, labelEnd - labelStart);
    if (!ValidLabel(label)) continue;
    const std::size_t contentStart = labelEnd + kDashes.size();
    const std::string endMarker =
        std::string(kEnd) + std::string(label) + std::string(kDashes);
    const std::size_t end = text.find(endMarker, contentStart);
    if (end == std::string_view::npos) continue;  // no block after all
    // Resumes after the whole block, so markers inside its content are not looked at.
    pos = end + endMarker.size();

    // Tested ahead of the key count, so that an encrypted key as the second block still gets its
    // own message.
    if (label == kEncryptedPrivateKey)
      Fail("the key text holds an encrypted private key.");
    if (!IsKeyLabel(label)) continue;
    // Key blocks of every form count here, so a public key beside its private key is refused as
    // well.
    if (++keyBlocks > 1) Fail("the key text holds more than one key.");
    if (label == kPublicKey) {
      sawPublic = true;
      publicContent = text.substr(contentStart, end - contentStart);
    }
  }

  if (keyBlocks == 0) Fail("the key text holds no PEM key block.");
  if (!sawPublic)
    Fail("the key is not in the SubjectPublicKeyInfo (\"PUBLIC KEY\") form.");
  std::vector<std::uint8_t> der;
  try {
    der = DecodeBase64(publicContent);
  } catch (const Base64FormatError&) {
    Fail("the content of the key block is not valid Base64.");
  }
  if (!OneDerElement(der)) Fail("the content of the key block is not DER.");
  return der;
}

}  // namespace Keza::Core
