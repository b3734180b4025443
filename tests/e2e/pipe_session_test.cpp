// Whole sessions through the real executable with keys on a pipe: reading,
// marking and quitting; posting and replying; recounting afterwards.
#include <gtest/gtest.h>

#include <string>

#include "support/packet_files.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace novu::test {
namespace {

const std::string kDown = "\x1b[B", kPgDn = "\x1b[6~";

// A packet of twelve messages in one conference; the first has 30 lines.
std::string describePacket() {
    std::string d;
    for (int k = 1; k <= 12; ++k) {
        d += "Conference: Tech Talk\nConference-Number: 2\nNumber: " + std::to_string(100 + k) +
             "\nFrom: ANNA BERG\nTo: " + (k == 1 ? "SYSOP" : "ALL") + "\nSubject: Topic " + std::to_string(k) +
             "\nDate: 1996-05-0" + std::to_string(k % 9 + 1) + " 10:00\n\n";
        int lines = k == 1 ? 30 : 2;
        for (int i = 0; i < lines; ++i) d += (i == 1 ? "  > quoted " : "text ") + std::to_string(i) + "\n";
        d += "%%\n";
    }
    return d;
}

void setUp(const ScratchDir& s, const std::string& editorBody = "printf 'line A\\n' >> \"$1\"\n") {
    ASSERT_TRUE(makeGrab(s.path(), "PKT", describePacket()));
    s.write("editor.sh", "#!/bin/sh\n" + editorBody, 0755);
    writeConfig(s.path(), s.file("editor.sh"));
}

TEST(PipeSessionTest, ReadMarkAndQuitKeepingTheGrabFile) {
    ScratchDir s("novu-e2e");
    setUp(s);
    std::string keys = kDown + kDown + "\r" + "  " + "d" + kPgDn + "q\r\r";
    ProgramRun run = runProgram(NOVU_EXE, {"PKT"}, s.path(), keys);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(s.exists("PKT.idx"));
    EXPECT_TRUE(s.exists("PKT.hg"));
    // Default marks (0 read); Enter shows and marks 2; each Space finds the
    // short message at its end and goes on (3, then 4); d marks 4 and 5;
    // PgDn reaches 11, which q marks.
    std::string marks(12, '\0');
    for (int k : {0, 2, 3, 4, 5, 11}) marks[k] = 1;
    EXPECT_EQ(s.read("PKT.rdx"), marks);
    EXPECT_NE(run.out.find("Tech Talk message 106 from"), std::string::npos);
    EXPECT_NE(run.out.find("00006/00012"), std::string::npos);
    const std::string farewell = "\x1b[2J\nThank you for using NOVU!\n\n";
    EXPECT_EQ(run.out.substr(run.out.size() - farewell.size()), farewell);

    // The next run loads the marks: 'D' on the read rows.
    ProgramRun again = runProgram(NOVU_EXE, {"PKT"}, s.path(), "Q\r\r");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("\x1b[1;1H\x1b[1;37mD"), std::string::npos);
    EXPECT_NE(again.out.find("\nD  "), std::string::npos);
}

TEST(PipeSessionTest, QuitDeletingTheGrabFile) {
    ScratchDir s("novu-e2e");
    setUp(s);
    ProgramRun run = runProgram(NOVU_EXE, {"PKT"}, s.path(), "q\r\b\b\bno\r");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(s.exists("PKT.hg"));
    EXPECT_FALSE(s.exists("PKT.idx"));
    EXPECT_FALSE(s.exists("PKT.rdx"));
}

// Answers typed as people type them: "y" and "n" over the offered "Yes".
TEST(PipeSessionTest, YesNoQuestionsTakeTheTypedLetter) {
    struct Case { const char* name; std::string keys; int status; bool grabKept; bool sent; };
    const Case cases[] = {
        {"y to quit, y to keep", "qy\ry\r", 1, true, false},
        {"y to quit, n to keep deletes", "qy\rn\r", 0, false, false},
        {"n to quit goes on", "qn\rqy\ry\r", 1, true, false},
        {"y to send sends", "aC\rALL\rS\ry\rqy\ry\r", 1, true, true},
        {"n to send drops the text", "aC\rALL\rS\rn\rqy\ry\r", 1, true, false},
    };
    for (const Case& c : cases) {
        ScratchDir s("novu-e2e");
        setUp(s);
        ProgramRun run = runProgram(NOVU_EXE, {"PKT"}, s.path(), c.keys);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(s.exists("PKT.hg"), c.grabKept) << c.name;
        EXPECT_EQ(s.exists("PKT1.zid"), c.sent) << c.name;
        EXPECT_EQ(s.exists("PKT1.zms"), c.sent) << c.name;
    }
}

