// The character set the screen and the keyboard speak: the user's locale's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/console.h"

namespace novu {

// Whether the user's locale (as LC_ALL, LC_CTYPE and LANG choose it) uses
// UTF-8. The program's own locale is left as it was.
bool localeIsUtf8();

// The codeset of the user's locale as the C library names it ("UTF-8",
// "IBM437", "ISO-8859-1", "ANSI_X3.4-1968" for C); that of "C" when the named
// locale is not installed.
std::string localeCodeset();

// How code-page text meets a terminal of one character set. Under UTF-8 the
// glyphs are written in UTF-8; under code page 437 the bytes pass; under any
// other set each character is written as its one byte in that set, '?'
// where the set lacks it or needs more bytes (so that every character keeps
// its one column). In no set but the code page itself does a byte 0x80..0x9F
// (a C1 control to a terminal in an 8-bit mode) reach the terminal.
class ScreenCharset {
public:
    // codeset as localeCodeset() gives it.
    explicit ScreenCharset(const std::string& codeset);

    TerminalCharset kind() const { return kind_; }

    // Code-page text and control sequences, as the terminal is to get them.
    void appendForScreen(std::string& out, std::string_view codePageBytes) const;

    // A byte typed on a terminal of another set (TerminalCharset::kOther) as
    // its code-page byte, or -1 when the code page lacks the character (and
    // for bytes 0x80..0x9F). Bytes below 0x80 and other sets pass unchanged.
    int typedByte(unsigned char byte) const;

    // Text typed in the terminal's set (words from the command line) in
    // UTF-8: as it stands where it is UTF-8 already; otherwise each byte is
    // taken as typedByte takes it ('?' for one the code page lacks) and the
    // code-page text made UTF-8.
    std::string typedAsUtf8(std::string_view typed) const;

    // Text already in the terminal's set (a message holding a name from the
    // command line) made safe for it: control bytes but the line feed, bytes
    // that are no character of the set and C1 controls become '?'.
    std::string safeLocaleText(std::string_view text) const;

private:
    TerminalCharset kind_ = TerminalCharset::kOther;
    bool asciiOnly_ = true;              // kOther: the set has nothing above 0x7F
    std::array<std::string, 128> high_;  // kOther: what each byte 0x80..0xFF is written as
    std::array<int16_t, 128> typed_{};   // kOther: the code-page byte of a typed byte 0x80..0xFF
};

// A start-up message as the terminal of the user's locale is to get it (see
// safeLocaleText).
std::string startupText(std::string_view text);

}  // namespace novu
