// The string operations and their boundary behaviour.
#include "frame/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace novu {
namespace {

// ---- upcase ---------------------------------------------------------------

std::string upcased(std::string text) {
    // text is a copy with a writable, terminated buffer, so literals can be passed in although
    // upcase changes its argument in place.
    upcase(text.data());
    return text;
}

TEST(Upcase, EmptyTextStaysEmpty) {
    char text[4] = {'\0', 'a', 'b', '\0'};
    upcase(text);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[1], 'a') << "nothing behind the terminator is touched";
}

TEST(Upcase, MixedBytes) {
    // The first case has 0x9B and 0x9D side by side: the one becomes 0x9D, the other stays, so
    // both end up equal.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\x61\x7F\x85\x9B\x9D\xA4", "\x41\x5F\x85\x9D\x9D\xA5"},
        {"first Last", "FIRST LAST"},
        {"\x60\x7B\x7C\x7D\x7E\x7F", "\x40\x5B\x5C\x5D\x5E\x5F"},
        {"\x81\x82\x84\x86\x87\x91\x94\x9B\xA4", "\x9A\x90\x8E\x8F\x80\x92\x99\x9D\xA5"},
        // Capitals, digits, punctuation and the upper halves of the pairs stay.
        {"AZ09@[\\]^_ !\"#", "AZ09@[\\]^_ !\"#"},
        {"\x9A\x90\x8E\x8F\x80\x92\x99\x9D\xA5", "\x9A\x90\x8E\x8F\x80\x92\x99\x9D\xA5"},
        {"\x01\x1B\x1F\x80\x83\x85\xA0\xFE\xFF", "\x01\x1B\x1F\x80\x83\x85\xA0\xFE\xFF"},
    };
    for (const Case& c : cases) {
        // PrintToString shows unprintable bytes as escapes, which keeps a failure message
        // readable.
        EXPECT_EQ(upcased(c.in), c.out) << "input " << ::testing::PrintToString(std::string(c.in));
    }
}

TEST(Upcase, EveryByteValue) {
    // 0x60..0x7F lose 0x20; nine code-page letters have capitals; all other bytes stay.
    const unsigned char pairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                      {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
                                      {0x94, 0x99}, {0x9B, 0x9D}, {0xA4, 0xA5}};
    // Starts at 1 because a 0 byte would be the terminator and leave nothing to convert.
    for (int b = 1; b <= 255; ++b) {
        int expected = b;
        if (b >= 0x60 && b <= 0x7F) {
            expected = b - 0x20;
        }
        // The first bytes of the pairs all lie above 0x7F, so this cannot override the result of
        // the range rule.
        for (const auto& pair : pairs) {
            if (b == pair[0]) {
                expected = pair[1];
            }
        }
        char text[2] = {static_cast<char>(b), '\0'};
        upcase(text);
        EXPECT_EQ(static_cast<unsigned char>(text[0]), expected) << "byte " << b;
        EXPECT_EQ(text[1], '\0');
    }
}

// ---- strCopy ----------------------------------------------------------------

TEST(StrCopy, PositionsAndCounts) {
    // index counts from 1. Index 6 points at the terminator of "ABCDE" and 7 past it; both give an
    // empty text. A count of 0 or less also gives an empty text, and one that is too large is cut
    // at the end of the source: index 4 with count 1000 gives "DE".
    struct Case {
        uint16_t index;
        int16_t count;
        const char* expected;
    } cases[] = {
        {5, 1, "E"},       {6, 1, ""},       {6, 255, ""},    {6, 0, ""},  {7, 3, ""},
        {2, 255, "BCDE"},  {1, 0, ""},       {1, -1, ""},     {1, -32768, ""},
        {1, 5, "ABCDE"},   {1, 255, "ABCDE"}, {3, 2, "CD"},   {2, 4, "BCDE"},
        {4, 1000, "DE"},
    };
    for (const Case& c : cases) {
        char dest[16];
        // The fill makes a stray write visible: for "CD" the bytes from 3 on must still be Z.
        std::memset(dest, 'Z', sizeof dest);
        strCopy(dest, "ABCDE", c.index, c.count);
        EXPECT_STREQ(dest, c.expected) << "index " << c.index << " count " << c.count;
        // Nothing is written behind the terminator.
        std::size_t end = std::strlen(c.expected) + 1;
        for (std::size_t i = end; i < sizeof dest; ++i) {
            EXPECT_EQ(dest[i], 'Z') << "index " << c.index << " count " << c.count << " byte " << i;
        }
    }
}

