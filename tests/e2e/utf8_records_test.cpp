// UTF-8 records (grab flag utf8) beside code-page ones, through the real
// executable: the screen in a terminal under C.UTF-8 (the exact characters,
// every row within the terminal, the list's and the bar's columns where
// code-page rows have them) and under C ('?' for each character), the
// screen's bytes on a pipe, and the saved message and the quote file.
#include <gtest/gtest.h>

#include "frame/utf8_text.h"
#include "packet/reply_packet.h"
#include "support/locales.h"
#include "terminal.h"

namespace novu::e2e {
namespace {

// Polish, Cyrillic, Greek, CJK, an emoji and a combining accent; a reply
// whose list row is cut at 79 columns before a wide character; a
// code-page message between them.
const char* const kPacket =
    "Conference: Świat\nConference-Number: 3\nNumber: 301\nFlags: utf8\nFrom: Zażółć Gęślą\nTo: SYSOP\n"
    "Subject: Привет 日本 😀\nDate: 2024-03-02 10:05\n\n"
    "Zażółć gęślą jaźń.\n"
    "Съешь же ещё этих мягких булок.\n"
    "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία.\n"
    "日本語のテキストと全角ＡＢＣ。\n"
    "Emoji 😀 and an accent: cafe\\xcc\\x81.\n"
    "> Cytat z listu.\n%%\n"
    "Conference: Świat\nConference-Number: 3\nNumber: 302\nReply-To: 301\nFlags: utf8\n"
    "From: Świętosław Żółkiewski\nTo: Ελένη Παππάς\nSubject: a日本語のテキストと全角ＡＢ\n"
    "Date: 2024-03-02 11:00\n\nΝαι.\n%%\n"
    "Conference: Main Board\nConference-Number: 1\nNumber: 7\nFrom: Björn Åkesson\nTo: All\n"
    "Subject: Smörgås\nDate: 1996-05-02 18:45\n\nGrüße aus Malmö!\n%%\n";

// The screen's rows of the packet's first message, as each locale shows
// them (the clock masked); the list rows first.
struct Shown {
    const char* locale;
    std::vector<std::string> list;  // rows 0..2
    std::vector<std::string> pane;  // rows 8..21: the bar, the header lines, the body
    std::string status;             // row 24
};

const Shown kUtf8Screen = {
    "C.UTF-8",
    {"D   301: Zażółć Gęślą -> SYSOP   [Привет 日本 😀]",
     "       302: Świętosław Żółkiewski -> Ελένη Παππάς   [a日本語のテキストと全角Ａ",
     "      7: Björn Åkesson -> All   [Smörgås]"},
    {" 00301 Zażółć Gęślą         SYSOP                Привет 日本 😀",
     "Świat message 301 from Zażółć Gęślą to SYSOP.",
     "   Entered on 2nd March, 2024 at 10:05, 6 lines.",
     "",
     "Subject: Привет 日本 😀",
     std::string(9 + 14, '='),
     "",
     "Zażółć gęślą jaźń.",
     "Съешь же ещё этих мягких булок.",
     "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία.",
     "日本語のテキストと全角ＡＢＣ。",
     "Emoji 😀 and an accent: cafe\xcc\x81.",
     "> Cytat z listu."},
    " [Świat]                00001/00008  All                                 hh:mm",
};

const Shown kCScreen = {
    "C",
    {"D   301: Za???? G??l? -> SYSOP   [?????? ?? ?]",
     "       302: ?wi?tos?aw ???kiewski -> ????? ??????   [a?????????????]",
     "      7: Bj?rn ?kesson -> All   [Sm?rg?s]"},
    {" 00301 Za???? G??l?         SYSOP                ?????? ?? ?",
     "?wiat message 301 from Za???? G??l? to SYSOP.",
     "   Entered on 2nd March, 2024 at 10:05, 6 lines.",
     "",
     "Subject: ?????? ?? ?",
     std::string(9 + 11, '='),
     "",
     "Za???? g??l? ja??.",
     "????? ?? ??? ???? ?????? ?????.",
     "????????? ??? ????????? ?????????.",
     "???????????????",
     "Emoji ? and an accent: cafe.",
     "> Cytat z listu."},
    " [?wiat]                00001/00008  All                                 hh:mm",
};

struct Utf8Session {
    Scratch dir;
    std::unique_ptr<Terminal> term;

