// Character services of the operating system.
#pragma once

namespace Keza::Platform {

// The culture-independent simple upper-case mapping of one code point
// (Windows: LCMapStringEx with the invariant locale; Linux: towupper_l in
// C.UTF-8). Characters without such a mapping come back unchanged.
char32_t SimpleUpperCase(char32_t c);

}  // namespace Keza::Platform
