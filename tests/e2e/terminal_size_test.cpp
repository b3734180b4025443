// The screen follows the terminal when the configuration leaves the rows to
// it: drawn in the terminal's rows, drawn again when the window changes its
// size, a notice while the window is too small, rows cut on a narrow
// terminal, and Ctrl-L drawing the whole screen again.
#include <gtest/gtest.h>

#include "terminal.h"

namespace novu::e2e {
namespace {

const std::string kSender = "Marta Lindgren-Hallberg-Ostman";  // 30 characters

// Body line k of message n: wider than 80 columns.
std::string bodyLine(int k, int n) {
    return "Line " + std::to_string(k) + " of message " + std::to_string(n) +
           ", written out to be wider than a narrow terminal's seventy columns.";
}

// Twelve messages; the first has 60 lines (66 pane lines with its header).
std::string packet() {
    std::string d;
    for (int n = 1; n <= 12; ++n) {
        d += "Conference: Main Board\nConference-Number: 1\nNumber: " + std::to_string(100 + n) + "\nFrom: " +
             kSender + "\nTo: All\nSubject: Note " + std::to_string(n) +
             " with a subject long enough\nDate: 1996-03-14 21:05\n\n";
        for (int k = 1; k <= (n == 1 ? 60 : 3); ++k) d += bodyLine(k, n) + "\n";
        d += "%%\n";
    }
    return d;
}

struct Session {
    Scratch dir;
    std::unique_ptr<Terminal> term;

    Session(int columns, int rows) {
        writeConfig(dir.path(), "/bin/true", "LISA NORD", 0);
        EXPECT_TRUE(makeGrab(dir.path(), "HARBOUR", packet()));
        writeSessionScript(dir, "HARBOUR");
        term = std::make_unique<Terminal>(dir, "session.sh", columns, rows);
    }
};

// A text as a row of so many columns shows it (the capture drops trailing
// blanks).
std::string asShown(const std::string& text, std::size_t columns) {
    std::string row = text.substr(0, columns);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

bool statusBarOn(const std::vector<std::string>& screen, int row) {
    return screen[static_cast<std::size_t>(row)].rfind(" [Main Board]", 0) == 0;
}

TEST(TerminalSize, RowsFollowTheWindowAndANoticeWhileItIsTooSmall) {
    REQUIRE_TMUX();
    Session s(80, 30);
    Terminal& t = *s.term;
    ASSERT_TRUE(t.waitFor([](const auto& screen) { return statusBarOn(screen, 29); })) << t.lastScreen();
    std::vector<std::string> screen = t.lines();
    EXPECT_EQ(screen[8].rfind(" 00101 ", 0), 0u) << "the separator bar under the eight list rows";
    EXPECT_EQ(screen[28], asShown(bodyLine(14, 1), 79)) << "a pane of 20 rows";

    // Into the message (a page is 18 lines at 30 rows), then a taller
    // window: drawn again at 40 rows from the same line, more of it shown.
    t.key("Space");
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return sc[29].find("19/66") != std::string::npos; }))
        << t.lastScreen();
    t.resize(80, 40);
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return statusBarOn(sc, 39); })) << t.lastScreen();
    screen = t.lines();
    EXPECT_NE(screen[39].find("19/66"), std::string::npos) << t.lastScreen();
    EXPECT_EQ(screen[9], asShown(bodyLine(13, 1), 79));
    EXPECT_EQ(screen[38], asShown(bodyLine(42, 1), 79));
    ASSERT_TRUE(t.waitForCursor(1, 0)) << t.lastScreen();

    // Too small for eight list rows and the bars: one line says so, and
    // keys other than the quit command wait.
    t.resize(80, 12);
    ASSERT_TRUE(t.waitForLine(0, "The terminal is too small: NOVU needs 20 rows.")) << t.lastScreen();
    t.keys({"Down", "d"});
    t.resize(80, 25);
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return statusBarOn(sc, 24); })) << t.lastScreen();
    screen = t.lines();
    EXPECT_EQ(screen[0].rfind("D   101:", 0), 0u) << "the selection where it was" << t.lastScreen();
    EXPECT_EQ(screen[1].rfind("    102:", 0), 0u) << "Down and d waited, unread" << t.lastScreen();
    EXPECT_NE(screen[24].find("19/66"), std::string::npos) << t.lastScreen();

    t.keys({"q", "y", "Enter", "y", "Enter"});
    ASSERT_TRUE(t.waitForText("status=1")) << t.lastScreen();
}

TEST(TerminalSize, ANarrowTerminalCutsEveryRowAtItsWidth) {
    REQUIRE_TMUX();
    Session s(70, 30);
    Terminal& t = *s.term;
    ASSERT_TRUE(t.waitFor([](const auto& screen) { return statusBarOn(screen, 29); })) << t.lastScreen();
    std::vector<std::string> screen = t.lines();
    for (std::size_t row = 0; row < screen.size(); ++row) {
        EXPECT_LE(screen[row].size(), 69u) << "row " << row << ": " << screen[row];
    }
    EXPECT_EQ(screen[0], asShown("D   101: " + kSender + " -> All   [Note 1 with a subject long enough]", 69));
    EXPECT_EQ(screen[15], asShown(bodyLine(1, 1), 69));
    EXPECT_EQ(screen[8], asShown(" 00101 " + kSender + " All                  Note 1 with a subject long enough", 69));
}

TEST(TerminalSize, CtrlLAndAResizeWithAQuestionOpenDrawTheScreenAgain) {
    REQUIRE_TMUX();
    Session s(80, 25);
    Terminal& t = *s.term;
    ASSERT_TRUE(t.waitFor([](const auto& screen) { return statusBarOn(screen, 24); })) << t.lastScreen();
    // Compared whole, but for the clock, which may turn a minute meanwhile.
    auto clockMasked = [](std::vector<std::string> screen) {
        for (std::string& line : screen) line = maskTime(line);
        return screen;
    };
    const std::vector<std::string> first = clockMasked(t.lines());

    // Another program scribbles over the screen; Ctrl-L draws it again.
    test::writeFile(t.format("#{pane_tty}"), "\x1b[2J\x1b[5;5Hjunk junk junk");
    ASSERT_TRUE(t.waitForText("junk junk")) << t.lastScreen();
    t.key("C-l");
    ASSERT_TRUE(t.waitFor([&](const auto& screen) { return clockMasked(screen) == first; })) << t.lastScreen();

    // A question with a typed answer, then the window grows: the screen is
    // drawn again, the question on the new last row with its answer.
    t.key("o");
    t.type("notes.txt");
    ASSERT_TRUE(t.waitForText("Filename: notes.txt")) << t.lastScreen();
    t.resize(80, 35);
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return sc[34].find("Filename: notes.txt") != std::string::npos; }))
        << t.lastScreen();
    EXPECT_EQ(t.lines()[0].rfind("D   101:", 0), 0u) << t.lastScreen();
    ASSERT_TRUE(t.waitForCursor(20, 34)) << t.lastScreen();
    t.type("x");
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(34, " Saved to notes.txtx")) << t.lastScreen();
    ASSERT_TRUE(t.waitFor([&](const auto&) { return s.dir.exists("notes.txtx"); })) << t.lastScreen();
}

}  // namespace
}  // namespace novu::e2e
