// UTF-8 text by columns: decoding that stays within its input, the columns
// of characters, cuts between characters and wrapping at blanks.
#include "frame/utf8_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace novu {
namespace {

// Decodes each text from its first byte to its end and compares the characters found. The refused
// sequences show why bytes alone don't decide: C0 AF would give 0x2F, an ASCII slash in two bytes,
// ED A0 80 the surrogate U+D800, and F4 90 80 80 the value 0x110000, one past the last code point.
// Each of their bytes has to come out as a replacement of its own.
TEST(Utf8Text, DecodingTakesEveryBadByteAsOneReplacement) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<char32_t> characters;  // as decoded, U+FFFD for each bad byte
    } cases[] = {
        {"ASCII", "az", {'a', 'z'}},
        {"two, three and four bytes", "\xc5\x82\xe4\xb8\xad\xf0\x9f\x98\x80", {0x142, 0x4E2D, 0x1F600}},
        {"stray continuation byte", "a\x80" "b", {'a', 0xFFFD, 'b'}},
        {"sequence cut by the end", "a\xe4\xb8", {'a', 0xFFFD, 0xFFFD}},
        {"sequence cut by ASCII", "\xe4" "a", {0xFFFD, 'a'}},
        {"overlong", "\xc0\xaf", {0xFFFD, 0xFFFD}},
        {"surrogate", "\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"code-page bytes", "\x84\x94", {0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases) {
        // A buffer of the text's exact size, so that a read past it shows
        // in the sanitizer build.
        std::unique_ptr<char[]> bytes(new char[c.text.size()]);
        std::memcpy(bytes.get(), c.text.data(), c.text.size());
        const std::string_view text(bytes.get(), c.text.size());
        std::vector<char32_t> got;
        // The step is the decoder's own length, so i lands on the next character or bad byte. For
        // "a\xe4\xb8" it goes 0, 1, 2, 3: the lead byte E4 asks for three bytes, but two are left,
        // and both are taken singly.
        for (std::size_t i = 0; i < text.size();) {
            Utf8Char ch = utf8CharAt(text, i);
            // A length of 0 would leave i where it is and the loop would not end, so this is an
            // assertion that stops the test.
            ASSERT_GE(ch.length, 1u);
            ASSERT_LE(i + ch.length, c.text.size()) << c.name;
            // The two may be equated because no case holds a correctly encoded U+FFFD; with such a
            // text the replacement character would be valid.
            EXPECT_EQ(ch.valid, ch.codePoint != kReplacementCharacter) << c.name;
            got.push_back(ch.codePoint);
            i += ch.length;
        }
        EXPECT_EQ(got, c.characters) << c.name;
    }
    // Good sequences pass through unchanged, while a bad byte grows to the three bytes EF BF BD.
    // The cut sequence at the end therefore gives two replacements, six bytes for two.
    EXPECT_EQ(validUtf8("ok \xc5\x82 \x84 \xe4\xb8"), "ok \xc5\x82 \xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Utf8Text, ColumnsOfCharacters) {
    struct Case {
        const char* name;
        char32_t c;
        // Columns under the default rule, where wide characters take two.
        unsigned unicode;
        // Columns under kOneEach: wide characters shrink to one, but marks, joiners and controls
        // stay at 0, so the rule is not simply a count of characters.
        unsigned oneEach;
    } cases[] = {
        {"Latin letter", 'A', 1, 1},
        {"Polish l with stroke", 0x142, 1, 1},
        {"Cyrillic", 0x416, 1, 1},
        {"Greek", 0x3A9, 1, 1},
        {"CJK ideograph", 0x4E2D, 2, 1},
        {"Hiragana", 0x3042, 2, 1},
        {"Hangul syllable", 0xAC00, 2, 1},
        {"fullwidth A", 0xFF21, 2, 1},
        {"ideographic space", 0x3000, 2, 1},
        {"emoji", 0x1F600, 2, 1},
        {"CJK extension B", 0x20000, 2, 1},
        {"combining acute", 0x301, 0, 0},
        {"combining enclosing circle", 0x20DD, 0, 0},
        {"zero width space", 0x200B, 0, 0},
        {"zero width joiner", 0x200D, 0, 0},
        {"variation selector 16", 0xFE0F, 0, 0},
        {"Hangul medial vowel", 0x1161, 0, 0},
        {"soft hyphen", 0xAD, 1, 1},
        {"replacement character", 0xFFFD, 1, 1},
        {"box drawing", 0x2554, 1, 1},
        {"no-break space", 0xA0, 1, 1},
        {"C1 control", 0x9B, 0, 0},
        {"DEL", 0x7F, 0, 0},
    };
    for (const Case& c : cases) {
        // Called without a rule on purpose, which also pins down the default argument.
        EXPECT_EQ(characterColumns(c.c), c.unicode) << c.name;
        EXPECT_EQ(characterColumns(c.c, ColumnRule::kOneEach), c.oneEach) << c.name;
    }
}

TEST(Utf8Text, ColumnsAndCutsOfTexts) {
    const std::string cjk = "\xe4\xb8\xad\xe6\x96\x87";  // two ideographs, 4 columns
    const std::string accent = "e\xcc\x81";             // e and a combining acute, 1 column
    const std::string emoji = "\xf0\x9f\x98\x80";       // 2 columns
    struct Case {
        const char* name;
        std::string text;
        std::size_t columns;       // of the whole text
        // A limit that may fall inside a wide character or a TAB; the cut then comes before it,
        // not after.
        std::size_t cutAt;         // columns to fit
        std::string fitted;        // the start that fits
        std::size_t oneEachColumns;
    } cases[] = {
        {"ASCII", "abcdef", 6, 4, "abcd", 6},
        {"Polish", "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", 6, 4, "Za\xc5\xbc\xc3\xb3", 6},
        {"a wide character never halved", "a" + cjk, 5, 2, "a", 3},
        {"wide characters that fit", cjk + "x", 5, 4, cjk, 3},
        {"combining mark stays with its letter", accent + "x", 2, 1, accent, 2},
        {"emoji", emoji + "!", 3, 2, emoji, 2},
        {"colour takes no column", "\x1b[1;37mab\x1b[0m", 2, 2, "\x1b[1;37mab\x1b[0m", 2},
        {"colour at the cut goes with what follows", "ab\x1b[31mcd", 4, 2, "ab", 4},
        {"TAB to the next stop", "ab\tc", 9, 8, "ab\t", 9},
        {"bad bytes one column each", "\x84\x94z", 3, 2, "\x84\x94", 3},
        {"nothing fits", cjk, 4, 1, "", 2},
        {"empty", "", 0, 5, "", 0},
    };
    // Zero-width parts at the limit differ: a combining mark still joins the letter before it,
    // while a colour sequence with text behind it is left to the rest. The TAB case runs from
    // column 2 to the stop at 8, so "ab\tc" is 9 columns wide.
    for (const Case& c : cases) {
        EXPECT_EQ(textColumns(c.text), c.columns) << c.name;
        EXPECT_EQ(textColumns(c.text, ColumnRule::kOneEach), c.oneEachColumns) << c.name;
        // fittingLength gives bytes, not columns, hence the substr. For "a" and two ideographs
        // with 2 columns, the letter takes 1 and the next character would reach 3, so the result
        // is 1 byte.
        EXPECT_EQ(c.text.substr(0, fittingLength(c.text, c.cutAt)), c.fitted) << c.name;
        EXPECT_LE(textColumns(c.fitted), c.cutAt) << c.name;
    }
    // The same text cut by the rule of a single-byte terminal.
    EXPECT_EQ(fittingLength("a" + cjk, 2, ColumnRule::kOneEach), 4u);
}

TEST(Utf8Text, FieldsCutBetweenCharacters) {
    struct Case {
        const char* name;
        std::string text;
        // A limit in bytes, as for a field of fixed size; columns play no part in this test.
        std::size_t maxBytes;
        std::string kept;
    } cases[] = {
        {"fits", "abc", 3, "abc"},
        {"ASCII", "abcdef", 4, "abcd"},
        {"a two-byte letter not split", "ab\xc5\x82", 3, "ab"},
        {"an ideograph not split", "\xe4\xb8\xad\xe6\x96\x87", 5, "\xe4\xb8\xad"},
        {"an emoji not split", "a\xf0\x9f\x98\x80", 4, "a"},
        {"a combining mark stays with its letter", "ae\xcc\x81", 3, "a"},
        {"both fit", "ae\xcc\x81z", 4, "ae\xcc\x81"},
        {"a bad byte is a character", "a\x84\x94", 2, "a\x84"},
    };
    for (const Case& c : cases) {
        // A letter and its marks are kept or dropped together. In "ae\xcc\x81" with 3 bytes, the a
        // ends at 1, the e at 2 and its accent at 4, so the cut goes back to 1 instead of leaving
        // a bare e.
        EXPECT_EQ(c.text.substr(0, wholeCharactersLength(c.text, c.maxBytes)), c.kept) << c.name;
    }
}

TEST(Utf8Text, WrappingAtBlanks) {
    const std::string zh = "\xe4\xb8\xad";  // 2 columns
    struct Case {
        const char* name;
        std::string line;
        // The limit for a line in columns. A single character wider than the limit still gets a
        // line of its own, as the last case shows; otherwise the wrapping could make no progress.
        std::size_t columns;
        std::vector<std::string> lines;
    } cases[] = {
        {"fits", "one two", 7, {"one two"}},
        {"empty", "", 10, {""}},
        {"at the last blank that fits", "one two three", 9, {"one two", "three"}},
        {"a blank right at the limit", "one two three", 7, {"one two", "three"}},
        {"blanks at the break dropped", "one    two", 5, {"one", "two"}},
        {"trailing blanks only", "word   ", 4, {"word"}},
        {"indent kept at the start", "   one two", 7, {"   one", "two"}},
        {"a word wider than the limit", "abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}},
        {"by columns, not bytes", "\xc5\xbc\xc3\xb3\xc5\x82w \xc5\xbc\xc3\xb3\xc5\x82w", 4,
         {"\xc5\xbc\xc3\xb3\xc5\x82w", "\xc5\xbc\xc3\xb3\xc5\x82w"}},
        {"wide characters never halved", zh + zh + zh, 5, {zh + zh, zh}},
        {"combining mark kept with its letter", "abe\xcc\x81" "cd", 3, {"abe\xcc\x81", "cd"}},
        {"colour kept whole, takes no column", "ab \x1b[1;33mcd ef", 5, {"ab \x1b[1;33mcd", "ef"}},
        {"colour at a hard cut goes on", "abcd\x1b[31mefgh", 4, {"abcd", "\x1b[31mefgh"}},
        {"TAB is a blank", "one\ttwo", 5, {"one", "two"}},
        {"no room for a wide character", zh + "a", 1, {zh, "a"}},
    };
    for (const Case& c : cases) {
        // Compares whole lists, so a surplus empty line fails too: "word   " must give one line,
        // and an empty text one empty line. In "one two three" with 9 columns, the words end at 3,
        // 7 and 13, so the break is at the blank behind column 7.
        EXPECT_EQ(wrapAtBlanks(c.line, c.columns), c.lines) << c.name;
    }
    // A 300-character paragraph: every line within 79 columns, no word lost.
    std::string paragraph = "s\xc5\x82owo";
    while (paragraph.size() < 300) paragraph += " s\xc5\x82owo";
    // The size counted above is in bytes: 6 for the first word and 7 for each further one with its
    // blank, so 43 words make 300 bytes but 257 columns.
    std::string joined;
    // A line of n words is 6n - 1 columns wide: 13 words take 77, and 14 would take 83.
    for (const std::string& line : wrapAtBlanks(paragraph, 79)) {
        EXPECT_LE(textColumns(line), 79u);
        // The blank at a break is dropped from the lines, so one is put back between them. As the
        // paragraph has single blanks, the result equals it just when no word was lost, split or
        // repeated.
        joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, paragraph);
}

}  // namespace
}  // namespace novu
