// Code page 437 and Unicode in another character set, through the C
// library's iconv(3).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace novu {

// The bytes of each code-page character 0x80..0xFF in the named character
// set (as the locale names it, e.g. "ISO-8859-1"); an empty string where the
// set lacks the character. Nothing when iconv knows no such set.
std::optional<std::array<std::string, 128>> codePageFormsIn(const std::string& charset);

// The characters the named set writes as one byte 0xA0..0xFF, as (code
// point, byte) in the order of the code points: what a text of any
// character can be shown as on a terminal of that set. Empty when iconv knows
// no such set or the set has none (ASCII).
std::vector<std::pair<char32_t, unsigned char>> singleByteCharactersOf(const std::string& charset);

}  // namespace novu
