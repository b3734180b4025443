// The keys a daily reader reaches for, through the real executable with keys
// on a pipe (keys without a character as 0 and the scan code): help and back
// to the same screen, search, the list's ends, a message by its number, the
// notices after a save and a send, and Ctrl-C.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/packet_files.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace novu::test {
namespace {

const std::string kF1("\0\x3b", 2), kEnd("\0\x4f", 2), kHome("\0\x47", 2);
const std::string kQuit = "qy\ry\r";

// Twelve messages, 101..112, and a bulletin, which the list does not show. "zebra" stands in
// a sender (102), a body line (103, its third line), a subject (104) and a
// recipient (105), in varied case; an unlisted bulletin between 103 and 104
// holds it too.
std::string packet() {
    std::string d;
    for (int k = 1; k <= 12; ++k) {
        const std::string from = k == 2 ? "ZEBRA KEEPER" : "ANNA BERG";
        const std::string to = k == 5 ? "Zebra Fan" : "ALL";
        const std::string subject = k == 4 ? "Stripes of the zEbRa" : "Topic " + std::to_string(k);
        d += "Conference: Tech Talk\nConference-Number: 2\nNumber: " + std::to_string(100 + k) + "\nFrom: " + from +
             "\nTo: " + to + "\nSubject: " + subject + "\nDate: 1996-05-01 10:00\n\n";
        for (int i = 0; i < 30; ++i) {
            d += (k == 3 && i == 2 ? "a Zebra crossing " : "text ") + std::to_string(i) + "\n";
        }
        d += "%%\n";
        if (k == 3) {
            d += "Conference: Bulletins\nConference-Number: 65535\nNumber: 1\nFrom: SYSOP\nTo: ALL\n"
                 "Subject: Bulletin\nDate: 1996-05-01 10:00\n\nzebra in a bulletin\n%%\n";
        }
    }
    return d;
}

struct Session {
    ScratchDir dir{"novu-e2e"};
    Session() {
        EXPECT_TRUE(makeGrab(dir.path(), "PKT", packet()));
        dir.write("editor.sh", "#!/bin/sh\nprintf 'line A\\n' >> \"$1\"\n", 0755);
        writeConfig(dir.path(), dir.file("editor.sh"));
    }
    ProgramRun run(const std::string& keys) const { return runProgram(NOVU_EXE, {"PKT"}, dir.path(), keys); }
};

// (On a pipe Escape and the next byte are one key, Alt and a letter: a
// question is left with Ctrl-Q here.)
// What the last rebuilt pane showed before the quit: the position of the
// status bar, the pane's first line, and the bottom row when it held a
// notice.
struct Shown {
    std::string position;  // "00003/00013"
    std::string firstLine;
    std::string notice;
};

Shown lastShown(const std::string& out) {
    std::string before = out.substr(0, out.rfind("\x1b[0;30;47m Are you sure to quit"));
    Shown s;
    std::smatch m;
    std::string::const_iterator from = before.begin();
    while (std::regex_search(from, before.cend(), m, std::regex("  (\\d{5}/\\d{5})  "))) {
        s.position = m[1];
        from = m.suffix().first;
    }
    std::size_t pane = before.rfind("\x1b[0;36;40m\n");
    if (pane != std::string::npos) {
        std::size_t start = pane + 11;
        s.firstLine = before.substr(start, before.find("\x1b[K", start) - start);
    }
    // A notice: the bar's text right after its colours, on the bottom row
    // (after the pane's last line), when no status bar follows the pane.
    std::size_t bar = before.rfind("\x1b[0;30;47m ");
    if (bar != std::string::npos && bar > pane) {
        std::size_t start = bar + 11;
        std::string text = before.substr(start, before.find("\x1b[0;37;40m", start) - start);
        if (text.rfind("[", 0) != 0) {
            s.notice = text.substr(0, text.find_last_not_of(' ') + 1);
        }
    }
    return s;
}

// The status bar's clock, which two passes may show a minute apart.
std::string maskClock(const std::string& pass) {
    return std::regex_replace(pass, std::regex("\\d\\d:\\d\\d( \x1b\\[0;37;40m)"), "hh:mm$1");
}

TEST(DailyKeys, HelpShowsEveryKeyAndAnyKeyGivesBackTheSameScreen) {
    for (const std::string& helpKey : {std::string("?"), std::string("h"), kF1}) {
        Session s;
        // Down first, so that the selection is not the pane's message.
        ProgramRun run = s.run(std::string("\0\x50", 2) + helpKey + "x" + kQuit);
        EXPECT_EQ(run.status, 1);
        const std::size_t help = run.out.find("NOVU: the keys of the reader");
        ASSERT_NE(help, std::string::npos) << testing::PrintToString(helpKey);
        for (const char* text : {"Home, g", "End, G", "0 .. 9", "search the messages", "n, N", "?, h, F1",
                                 "q, Ctrl-C", "Press any key to go back to the reader."}) {
            EXPECT_NE(run.out.find(text, help), std::string::npos) << text;
        }
        // The first pass, the list-only pass of Down, the help, then the
        // whole screen again from a cleared one: the list as Down left it,
        // the pane and status bar as the first pass drew them.
        const std::size_t firstPass = run.out.find("\x1b[1;1H");
        const std::size_t downPass = run.out.find("\x1b[1;1H", firstPass + 1);
        const std::size_t helpStart = run.out.rfind("\x1b[2J", help);
        const std::size_t again = run.out.find("\x1b[2J", help) + 4;
        const std::string first = run.out.substr(firstPass, downPass - firstPass);
        const std::string down = run.out.substr(downPass, helpStart - downPass);
        const std::string after = run.out.substr(again, run.out.find("\x1b[1;1H", again + 1) - again);
        const std::string cursor = "\x1b[2;2H";
        const std::size_t bars = first.find("\x1b[0;30;47m");
        ASSERT_EQ(down.substr(down.size() - cursor.size()), cursor);
        const std::string expected = down.substr(0, down.size() - cursor.size()) +
                                     first.substr(bars, first.rfind("\x1b[") - bars) + cursor;
        EXPECT_EQ(maskClock(after), maskClock(expected)) << testing::PrintToString(helpKey);
        EXPECT_EQ(lastShown(run.out).position, "00001/00013") << "the key after the help is no command";
    }
}

TEST(DailyKeys, SearchFindsSenderBodySubjectRecipientAndWrapsRound) {
    struct Case {
        const char* name;
        std::string keys;
        std::string position;
        std::string firstLine;  // of the pane
        std::string notice;
    };
    const std::string header = "Tech Talk message ";
    const Case cases[] = {
        {"sender", "/zebra\r", "00002/00013", header + "102 from", ""},
        {"body line", "/zebra\rn", "00003/00013", "\x1b[0;32ma Zebra crossing 2", ""},
        {"subject", "/zebra\rnn", "00004/00013", header + "104 from", ""},
        {"recipient", "/zebra\rnnn", "00005/00013", header + "105 from", ""},
        {"round to the first", "/zebra\rnnnn", "00002/00013", header + "102 from", ""},
        {"N: the one before, round to the last", "/ZEBRA\rN", "00005/00013", header + "105 from", ""},
        {"N after n", "/zebra\rnnN", "00003/00013", "\x1b[0;32ma Zebra crossing 2", ""},
        {"n without a search asks first", "nzebra\r", "00002/00013", header + "102 from", ""},
        {"from a later message", std::string("\0\x51", 2) + "\r/zebra\r", "00002/00013", header + "102 from", ""},
        {"not found", "/quagga\r", "00001/00013", header + "101 from", "Not found: quagga"},
        {"cancelled (Ctrl-Q, as Escape)", "/zeb\x11", "00001/00013", header + "101 from", ""},
    };
    for (const Case& c : cases) {
        Session s;
        ProgramRun run = s.run(c.keys + kQuit);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.out.find("\x1b[0;30;47m Search: "), std::string::npos) << c.name;
        Shown shown = lastShown(run.out);
        EXPECT_EQ(shown.position, c.position) << c.name;
        EXPECT_EQ(shown.firstLine.substr(0, c.firstLine.size()), c.firstLine) << c.name;
        EXPECT_EQ(shown.notice, c.notice) << c.name;
    }
}

