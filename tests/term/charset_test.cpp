#include "term/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include <cstdlib>
#include <set>
#include <string>

#include "frame/codepage.h"
#include "term/console.h"
#include "term/key_decoder.h"

namespace novu {
namespace {

std::string screen(std::string_view bytes, bool utf8) {
    std::string out;
    appendForScreen(out, bytes, utf8);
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
}

}  // namespace
}  // namespace novu
