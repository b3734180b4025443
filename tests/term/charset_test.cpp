#include "term/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "frame/codepage.h"
#include "frame/codepage_utf8.h"
#include "support/locales.h"
#include "term/console.h"
#include "term/key_decoder.h"

namespace novu {
namespace {

// The screen bytes of a UTF-8 terminal, or of a code page 437 one.
std::string screen(std::string_view bytes, bool utf8) {
    std::string out;
    ScreenCharset(utf8 ? "UTF-8" : "IBM437").appendForScreen(out, bytes);
    return out;
}

// Hands one text to the key decoder and collects what it gives.
std::string typed(const std::string& text) {
    struct Source : ByteSource {
        std::string text;
        std::size_t next = 0;
        int nextByte(int) override {
            return next < text.size() ? static_cast<unsigned char>(text[next++]) : kEnd;
        }
    } source;
    source.text = text;
    KeyDecoder decoder(source, -1, true);
    std::string keys;
    try {
        for (;;) keys += static_cast<char>(decoder.next());
    } catch (const EndOfInput&) {
    }
    return keys;
}

TEST(Charset, EveryHighByteMakesTheRoundTrip) {
    std::set<char32_t> seen;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char32_t glyph = cp437ToUnicode(static_cast<unsigned char>(byte));
        EXPECT_GE(glyph, 0x80u) << byte;
        EXPECT_TRUE(seen.insert(glyph).second) << "glyph used twice, byte " << byte;
        EXPECT_EQ(unicodeToCp437(glyph), byte);

        std::string shown = screen(std::string(1, static_cast<char>(byte)), true);
        std::string expected;
        appendUtf8(expected, glyph);
        EXPECT_EQ(shown, expected) << byte;
        // What the screen shows, typed back, is the byte again.
        EXPECT_EQ(typed(shown), std::string(1, static_cast<char>(byte))) << byte;
    }
}

TEST(Charset, KnownGlyphs) {
    EXPECT_EQ(screen("\x84", true), "\xc3\xa4");      // a umlaut
    EXPECT_EQ(screen("\x9b", true), "\xc2\xa2");      // cent sign
    EXPECT_EQ(screen("\x9d", true), "\xc2\xa5");      // yen sign
    EXPECT_EQ(screen("\xc9", true), "\xe2\x95\x94");  // double box corner
    EXPECT_EQ(screen("\xdb", true), "\xe2\x96\x88");  // full block
    EXPECT_EQ(screen("\xe1", true), "\xc3\x9f");      // sharp s
}

TEST(Charset, TextAndControlSequencesPassUntouched) {
    std::string low;
    for (int byte = 0; byte < 0x80; ++byte) low += static_cast<char>(byte);
    EXPECT_EQ(screen(low, true), low);
    EXPECT_EQ(screen("\x1b[0;30;47m X\x84Y\x1b[5D\n", true), "\x1b[0;30;47m X\xc3\xa4Y\x1b[5D\n");

    std::string all = low;
    for (int byte = 0x80; byte <= 0xFF; ++byte) all += static_cast<char>(byte);
    EXPECT_EQ(screen(all, false), all);
}

TEST(Charset, AgreesWithTheCLibraryConverter) {
    iconv_t converter = iconv_open("UTF-8", "IBM437");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        GTEST_SKIP() << "no IBM437 converter in this C library";
    }
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1)) << byte;
        EXPECT_EQ(screen(std::string(1, in[0]), true), std::string(out, outPtr)) << "byte " << byte;
    }
    iconv_close(converter);
}

std::string byte(int value) { return std::string(1, static_cast<char>(value)); }

std::string onScreen(const ScreenCharset& charset, std::string_view bytes) {
    std::string out;
    charset.appendForScreen(out, bytes);
    return out;
}

