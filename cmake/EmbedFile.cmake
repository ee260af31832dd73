# Writes INPUT as a byte array that the Linux build links in as the embedded
# resource "relay-public-key.pem".
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}.
#include <cstddef>

namespace Keza::Platform::Embedded {

extern const unsigned char kRelayPublicKeyPem[];
extern const std::size_t kRelayPublicKeyPemSize;
const unsigned char kRelayPublicKeyPem[] = {${bytes} 0};
const std::size_t kRelayPublicKeyPemSize = ${size};

}  // namespace Keza::Platform::Embedded
")
