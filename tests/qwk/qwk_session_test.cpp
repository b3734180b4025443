// What the entry calls for `novu PACKET.QWK`: recognising the argument,
// importing (or finding the packet imported already), and writing the REP
// after the reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "frame/startup_fault.h"
#include "packet/reply_packet.h"
#include "qwk/qwk_session.h"
#include "qwk_test_support.h"

namespace novu::test {
namespace {

TEST(QwkSession, NamesOfPackets) {
    for (const char* yes : {"GENBBS.QWK", "genbbs.qwk", "a/b/Board.Qwk", "dir.qwk/", "x.qWk"}) {
        EXPECT_TRUE(qwk::namesQwkPacket(yes)) << yes;
    }
    for (const char* no : {"GENBBS", ".qwk", "dir/.qwk", "GENBBS.QW1", "GENBBS.qwk.hg", "qwk", "*", ""}) {
        EXPECT_FALSE(qwk::namesQwkPacket(no)) << no;
    }
}

QwkTestMessage message(const std::string& number, const std::string& subject) {
    QwkTestMessage m;
    m.number = number;
    m.conference = 7;
    m.subject = subject;
    m.text = qwkLines({"text"});
    return m;
}

TEST(QwkSession, ImportsOnceAndAgainForANewPacket) {
    ScratchWorkingDir s("novu-qwk");
    s.write("dl.qwk", qwkPacket({}, {message("1", "First")}));
    qwk::SessionStart first = qwk::openQwkPacket("dl.qwk");
    EXPECT_EQ(first.grabName, "GENBBS");
    EXPECT_TRUE(first.imported);
    EXPECT_EQ(first.note, "dl.qwk: 1 message in 2 conferences written to GENBBS.hg (map GENBBS.qwkmap).\n"
                          "No problems.\n");
    s.write("GENBBS.rdx", "\x01");

    // The same packet again: nothing is imported, the read marks stay.
    qwk::SessionStart again = qwk::openQwkPacket("dl.qwk");
    EXPECT_EQ(again.grabName, "GENBBS");
    EXPECT_FALSE(again.imported);
    EXPECT_EQ(again.note, "");
    EXPECT_TRUE(s.exists("GENBBS.rdx"));

    // A new packet of the board (or the grab file deleted at the end).
    s.write("dl.qwk", qwkPacket({}, {message("1", "First"), message("2", "Second")}));
    qwk::SessionStart next = qwk::openQwkPacket("dl.qwk");
    EXPECT_TRUE(next.imported);
    EXPECT_NE(next.note.find("; the previous files kept as GENBBS.old.hg, GENBBS.old.qwkmap and GENBBS.old.rdx."),
              std::string::npos)
        << next.note;
    EXPECT_EQ(dumpGrab(s, "GENBBS").size(), 2u);
    std::remove("GENBBS.hg");
    EXPECT_TRUE(qwk::openQwkPacket("dl.qwk").imported);

    s.write("bad.qwk", "not a packet");
    try {
        qwk::openQwkPacket("bad.qwk");
        ADD_FAILURE() << "no fault";
    } catch (const StartupFault& fault) {
        EXPECT_EQ(fault.status, 1);
        EXPECT_EQ(fault.message, "\nbad.qwk: not a ZIP archive, or one cut short (the directory at its end is missing "
                                 "or damaged). Unpack it into a directory and give NOVU the directory.\n");
    }
    EXPECT_THROW(qwk::openQwkPacket("missing.qwk"), StartupFault);
    // A pipe or a device under a packet's name is refused, never waited for.
    ASSERT_EQ(::mkfifo("pipe.qwk", 0600), 0);
    EXPECT_THROW(qwk::openQwkPacket("pipe.qwk"), StartupFault);
    ASSERT_EQ(::mkdir("dir.qwk", 0755), 0);
    ASSERT_EQ(::symlink("/dev/zero", "dir.qwk/HEADERS.DAT"), 0);
    s.write("dir.qwk/CONTROL.DAT", controlDat({}));
    s.write("dir.qwk/MESSAGES.DAT", messagesDat({message("1", "First")}));
    EXPECT_TRUE(qwk::openQwkPacket("dir.qwk").imported);
}

TEST(QwkSession, RepAfterTheReader) {
    ScratchWorkingDir s("novu-qwk");
    s.write("GENBBS.QWK", qwkPacket({}, {message("1", "First")}));
    ASSERT_TRUE(qwk::openQwkPacket("GENBBS.QWK").imported);
    EXPECT_EQ(qwk::finishQwkSession("GENBBS", {}), "");  // no replies: nothing to say
    EXPECT_FALSE(s.exists("GENBBS.REP"));

    ASSERT_TRUE(writeReplyHeader("GEN1.zid", {"PROGRAMMING", "Re: First", "SYSOP", "SAMPLE USER", 1, 0, 1}));
    s.write("GEN1.zms", "ok\n");
    ASSERT_TRUE(writeReplyHeader("GEN2.zid", {"MAIN", "Hi", "ALL", "SAMPLE USER", 0, 0, 1}));
    s.write("GEN2.zms", "hello\n");
    // Written in the session: bound to the board, then exported.
    EXPECT_EQ(qwk::finishQwkSession("GENBBS", {{"GEN1.zid", GrabMessageRef{7, 1}, GrabMessageRef{7, 1}},
                                               {"GEN2.zid", std::nullopt, std::nullopt}}),
              "GEN1.zid: conference 7 Programming, to SYSOP, \"Re: First\"\n"
              "GEN2.zid: conference 0 Main Board, to ALL, \"Hi\"\n"
              "2 replies written to GENBBS.REP.\n");
    EXPECT_TRUE(s.exists("GEN1.bind"));
    EXPECT_EQ(readArchive(s.read("GENBBS.REP")).size(), 1u);

    ASSERT_TRUE(writeReplyHeader("GEN3.zid", {"ELSEWHERE", "x", "ALL", "SAMPLE USER", 0, 0, 1}));
    s.write("GEN3.zms", "x\n");
    // A reply that cannot be bound says so; the export stops and takes the
    // REP away, which no longer holds what is to be sent.
    std::string said = qwk::finishQwkSession("GENBBS", {{"GEN3.zid", std::nullopt, std::nullopt}});
    EXPECT_EQ(said.rfind("GEN3.zid: the conference \"ELSEWHERE\" is not in the packet", 0), 0u) << said;
    EXPECT_NE(said.find(" GEN3.zid stays bound to no board.\nNo REP packet written: GEN3.zid: the conference"),
              std::string::npos) << said;
    EXPECT_NE(said.find("GENBBS.REP removed, as it does not hold the replies to send."), std::string::npos) << said;
    EXPECT_FALSE(s.exists("GENBBS.REP"));
}

}  // namespace
}  // namespace novu::test
