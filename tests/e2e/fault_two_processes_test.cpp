// Two NOVU processes in one directory: one reader per grab file, and reply
// numbers claimed so that two processes never edit one text nor write one
// number, whatever grab names share the reply prefix. And a text left
// unsent keeps its number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_support.h"

namespace novu::fault {
namespace {

using Files = std::vector<std::string>;

TEST(FaultTwoProcesses, SecondReaderOfAGrabFileStopsAtOnce) {
    Scratch s;
    writeConfig(s.path());
    makeGrab(s.path(), "PKT", packetDescription());
    Session first(s.path(), {"PKT"}, {});
    ASSERT_TRUE(first.waitFor("00001/00010")) << first.output();
    const auto before = snapshot(s.path());

    Ending second = runWithKeys(s.path(), {"PKT"}, "q\r\r");
    EXPECT_TRUE(second.exited);
    EXPECT_EQ(second.status, 8);
    EXPECT_EQ(second.out, "\nPKT.hg is in use!\n");
    EXPECT_EQ(changedFiles(before, snapshot(s.path())), Files{});

    first.send("q\r\r");
    Ending end = first.finish();
    EXPECT_EQ(end.status, 1);
}

// Reader A's editor waits until it is released; reader B, on another grab
// name of the same prefix, tries to post meanwhile and is turned away
// without a file written; afterwards both messages are sent, each with its
// own number.
TEST(FaultTwoProcesses, RepliesOfTwoReadersNeverShareANumber) {
    Scratch s;
    Scratch aside;
    const std::string release = aside.file("release");
    const std::string editor = writeScript(
        aside.file("editor.sh"), "echo \"text of $PPID\" >> \"$1\"\ntouch '" + aside.path() + "/editing'\n"
                                 "while [ ! -e '" + release + "' ]; do sleep 0.05; done\n");
    writeConfig(s.path(), editor);
    makeGrab(s.path(), "PKTA", packetDescription(3, 2));
    makeGrab(s.path(), "PKTB", packetDescription(3, 2));

    Session a(s.path(), {"PKTA"}, {});
    Session b(s.path(), {"PKTB"}, {});
    ASSERT_TRUE(a.waitFor("00001/00008")) << a.output();
    ASSERT_TRUE(b.waitFor("00001/00008")) << b.output();
    a.send("pCHAT\rALL\rFrom A\r");
    ASSERT_TRUE(a.waitForFile(aside.file("editing"))) << a.output();
    const auto whileEditing = snapshot(s.path());

    b.markOutput();
    b.send("pCHAT\rALL\rFrom B\r");
    EXPECT_TRUE(b.waitFor("Another NOVU is writing a reply here!")) << b.output();
    b.send("F");  // a reply is turned away likewise
    b.markOutput();
    EXPECT_TRUE(b.waitFor("Another NOVU is writing a reply here!")) << b.output();
    EXPECT_EQ(changedFiles(whileEditing, snapshot(s.path())), Files{});

    writeFile(release, "");
    a.send("\r");  // send it
    ASSERT_TRUE(a.waitForFile(s.file("PKT1.zid"))) << a.output();
    b.send("pCHAT\rALL\rFrom B\r\r");
    ASSERT_TRUE(b.waitForFile(s.file("PKT2.zid"))) << b.output();
    a.send("q\r\r");
    b.send("q\r\r");
    Ending endA = a.finish();
    Ending endB = b.finish();

    EXPECT_EQ(s.read("PKT1.zms"), "text of " + std::to_string(a.pid()) + "\n");
    EXPECT_EQ(s.read("PKT2.zms"), "text of " + std::to_string(b.pid()) + "\n");
    EXPECT_EQ(s.read("PKT1.zid").substr(31, 7), std::string("\x06" "From A"));
    EXPECT_EQ(s.read("PKT2.zid").substr(31, 7), std::string("\x06" "From B"));
}

// A text left without its header (the send question never answered) is
// not written over by the next quoting reply: that takes a new number.
TEST(FaultUnsentText, QuotingReplyLeavesALeftoverText) {
    Scratch s;
    writeConfig(s.path());
    makeGrab(s.path(), "PKT", packetDescription());
    s.write("PKT1.zms", "my unsent message\n");

    Ending end = runWithKeys(s.path(), {"PKT"}, "f\r\r\rq\r\r");
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(s.read("PKT1.zms"), "my unsent message\n");
    EXPECT_FALSE(s.exists("PKT1.zid"));
    ASSERT_TRUE(s.exists("PKT2.zid"));
    EXPECT_EQ(s.read("PKT2.zms").substr(0, 20), "Orig. was to SYSOP\n\n") << "the quote";
}

}  // namespace
}  // namespace novu::fault
