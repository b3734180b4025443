// The keys a daily reader reaches for in a real terminal, as the terminal
// sends them (F1, End and Home as escape sequences, Ctrl-C as its byte):
// help and back to the same screen, search with n and N, the list's ends,
// the number prompt, Ctrl-C.
#include <gtest/gtest.h>

#include "terminal.h"

namespace novu::e2e {
namespace {

// Ten messages 201..210; "comet" in the body of 204 (its second line) and
// the subject of 208.
std::string packet() {
    std::string d;
    for (int k = 1; k <= 10; ++k) {
        // Numbers run in step with k, so 204 is the fourth message and the status bar gives its
        // position as 00004/00010.
        d += "Conference: Stargazers\nConference-Number: 4\nNumber: " + std::to_string(200 + k) +
             "\nFrom: Ola Berg\nTo: All\nSubject: " + (k == 8 ? std::string("A comet tonight") : "Night " + std::to_string(k)) +
             "\nDate: 1996-04-01 22:00\n\nClear sky.\n" + (k == 4 ? "The Comet is back.\n" : "Nothing new.\n") + "%%\n";
    }
    return d;
}

// Members are destroyed in reverse order, so the terminal goes before the directory it works in.
// The configuration, grab file and script are written before the terminal is made, as the reader
// needs them from the start.
struct Session {
    Scratch dir;
    std::unique_ptr<Terminal> term;
    Session() {
        writeConfig(dir.path(), "/bin/true", "LISA NORD");
        EXPECT_TRUE(makeGrab(dir.path(), "SKY", packet()));
        writeSessionScript(dir, "SKY");
        term = std::make_unique<Terminal>(dir, "session.sh");
    }
};

// Works on its own copy. With the times masked, screens taken on either side of a change of minute
// can still compare equal.
std::vector<std::string> masked(std::vector<std::string> screen) {
    for (std::string& line : screen) line = maskTime(line);
    return screen;
}

// The bottom row must begin with the conference and hold the position. A question or notice there,
// such as " Not found: nebula", makes this false, so waiting for it also waits for those to go.
// The screen needs at least 25 rows.
bool statusAt(const std::vector<std::string>& screen, const std::string& position) {
    return screen[24].find(position) != std::string::npos && screen[24].rfind(" [Stargazers]", 0) == 0;
}

TEST(TerminalDailyKeys, HelpAndBackToTheSameScreen) {
    REQUIRE_TMUX();
    Session s;
    Terminal& t = *s.term;
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return statusAt(sc, "00001/00010"); })) << t.lastScreen();
    t.key("Down");
    ASSERT_TRUE(t.waitForCursor(1, 1)) << t.lastScreen();
    // Taken only after the cursor has arrived, so that the move is drawn. Each round must end on
    // this same screen, which lets one copy serve all three keys.
    const std::vector<std::string> before = masked(t.lines());
    for (const char* key : {"?", "F1", "h"}) {
        t.key(key);
        ASSERT_TRUE(t.waitForText("NOVU: the keys of the reader")) << key << t.lastScreen();
        EXPECT_TRUE(t.waitForText("search the messages")) << t.lastScreen();
        EXPECT_TRUE(t.waitForLine(24, " Press any key to go back to the reader.")) << t.lastScreen();
        t.key("Space");
        // The rows alone do not tell where the cursor is, so that is waited for separately.
        ASSERT_TRUE(t.waitFor([&](const auto& sc) { return masked(sc) == before; })) << key << t.lastScreen();
        ASSERT_TRUE(t.waitForCursor(1, 1)) << t.lastScreen();
    }
}

TEST(TerminalDailyKeys, SearchOnAndBackNotFoundAndCancelled) {
    REQUIRE_TMUX();
    Session s;
    Terminal& t = *s.term;
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return statusAt(sc, "00001/00010"); })) << t.lastScreen();
    t.key("/");
    ASSERT_TRUE(t.waitForLine(24, " Search:")) << t.lastScreen();
    t.type("comet");
    t.key("Enter");
    // The body's line with the word on the pane's first row.
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return statusAt(sc, "00004/00010"); })) << t.lastScreen();
    EXPECT_EQ(t.lines()[9], "The Comet is back.");
    t.key("n");
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return statusAt(sc, "00008/00010"); })) << t.lastScreen();
    EXPECT_EQ(t.lines()[9], "Stargazers message 208 from Ola Berg to All.");
    // Only 204 and 208 hold the word: n from 208 goes round past the end to 204, and N from there
    // goes back past the start to 208.
    t.key("n");
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return statusAt(sc, "00004/00010"); })) << "round" << t.lastScreen();
    t.key("N");
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return statusAt(sc, "00008/00010"); })) << "back" << t.lastScreen();

    t.key("/");
    t.type("nebula");
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, " Not found: nebula")) << t.lastScreen();
    t.key("/");
    t.type("neb");
    t.key("Escape");
    // Still at 208, so neither the failed search nor the cancelled one moved the reader.
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return statusAt(sc, "00008/00010"); })) << t.lastScreen();
}

TEST(TerminalDailyKeys, EndHomeNumberAndCtrlC) {
    REQUIRE_TMUX();
    Session s;
    Terminal& t = *s.term;
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return statusAt(sc, "00001/00010"); })) << t.lastScreen();
    t.key("End");
    // Rows count from 0, so the last message stands on the eighth row.
    ASSERT_TRUE(t.waitForCursor(1, 7)) << t.lastScreen();
    EXPECT_EQ(t.lines()[7], "    210: Ola Berg -> All   [Night 10]");
    t.key("Home");
    ASSERT_TRUE(t.waitForCursor(1, 0)) << t.lastScreen();

    // The digit opens the prompt and is its first character: 2 and then 06 make 206, the sixth
    // message.
    t.key("2");
    ASSERT_TRUE(t.waitForLine(24, " Message number: 2")) << t.lastScreen();
    t.type("06");
    t.key("Enter");
    ASSERT_TRUE(t.waitFor([](const auto& sc) { return statusAt(sc, "00006/00010"); })) << t.lastScreen();
    t.type("99");
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, " Not found: message 99")) << t.lastScreen();

    t.key("C-c");
    ASSERT_TRUE(t.waitForLine(24, " Are you sure to quit: Yes")) << t.lastScreen();
    // Enter accepts the offered Yes, here and at the next question, so the grab file is kept and
    // the status is 1.
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, " Keep grab-file: Yes")) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForText("status=1")) << t.lastScreen();
    EXPECT_TRUE(s.dir.exists("SKY.rdx")) << "Ctrl-C quits as q does, keeping the read marks";
}

}  // namespace
}  // namespace novu::e2e
