// A board's packet the whole way: QWK packet, `grabtool import`, a NOVU
// session on a pipe that replies with and without quoting and posts,
// `grabtool export`, and the REP packet read back block by block.
#include <gtest/gtest.h>

#include "qwk_test_support.h"

namespace novu::test {
namespace {

const std::string kDown = "\x1b[B";

// Text blank-padded to whole blocks; a field blank-padded to its size.
std::string padded(const std::string& text) { return text + std::string((128 - text.size() % 128) % 128, ' '); }
std::string field(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
}

TEST(QwkRoundTrip, PacketReadRepliedAndExported) {
    ScratchDir s("novu-qwk");
    // Board numbers past 16 bits: the grab file is renumbered 1, 2, 3.
    QwkTestMessage hello;
    hello.number = "123456";
    hello.conference = 7;
    hello.subject = "Hello world";
    hello.text = qwkLines({"Hello, this is line one.", "Second line."});
    QwkTestMessage secret;
    secret.status = '*';
    secret.number = "123457";
    secret.reference = "123456";
    secret.conference = 7;
    secret.from = "ANNA";
    secret.to = "SAMPLE USER";
    secret.subject = "Re: Hello world";
    secret.text = qwkLines({"Just between us."});
    QwkTestMessage welcome;
    welcome.number = "50";
    welcome.from = "BOB";
    welcome.subject = "Welcome";
    welcome.text = qwkLines({"Hi all"});
    s.write("GENBBS.QWK", qwkPacket({}, {hello, secret, welcome}));

    ProgramRun import = grabtool(s, {"import", "GENBBS.QWK"});
    ASSERT_EQ(import.status, 0);
    EXPECT_EQ(import.out, "GENBBS.QWK: 3 messages in 2 conferences written to GENBBS.hg (map GENBBS.qwkmap), "
                          "renumbered.\nNo problems.\nGENBBS.QWK: 3 messages archived, 3 of them new.\n");

    s.write("editor.sh", "#!/bin/sh\nprintf 'line A\\n' >> \"$1\"\n", 0755);
    s.write("novu.cfg", "SAMPLE USER\n" + s.file("editor.sh") + "\n25\n8\n\"> \"\n");
    std::string keys = "f\r\r\r"                  // quoted reply to message 1, conference and subject as offered
                       + kDown + "F\r\r\r"       // reply without quoting to the private message 2
                       + "amain board\rall\rNew topic\r\r"  // a new message to the main board
                       + "q\r\r";
    ProgramRun session = runProgram(NOVU_EXE, {"GENBBS"}, s.path(), keys);
    ASSERT_EQ(session.status, 1) << session.out;
    EXPECT_NE(session.out.find("Programming message 1 from \x1b[1;37mSYSOP"), std::string::npos);
    EXPECT_NE(session.out.find("Just between us."), std::string::npos);
    for (const char* name : {"GEN1.zid", "GEN2.zid", "GEN3.zid"}) ASSERT_TRUE(s.exists(name)) << name;

    ProgramRun exported = grabtool(s, {"export", "GENBBS"});
    ASSERT_EQ(exported.status, 0);
    EXPECT_EQ(exported.out,
              "GEN1.zid: conference 7 Programming, to SYSOP, \"Hello world\"\n"
              "GEN2.zid: conference 7 Programming, to ANNA, \"Re: Hello world\"\n"
              "GEN3.zid: conference 0 Main Board, to ALL, \"New topic\"\n"
              "3 replies written to GENBBS.REP.\n");

    Members rep = readArchive(s.read("GENBBS.REP"));
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].first, "GENBBS.MSG");
    const std::string& msg = rep[0].second;
    ASSERT_EQ(msg.size() % 128, 0u);
    EXPECT_EQ(msg.substr(0, 128), padded("GENBBS"));

