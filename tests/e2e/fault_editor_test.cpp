// Editors that fail: missing, ending with a non-zero status, killed by a
// signal; and editor commands that a shell or a PATH search would have run.
// The command goes on to the confirmation every time; a header is written
// exactly when a text file is there to count.
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <string>

#include "fault_support.h"
#include "packet/reply_packet.h"

namespace novu::fault {
namespace {

constexpr const char* kSendQuestion = "Are you sure to send this message: ";

struct EditorCase {
    const char* name;
    const char* script;   // body of the editor script, or nullptr
    const char* command;  // the editor line of novu.cfg when there is no script ("%s" = scratch dir)
    bool textWritten;     // the editor leaves a text file of one line
    bool started;         // the program could be started ("Cannot start ...!" otherwise)
};

// Cases show by their names in test listings.
void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

class FaultEditor : public ::testing::TestWithParam<EditorCase> {};

std::string editorCommand(const Scratch& s, const EditorCase& c) {
    if (c.script != nullptr) return writeScript(s.file("editor.sh"), c.script);
    std::string command = c.command;
    std::size_t at = command.find("%s");
    if (at != std::string::npos) command.replace(at, 2, s.path());
    return command;
}

TEST_P(FaultEditor, PostGoesOnToTheConfirmation) {
    const EditorCase& c = GetParam();
    Scratch s;
    const std::string command = editorCommand(s, c);
    writeConfig(s.path(), command);
    ASSERT_TRUE(makeGrab(s.path(), "PKT", packetDescription()));

    Ending end = runWithKeys(s.path(), {"PKT"}, "pCHAT\rALL\rHello\r" "\r" "q\r\r");

    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    std::size_t subject = end.out.find("Subject: ");
    ASSERT_NE(subject, std::string::npos);
    EXPECT_NE(end.out.find(kSendQuestion, subject), std::string::npos);
    EXPECT_NE(end.out.find("Thank you for using NOVU!"), std::string::npos);
    EXPECT_FALSE(s.exists("SHELL-RAN")) << "the editor command went through a shell";
    // An editor that could not be started is said on the bottom row.
    const std::string notStarted = "Cannot start " + command + "!";
    EXPECT_EQ(end.out.find(notStarted) != std::string::npos, !c.started) << notStarted;

    EXPECT_EQ(s.exists("PKT1.zms"), c.textWritten);
    ASSERT_EQ(s.exists("PKT1.zid"), c.textWritten);  // nothing to send without a text
    if (c.textWritten) {
        std::string bytes = s.read("PKT1.zid");
        ASSERT_EQ(bytes.size(), kReplyHeaderSize);
        ReplyHeader h = decodeReplyHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
        EXPECT_EQ(h.conference, "CHAT");
        EXPECT_EQ(h.to, "ALL");
        EXPECT_EQ(h.subject, "Hello");
        EXPECT_EQ(h.from, "SYSOP");
        EXPECT_EQ(h.lineCount, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultEditor,
    ::testing::Values(
        EditorCase{"Missing", nullptr, "%s/no-such-editor", false, false},
        EditorCase{"ExitsNonZero", "printf 'edited\\n' >> \"$1\"\nexit 7\n", nullptr, true, true},
        EditorCase{"KilledBySignal", "printf 'edited\\n' >> \"$1\"\nkill -KILL $$\n", nullptr, true, true},
        EditorCase{"KilledBySegfault", "printf 'edited\\n' >> \"$1\"\nkill -SEGV $$\n", nullptr, true, true},
        // A shell would run touch; exec finds no program of that name.
        EditorCase{"ShellCommandLineIsNoProgram", nullptr, "/bin/touch %s/SHELL-RAN;", false, false},
        // A PATH search would find touch, which would create the text file.
        EditorCase{"BareNameIsNotSearchedAlongPath", nullptr, "touch", false, false}),
    [](const ::testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

// A quoting reply whose editor is missing sends the quote file as it is.
TEST(FaultEditorReply, MissingEditorSendsTheQuote) {
    Scratch s;
    writeConfig(s.path(), s.file("no-such-editor"));
    ASSERT_TRUE(makeGrab(s.path(), "PKT", packetDescription(10, 30)));

    Ending end = runWithKeys(s.path(), {"PKT"}, "f\r\r" "\r" "q\r\r");

    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.out.find(kSendQuestion), std::string::npos);
    std::string bytes = s.read("PKT1.zid");
    ASSERT_EQ(bytes.size(), kReplyHeaderSize);
    ReplyHeader h = decodeReplyHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(h.conference, "TECH");
    EXPECT_EQ(h.to, "ANNA BERG");
    EXPECT_EQ(h.replyTo, 101);
    // "Orig. was to SYSOP", an empty line, and the 30 quoted body lines.
    EXPECT_EQ(h.lineCount, 32);
    EXPECT_EQ(s.read("PKT1.zms").rfind("Orig. was to SYSOP\n\n", 0), 0u);
}

// An editor that leaves a child behind which resets the terminal (stty
// sane) a moment after the editor has ended, while NOVU asks whether to
// send: NOVU takes raw mode again, and Enter answers the question.
TEST(FaultEditorTerminal, ResetBehindTheQuestionStillTakesTheAnswer) {
    Scratch s;
    Scratch aside;
    const std::string done = aside.file("reset.done");
    writeConfig(s.path(), writeScript(aside.file("editor.sh"), "printf 'edited\\n' >> \"$1\"\n"
                                                               "(sleep 1; stty sane < /dev/tty; touch '" + done + "') &\n"));
    ASSERT_TRUE(makeGrab(s.path(), "PKT", packetDescription()));

    Session::Options options;
    options.pty = true;
    Session novu(s.path(), {"PKT"}, options);
    ASSERT_TRUE(novu.waitFor("00001/00010")) << novu.output();
    novu.send("pCHAT\rALL\rHello\r");
    ASSERT_TRUE(novu.waitFor(kSendQuestion)) << novu.output();
    ASSERT_TRUE(novu.waitForFile(done)) << novu.output();
    auto raw = [&] { return (novu.terminalSettings().c_lflag & (ICANON | ECHO)) == 0; };
    for (int k = 0; k < 200 && !raw(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(raw()) << "raw mode taken again";

    novu.send("\r");
    EXPECT_TRUE(novu.waitForFile(s.file("PKT1.zid"), 10)) << "the answer was taken\n" << novu.output();
    novu.send("q\r\r");
    Ending end = novu.finish(20);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
}

// The editor starts with the signal dispositions and the signal mask NOVU
// was started with, not with what NOVU set for itself (SIGXFSZ and SIGPIPE
// ignored, its handlers): the same as the editor script run directly.
TEST(FaultEditorSignals, EditorStartsWithWhatNovuFound) {
    Scratch s;
    Scratch aside;
    const std::string seen = aside.file("signals.txt");
    // In perl, which leaves its signal mask as it found it (the shell clears it).
    if (!fs::exists("/usr/bin/perl")) GTEST_SKIP() << "no /usr/bin/perl (Debian's perl-base) to record the mask";
    const std::string editor = aside.file("editor.pl");
    writeFile(editor, "#!/usr/bin/perl\n"
                      "open(my $status, '<', '/proc/self/status') or die;\n"
                      "open(my $seen, '>', '" + seen + "') or die;\n"
                      "print $seen grep { /^Sig(Ign|Blk):/ } <$status>;\n"
                      "open(my $text, '>>', $ARGV[0]) or die;\n"
                      "print $text \"edited\\n\";\n");
    ::chmod(editor.c_str(), 0755);
    writeConfig(s.path(), editor);
    ASSERT_TRUE(makeGrab(s.path(), "PKT", packetDescription()));

    // What NOVU is started with: SIGHUP ignored (as by nohup), SIGUSR2 blocked.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction hangUp {};
    ::sigaction(SIGHUP, &ignore, &hangUp);
    ::sigaction(SIGPIPE, &ignore, nullptr);  // as the tests keep it
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &before);

    test::RunOptions direct;
    direct.mergeErrors = true;
    test::ProgramRun reference = test::runProgram(editor, {aside.file("reference.txt")}, aside.path(), "", direct);
    const std::string expected = readFile(seen);
    fs::remove(seen);
    Session novu(s.path(), {"PKT"}, {});

    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGHUP, &hangUp, nullptr);

    ASSERT_EQ(reference.status, 0) << reference.out;
    ASSERT_NE(expected.find("SigBlk:"), std::string::npos) << expected;
    novu.send("pCHAT\rALL\rHello\r" "\r" "q\r\r");
    Ending end = novu.finish(20);
    EXPECT_TRUE(end.exited);
    EXPECT_TRUE(s.exists("PKT1.zid")) << end.out;
    EXPECT_EQ(readFile(seen), expected) << "bits: SIGHUP 0x1, SIGUSR2 0x800, SIGPIPE 0x1000, SIGXFSZ 0x1000000";
}

}  // namespace
}  // namespace novu::fault