TEST(DailyKeys, EndHomeAndTheNumberPrompt) {
    struct Case {
        const char* name;
        std::string keys;
        std::string position;
        std::string notice;
    };
    const Case cases[] = {
        {"End", kEnd + "\r", "00012/00013", ""},
        {"G", "G\r", "00012/00013", ""},
        {"Home after End", kEnd + kHome + "\r", "00001/00013", ""},
        {"g after G", "Gg\r", "00001/00013", ""},
        {"a number", "1" + std::string("07\r"), "00007/00013", ""},
        {"a number above the selection", kEnd + "\r" + "103\r", "00003/00013", ""},
        {"the digit alone", std::string("\0\x50", 2) + "\r" + "8\r", "00002/00013", "Not found: message 8"},
        {"not in the list", "113\r", "00001/00013", "Not found: message 113"},
        {"no number", "1x\r", "00001/00013", "Not a message number: 1x"},
        {"cancelled", "10\x11", "00001/00013", ""},
    };
    for (const Case& c : cases) {
        Session s;
        ProgramRun run = s.run(c.keys + kQuit);
        EXPECT_EQ(run.status, 1) << c.name;
        Shown shown = lastShown(run.out);
        EXPECT_EQ(shown.position, c.position) << c.name;
        EXPECT_EQ(shown.notice, c.notice) << c.name;
    }
    Session s;
    ProgramRun run = s.run("1\x11" + kQuit);
    EXPECT_NE(run.out.find("\x1b[0;30;47m Message number: 1"), std::string::npos) << "the digit typed";
}

TEST(DailyKeys, SavesAndSendsAreSaid) {
    struct Case {
        const char* name;
        std::string keys;
        std::string notice;
    };
    const Case cases[] = {
        {"save", "oname\r", "Saved to name"},
        {"post", "aC\rALL\rS\r\r", "Sent as PKT1 (1 lines)"},
        {"reply", "f\r\r\r", "Sent as PKT1 (31 lines)"},
        {"post refused", "aC\rALL\rS\rn\r", ""},
    };
    for (const Case& c : cases) {
        Session s;
        ProgramRun run = s.run(c.keys + kQuit);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(lastShown(run.out).notice, c.notice) << c.name;
    }
}

TEST(DailyKeys, CtrlCAsksTheQuitQuestionAndQuitsAsQDoes) {
    Session s;
    ProgramRun declined = s.run("\x03\x11" "d\x03\r\r");
    EXPECT_EQ(declined.status, 1);
    EXPECT_NE(declined.out.find("Are you sure to quit: Yes"), std::string::npos);
    // Declined, then d, then quit: the marks are written as q writes them.
    std::string marks(13, '\0');
    marks[0] = marks[1] = 1;
    EXPECT_EQ(s.dir.read("PKT.rdx"), marks);
}

}  // namespace
}  // namespace novu::test