    explicit Utf8Session(const std::string& locale) {
        writeConfig(dir.path());
        EXPECT_TRUE(makeGrab(dir.path(), "POLY", kPacket));
        writeSessionScript(dir, "POLY", locale);
        term = std::make_unique<Terminal>(dir, "session.sh");
    }
};

TEST(Utf8Records, ScreenInATerminalUnderUtf8AndC) {
    REQUIRE_TMUX();
    for (const Shown* shown : {&kUtf8Screen, &kCScreen}) {
        SCOPED_TRACE(shown->locale);
        Utf8Session s(shown->locale);
        Terminal& t = *s.term;
        ASSERT_TRUE(t.waitForLine(24, shown->status)) << t.lastScreen();
        const std::vector<std::string> screen = t.lines();
        for (std::size_t k = 0; k < shown->list.size(); ++k) EXPECT_EQ(screen[k], shown->list[k]) << "row " << k;
        for (std::size_t k = 0; k < shown->pane.size(); ++k) EXPECT_EQ(screen[8 + k], shown->pane[k]) << "row " << 8 + k;
        // Every row within the terminal's 80 columns, the bars and the cut
        // list row within 79: nothing wrapped, and the status bar is on the
        // bottom row (waited for above).
        for (std::size_t k = 0; k < screen.size(); ++k) {
            EXPECT_LE(textColumns(screen[k]), 79u) << "row " << k << ": " << screen[k];
        }
        // The columns of code-page rows: the numbers' colons in one column,
        // and the bar's recipient at column 28.
        EXPECT_EQ(textColumns(screen[0].substr(0, screen[0].find(':'))), 7u);
        EXPECT_EQ(textColumns(screen[2].substr(0, screen[2].find(':'))), 7u);
        EXPECT_EQ(textColumns(screen[8].substr(0, screen[8].find("SYSOP"))), 28u);
        if (shown != &kUtf8Screen) continue;

        // The reply's row is 78 columns: the next ideograph would take the
        // 79th and the 80th, and is not halved.
        EXPECT_EQ(textColumns(screen[1]), 78u);
        // The code-page message beside them: its bar's recipient in the
        // same column.
        t.keys({"Down", "Down", "Enter"});
        ASSERT_TRUE(t.waitForText("Main Board message 7 from Björn Åkesson to All.")) << t.lastScreen();
        const std::string bar = t.lines()[8];
        EXPECT_EQ(bar, " 00007 Björn Åkesson        All                  Smörgås");
        EXPECT_EQ(textColumns(bar.substr(0, bar.find("All"))), 28u);
    }
}

// On a pipe, the bytes of the first screen's message pane: UTF-8 under a
// UTF-8 locale, ASCII and '?' under C, no C1 control in either.
TEST(Utf8Records, ScreenBytesOnAPipe) {
    test::ScratchDir s("novu-e2e");
    writeConfig(s.path());
    ASSERT_TRUE(makeGrab(s.path(), "POLY", kPacket));
    for (const Shown* shown : {&kUtf8Screen, &kCScreen}) {
        SCOPED_TRACE(shown->locale);
        test::ProgramRun run = test::runProgram(NOVU_EXE, {"POLY"}, s.path(), "q\r\r", std::chrono::seconds(30),
                                                {std::string("LC_ALL=") + shown->locale});
        EXPECT_EQ(run.status, 1);
        std::string expected = "\x1b[0;30;47m" + shown->pane[0];
        expected += std::string(79 - textColumns(shown->pane[0]), ' ') + "\x1b[0;36;40m\n";
        const std::string& from = std::string(shown->locale) == "C" ? "Za???? G??l?" : "Zażółć Gęślą";
        const std::string conference = std::string(shown->locale) == "C" ? "?wiat" : "Świat";
        expected += conference + " message 301 from \x1b[1;37m" + from + "\x1b[0;36m to \x1b[1;37mSYSOP\x1b[0;36m.\x1b[K\n";
        expected += shown->pane[2] + "\x1b[K\n\x1b[K\n\x1b[1;33m" + shown->pane[4] + "\x1b[K\n\x1b[1;33m" +
                    shown->pane[5] + "\x1b[K\n\x1b[K\n";
        for (std::size_t k = 7; k < shown->pane.size(); ++k) {
            expected += (k + 1 == shown->pane.size() ? "\x1b[0;36m" : "\x1b[0;32m") + shown->pane[k] + "\x1b[K\n";
        }
        EXPECT_NE(run.out.find(expected), std::string::npos) << testing::PrintToString(run.out);
        for (unsigned second = 0x80; second <= 0x9F; ++second) {
            EXPECT_EQ(run.out.find(std::string{'\xc2', static_cast<char>(second)}), std::string::npos);
        }
        if (std::string(shown->locale) == "C") {
            for (unsigned char c : run.out) EXPECT_LT(c, 0x80);
        }
    }
}

// A reply to a UTF-8 record offers its conference and subject readable on
// the bar; Backspace at the end of the subject takes the emoji whole, so the
// reply's header holds valid UTF-8.
TEST(Utf8Records, ReplyQuestionsOfferAndEditUtf8) {
    REQUIRE_TMUX();
    Scratch dir;
    dir.write("editor.sh", "#!/bin/sh\necho Tak. >> \"$1\"\n", 0755);
    writeConfig(dir.path(), dir.file("editor.sh"));
    ASSERT_TRUE(makeGrab(dir.path(), "POLY", kPacket));
    writeSessionScript(dir, "POLY");
    Terminal t(dir, "session.sh");
    ASSERT_TRUE(t.waitForLine(24, kUtf8Screen.status)) << t.lastScreen();
    t.key("f");
    ASSERT_TRUE(t.waitForLine(24, " Conference: Świat")) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, " Subject: Привет 日本 😀")) << t.lastScreen();
    t.keys({"BSpace", "BSpace"});
    ASSERT_TRUE(t.waitForLine(24, " Subject: Привет 日本")) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, " Are you sure to send this message: Yes")) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForText("Sent as POL1 (")) << t.lastScreen();

    const std::string bytes = dir.read("POL1.zid");
    ASSERT_EQ(bytes.size(), kReplyHeaderSize);
    const ReplyHeader header = decodeReplyHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(header.subject, "Привет 日本");
    EXPECT_EQ(header.to, "Zażółć Gęślą");
    EXPECT_EQ(header.conference, "?WIAT");  // matched in the code page, which lacks the Ś
    EXPECT_EQ(header.replyTo, 301u);
}

