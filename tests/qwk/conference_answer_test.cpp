// The conference answer checked when it is given, in a grab file of a
// board's packet: one that names none of the board's conferences (or more
// than one) is refused on the bottom row and nothing is written; a number
// or a first word that picks one is taken.
#include <gtest/gtest.h>

#include "e2e/terminal.h"
#include "reply_cycle.h"

namespace novu::test {
namespace {

QwkTestControl fourConferences() {
    QwkTestControl control;
    control.conferences = {{0, "Main Board"}, {7, "Programming"}, {20, "Chat Lounge"}, {21, "Chat Room"}};
    return control;
}

TEST(ConferenceAnswer, CheckedAtTheQuestionOnAPipe) {
    const std::string backOverOffer(11, '\b');  // over "Programming"
    struct Answer {
        std::string keys;       // a post or a reply, up to the conference's Enter
        std::string answer;     // as the question upper-cases it
        std::string taken;      // the conference the binding names, "" when refused
    };
    for (const Answer& a : std::vector<Answer>{
             {"anowhere", "NOWHERE", ""},
             {"achat", "CHAT", ""},                  // two conferences begin so
             {"a99", "99", ""},
             {"101\rF" + backOverOffer + "elsewhere", "ELSEWHERE", ""},
             {"a7", "7", "conference 7 Programming"},
             {"amain", "MAIN", "conference 0 Main Board"},  // the one first word
             {"a21", "21", "conference 21 Chat Room"},
             {"achat lounge", "CHAT LOUNGE", ""},    // kept as CHAT, which names two
             {"101\rF", "PROGRAMMING", "conference 7 Programming"},
         }) {
        SCOPED_TRACE(a.keys);
        Cycle c;
        ASSERT_EQ(c.import("GENBBS.QWK", qwkPacket(fourConferences(), firstMessages())).status, 0);
        const bool post = a.keys[0] == 'a';
        const std::string rest = a.taken.empty() ? "\r" : post ? "\rall\rHi\r\r" : "\r\r\r";
        ProgramRun run = c.read("GENBBS", a.keys + rest + kQuit);
        ASSERT_EQ(run.status, 1) << run.out;
        const std::string notice = "No conference " + a.answer + " on GENBBS!";
        EXPECT_EQ(run.out.find(notice) != std::string::npos, a.taken.empty()) << run.out;
        EXPECT_EQ(c.dir.exists("GEN1.zid"), !a.taken.empty());
        EXPECT_EQ(c.dir.exists("GEN1.zms"), !a.taken.empty());  // a quote or a text of the editor goes too
        if (!a.taken.empty()) {
            EXPECT_NE(c.dir.read("GEN1.bind").find(a.taken + "\n"), std::string::npos);
        }
    }
    // A grab file of no board's packet takes any answer, as the host sorts it out.
    Cycle c;
    ASSERT_EQ(c.import("GENBBS.QWK", qwkPacket(fourConferences(), firstMessages())).status, 0);
    std::remove(c.dir.file("GENBBS.qwkmap").c_str());
    ASSERT_EQ(c.read("GENBBS", "anowhere\rall\rHi\r\r" + kQuit).status, 1);
    EXPECT_TRUE(c.dir.exists("GEN1.zid"));
    EXPECT_FALSE(c.dir.exists("GEN1.bind"));
}

TEST(ConferenceAnswer, RefusedOnTheBottomRowOfATerminal) {
    REQUIRE_TMUX();
    e2e::Scratch s;
    s.write("editor.sh", "#!/bin/sh\nprintf 'line A\\n' >> \"$1\"\n", 0755);
    writeConfig(s.path(), s.file("editor.sh"), "SAMPLE USER");
    s.write("GENBBS.QWK", qwkPacket(fourConferences(), firstMessages()));
    ASSERT_EQ(grabtool(s, {"import", "GENBBS.QWK"}).status, 0);
    e2e::writeSessionScript(s, "GENBBS");
    e2e::Terminal t(s, "session.sh");
    ASSERT_TRUE(t.waitForText("Programming message 101")) << t.lastScreen();
    t.key("a");
    ASSERT_TRUE(t.waitForText("Conference:")) << t.lastScreen();
    t.type("chat");
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(e2e::kRows - 1, " No conference CHAT on GENBBS!")) << t.lastScreen();
    // The next key takes the notice away and acts: the number is taken.
    t.key("a");
    ASSERT_TRUE(t.waitForText("Conference:")) << t.lastScreen();
    t.type("20");
    t.key("Enter");
    ASSERT_TRUE(t.waitForText("Message to:")) << t.lastScreen();
    t.key("Escape");
    ASSERT_TRUE(t.waitFor([](const std::vector<std::string>& rows) {
        return rows[e2e::kRows - 1].find("[Programming]") != std::string::npos;
    })) << t.lastScreen();
    t.keys({"q", "Enter"});
    ASSERT_TRUE(t.waitForText("Keep grab-file:")) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForText("status=1")) << t.lastScreen();
    EXPECT_FALSE(s.exists("GEN1.zid"));
}

}  // namespace
}  // namespace novu::test
