// The character set the screen and the keyboard speak: the user's locale's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/utf8_text.h"

namespace novu {

// The character set of the user's terminal, and of the files the user reads
// and names: code page 437 itself, UTF-8, or another set.
enum class TerminalCharset { kCodePage, kUtf8, kOther };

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

    // UTF-8 text and control sequences (a UTF-8 record as the screen shows
    // it), as the terminal is to get them. Under UTF-8 as they are, but that
    // a byte that is no part of a character, and a C1 control, become '?'.
    // Under any other set each character becomes its one byte in that set,
    // '?' where the set lacks it, and zero-width characters are left out:
    // every character keeps the one column ColumnRule::kOneEach gives it.
    void appendUtf8ForScreen(std::string& out, std::string_view utf8Text) const;

    // How many columns this terminal gives each character of UTF-8 text.
    ColumnRule columnRule() const {
        return kind_ == TerminalCharset::kUtf8 ? ColumnRule::kUnicode : ColumnRule::kOneEach;
    }

    // UTF-8 text as a file of the user's (a saved message, a quote file)
    // holds it in this set: under UTF-8 the bytes as they are; under any
    // other set each character as on the screen, its one byte or '?' (a byte
    // that is no part of a character too), zero-width ones left out; bytes
    // below 0x80 stay as they are.
    std::string utf8ForFile(std::string_view utf8Text) const;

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
    std::vector<std::pair<char32_t, unsigned char>> setBytes_;  // kOther: each character's byte, by code point

    // A character 0x80 and above in a single-byte set (kCodePage, kOther):
    // its byte, or '?'.
    char singleByteOf(char32_t codePoint) const;
    // Characters of UTF-8 text in a single-byte set, as the screen and files
    // take them.
    void appendUtf8AsSingleBytes(std::string& out, std::string_view utf8Text) const;
};

// A start-up message as the terminal of the user's locale is to get it (see
// safeLocaleText).
std::string startupText(std::string_view text);

}  // namespace novu
