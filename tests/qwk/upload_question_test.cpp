// The question at the next import of a board, asked on the terminal:
// `grabtool import` answered yes marks the replies sent; `novu BOARD.QWK`
// asks before the reader starts, and a no leaves them to go out again.
#include <gtest/gtest.h>

#include "e2e/terminal.h"
#include "reply_cycle.h"

namespace novu::test {
namespace {

// Two replies written and exported, and the next packet downloaded.
void repliesOut(const e2e::Scratch& s) {
    s.write("editor.sh", "#!/bin/sh\nprintf 'line A\\n' >> \"$1\"\n", 0755);
    writeConfig(s.path(), s.file("editor.sh"), "SAMPLE USER");
    s.write("GENBBS.QWK", qwkPacket({}, firstMessages()));
    ASSERT_EQ(grabtool(s, {"import", "GENBBS.QWK"}).status, 0);
    ASSERT_EQ(runProgram(NOVU_EXE, {"GENBBS"}, s.path(), replyTo("101") + replyTo("701") + kQuit).status, 1);
    ASSERT_EQ(grabtool(s, {"export", "GENBBS"}).status, 0);
    s.write("GENBBS.QWK", qwkPacket({}, laterMessages(false)));
    std::time_t later = std::time(nullptr) + 120;
    utimbuf times{later, later};
    ::utime(s.file("GENBBS.QWK").c_str(), &times);
}

void writeScript(const e2e::Scratch& s, const std::string& program, const std::string& argument) {
    s.write("session.sh", "LANG=C.UTF-8; LC_ALL=C.UTF-8; export LANG LC_ALL\ncd " + e2e::shellQuote(s.path()) +
                              " || exit 1\n" + e2e::shellQuote(program) + " " + argument +
                              "\necho \"status=$?\"\nexec sleep 100000\n");
}

// The question on the terminal's bottom row, answered with key.
::testing::AssertionResult answered(e2e::Terminal& t, const std::string& key) {
    if (!t.waitForLine(e2e::kRows - 1, " 2 replies went out in GENBBS.REP on " + today() + "; were they uploaded? Yes")) {
        return ::testing::AssertionFailure() << "no question" << t.lastScreen();
    }
    t.type(key);
    t.key("Enter");
    return ::testing::AssertionSuccess();
}

TEST(UploadQuestion, GrabtoolImportAnsweredYesMarksThemSent) {
    REQUIRE_TMUX();
    e2e::Scratch s;
    repliesOut(s);
    writeScript(s, GRABTOOL_EXE, "import GENBBS.QWK");
    e2e::Terminal t(s, "session.sh");
    ASSERT_TRUE(answered(t, "y"));
    ASSERT_TRUE(t.waitForText("status=0")) << t.lastScreen();
    EXPECT_TRUE(t.waitForText("2 replies marked sent, kept in GENBBS.sent/1/; GENBBS.REP removed.")) << t.lastScreen();
    EXPECT_FALSE(s.exists("GEN1.zid"));
    EXPECT_TRUE(s.exists("GENBBS.sent/1/GEN2.zid"));
    EXPECT_FALSE(s.exists("GENBBS.REP"));
}

TEST(UploadQuestion, NovuAsksBeforeTheReaderAndANoKeepsThemWaiting) {
    REQUIRE_TMUX();
    e2e::Scratch s;
    repliesOut(s);
    writeScript(s, NOVU_EXE, "GENBBS.QWK");
    e2e::Terminal t(s, "session.sh");
    ASSERT_TRUE(answered(t, "n"));
    ASSERT_TRUE(t.waitForText("900: SYSOP -> ALL")) << t.lastScreen();  // the new packet
    t.keys({"q", "Enter"});
    ASSERT_TRUE(t.waitForText("Keep grab-file:")) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForText("status=1")) << t.lastScreen();
    EXPECT_TRUE(t.waitForText("2 replies written to GENBBS.REP.")) << t.lastScreen();
    EXPECT_TRUE(s.exists("GEN1.zid"));
    EXPECT_FALSE(s.exists("GENBBS.sent"));
}

}  // namespace
}  // namespace novu::test
