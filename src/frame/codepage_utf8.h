// Whole texts between code page 437 and UTF-8: the stored text of a packet
// and the text a user's files and UTF-8 terminal hold.
#pragma once

#include <string>
#include <string_view>

namespace novu {

// Every byte 0x80..0xFF becomes its glyph in UTF-8; ASCII stays as it is.
std::string codePageToUtf8(std::string_view codePageText);

// Every complete UTF-8 character becomes its code-page byte, or '?' when the
// code page lacks it; a byte that is not part of a valid UTF-8 character is
// kept as it is, so a text already in the code page passes unchanged.
std::string utf8ToCodePage(std::string_view utf8Text);

}  // namespace novu
