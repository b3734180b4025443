// Character sets through the real executable with keys on a pipe: the screen
// in the locale's set (UTF-8, ISO-8859-1, C), typed characters taken back into
// the code page, start-up messages made safe, and under a UTF-8 locale the
// user's files in UTF-8 while the reply packet stays code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/locales.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace novu::test {
namespace {

const std::vector<std::string> kUtf8 = {"LC_ALL=C.UTF-8"};
const std::vector<std::string> kC = {"LC_ALL=C"};

// One message whose subject and body hold a letter, the box drawing and the
// bytes that are C1 controls to an 8-bit terminal (CSI, OSC, DCS, ST).
const char* const kPacket =
    "Conference: Café\nConference-Number: 2\nNumber: 7\nFrom: Björn Åkesson\nTo: SYSOP\n"
    "Subject: Smörgås \\x9d2;TITLE\\x9c\nDate: 1996-05-02 18:45\n\n"
    "Grüße aus Malmö!\n"
    "A\\x84B\\x9bC\\x9dD\\x90E\n"
    "╔══╗ ½ £\n%%\n";

void setUp(const ScratchDir& s, const std::string& editorBody = "exit 0\n") {
    s.write("desc.txt", kPacket);
    ProgramRun made = runProgram(GRABTOOL_EXE, {"make", s.file("desc.txt"), s.file("PKT.hg")}, s.path(), "");
    ASSERT_EQ(made.status, 0) << made.out;
    s.write("editor.sh", "#!/bin/sh\n" + editorBody, 0755);
    s.write("novu.cfg", "; test settings\nSYSOP\n" + s.file("editor.sh") + "\n25\n8\n\"> \"\n");
}

ProgramRun novu(const ScratchDir& s, const std::vector<std::string>& args, const std::string& keys,
                const std::vector<std::string>& env) {
    return runProgram(NOVU_EXE, args, s.path(), keys, std::chrono::seconds(30), env);
}

bool holdsC1Byte(const std::string& out) {
    for (unsigned char c : out) {
        if (c >= 0x80 && c <= 0x9F) return true;
    }
    return false;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The same packet under three locales: what the screen gets.
TEST(ScreenCharset, OnePacketUnderUtf8Latin1AndC) {
    ScratchDir s("novu-e2e");
    setUp(s);
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> shown;  // pieces the output holds
    };
    const std::vector<Case> cases = {
        {kUtf8, {"Grüße aus Malmö!", "A\xc3\xa4" "B\xc2\xa2" "C\xc2\xa5" "D\xc3\x89" "E", "╔══╗ ½ £",
                 "Smörgås ¥2;TITLE£"}},
        {localeEnvironment("ISO-8859-1"),
         {"Gr\xfc\xdf" "e aus Malm\xf6!", "A\xe4" "B\xa2" "C\xa5" "D\xc9" "E", "???? \xbd \xa3",
          "Sm\xf6rg\xe5s \xa5" "2;TITLE\xa3"}},
        {kC, {"Gr??e aus Malm?!", "A?B?C?D?E", "???? ? ?", "Sm?rg?s ?2;TITLE?"}},
    };
    for (const Case& c : cases) {
        ProgramRun run = novu(s, {"PKT"}, "q\r\r", c.env);
        EXPECT_EQ(run.status, 1) << c.env.back();
        for (const std::string& piece : c.shown) {
            EXPECT_TRUE(has(run.out, piece)) << c.env.back() << ": no " << ::testing::PrintToString(piece);
        }
        // Under UTF-8 the C1 range appears only inside characters; elsewhere
        // not at all, and no C1 control is written in UTF-8 either.
        if (c.env != kUtf8) {
            EXPECT_FALSE(holdsC1Byte(run.out)) << c.env.back();
        }
        for (unsigned second = 0x80; second <= 0x9F; ++second) {
            EXPECT_FALSE(has(run.out, std::string{'\xc2', static_cast<char>(second)})) << c.env.back();
        }
    }
}

// A file name typed at "Filename: ": under UTF-8 the name and the saved text
// are UTF-8; under ISO-8859-1 the typed letter is echoed in that set and
// the file keeps the stored code-page bytes.
TEST(ScreenCharset, TypedFileNameAndSavedText) {
    ScratchDir s("novu-e2e");
    setUp(s);
    ProgramRun utf8 = novu(s, {"PKT"}, "oBjörn €.txt\rq\r\r", kUtf8);
    EXPECT_EQ(utf8.status, 1);
    EXPECT_TRUE(has(utf8.out, "Björn")) << "the typed letter is echoed in UTF-8";
    // € has no code-page form: it is not taken, as in every question.
    ASSERT_TRUE(s.exists("Björn .txt")) << ::testing::PrintToString(listDir(s.path()));
    EXPECT_EQ(s.read("Björn .txt"),
              "Café message 7 from Björn Åkesson to SYSOP.\n"
              "Subject: Smörgås ¥2;TITLE£\n\n"
              "Grüße aus Malmö!\n"
              "AäB¢C¥DÉE\n"
              "╔══╗ ½ £\n\n");

    ProgramRun latin1 = novu(s, {"PKT"}, "oBj\xf6rn.txt\rq\r\r", localeEnvironment("ISO-8859-1"));
    EXPECT_EQ(latin1.status, 1);
    EXPECT_TRUE(has(latin1.out, "Bj\xf6rn.txt")) << "the typed letter is echoed in ISO-8859-1";
    ASSERT_TRUE(s.exists("Bj\x94rn.txt")) << ::testing::PrintToString(listDir(s.path()));
    EXPECT_TRUE(has(s.read("Bj\x94rn.txt"), "Gr\x81\xe1" "e aus Malm\x94!\nA\x84" "B\x9b" "C\x9d" "D\x90" "E\n"));
}

// A quoting reply under UTF-8: the quote file the editor gets is UTF-8; the
// text the editor leaves (UTF-8 with a letter, a character outside the code
// page and a byte that is no UTF-8) is sent in the code page, and lineCount
// counts the converted text: the line of 70 ä is 140 bytes in UTF-8 but one
// piece of 70 in the code page.
TEST(ScreenCharset, ReplyTextIsSentInTheCodePage) {
    ScratchDir s("novu-e2e");
    setUp(s,
          "cp \"$1\" quote.copy\n"
          "printf 'ä € \\224 end\\n' >> \"$1\"\n"
          "i=0; while [ $i -lt 70 ]; do printf 'ä'; i=$((i+1)); done >> \"$1\"\n"
          "printf '\\n' >> \"$1\"\n");
    ProgramRun run = novu(s, {"PKT"}, "f\r\r\rq\r\r", kUtf8);
    ASSERT_EQ(run.status, 1) << run.out;
    const std::string quote =
        "Orig. was to SYSOP\n\n"
        ">   Grüße aus Malmö!\n"
        ">   AäB¢C¥DÉE\n"
        "> ╔══╗ ½ £\n";
    EXPECT_EQ(s.read("quote.copy"), quote);
    const std::string sent =
        "Orig. was to SYSOP\n\n"
        ">   Gr\x81\xe1" "e aus Malm\x94!\n"
        ">   A\x84" "B\x9b" "C\x9d" "D\x90" "E\n"
        "> \xc9\xcd\xcd\xbb \xab \x9c\n"
        "\x84 ? \x94 end\n" +
        std::string(70, '\x84') + "\n";
    EXPECT_EQ(s.read("PKT1.zms"), sent);
    std::string header = s.read("PKT1.zid");
    ASSERT_EQ(header.size(), 132u);
    EXPECT_EQ(static_cast<unsigned char>(header[128]) | static_cast<unsigned char>(header[129]) << 8, 7);
    EXPECT_EQ(header.substr(1, 4), "CAF\x90");  // reply headers stay code page
    EXPECT_EQ(header.substr(63, 13), "Bj\x94rn \x8fkesson");

    // Recount converts nothing: it counts the text as it stands.
    s.write("PKT1.zms", std::string(70, '\x84') + "\n" + std::string(70, 'a') + "\xc3\xa4" "\n");
    ProgramRun recount = novu(s, {"*", "PKT"}, "", kUtf8);
    EXPECT_EQ(recount.status, 0);
    EXPECT_EQ(s.read("PKT1.zms"), std::string(70, '\x84') + "\n" + std::string(70, 'a') + "\xc3\xa4" "\n");
    header = s.read("PKT1.zid");
    ASSERT_EQ(header.size(), 132u);
    EXPECT_EQ(static_cast<unsigned char>(header[128]), 2);
}

// Start-up messages carry the grab name as typed: shown in the locale's set,
// with control bytes, C1 controls and what the set lacks as '?'.
TEST(ScreenCharset, StartupMessagesAreSafeForTheLocale) {
    ScratchDir s("novu-e2e");
    setUp(s);
    struct Case {
        std::vector<std::string> env;
        std::string name;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {kUtf8, "Björn", "Björn.HG not found!"},
        {kUtf8, "X\xc2\x9b" "2J\x1b]0;T\x07" "\xff", "X?2J?]0;T??.HG not found!"},
        {kC, "X\x9b" "2J\xe4", "X?2J?.HG not found!"},
        {localeEnvironment("ISO-8859-1"), "X\x9d" "0;T\x9c\xe4", "X?0;T?\xe4.HG not found!"},
        {codePageLocale(), "X\x84\x9b", "X\x84\x9b.HG not found!"},
    };
    for (const Case& c : cases) {
        ProgramRun run = novu(s, {c.name}, "", c.env);
        EXPECT_EQ(run.status, 1) << c.env.back();
        EXPECT_EQ(run.out, c.shown) << c.env.back();
    }
}

}  // namespace
}  // namespace novu::test