// Every code-page byte 0x80..0xFF: to UTF-8 and back as whole texts, to
// ISO-8859-1 where that set has the character and '?' where it has not, and
// '?' for all of them in ASCII; typed back from ISO-8859-1 as the same byte.
TEST(Charset, TheHighCodePageBytesInEachSet) {
    const ScreenCharset utf8("UTF-8");
    const ScreenCharset codePage("IBM437");
    const ScreenCharset latin1("ISO-8859-1");
    const ScreenCharset ascii("ANSI_X3.4-1968");
    for (int b = 0x80; b <= 0xFF; ++b) {
        char32_t glyph = cp437ToUnicode(static_cast<unsigned char>(b));
        std::string inUtf8;
        appendUtf8(inUtf8, glyph);
        EXPECT_EQ(codePageToUtf8(byte(b)), inUtf8) << b;
        EXPECT_EQ(utf8ToCodePage(inUtf8), byte(b)) << b;
        EXPECT_EQ(onScreen(utf8, byte(b)), inUtf8) << b;
        EXPECT_EQ(onScreen(codePage, byte(b)), byte(b)) << b;

        const std::string inLatin1 = glyph >= 0xA0 && glyph <= 0xFF ? byte(static_cast<int>(glyph)) : "?";
        EXPECT_EQ(onScreen(latin1, byte(b)), inLatin1) << b;
        if (inLatin1 != "?") {
            EXPECT_EQ(latin1.typedByte(static_cast<unsigned char>(glyph)), b) << b;
        }
        EXPECT_EQ(onScreen(ascii, byte(b)), "?") << b;
    }
    // What the code page lacks cannot be typed; C1 bytes are never keys.
    EXPECT_EQ(latin1.typedByte(0xC3), -1);  // Ã
    EXPECT_EQ(latin1.typedByte(0xBE), -1);  // ¾
    for (int b = 0x80; b <= 0x9F; ++b) EXPECT_EQ(latin1.typedByte(static_cast<unsigned char>(b)), -1) << b;
    for (int b = 0; b < 0x80; ++b) EXPECT_EQ(latin1.typedByte(static_cast<unsigned char>(b)), b) << b;
    EXPECT_EQ(ascii.typedByte(0xE4), -1);
    EXPECT_EQ(utf8.typedByte(0xC3), 0xC3);  // the key decoder reads UTF-8 itself
    EXPECT_EQ(codePage.typedByte(0x9B), 0x9B);

    std::string text = "\x1b[0;32mA\x84" "B\n";
    EXPECT_EQ(onScreen(latin1, text), "\x1b[0;32mA\xe4" "B\n");
    EXPECT_EQ(onScreen(ascii, text), "\x1b[0;32mA?B\n");
}

TEST(Charset, CodesetNames) {
    struct Case {
        const char* codeset;
        TerminalCharset kind;
    };
    const Case cases[] = {
        {"UTF-8", TerminalCharset::kUtf8},          {"utf8", TerminalCharset::kUtf8},
        {"IBM437", TerminalCharset::kCodePage},     {"CP437", TerminalCharset::kCodePage},
        {"ISO-8859-1", TerminalCharset::kOther},    {"ANSI_X3.4-1968", TerminalCharset::kOther},
        {"NO-SUCH-SET-9", TerminalCharset::kOther},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenCharset(c.codeset).kind(), c.kind) << c.codeset;
    // A set iconv does not know shows '?' for every byte above 0x7F.
    EXPECT_EQ(onScreen(ScreenCharset("NO-SUCH-SET-9"), "a\x84\xc9z"), "a??z");
}

// A set whose letters or lines lie at 0x80..0x9F (KOI8-R puts its box drawing
// there) still gets none of those bytes: such a character shows as '?'.
TEST(Charset, NoSetGetsTheC1Bytes) {
    for (const char* codeset : {"KOI8-R", "CP1252", "ISO-8859-5", "EUC-JP", "GB18030", "ISO-8859-1"}) {
        ScreenCharset charset(codeset);
        std::string all;
        for (int b = 0; b <= 0xFF; ++b) all += byte(b);
        std::string out = onScreen(charset, all);
        for (unsigned char c : out) EXPECT_FALSE(c >= 0x80 && c <= 0x9F) << codeset << " wrote " << int(c);
    }
    EXPECT_EQ(onScreen(ScreenCharset("KOI8-R"), "\xc4\xb3"), "??");  // ─ │ lie at 0x80, 0x81 there
    EXPECT_EQ(onScreen(ScreenCharset("KOI8-R"), "\xcd\xf8"), "\xa0?");  // ═ at 0xA0, ° at 0x9C
    // A set of several bytes a character: one column each, so '?'.
    EXPECT_EQ(onScreen(ScreenCharset("EUC-JP"), "\xc4\xe0\x84"), "???");
    EXPECT_EQ(onScreen(ScreenCharset("KOI8-R"), "\xdb"), "?");    // █ at 0x8D
}

// Bytes that are no UTF-8 are kept; characters the code page lacks become '?'.
TEST(Charset, Utf8TextToTheCodePage) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"ascii and controls", "a\tb\r\n\x1a" "c", "a\tb\r\n\x1a" "c"},
        {"letters", "Smörgås Ça", "Sm\x94rg\x86s \x80" "a"},
        {"outside the code page", "5 € ≠ ¾ Ã", "5 ? ? ? ?"},
        {"a C1 control in UTF-8", "\xc2\x85", "?"},
        {"code-page bytes alone", "Sm\x94r \x84\x8e\x99", "Sm\x94r \x84\x8e\x99"},
        {"a lead byte at the end", "ab\xc3", "ab\xc3"},
        {"a lead byte before ASCII", "\xc3(x", "\xc3(x"},
        {"a cut three-byte form", "\xe2\x82" "x", "\xe2\x82" "x"},
        {"overlong", "\xc0\xaf\xe0\x80\xaf", "\xc0\xaf\xe0\x80\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\xed\xa0\x80"},
        {"past Unicode", "\xf4\x90\x80\x80\xf8", "\xf4\x90\x80\x80\xf8"},
        {"a stray continuation byte", "\xa4x\xbf", "\xa4x\xbf"},
        {"mixed", "ä\x84€\xff", "\x84\x84?\xff"},
        {"four bytes", "\xf0\x9f\x98\x80!", "?!"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToCodePage(c.in), c.out) << c.name;
}