    struct Expected {
        char status;
        std::string conference, to, subject, reference;
        std::string text;
    };
    const std::string e3(1, kE3);
    std::vector<Expected> expected = {
        {' ', "7", "SYSOP", "Hello world", "123456",
         ">   Hello, this is line one." + e3 + ">   Second line." + e3 + "line A" + e3},
        {'*', "7", "ANNA", "Re: Hello world", "123457", "line A" + e3},
        {' ', "0", "ALL", "New topic", "", "line A" + e3},
    };
    std::size_t at = 128;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.subject);
        ASSERT_LE(at + 128, msg.size());
        std::string h = msg.substr(at, 128);
        EXPECT_EQ(h[0], e.status);
        EXPECT_EQ(h.substr(1, 7), field(e.conference, 7));
        EXPECT_EQ(h.substr(21, 25), field(e.to, 25));
        EXPECT_EQ(h.substr(46, 25), field("SAMPLE USER", 25));
        EXPECT_EQ(h.substr(71, 25), field(e.subject, 25));
        EXPECT_EQ(h.substr(108, 8), field(e.reference, 8));
        std::size_t textBlocks = padded(e.text).size() / 128;
        EXPECT_EQ(h.substr(116, 6), field(std::to_string(1 + textBlocks), 6));
        EXPECT_EQ(static_cast<unsigned char>(h[122]), 0xE1);
        EXPECT_EQ(static_cast<unsigned char>(h[123]), std::stoi(e.conference));
        EXPECT_EQ(h[124], '\0');
        EXPECT_EQ(msg.substr(at + 128, textBlocks * 128), padded(e.text));
        at += (1 + textBlocks) * 128;
    }
    EXPECT_EQ(at, msg.size());
    EXPECT_TRUE(s.exists("GEN1.zms"));  // left for the user to delete after the upload
}

// `novu PACKET.QWK`: the packet imported and read, the reply written into
// the REP after the farewell; the next run reads the packet it already has.
TEST(QwkRoundTrip, NovuReadsAQwkPacketAndWritesTheRep) {
    ScratchDir s("novu-qwk");
    QwkTestMessage hello;
    hello.number = "40";
    hello.subject = "Hello world";
    hello.text = qwkLines({"Hello, this is line one."});
    s.write("GENBBS.QWK", qwkPacket({}, {hello}));
    s.write("editor.sh", "#!/bin/sh\nprintf 'line A\\n' >> \"$1\"\n", 0755);
    s.write("novu.cfg", "SAMPLE USER\n" + s.file("editor.sh") + "\n25\n8\n\"> \"\n");

    ProgramRun first = runProgram(NOVU_EXE, {"GENBBS.QWK"}, s.path(), "F\r\r\rq\r\r");
    ASSERT_EQ(first.status, 1) << first.out;
    EXPECT_NE(first.out.find("Hello, this is line one."), std::string::npos);
    const std::string farewell = "Thank you for using NOVU!\n\n";
    std::size_t end = first.out.find(farewell);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(first.out.substr(end + farewell.size()),
              "GENBBS.QWK: 1 message in 2 conferences written to GENBBS.hg (map GENBBS.qwkmap).\nNo problems.\n"
              "GEN1.zid: conference 0 Main Board, to SYSOP, \"Hello world\"\n1 reply written to GENBBS.REP.\n");
    EXPECT_TRUE(s.exists("GENBBS.hg"));
    EXPECT_TRUE(s.exists("GENBBS.REP"));

    // The same packet again: nothing imported, the marks of the first run
    // apply; the REP is written again from the reply that waits to be sent.
    ProgramRun again = runProgram(NOVU_EXE, {"GENBBS.QWK"}, s.path(), "q\r\r");
    ASSERT_EQ(again.status, 1) << again.out;
    end = again.out.find(farewell);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(again.out.substr(end + farewell.size()),
              "GEN1.zid: conference 0 Main Board, to SYSOP, \"Hello world\"\n1 reply written to GENBBS.REP.\n");
}

}  // namespace
}  // namespace novu::test