// The saved message and the quote file of a UTF-8 record: UTF-8 under a
// UTF-8 locale, '?' for each character under C (the combining accent left
// out), and the code-page record beside it as the code page has it.
TEST(Utf8Records, SavedAndQuotedText) {
    const std::string utf8Body =
        "Zażółć gęślą jaźń.\nСъешь же ещё этих мягких булок.\nΞεσκεπάζω την ψυχοφθόρα βδελυγμία.\n"
        "日本語のテキストと全角ＡＢＣ。\nEmoji 😀 and an accent: cafe\xcc\x81.\n> Cytat z listu.\n";
    const std::string cBody =
        "Za???? g??l? ja??.\n????? ?? ??? ???? ?????? ?????.\n????????? ??? ????????? ?????????.\n"
        "???????????????\nEmoji ? and an accent: cafe.\n> Cytat z listu.\n";
    struct Case {
        std::vector<std::string> env;
        std::string saved;
        std::string quote;
    };
    const std::vector<Case> cases = {
        {{"LC_ALL=C.UTF-8"},
         "Świat message 301 from Zażółć Gęślą to SYSOP.\nSubject: Привет 日本 😀\n\n" + utf8Body + "\n",
         "Orig. was to SYSOP\n\n>   Zażółć gęślą jaźń.\n> Съешь же ещё этих мягких булок.\n"
         "> Ξεσκεπάζω την ψυχοφθόρα βδελυγμία.\n> 日本語のテキストと全角ＡＢＣ。\n"
         ">   Emoji 😀 and an accent: cafe\xcc\x81.\n> > Cytat z listu.\n"},
        {{"LC_ALL=C"},
         "?wiat message 301 from Za???? G??l? to SYSOP.\nSubject: ?????? ?? ?\n\n" + cBody + "\n",
         "Orig. was to SYSOP\n\n>   Za???? g??l? ja??.\n> ????? ?? ??? ???? ?????? ?????.\n"
         "> ????????? ??? ????????? ?????????.\n> ???????????????\n>   Emoji ? and an accent: cafe.\n"
         "> > Cytat z listu.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.back());
        test::ScratchDir s("novu-e2e");
        s.write("editor.sh", "#!/bin/sh\ncp \"$1\" quote.copy\n", 0755);
        writeConfig(s.path(), s.file("editor.sh"));
        ASSERT_TRUE(makeGrab(s.path(), "POLY", kPacket));
        // Save the first message, then the code-page one; reply quoting the
        // first and do not send.
        test::ProgramRun run = test::runProgram(NOVU_EXE, {"POLY"}, s.path(),
                                                "osaved.txt\r\x1b[B\x1b[Bosaved.txt\r\x1b[A\x1b[A" "f\r\rn\rq\r\r",
                                                std::chrono::seconds(30), c.env);
        EXPECT_EQ(run.status, 1) << run.out;
        const std::string codePage = c.env.back() == "LC_ALL=C"
                                         ? "Main Board message 7 from Bj\x94rn \x8fkesson to All.\nSubject: Sm\x94rg\x86s\n\n"
                                           "Gr\x81\xe1" "e aus Malm\x94!\n\n"
                                         : "Main Board message 7 from Björn Åkesson to All.\nSubject: Smörgås\n\n"
                                           "Grüße aus Malmö!\n\n";
        EXPECT_EQ(s.read("saved.txt"), c.saved + codePage);
        EXPECT_EQ(s.read("quote.copy"), c.quote);
    }
}

}  // namespace
}  // namespace novu::e2e