// The grab file's own name, as shell completion types it, reads the packet.
TEST(PipeSessionTest, TheGrabFileNameWithItsExtensionReadsThePacket) {
    ScratchDir s("novu-e2e");
    setUp(s);
    ProgramRun run = runProgram(NOVU_EXE, {"PKT.hg"}, s.path(), "qy\ry\r");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Tech Talk message 101 from"), std::string::npos);
    EXPECT_TRUE(s.exists("PKT.rdx"));
    EXPECT_FALSE(s.exists("PKT.hg.rdx"));
    EXPECT_FALSE(s.exists("PKT.hg.idx"));
}

// A script types keys in the PC form on a pipe: 0 and the scan code, in the
// reader (Down) and at a question (Home).
TEST(PipeSessionTest, ZeroAndScanCodeAreKeysOnAPipe) {
    ScratchDir s("novu-e2e");
    setUp(s);
    const std::string down("\0\x50", 2), home("\0\x47", 2);
    ProgramRun run = runProgram(NOVU_EXE, {"PKT"}, s.path(), down + "\r" + "oame" + home + "N\r" + "qy\ry\r");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("00002/00012"), std::string::npos) << "Down and Enter showed the second message";
    EXPECT_EQ(s.read("Name").rfind("Tech Talk message 102 from ANNA BERG to ALL.\n", 0), 0u)
        << "Home at the file name question";
}

std::string counted(const std::string& text, std::size_t size) {
    std::string field(size, '\0');
    field[0] = static_cast<char>(text.size());
    field.replace(1, text.size(), text);
    return field;
}

std::string replyHeaderBytes(const std::string& conference, const std::string& subject, const std::string& to,
                             uint16_t replyTo, uint16_t lines) {
    std::string h = counted(conference, 31) + counted(subject, 31) + counted(to, 31) + counted("SYSOP", 31);
    h += static_cast<char>(replyTo & 0xFF);
    h += static_cast<char>(replyTo >> 8);
    h += std::string(2, '\0');
    h += static_cast<char>(lines & 0xFF);
    h += static_cast<char>(lines >> 8);
    h += std::string(2, '\0');
    return h;
}

TEST(PipeSessionTest, PostReplyThenRecount) {
    ScratchDir s("novu-e2e");
    setUp(s);
    std::string keys = "aconf x\rbo lind\rHi there\r\r"  // post, confirmed
                       "f\r\r\r"                          // quoted reply to message 101, confirmed
                       "q\r\r";
    ProgramRun run = runProgram(NOVU_EXE, {"PKT"}, s.path(), keys);
    ASSERT_EQ(run.status, 1);
    EXPECT_EQ(s.read("PKT1.zid"), replyHeaderBytes("CONF", "Hi there", "BO LIND", 0, 1));
    EXPECT_EQ(s.read("PKT1.zms"), "line A\n");

    std::string quote = "Orig. was to SYSOP\n\n";
    for (int i = 0; i < 30; ++i) quote += i == 1 ? "> > quoted 1\n" : ">   text " + std::to_string(i) + "\n";
    EXPECT_EQ(s.read("PKT2.zms"), quote + "line A\n");
    EXPECT_EQ(s.read("PKT2.zid"), replyHeaderBytes("TECH", "Topic 1", "ANNA BERG", 101, 33));

    // Edited outside NOVU: recount mode brings the counts up to date.
    s.write("PKT1.zms", "one\ntwo\nthree\n");
    ProgramRun recount = runProgram(NOVU_EXE, {"*", "PKT"}, s.path(), "");
    EXPECT_EQ(recount.status, 0);
    EXPECT_EQ(recount.out, "");
    EXPECT_EQ(s.read("PKT1.zid"), replyHeaderBytes("CONF", "Hi there", "BO LIND", 0, 3));
    EXPECT_EQ(s.read("PKT2.zid"), replyHeaderBytes("TECH", "Topic 1", "ANNA BERG", 101, 33));
}

}  // namespace
}  // namespace novu::test