TEST(StrCopy, EmptySource) {
    char dest[4] = {'x', 'x', 'x', 'x'};
    strCopy(dest, "", 1, 10);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(dest[1], 'x');
}

TEST(StrCopy, OverlappingForwardCopy) {
    // The destination starting before the copied characters is allowed.
    char text[] = "ABCDEFG";
    // The copy starts two bytes before its source, so going forward each character is read before
    // it is overwritten.
    strCopy(text, text + 2, 1, 255);
    EXPECT_STREQ(text, "CDEFG");
    char other[] = "ABCDEFG";
    // Seen from other + 1 the source is "BCDEFG"; two characters from position 3 are "DE", written
    // directly behind the "A".
    strCopy(other + 1, other + 1, 3, 2);
    EXPECT_STREQ(other, "ADE");
}

// ---- strDelete --------------------------------------------------------------

TEST(StrDelete, PositionsAndCounts) {
    // Positions count from 1 as in strCopy. A position behind the text or a count of 0 changes
    // nothing, and a count that reaches past the end cuts the text at the position: 2 with 255
    // leaves "A".
    struct Case {
        uint16_t index;
        uint16_t count;
        const char* expected;
    } cases[] = {
        {2, 3, "AE"},   {2, 4, "A"},      {2, 255, "A"},    {5, 1, "ABCD"},
        {6, 1, "ABCDE"}, {6, 255, "ABCDE"}, {9, 0, "ABCDE"}, {3, 0, "ABCDE"},
        {1, 5, ""},     {1, 1, "BCDE"},   {3, 2, "ABE"},    {4, 1, "ABCE"},
        {1, 4, "E"},    {5, 0, "ABCDE"},
    };
    for (const Case& c : cases) {
        char text[16];
        std::memset(text, 'Z', sizeof text);
        std::memcpy(text, "ABCDE", 6);
        strDelete(text, c.index, c.count);
        EXPECT_STREQ(text, c.expected) << "index " << c.index << " count " << c.count;
        // The check starts at 6, behind the original terminator. Bytes between the new terminator
        // and the old one are left open, since moving the tail may leave anything there.
        for (std::size_t i = 6; i < sizeof text; ++i) {
            EXPECT_EQ(text[i], 'Z') << "index " << c.index << " count " << c.count;
        }
    }
}

TEST(StrDelete, EmptyText) {
    char text[2] = {'\0', 'Q'};
    strDelete(text, 1, 1);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[1], 'Q');
}

// ---- strPos -----------------------------------------------------------------

TEST(StrPos, Occurrences) {
    // The result counts from 1, and 0 means not found; an empty needle is found at 1 even in an
    // empty text. "AAB" in "AAAB" and "ABAC" in "ABABAC" need a search that, after a partial
    // match, tries again from the very next position; skipping over the matched part would miss
    // them.
    struct Case {
        const char* needle;
        const char* haystack;
        uint16_t expected;
    } cases[] = {
        {"", "ABC", 1},     {"", "", 1},        {"A", "", 0},        {"ABCD", "ABC", 0},
        {"DE", "ABCDE", 4}, {"AAB", "AAAB", 2}, {"C", "ABCCC", 3},   {"a", "ABC", 0},
        {"ABC", "ABC", 1},  {"ABD", "ABCABD", 4}, {"E", "ABCDE", 5}, {"\"", "A\"B\"", 2},
        {"ABAC", "ABABAC", 3}, {"X", "ABC", 0}, {"BC ", "ABC", 0},
        {"\x9B", "\x9D\x9B", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strPos(c.needle, c.haystack), c.expected)
            << "looking for \"" << c.needle << "\" in \"" << c.haystack << "\"";
    }
}

TEST(StrPos, DoesNotReadPastTheSearchedText) {
    // The searched text ends inside a longer buffer of matching bytes: a match
    // must not run on past the terminator.
    char haystack[] = {'A', 'B', '\0', 'C'};
    EXPECT_EQ(strPos("ABC", haystack), 0);
}

// ---- fromCounted / toCounted -------------------------------------------------

TEST(FromCounted, LengthZero) {
    char buffer[3] = {0, 'x', 'y'};
    fromCounted(buffer);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
}

TEST(FromCounted, ThreeCharactersWithinFourBytes) {
    // The first byte is the length. The characters move down by one and the terminator takes the
    // place of the last one, so a text of 3 uses the same four bytes in both forms.
    char buffer[6] = {3, 'a', 'b', 'c', 'Q', 'R'};
    fromCounted(buffer);
    EXPECT_EQ(std::string(buffer, 4), std::string("abc\0", 4));
    EXPECT_EQ(buffer[4], 'Q');
    EXPECT_EQ(buffer[5], 'R');
}

