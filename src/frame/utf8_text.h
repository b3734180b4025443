// UTF-8 text by the columns a terminal shows it in: characters decoded
// without reading past the text (a byte that starts no character is one
// replacement character, one column wide), the columns each character
// takes, and texts cut and wrapped only between characters. Colour
// sequences (ESC '[' digits and ';' 'm', at most 16 bytes, as grab text
// holds them) are kept whole and take no column; a TAB goes to the next
// multiple of 8 columns from the text's start. Other control bytes are the
// caller's to neutralise first: here they take no column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace novu {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character of a text: its code point and its bytes. A byte that starts
// no valid character (a stray continuation byte, a sequence cut short,
// overlong, a surrogate, past U+10FFFF) is a character of its own: the
// replacement character, one byte long, not valid.
struct Utf8Char {
    char32_t codePoint = kReplacementCharacter;
    std::size_t length = 1;
    bool valid = false;
};

// The character that begins at text[pos] (pos < text.size()); no byte past
// the text's end is read.
Utf8Char utf8CharAt(std::string_view text, std::size_t pos);

// How many columns a terminal gives a character.
enum class ColumnRule {
    kUnicode,  // a UTF-8 terminal: East Asian wide and fullwidth characters and
               // emoji 2, combining marks and other zero-width characters 0, the rest 1
    kOneEach,  // a terminal of a single-byte set, where each character is written
               // as its one byte or '?' and zero-width ones are left out: 0 for
               // those, 1 for every other character
    kEachByte, // text already in a single-byte set, not UTF-8: each byte is a
               // character of one column (controls none)
};

// The columns of one character (controls: 0, see above).
unsigned characterColumns(char32_t codePoint, ColumnRule rule = ColumnRule::kUnicode);

// The columns a text takes as one row.
std::size_t textColumns(std::string_view text, ColumnRule rule = ColumnRule::kUnicode);

// The length in bytes of the longest start of text that takes at most
// columns columns, cut only between characters: zero-width characters stay
// with the one before them, a colour sequence goes whole, and a colour
// sequence standing at the cut is left to what follows.
std::size_t fittingLength(std::string_view text, std::size_t columns, ColumnRule rule = ColumnRule::kUnicode);

// The length of the longest start of text of at most maxBytes bytes that
// ends between characters, for a field of so many bytes: a character is
// never split, and a zero-width character never parted from the one before
// it (colour sequences are not looked for here).
std::size_t wholeCharactersLength(std::string_view text, std::size_t maxBytes);

// A line as lines of at most columns columns each: broken at a blank (space
// or TAB; the blanks at the break are dropped), a word wider than columns
// cut at columns. A line that fits comes back as the one line it is; an
// empty line as one empty line. Where columns cannot hold even the first
// character left, that character makes a line by itself.
std::vector<std::string> wrapAtBlanks(std::string_view line, std::size_t columns,
                                      ColumnRule rule = ColumnRule::kUnicode);

// Text of any bytes as valid UTF-8: every byte that starts no character
// becomes U+FFFD, the rest stays as it is.
std::string validUtf8(std::string_view text);

}  // namespace novu
