// Neutralises packet text before it reaches the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "frame/utf8_text.h"

namespace novu {

// Keeps TAB and complete SGR sequences (ESC '[' digits/';' 'm', at most 16
// bytes); every other byte 0x00..0x1F and 0x7F becomes 0xFE, one for one, so
// widths and byte cuts stay as they are.
void makeScreenSafe(char* text);
std::string screenSafe(std::string text);

// Length of the complete SGR sequence that starts at text[i], or 0.
std::size_t sgrLengthAt(std::string_view text, std::size_t i);

// The length of a cut text without an escape sequence the cut left
// unfinished at its end.
std::size_t lengthWithoutCutSequence(std::string_view text);

// Screen-safe text as one screen row of at most columns columns: a TAB
// advances to the next multiple of 8 (as blanks), a complete SGR sequence
// takes no column, every other byte one. What would pass the last column is
// left out but for its colour sequences, so the colours after the row are
// those after the whole text; an escape sequence goes whole or not at all.
std::string fitColumns(std::string_view text, std::size_t columns);

// UTF-8 text made screen safe as makeScreenSafe makes code-page text: TAB
// and complete SGR sequences stay, every other control character (C0, DEL
// and the C1 controls U+0080..U+009F) becomes the small square U+25A0 (the
// code page's 0xFE), every byte that is no part of a character U+FFFD. The
// result is valid UTF-8.
std::string screenSafeUtf8(std::string_view text);

// fitColumns for screen-safe UTF-8 text, by the columns of its characters
// under rule: never a cut inside a character, zero-width characters kept
// with the one before them.
std::string fitColumnsUtf8(std::string_view text, std::size_t columns, ColumnRule rule);

// TAB shown as a blank, where a row has no tab stops of its own (list
// lines, bars).
std::string tabsAsBlanks(std::string text);

}  // namespace novu
