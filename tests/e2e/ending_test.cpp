// How a reader run ends in a real terminal: quitting and keeping, quitting
// and deleting, and being killed by a signal. Each time the terminal must be
// back in the mode the user had (the pane's `stty -g` before and after), and
// the files on disk must be those the user chose.
#include <signal.h>

#include <gtest/gtest.h>

#include "terminal.h"

namespace novu::e2e {
namespace {

// 72 is a reply to 71, which is why the list rows expected below show it three columns further in
// than the other two.
const char* const kPacket =
    "Conference: Stargazers\nConference-Number: 5\nNumber: 71\nFrom: Ulf Sandberg\nTo: All\n"
    "Subject: Clear skies tonight\nDate: 1996-08-11 22:40\n\nThe Perseids peak tonight.\n%%\n"
    "Conference: Stargazers\nConference-Number: 5\nNumber: 72\nFrom: Karin Falk\nTo: Ulf Sandberg\n"
    "Subject: Re: Clear skies tonight\nDate: 1996-08-11 23:02\nReply-To: 71\n\nSaw eleven of them!\n%%\n"
    "Conference: Stargazers\nConference-Number: 5\nNumber: 73\nFrom: Per Holm\nTo: All\n"
    "Subject: Telescope for sale\nDate: 1996-08-12 09:15\n\nA small refractor, barely used.\n%%\n";

// The marks, when given, are written before the terminal starts so that the reader finds them; an
// empty string means no SKY.rdx at all. The terminal is declared after the directory and so is
// destroyed first.
struct Session {
    Scratch dir;
    std::unique_ptr<Terminal> term;

    explicit Session(const std::string& readMarks = "") {
        writeConfig(dir.path(), "/bin/true", "LISA NORD");
        EXPECT_TRUE(makeGrab(dir.path(), "SKY", kPacket));
        if (!readMarks.empty()) dir.write("SKY.rdx", readMarks);
        writeSessionScript(dir, "SKY");
        term = std::make_unique<Terminal>(dir, "session.sh");
    }

    bool readerShown() {
        return term->waitFor([](const auto& screen) { return screen[24].rfind(" [Stargazers]", 0) == 0; });
    }
    // Tests wait for this line before they read what the session left on disk, as those files
    // would otherwise be read too early.
    bool ended(int status) { return term->waitForText("status=" + std::to_string(status)); }

    void expectTerminalRestored() {
        std::string before = dir.read("stty.before");
        // Without this check two empty readings would compare equal and pass.
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(dir.read("stty.after"), before) << "the terminal mode was not restored";
    }
};

// The farewell on a cleared screen, then the shell's line with the status.
void expectFarewell(const std::vector<std::string>& screen, int status) {
    // Dropping the empty rows shows that nothing else is left on the screen, but hides the gap
    // between the two lines; the loop below checks that gap.
    std::vector<std::string> text;
    for (const std::string& line : screen) {
        if (!line.empty()) text.push_back(line);
    }
    EXPECT_EQ(text, (std::vector<std::string>{"Thank you for using NOVU!", "status=" + std::to_string(status)}));
    // Adding 2 to row, rather than taking 2 from the unsigned size, keeps both later rows in range
    // without wrapping on a short screen. With 25 rows the last one tried is 22.
    for (std::size_t row = 0; row + 2 < screen.size(); ++row) {
        if (screen[row] == "Thank you for using NOVU!") {
            EXPECT_EQ(screen[row + 1], "") << "no empty line after the farewell";
            EXPECT_EQ(screen[row + 2], "status=" + std::to_string(status));
        }
    }
}

TEST(TerminalEnding, QuitKeepingWritesTheMarksAndRestoresTheTerminal) {
    REQUIRE_TMUX();
    Session s;
    Terminal& t = *s.term;
    ASSERT_TRUE(s.readerShown()) << t.lastScreen();
    ASSERT_TRUE(t.waitForLine(0, "D    71: Ulf Sandberg -> All   [Clear skies tonight]")) << t.lastScreen();

    // Alt-U marks everything unread: the D goes.
    t.key("M-u");
    ASSERT_TRUE(t.waitForLine(0, "     71: Ulf Sandberg -> All   [Clear skies tonight]")) << t.lastScreen();
    // Moves to 72 after the marks were cleared, so the file written at the end has 0 for the first
    // position and 1 for the second.
    t.key("Down");
    ASSERT_TRUE(t.waitForCursor(1, 1)) << t.lastScreen();
    t.key("q");
    ASSERT_TRUE(t.waitForLine(24, " Are you sure to quit: Yes")) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, " Keep grab-file: Yes")) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(s.ended(1)) << t.lastScreen();
    expectFarewell(t.lines(), 1);