// The text of UTF-8 records in each set: on the screen each character is
// one byte of the set or '?', zero-width ones left out, so that every one
// keeps the column it was given; under UTF-8 as it is, but for what is no
// character or a C1 control. Files get the same, but UTF-8 files the bytes
// exactly.
TEST(Charset, Utf8RecordTextInEachSet) {
    const std::string text = "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xd0\x96\xd0\xb6 \xce\xa9\xcf\x89 \xe4\xb8\xad "
                             "\xf0\x9f\x98\x80 e\xcc\x81\xc3\xa9 \x1b[1;33m\n";
    const std::string bad = "\xc2\x9b\xff";
    struct Case {
        const char* codeset;
        std::string screen;  // text, then bad
        std::string badOnScreen;
    };
    const std::vector<Case> cases = {
        {"UTF-8", text, "??"},
        {"IBM437", "Za?\xa2?? ?? \xea? ? ? e\x82 \x1b[1;33m\n", "?"},
        {"ISO-8859-2", "Za\xbf\xf3\xb3\xe6 ?? ?? ? ? e\xe9 \x1b[1;33m\n", "?"},
        {"KOI8-R", "Za???? \xf6\xd6 ?? ? ? e? \x1b[1;33m\n", "?"},
        {"ANSI_X3.4-1968", "Za???? ?? ?? ? ? e? \x1b[1;33m\n", "?"},
    };
    for (const Case& c : cases) {
        const ScreenCharset charset(c.codeset);
        std::string out;
        charset.appendUtf8ForScreen(out, text + bad);
        EXPECT_EQ(out, c.screen + c.badOnScreen) << c.codeset;
        if (charset.kind() == TerminalCharset::kUtf8) {
            EXPECT_EQ(charset.utf8ForFile(text + bad), text + bad);
        } else {
            EXPECT_EQ(charset.utf8ForFile(text + bad), c.screen + c.badOnScreen) << c.codeset;
            EXPECT_EQ(charset.columnRule(), ColumnRule::kOneEach);
        }
    }
}

// Start-up text is already in the locale's set: only what would control the
// terminal or is no character of the set changes.
TEST(Charset, LocaleTextMadeSafe) {
    struct Case {
        const char* codeset;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"UTF-8", "\nBjörn ╔.HG not found!\n", "\nBjörn ╔.HG not found!\n"},
        {"UTF-8", "\x1b[2J\xc2\x9b\xc2\x9d\xc2\xa0\xff\xc3", "?[2J??\xc2\xa0??"},
        {"IBM437", "\x84\x9b\x1b\x7f", "\x84\x9b??"},
        {"ISO-8859-1", "\xe4\x9b\x9d\xa0", "\xe4??\xa0"},
        {"ANSI_X3.4-1968", "a\xe4\x9b\n", "a??\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenCharset(c.codeset).safeLocaleText(c.in), c.out) << c.codeset;
}

// The locale is read from the environment each time, as the console does at start.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("LC_ALL")) saved_ = old, hadValue_ = true;
    }
    void TearDown() override {
        if (hadValue_) setenv("LC_ALL", saved_.c_str(), 1);
        else unsetenv("LC_ALL");
    }

private:
    std::string saved_;
    bool hadValue_ = false;
};

TEST_F(LocaleEnvironment, TellsUtf8LocalesFromOthers) {
    setenv("LC_ALL", "C", 1);
    EXPECT_FALSE(localeIsUtf8());
    setenv("LC_ALL", "POSIX", 1);
    EXPECT_FALSE(localeIsUtf8());
    setenv("LC_ALL", "C.UTF-8", 1);
    locale_t probe = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (probe == static_cast<locale_t>(0)) {
        GTEST_SKIP() << "no C.UTF-8 locale installed";
    }
    freelocale(probe);
    EXPECT_TRUE(localeIsUtf8());
    EXPECT_EQ(localeCodeset(), "UTF-8");
}

TEST_F(LocaleEnvironment, ReadsTheCodesetOfAMadeLocale) {
    const char* oldPath = std::getenv("LOCPATH");
    std::string savedPath = oldPath != nullptr ? oldPath : "";
    for (const char* charmap : {"IBM437", "ISO-8859-1"}) {
        for (const std::string& entry : test::localeEnvironment(charmap)) {
            std::size_t eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        EXPECT_EQ(localeCodeset(), charmap);
        EXPECT_FALSE(localeIsUtf8());
    }
    setenv("LC_ALL", "no_SUCH.locale", 1);
    EXPECT_EQ(localeCodeset(), "ANSI_X3.4-1968");  // as "C"
    if (oldPath != nullptr) setenv("LOCPATH", savedPath.c_str(), 1);
    else unsetenv("LOCPATH");
}

}  // namespace
}  // namespace novu
