// What grabtool prints of a packet reaches a terminal neutralised in the
// locale's character set: no ESC or BEL from a packet, and no byte that an
// 8-bit terminal takes for a C1 control (UTF-8 continuation bytes 0x80..0x9F
// under an 8-bit locale). Listings, summaries, dumps and error messages alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_support.h"
#include "frame/format.h"
#include "frame/utf8_text.h"
#include "packet/reply_packet.h"

namespace novu::fault {
namespace {

struct LocaleCase {
    const char* name;
    bool utf8;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> localeOf(const LocaleCase& c) {
    if (std::string(c.name) == "ISO88591") return test::localeEnvironment("ISO-8859-1");
    return {std::string("LC_ALL=") + (c.utf8 ? "C.UTF-8" : "C")};
}

// Code-page bytes whose UTF-8 forms hold bytes 0x80..0x9F: U+255B (0xBE,
// E2 95 9B, a CSI to an 8-bit terminal: with "6n" a cursor report typed into
// the terminal's input) and U+2554 (0xC9, E2 95 94).
const std::string kGlyphs = "\xbe" "6n\xc9";
const std::string kTitle = "\x1b]0;OWNED\x07";

// A board HOST imported before: its map, with a conference whose name holds
// the bytes, and a reply to it whose fields hold them too.
void writeBoard(const Scratch& s, const std::string& conferenceAnswer) {
    s.write("HOST.qwkmap", "novu-qwkmap 1\npacket 0123456789abcdef HOST.QWK\nbbs HOST\nuser SYSOP\nqwke 0\n"
                           "conference 7 7 Prog" + kTitle + kGlyphs + "\n");
    ReplyHeader h;
    h.conference = conferenceAnswer;
    h.subject = "Re: " + kTitle + kGlyphs;
    h.to = "ALL" + kGlyphs;
    h.from = "SYSOP";
    h.lineCount = 1;
    unsigned char bytes[kReplyHeaderSize];
    encodeReplyHeader(h, bytes);
    s.write("HOS1.zid", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    s.write("HOS1.zms", "text\n");
}

// The first byte a terminal of the locale would take for a control: ESC,
// BEL, other C0 bytes but line ends, and C1 (in UTF-8, U+0080..U+009F);
// npos when there is none.
std::size_t firstControl(const std::string& out, bool utf8) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F) return i;
        if (!utf8 && c >= 0x80 && c <= 0x9F) return i;
        if (utf8 && c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) <= 0x9F) return i;
    }
    return std::string::npos;
}

std::string shown(const std::string& out, std::size_t at) {
    std::string text;
    for (unsigned char c : out.substr(at > 20 ? at - 20 : 0, 40)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, c < 0x20 || c >= 0x7F ? "\\x%02x" : "%c", c);
        text += hex;
    }
    return text;
}

class GrabtoolOutput : public ::testing::TestWithParam<LocaleCase> {
protected:
    // grabtool's output on a terminal (and on a pipe) of the locale.
    void expectSafe(const Scratch& s, const std::vector<std::string>& args, int status) {
        for (bool pty : {true, false}) {
            Session::Options options;
            options.pty = pty;
            options.locale = localeOf(GetParam());
            Session tool(s.path(), args, options, GRABTOOL_EXE);
            Ending end = tool.finish(30);
            EXPECT_TRUE(end.exited);
            EXPECT_EQ(end.status, status) << end.out;
            EXPECT_FALSE(end.out.empty());
            // On a pipe the bytes above 0x7F are data for another program.
            std::size_t at = firstControl(end.out, !pty || GetParam().utf8);
            EXPECT_EQ(at, std::string::npos) << args[0] << (pty ? " on a terminal" : " on a pipe") << ": ..."
                                             << shown(end.out, at) << "...";
        }
    }
};

TEST_P(GrabtoolOutput, ExportLinesAndItsErrors) {
    {
        Scratch s;
        writeBoard(s, "7");
        expectSafe(s, {"export", "HOST"}, 0);
    }
    {
        Scratch s;
        writeBoard(s, kTitle + kGlyphs);  // no such conference: the error names the answer and the list
        expectSafe(s, {"export", "HOST"}, 1);
    }
}

TEST_P(GrabtoolOutput, DumpAndImport) {
    Scratch s;
    s.write("d.txt", "Subject: \\xbe6n\\xc9\nFrom: \\x1b]0;OWNED\\x07\n\nbody \\xbe6n \\x1b[6n\n%%\n");
    ASSERT_EQ(test::runProgram(GRABTOOL_EXE, {"make", "d.txt", "D.hg"}, s.path(), "", test::RunOptions{}).status, 0);
    expectSafe(s, {"dump", "--utf8", "D.hg"}, 0);
    writeBoard(s, "7");
    expectSafe(s, {"dump", "--utf8", "HOS1.zid"}, 0);
    expectSafe(s, {"dump", "--utf8", "HOST.qwkmap"}, 0);
    // A packet named from outside: the name comes back in the message.
    expectSafe(s, {"import", kTitle + kGlyphs + ".QWK"}, 1);
}

// Lines wider than the terminal: words, one long word, wide characters.
TEST_P(GrabtoolOutput, LongLinesFoldedOnATerminalOnly) {
    Scratch s;
    std::string words;
    for (int k = 0; k < 30; ++k) words += strFormat(k == 0 ? "word%02d" : " word%02d", k);
    std::string wide;
    for (int k = 0; k < 60; ++k) wide += "\\xe4\\xb8\\xad";  // U+4E2D, two columns
    s.write("d.txt", "Flags: utf8\nSubject: s\n\n" + words + "\n" + std::string(120, 'x') + "\n" + wide + "\n%%\n");
    ASSERT_EQ(test::runProgram(GRABTOOL_EXE, {"make", "d.txt", "D.hg"}, s.path(), "", test::RunOptions{}).status, 0);
    for (bool pty : {true, false}) {
        Session::Options options;
        options.pty = pty;
        options.locale = localeOf(GetParam());
        Session tool(s.path(), {"dump", "--utf8", "D.hg"}, options, GRABTOOL_EXE);
        Ending end = tool.finish(30);
        ASSERT_EQ(end.status, 0) << end.out;
        std::size_t widest = 0;
        std::size_t at = 0;
        while (at < end.out.size()) {
            std::size_t next = end.out.find('\n', at);
            if (next == std::string::npos) next = end.out.size();
            std::string row = end.out.substr(at, next - at);
            if (!row.empty() && row.back() == '\r') row.pop_back();
            widest = std::max(widest, textColumns(row, GetParam().utf8 ? ColumnRule::kUnicode : ColumnRule::kEachByte));
            at = next + 1;
        }
        if (pty) {
            EXPECT_EQ(widest, 79u) << end.out;  // the terminal is 80 wide
            EXPECT_NE(end.out.find("word09 word10\r\nword11"), std::string::npos) << end.out;
        } else {
            EXPECT_NE(end.out.find(words + "\n"), std::string::npos) << end.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, GrabtoolOutput,
                         ::testing::Values(LocaleCase{"C", false}, LocaleCase{"CUtf8", true},
                                           LocaleCase{"ISO88591", false}),
                         [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace novu::fault
