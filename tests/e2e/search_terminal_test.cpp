// `novu --search` in a real terminal: the results of a search of the
// archive open in the reader, where a result is read and saved as in any
// grab file; the terminal is given back as it was.
#include <gtest/gtest.h>

#include "terminal.h"

namespace novu::e2e {
namespace {

// Three messages, two of them (201, and 203 answering it) about Zanzibar.
const char* const kPacket =
    "Conference: Travel\nConference-Number: 3\nNumber: 201\nFrom: Ola Berg\nTo: All\nSubject: Zanzibar trip\n"
    "Date: 1996-04-01 22:00\n\nWe sail to zanzibar in May.\nWho comes along?\n%%\n"
    "Conference: Travel\nConference-Number: 3\nNumber: 202\nFrom: Per Ek\nTo: All\nSubject: Bikes\n"
    "Date: 1996-04-02 09:00\n\nMy bike is for sale.\n%%\n"
    "Conference: Travel\nConference-Number: 3\nNumber: 203\nFrom: Lisa Nord\nTo: Ola Berg\n"
    "Subject: Re: Zanzibar trip\nReply-To: 201\nDate: 1996-04-02 10:00\n\n> We sail to zanzibar in May.\n"
    "I do, with a spare sail.\n%%\n";

TEST(TerminalSearch, AResultIsReadAndSavedInTheReader) {
    REQUIRE_TMUX();
    Scratch dir;
    writeConfig(dir.path(), "/bin/true", "LISA NORD");
    ASSERT_TRUE(makeGrab(dir.path(), "TRAVEL", kPacket));
    test::ProgramRun added = test::runProgram(GRABTOOL_EXE, {"archive", "add", "TRAVEL"}, dir.path(), "");
    ASSERT_EQ(added.status, 0) << added.out;
    std::filesystem::remove(dir.file("TRAVEL.hg"));  // the packet is gone; its messages are kept
    writeSessionScript(dir, std::vector<std::string>{"--search", "zanzibar"});
    Terminal t(dir, "session.sh");

    // The two hits, the thread's first shown; the rest of the list empty.
    ASSERT_TRUE(t.waitFor([](const auto& s) { return s[24].rfind(" [Travel]  ", 0) == 0; })) << t.lastScreen();
    const std::vector<std::string> screen = t.lines();
    EXPECT_EQ(screen[0], "D   201: Ola Berg -> All   [Zanzibar trip]") << t.lastScreen();
    EXPECT_EQ(screen[1], "       203: Lisa Nord -> Ola Berg   [Re: Zanzibar trip]") << t.lastScreen();
    EXPECT_EQ(screen[2], "  [*****]:") << t.lastScreen();
    EXPECT_TRUE(t.waitForText("We sail to zanzibar in May.")) << t.lastScreen();
    EXPECT_FALSE(t.waitForText("Bikes", 0.2)) << t.lastScreen();

    // The answer, then saved.
    t.key("Down");
    t.key("Enter");
    ASSERT_TRUE(t.waitForText("I do, with a spare sail.")) << t.lastScreen();
    t.key("o");
    ASSERT_TRUE(t.waitForText("Filename:")) << t.lastScreen();
    t.type("found.txt");
    t.key("Enter");
    ASSERT_TRUE(t.waitForText("Saved to found.txt")) << t.lastScreen();
    t.keys({"q", "Enter"});
    ASSERT_TRUE(t.waitForText("Keep grab-file:")) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForText("status=1")) << t.lastScreen();
    EXPECT_EQ(dir.read("stty.after"), dir.read("stty.before"));

    const std::string saved = dir.read("found.txt");
    EXPECT_NE(saved.find("Re: Zanzibar trip"), std::string::npos) << saved;
    EXPECT_NE(saved.find("I do, with a spare sail."), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Bikes"), std::string::npos) << saved;
    EXPECT_TRUE(dir.exists("SEARCH.hg"));
    EXPECT_TRUE(dir.exists("SEARCH.resultmap"));
}

}  // namespace
}  // namespace novu::e2e
