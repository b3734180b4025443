// The character set the screen and the keyboard speak.
#pragma once

#include <string>
#include <string_view>

namespace novu {

// Whether the user's locale (as LC_ALL, LC_CTYPE and LANG choose it) uses
// UTF-8. The program's own locale is left as it was.
bool localeIsUtf8();

// Appends bytes as the screen is to receive them: with utf8 every byte
// 0x80..0xFF becomes its code-page glyph in UTF-8; bytes below 0x80 (text and
// control sequences) and, without utf8, all bytes pass unchanged.
void appendForScreen(std::string& out, std::string_view bytes, bool utf8);

}  // namespace novu
