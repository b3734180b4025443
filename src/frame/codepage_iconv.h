// Code page 437 in another character set, through the C library's iconv(3).
#pragma once

#include <array>
#include <optional>
#include <string>

namespace novu {

// The bytes of each code-page character 0x80..0xFF in the named character
// set (as the locale names it, e.g. "ISO-8859-1"); an empty string where the
// set lacks the character. Nothing when iconv knows no such set.
std::optional<std::array<std::string, 128>> codePageFormsIn(const std::string& charset);

}  // namespace novu
