// Editors that fail: missing, ending with a non-zero status, killed by a
// signal; and editor commands that a shell or a PATH search would have run.
// The command goes on to the confirmation every time; a header is written
// exactly when a text file is there to count.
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

}  // namespace
}  // namespace novu::fault
