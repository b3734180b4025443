// Neutralising packet text for the terminal: colour and TAB stay, every other
// control byte becomes the small square, one for one.
#include "frame/screen_safe.h"

#include <gtest/gtest.h>

#include <string>

namespace novu {
namespace {

// Feeds raw text to the functions that prepare it for a terminal and compares the exact bytes that
// come back. Code-page text goes through screenSafe and, where the input has no NUL, also through
// makeScreenSafe, which must give the same result in place. UTF-8 text has its own pair:
// screenSafeUtf8 replaces whole characters, and fitColumnsUtf8 also cuts a row to a number of
// columns.
TEST(ScreenSafe, Cases) {
    // A colour sequence is escape, bracket, digits or semicolons, then "m", in at most 16 bytes:
    // 13 digits still pass, 14 do not. In a refused sequence only the escape is replaced and the
    // scan goes on right behind it, which is why the second escape in "escape inside a colour
    // sequence" still starts a valid colour.
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text", "Hello, world", "Hello, world"},
        {"empty", "", ""},
        {"colour sequences stay", "\x1b[0;37mHi\x1b[1;33;44mthere\x1b[m",
         "\x1b[0;37mHi\x1b[1;33;44mthere\x1b[m"},
        {"TAB stays", "a\tb\t", "a\tb\t"},
        {"line feed, CR, BEL, backspace", "a\nb\rc\x07" "d\be", "a\xFE" "b\xFE" "c\xFE" "d\xFE" "e"},
        {"DEL", "a\x7F", "a\xFE"},
        {"high bytes stay", "\x80\x9B\x9D\xE1\xFE\xFF", "\x80\x9B\x9D\xE1\xFE\xFF"},
        {"lone escape", "a\x1b", "a\xFE"},
        {"escape and bracket at the end", "a\x1b[", "a\xFE["},
        {"incomplete colour", "\x1b[31", "\xFE[31"},
        {"incomplete colour before text", "\x1b[31;text", "\xFE[31;text"},
        {"other CSI sequence", "\x1b[2J\x1b[1;1H", "\xFE[2J\xFE[1;1H"},
        {"private CSI", "\x1b[?25l", "\xFE[?25l"},
        {"16-byte colour sequence stays", "\x1b[0000000000001m", "\x1b[0000000000001m"},
        {"17-byte colour sequence", "\x1b[00000000000001m", "\xFE[00000000000001m"},
        {"title-setting OSC", "\x1b]0;owned\x07rest", "\xFE]0;owned\xFErest"},
        {"OSC with string terminator", "\x1b]2;t\x1b\\", "\xFE]2;t\xFE\\"},
        {"escape inside a colour sequence", "\x1b[3\x1b[1mX", "\xFE[3\x1b[1mX"},
        {"8-bit intermediate in a sequence", "\x1b[3\x9Bm", "\xFE[3\x9Bm"},
        {"single-character escape", "\x1b" "c", "\xFE" "c"},
        {"NUL", std::string("a\0b", 3), "a\xFE" "b"},
    };
    for (const Case& c : cases) {
        std::string out = screenSafe(c.in);
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(out.size(), c.in.size()) << c.name;
        // The in-place form takes its end from the terminator, so it would stop early on a text
        // with a NUL inside.
        if (c.in.find('\0') == std::string::npos) {
            std::string text = c.in;
            makeScreenSafe(text.data());
            EXPECT_EQ(text, c.out) << c.name << " (in place)";
        }
    }
}

TEST(ScreenSafe, EveryControlByte) {
    for (int b = 0; b < 0x20; ++b) {
        std::string in = std::string("x") + static_cast<char>(b) + "y";
        // Escape needs no exception here: followed by "y" it starts no colour sequence.
        std::string expected = b == '\t' ? in : std::string("x\xFEy");
        EXPECT_EQ(screenSafe(in), expected) << "byte " << b;
    }
}

// UTF-8 text made safe: the same controls as in code-page text become the
// small square, a C1 control too, and what is no character a replacement.
TEST(ScreenSafe, Utf8Text) {
    const std::string square = "\xe2\x96\xa0", replacement = "\xef\xbf\xbd";
    // The unit is the character, not the byte: the two bytes C2 9B are one C1 control and give one
    // square, while a bare 9B is not valid UTF-8 and gives a replacement. A cut character gives
    // one replacement for each byte left. Results can be longer than the input, since a one-byte
    // control becomes three bytes.
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"letters stay", "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xe4\xb8\xad \xf0\x9f\x98\x80",
         "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xe4\xb8\xad \xf0\x9f\x98\x80"},
        {"colour and TAB stay", "\x1b[1;31mr\tb\x1b[0m", "\x1b[1;31mr\tb\x1b[0m"},
        {"controls", std::string("a\rb\x07\x1b]0;x\0", 10), "a" + square + "b" + square + square + "]0;x" + square},
        {"DEL and C1 controls", "\x7f\xc2\x9b\xc2\x85", square + square + square},
        {"no-break space is a character", "\xc2\xa0", "\xc2\xa0"},
        {"code-page bytes", "\x84\x9b", replacement + replacement},
        {"a cut character", "ab\xe4\xb8", "ab" + replacement + replacement},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screenSafeUtf8(c.in), c.out) << c.name;
    }
}

// A row of UTF-8 text by columns: cut between characters, colours kept.
TEST(ScreenSafe, Utf8RowsByColumns) {
    // Three bytes and, under kUnicode, two columns, so bytes, characters and columns all differ in
    // these cases.
    const std::string zh = "\xe4\xb8\xad";
    // In "a", wide character, "b" on two columns, the wide one would need columns 2 and 3, so the
    // row ends after "a" even though "b" would fit. In the TAB case the wide character fills two
    // columns, six blanks lead to column 8, and "x" takes the ninth.
    struct Case {
        const char* name;
        std::string in;
        std::size_t columns;
        ColumnRule rule;
        std::string out;
    } cases[] = {
        {"fits", "\xc5\xbc\xc3\xb3\xc5\x82w", 4, ColumnRule::kUnicode, "\xc5\xbc\xc3\xb3\xc5\x82w"},
        {"a wide character is never halved, none after it goes in", "a" + zh + "b", 2, ColumnRule::kUnicode, "a"},
        {"one column each on a single-byte terminal", "a" + zh + "b", 2, ColumnRule::kOneEach, "a" + zh},
        {"a combining mark stays with its letter at the last column", "abe\xcc\x81z", 3, ColumnRule::kUnicode,
         "abe\xcc\x81"},
        {"colours after the cut are kept", "ab" + zh + "\x1b[0m", 3, ColumnRule::kUnicode, "ab\x1b[0m"},
        {"TAB to its stop", zh + "\tx", 9, ColumnRule::kUnicode, zh + "      x"},
        {"an escape left unfinished ends the row", "ab\x1b[K", 10, ColumnRule::kUnicode, "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitColumnsUtf8(c.in, c.columns, c.rule), c.out) << c.name;
    }
}

TEST(ScreenSafe, InPlaceStopsAtTheTerminator) {
    // The second 0x01 lies behind the terminator and has to survive.
    char text[5] = {'\x01', '\0', '\x01', '\0', '\0'};
    makeScreenSafe(text);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xFE);
    EXPECT_EQ(text[1], '\0');
    EXPECT_EQ(text[2], '\x01');
}

}  // namespace
}  // namespace novu
