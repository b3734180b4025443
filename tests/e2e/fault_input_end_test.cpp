// The input ends (keys on a pipe that is closed) in the main loop and at
// every kind of question. Except at "Keep grab-file: ", the reader ends at
// once with status 1: index deleted, grab file and read marks as they were,
// no reply packet, nothing more on the screen after the question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_support.h"

namespace novu::fault {
namespace {

using Files = std::vector<std::string>;

constexpr const char* kBar = "\x1b[0;30;47m ";
constexpr const char* kFarewell = "\x1b[2J\nThank you for using NOVU!\n\n";

struct EndCase {
    const char* name;
    const char* keys;    // typed before the input ends
    const char* prompt;  // the question open at the end, or nullptr for the main loop
    Files changes;       // besides the index, which comes and goes
};

// Cases show by their names in test listings.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class FaultInputEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(FaultInputEnd, EndsAtOnceAndKeepsEverything) {
    const EndCase& c = GetParam();
    Scratch s;
    Scratch aside;
    writeConfig(s.path(), writeScript(aside.file("editor.sh"), "printf 'typed text\\n' >> \"$1\"\n"));
    ASSERT_TRUE(makeGrab(s.path(), "PKT", packetDescription()));
    writeFile(s.file("PKT.rdx"), std::string("\0\0\1\0\0\0\0\0\0\1", 10));
    const auto before = snapshot(s.path());

    Ending end = runWithKeys(s.path(), {"PKT"}, c.keys);

    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(changedFiles(before, snapshot(s.path())), c.changes);
    EXPECT_EQ(end.out.find("Thank you for using NOVU!"), std::string::npos);
    if (c.prompt == nullptr) {
        // The last pass parked the cursor on the selected row: ESC [ <n> ; 2 H.
        std::size_t park = end.out.rfind("\x1b[");
        ASSERT_NE(park, std::string::npos);
        std::string tail = end.out.substr(park + 2);
        ASSERT_GE(tail.size(), 4u) << tail;
        EXPECT_EQ(tail.substr(tail.size() - 3), ";2H");
        EXPECT_EQ(tail.find_first_not_of("0123456789"), tail.size() - 3) << tail;
    } else {
        std::size_t bar = end.out.rfind(kBar);
        ASSERT_NE(bar, std::string::npos) << end.out;
        std::string tail = end.out.substr(bar + std::string(kBar).size());
        EXPECT_EQ(tail.rfind(c.prompt, 0), 0u) << "the last question asked";
        EXPECT_EQ(tail.find('\n'), std::string::npos) << "nothing drawn after the question";
        EXPECT_EQ(tail.find("\x1b[1;1H"), std::string::npos) << "nothing drawn after the question";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultInputEnd,
    ::testing::Values(
        EndCase{"MainLoop", "", nullptr, {}},
        EndCase{"MainLoopAfterMoving", "\x1b[B\x1b[B\r ", nullptr, {}},
        EndCase{"QuitQuestion", "q", "Are you sure to quit: ", {}},
        EndCase{"MarkAllQuestion", "c", "Are you sure to mark all as read: ", {}},
        EndCase{"SaveFilename", "o", "Filename: ", {}},
        EndCase{"SaveFilenameHalfTyped", "osaved.t", "Filename: ", {}},
        EndCase{"PostConference", "p", "Conference: ", {}},
        EndCase{"PostRecipient", "pCHAT\r", "Message to: ", {}},
        EndCase{"PostSubject", "pCHAT\rALL\r", "Subject: ", {}},
        // The text the editor saved stays (the next post offers it again);
        // no header is written, so nothing is sent.
        EndCase{"PostSendQuestion", "pCHAT\rALL\rHello\r", "Are you sure to send this message: ", {"+PKT1.zms"}},
        // The quote file made for the reply goes with the reply.
        EndCase{"QuotingReplyConference", "f", "Conference: ", {}},
        EndCase{"QuotingReplySubject", "f\r", "Subject: ", {}},
        EndCase{"ReplyConference", "F", "Conference: ", {}},
        EndCase{"QuotingReplySendQuestion", "f\r\r", "Are you sure to send this message: ", {"+PKT1.zms"}}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// At "Keep grab-file: " an end of input counts as Escape: the grab file is
// kept, and after 'q' the read marks are written, after 'Q' they are not.
TEST(FaultInputEndKeepQuestion, CountsAsEscape) {
    for (const char* keys : {"q\r", "Q\r"}) {
        SCOPED_TRACE(keys);
        Scratch s;
        writeConfig(s.path());
        ASSERT_TRUE(makeGrab(s.path(), "PKT", packetDescription()));
        const std::string oldMarks("\0\0\1\0\0\0\0\0\0\1", 10);
        writeFile(s.file("PKT.rdx"), oldMarks);
        const auto before = snapshot(s.path());

        Ending end = runWithKeys(s.path(), {"PKT"}, keys);

        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 1);
        const std::string farewell = kFarewell;
        ASSERT_GE(end.out.size(), farewell.size());
        EXPECT_EQ(end.out.substr(end.out.size() - farewell.size()), farewell);
        if (keys[0] == 'q') {
            EXPECT_EQ(changedFiles(before, snapshot(s.path())), Files{"~PKT.rdx"});
            std::string marks = oldMarks;
            marks[0] = 1;  // the quit marks the position it was given on
            EXPECT_EQ(s.read("PKT.rdx"), marks);
        } else {
            EXPECT_EQ(changedFiles(before, snapshot(s.path())), Files{});
        }
    }
}

}  // namespace
}  // namespace novu::fault