TEST(FromCounted, NulAmongTheCharactersEndsTheText) {
    // The length byte decides how much is moved, not a NUL among the characters: the "c" behind it
    // moves too, though as a C string the text now ends after "a".
    char buffer[5] = {3, 'a', '\0', 'c', 'Q'};
    fromCounted(buffer);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(std::string(buffer, 5), std::string("a\0c\0Q", 5));
}

TEST(FromCounted, LengthByteAbove127) {
    char buffer[257];
    // Where char is signed, 200 is stored as a negative number, so the length has to be read as
    // unsigned. The text then fills bytes 0 to 199, the terminator goes to 200, and byte 201 keeps
    // its fill.
    buffer[0] = static_cast<char>(200);
    std::memset(buffer + 1, '\xE9', 256);
    fromCounted(buffer);
    EXPECT_EQ(std::strlen(buffer), 200u);
    EXPECT_EQ(static_cast<unsigned char>(buffer[199]), 0xE9);
    EXPECT_EQ(static_cast<unsigned char>(buffer[201]), 0xE9);
}

TEST(ToCounted, ThreeCharactersLeaveTheFifthByte) {
    char buffer[6] = {'a', 'b', 'c', '\0', 'Q', 'R'};
    toCounted(buffer);
    // The literal is split after \x03 because "a", "b" and "c" are hexadecimal digits and would be
    // read as part of the escape.
    EXPECT_EQ(std::string(buffer, 6), std::string("\x03" "abcQR", 6));
}

TEST(ToCounted, EmptyText) {
    char buffer[3] = {'\0', 'Q', 'R'};
    toCounted(buffer);
    EXPECT_EQ(std::string(buffer, 3), std::string("\0QR", 3));
}

TEST(ToCounted, RoundTripOf255Characters) {
    // 255 is the largest length one byte can hold. Counted or terminated, the text takes 256
    // bytes, and the last one guards against a write beyond them.
    char buffer[257];
    for (int i = 0; i < 255; ++i) {
        // The values run from 0x80 to 0xE3, so no NUL can end the text early.
        buffer[i] = static_cast<char>(0x80 + i % 100);
    }
    buffer[255] = '\0';
    buffer[256] = 'Q';
    std::string original(buffer);
    toCounted(buffer);
    EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 255);
    EXPECT_EQ(std::string(buffer + 1, 255), original);
    EXPECT_EQ(buffer[256], 'Q');
    fromCounted(buffer);
    EXPECT_EQ(std::string(buffer), original);
}

// ---- parseNumber -------------------------------------------------------------

TEST(ParseNumber, Forms) {
    // -1 stands for "no number" and is also what "-1" gives, so a caller cannot tell them apart.
    // Zero is accepted only as exactly "0", "00" or "000"; other texts that come to 0 give -1,
    // among them 4294967296, which wraps to 0 at 32 bits. 2147483648 wraps to INT32_MIN. One sign
    // may stand directly before the digits, and whatever follows the digits is ignored.
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"0", 0},
        {"00", 0},
        {"000", 0},
        {"0000", -1},
        {"0 ", -1},
        {" 0", -1},
        {"+0", -1},
        {"-0", -1},
        {"25", 25},
        {" 25", 25},
        {"\t\n\v\f\r 25", 25},
        {"+25", 25},
        {"-25", -25},
        {"- 25", -1},
        {"+-25", -1},
        {"25 ROWS", 25},
        {"25abc", 25},
        {"020", 20},
        {"-0025", -25},
        {"ABC", -1},
        {"", -1},
        {" ", -1},
        {"-1", -1},
        {"1", 1},
        {"4294967316", 20},
        {"4294967295", -1},
        {"4294967296", -1},
        {"2147483647", 2147483647},
        {"2147483648", INT32_MIN},
        {"-2147483648", INT32_MIN},
        {"\xA0" "25", -1},  // a code-page blank is no white space
        {"\x1C" "25", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseNumber(c.text), c.expected) << ::testing::PrintToString(std::string(c.text));
    }
}

TEST(TextLength, CountsBytesBeforeTheTerminator) {
    EXPECT_EQ(textLength(""), 0);
    // Bytes above 0x7F and blanks count like letters.
    EXPECT_EQ(textLength("\xFF\x80 a"), 4);
}

}  // namespace
}  // namespace novu
