// Shared helpers of the manifest tests: the signed fixtures made at build
// time, Base64 encoding for building envelopes, and a few instants.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "manifest/records.h"
#include "platform/clock.h"

namespace KezaDistribution::Testing {

// Binary mode keeps the bytes as they are on disk; text mode on Windows would turn CRLF into LF
// and change what was signed. A missing file throws, so it cannot pass for an empty fixture.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test file " + path);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

inline std::string Fixture(const std::string& name) {
  return ReadFile(std::string(KEZA_MANIFEST_FIXTURES) + "/" + name);
}

inline std::string TestPublicKey() { return ReadFile(KEZA_TEST_PUBLIC_KEY); }

// Pads with = so that the length is a multiple of four; empty input gives an empty text.
inline std::string EncodeBase64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Adding to i avoids size() - 3, which would wrap around for inputs shorter than three bytes.
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter because char may be signed: a byte from 0x80 up would otherwise set all the
    // higher bits of the group.
    const std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6)
      out.push_back(kAlphabet[(group >> shift) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest != 0) {
    // One byte left gives two characters and two pads, two bytes give three and one. For "a" (97)
    // the indexes are 97 >> 2 = 24 and (97 << 4) & 63 = 16, so "YQ==".
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// An envelope of a fixture payload with the signature fixture given.
inline SignedManifest Envelope(const std::string& payload,
                               const std::string& signature) {
  // The names come without extension. Since they are separate, a payload can be paired with a
  // signature made for another one.
  return SignedManifest(EncodeBase64(Fixture(payload + ".json")),
                        EncodeBase64(Fixture(signature + ".sig")));
}

inline constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
// kT counts in these days: 21'915 is 60 * 365 plus the 15 leap days from 1972 to 2028.
inline constexpr std::int64_t kTicksPerDay = 1440 * kTicksPerMinute;
// 2030-01-01T00:00:00Z, the instant at which the fixtures' clock stands.
inline constexpr std::int64_t kT =
    Keza::Platform::kUnixEpochTicks + 21'915 * kTicksPerDay;

}  // namespace KezaDistribution::Testing