    s.expectTerminalRestored();
    EXPECT_EQ(s.dir.read("status.txt"), "1\n");
    EXPECT_TRUE(s.dir.exists("SKY.hg"));
    EXPECT_FALSE(s.dir.exists("SKY.idx"));
    // Eight positions (the list rows); only the one quit on is read.
    EXPECT_EQ(s.dir.read("SKY.rdx"), std::string("\0\1\0\0\0\0\0\0", 8));
}

TEST(TerminalEnding, QuitWithoutMarksAndDeletingTheGrabFile) {
    REQUIRE_TMUX();
    // The first two bytes mark 71 and 72 as read, so 73 shows no D. The ninth byte lies beyond the
    // eight positions that q writes in the test above, so a file rewritten in that form would not
    // compare equal at the end.
    const std::string marks("\1\1\0\0\0\0\0\0\7", 9);
    Session s(marks);
    Terminal& t = *s.term;
    ASSERT_TRUE(s.readerShown()) << t.lastScreen();
    // The stored marks are shown.
    ASSERT_TRUE(t.waitForLine(1, "D       72: Karin Falk -> Ulf Sandberg   [Re: Clear skies tonight]")) << t.lastScreen();
    EXPECT_EQ(t.lines()[2], "     73: Per Holm -> All   [Telescope for sale]");

    t.key("Q");
    ASSERT_TRUE(t.waitForLine(24, " Are you sure to quit: Yes")) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, " Keep grab-file: Yes")) << t.lastScreen();
    // The answer comes filled in with Yes, and three backspaces empty it so that n is the whole
    // answer. Deleting the grab file ends with status 0, where keeping it gives 1.
    t.keys({"BSpace", "BSpace", "BSpace"});
    ASSERT_TRUE(t.waitForLine(24, " Keep grab-file:")) << t.lastScreen();
    t.type("n");
    ASSERT_TRUE(t.waitForLine(24, " Keep grab-file: n")) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(s.ended(0)) << t.lastScreen();
    expectFarewell(t.lines(), 0);

    s.expectTerminalRestored();
    EXPECT_FALSE(s.dir.exists("SKY.hg"));
    EXPECT_FALSE(s.dir.exists("SKY.idx"));
    EXPECT_EQ(s.dir.read("SKY.rdx"), marks) << "'Q' leaves the read marks as they were";
}

// The name also becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores.
struct SignalCase {
    int signalNumber;
    const char* name;
};

// Cases show by their names in test listings.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// Carries only the parameter; the session is made in the test body, after the check for tmux.
class TerminalSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminalSignal, RestoresTheTerminalRemovesTheIndexAndKeepsTheGrabFile) {
    REQUIRE_TMUX();
    Session s;
    Terminal& t = *s.term;
    ASSERT_TRUE(s.readerShown()) << t.lastScreen();
    // Seen here while the reader runs, so that its absence after the signal means it was removed.
    ASSERT_TRUE(s.dir.exists("SKY.idx"));
    // In the middle of something: the highlight moved.
    t.key("Down");
    ASSERT_TRUE(t.waitForCursor(1, 1)) << t.lastScreen();

    std::string pidText = s.dir.read("novu.pid");
    pid_t pid = static_cast<pid_t>(std::atol(pidText.c_str()));
    // atol gives 0 for empty text or text without a number, and kill would send to the test's own
    // process group for 0, or to every process it may signal for -1. The check must therefore come
    // before the call.
    ASSERT_GT(pid, 1) << "no process id noted";
    ASSERT_EQ(kill(pid, GetParam().signalNumber), 0);

    // A shell reports death by a signal as 128 plus its number: 143 for SIGTERM (15), 129 for
    // SIGHUP (1).
    ASSERT_TRUE(s.ended(128 + GetParam().signalNumber)) << t.lastScreen();
    s.expectTerminalRestored();
    EXPECT_FALSE(s.dir.exists("SKY.idx"));
    EXPECT_TRUE(s.dir.exists("SKY.hg"));
    // Unlike q, a signal leaves no read marks behind, even though a message had been shown.
    EXPECT_FALSE(s.dir.exists("SKY.rdx"));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignal,
                         ::testing::Values(SignalCase{SIGTERM, "TERM"}, SignalCase{SIGHUP, "HUP"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace novu::e2e
