// The reply cycle over two packets and more, as a user goes through it:
// import, read and reply with NOVU on a pipe, export, import the next
// packet, export again, mark sent, put back. Every REP is read back block
// by block.
#include <gtest/gtest.h>

#include <utime.h>

#include "packet/reply_packet.h"
#include "reply_cycle.h"

namespace novu::test {
namespace {

// Replies written against one packet keep what they answer, private
// included, when the next packet comes in before the export: one that
// lacks the messages, and one renumbered so that its grab numbers 101, 106
// and 701 are other messages of the board.
TEST(ReplyCycle, RepliesKeepTheirParentsAndPrivacyAcrossAnImport) {
    for (bool renumbered : {false, true}) {
        SCOPED_TRACE(renumbered ? "renumbered" : "plain");
        Cycle c;
        ASSERT_EQ(c.import("GENBBS.QWK", qwkPacket({}, firstMessages())).status, 0);
        ProgramRun session = c.read("GENBBS", replyTo("101") + replyTo("106") + replyTo("701") + kQuit);
        ASSERT_EQ(session.status, 1) << session.out;

        ProgramRun next = c.import("GENBBS.QWK", qwkPacket({}, laterMessages(renumbered)));
        ASSERT_EQ(next.status, 0) << next.out;
        EXPECT_EQ(next.out.find("renumbered") != std::string::npos, renumbered) << next.out;

        ProgramRun exported = c.tool({"export", "GENBBS"});
        ASSERT_EQ(exported.status, 0) << exported.out;
        EXPECT_EQ(exported.out,
                  "GEN1.zid: conference 7 Programming, to SYSOP, \"Hello world\"\n"
                  "GEN2.zid: conference 7 Programming, to ANNA, \"Re: Hello world\"\n"
                  "GEN3.zid: conference 0 Main Board, to BOB, \"Welcome\"\n"
                  "3 replies written to GENBBS.REP.\n");
        expectRep(c.rep(), {{' ', "7", "101", "SYSOP"}, {'*', "7", "106", "ANNA"}, {' ', "0", "701", "BOB"}});
    }
}

// A reply goes into every REP until it is marked sent, and into none after;
// `unsend` puts it back.
TEST(ReplyCycle, ExportedAgainUntilSentNeverAfter) {
    Cycle c;
    ASSERT_EQ(c.import("GENBBS.QWK", qwkPacket({}, firstMessages())).status, 0);
    ASSERT_EQ(c.read("GENBBS", replyTo("106") + kQuit).status, 1);
    ASSERT_EQ(c.tool({"export", "GENBBS"}).status, 0);
    const std::string first = c.dir.read("GENBBS.REP");
    expectRep(c.rep(), {{'*', "7", "106", "ANNA"}});

    // The next packet, before the REP was uploaded: the reply goes again.
    ASSERT_EQ(c.import("GENBBS.QWK", qwkPacket({}, laterMessages(false))).status, 0);
    ASSERT_EQ(c.tool({"export", "GENBBS"}).status, 0);
    expectRep(c.rep(), {{'*', "7", "106", "ANNA"}});

    ProgramRun sent = c.tool({"sent", "GENBBS"});
    ASSERT_EQ(sent.status, 0) << sent.out;
    EXPECT_EQ(sent.out, "GEN1.zid: conference 7 Programming, to ANNA, \"Re: Hello world\" (went out in GENBBS.REP on " +
                            today() + ")\n1 reply marked sent, kept in GENBBS.sent/1/; GENBBS.REP removed.\n"
                            "(grabtool unsend GENBBS N puts back what GENBBS.sent/N/ holds; grabtool outbox GENBBS "
                            "lists it.)\n");
    EXPECT_FALSE(c.dir.exists("GENBBS.REP"));  // never uploaded twice
    for (const char* name : {"GEN1.zid", "GEN1.zms", "GEN1.bind"}) {
        EXPECT_FALSE(c.dir.exists(name)) << name;
        EXPECT_TRUE(c.dir.exists(std::string("GENBBS.sent/1/") + name)) << name;
    }
    EXPECT_EQ(c.tool({"sent", "GENBBS"}).status, 1);  // nothing left to mark

    // A new message: the next REP holds it alone.
    ASSERT_EQ(c.read("GENBBS", "amain\rall\rNews\r\r" + kQuit).status, 1);
    ASSERT_EQ(c.tool({"export", "GENBBS"}).status, 0);
    expectRep(c.rep(), {{' ', "0", "", "ALL"}});

    // Put back, the sent one goes out again under a free number.
    ProgramRun back = c.tool({"unsend", "GENBBS", "1"});
    ASSERT_EQ(back.status, 0) << back.out;
    EXPECT_EQ(back.out, "GENBBS.sent/1/GEN1.zid put back as GEN2.zid: conference 7 Programming, to ANNA, "
                        "\"Re: Hello world\"\n1 reply put back; the next export takes it into the REP.\n");
    EXPECT_FALSE(c.dir.exists("GENBBS.sent/1"));
    ProgramRun again = c.tool({"export", "GENBBS"});
    ASSERT_EQ(again.status, 0) << again.out;
    expectRep(c.rep(), {{' ', "0", "", "ALL"}, {'*', "7", "106", "ANNA"}});
    EXPECT_EQ(c.tool({"unsend", "GENBBS", "1"}).status, 1);  // nothing there any more
}

// Two boards whose names share the reply prefix EVI: each REP takes its
// own board's replies only, with their privacy.
TEST(ReplyCycle, BoardsSharingAPrefixKeepTheirReplies) {
    Cycle c;
    QwkTestControl evix;
    evix.bbsId = "EVIX";
    QwkTestControl evil;
    evil.bbsId = "EVIL";
    ASSERT_EQ(c.import("EVIX.QWK", qwkPacket(evix, firstMessages())).status, 0);
    ASSERT_EQ(c.import("EVIL.QWK", qwkPacket(evil, laterMessages(false))).status, 0);
    ASSERT_EQ(c.read("EVIX", replyTo("106") + kQuit).status, 1);
    ASSERT_EQ(c.read("EVIL", replyTo("900") + kQuit).status, 1);

    ProgramRun x = c.tool({"export", "EVIX"});
    ASSERT_EQ(x.status, 0) << x.out;
    EXPECT_EQ(x.out, "EVI1.zid: conference 7 Programming, to ANNA, \"Re: Hello world\"\n"
                     "1 reply written to EVIX.REP.\n");
    expectRep(c.rep("EVIX"), {{'*', "7", "106", "ANNA"}});
    ProgramRun l = c.tool({"export", "EVIL"});
    ASSERT_EQ(l.status, 0) << l.out;
    expectRep(c.rep("EVIL"), {{' ', "7", "900", "SYSOP"}});
}

// Reply packets bound to no board (an older NOVU wrote them, or a run was
// killed before it bound them): exported by the one board that can claim
// their prefix, refused while two can, until bound by name.
TEST(ReplyCycle, UnboundRepliesGoOnlyWhereOneBoardClaimsThem) {
    Cycle c;
    QwkTestControl evix;
    evix.bbsId = "EVIX";
    ASSERT_EQ(c.import("EVIX.QWK", qwkPacket(evix, firstMessages())).status, 0);
    auto unbound = [&c](const std::string& name) {
        ASSERT_TRUE(writeReplyHeader(c.dir.file(name + ".zid"), {"PROGRAMMING", "Re: Hello world", "ANNA",
                                                                 "SAMPLE USER", 106, 0, 1}));
        c.dir.write(name + ".zms", "line A\n");
    };
    unbound("EVI1");
    ProgramRun one = c.tool({"export", "EVIX"});
    ASSERT_EQ(one.status, 0) << one.out;
    expectRep(c.rep("EVIX"), {{'*', "7", "106", "ANNA"}});
    EXPECT_TRUE(c.dir.exists("EVI1.bind"));  // bound now: a later import changes nothing for it

    QwkTestControl evil;
    evil.bbsId = "EVIL";
    ASSERT_EQ(c.import("EVIL.QWK", qwkPacket(evil, laterMessages(false))).status, 0);
    unbound("EVI2");
    for (const std::string board : {"EVIX", "EVIL"}) {
        const bool hadRep = c.dir.exists(board + ".REP");
        ProgramRun two = c.tool({"export", board});
        EXPECT_EQ(two.status, 1);
        EXPECT_EQ(two.out, "grabtool: EVI2.zid is bound to no board, and EVIL and EVIX could each claim the prefix "
                           "EVI; bind each to its board (grabtool bind " + board +
                               " EVI2.zid) or move it away. Nothing written." +
                               (hadRep ? " " + board + ".REP removed, as it does not hold the replies to send." : "") +
                               "\n")
            << board;
        EXPECT_FALSE(c.dir.exists(board + ".REP"));
    }
    ProgramRun bound = c.tool({"bind", "EVIX", "EVI2.zid"});
    ASSERT_EQ(bound.status, 0) << bound.out;
    EXPECT_EQ(bound.out, "EVI2.zid: conference 7 Programming, to ANNA, \"Re: Hello world\": bound to EVIX.\n");
    ASSERT_EQ(c.tool({"export", "EVIX"}).status, 0);
    expectRep(c.rep("EVIX"), {{'*', "7", "106", "ANNA"}, {'*', "7", "106", "ANNA"}});
    EXPECT_EQ(c.tool({"export", "EVIL"}).status, 1);  // nothing of its own
}

// The next import asks whether the REP went up; without a terminal it
// says so and takes it as a no: the replies go out again.
TEST(ReplyCycle, TheNextImportAsksWhetherTheRepWentUp) {
    Cycle c;
    ASSERT_EQ(c.import("GENBBS.QWK", qwkPacket({}, firstMessages())).status, 0);
    ASSERT_EQ(c.read("GENBBS", replyTo("101") + replyTo("701") + kQuit).status, 1);
    ASSERT_EQ(c.tool({"export", "GENBBS"}).status, 0);

    const std::string said = "2 replies went out in GENBBS.REP on " + today() +
                             "; were they uploaded? No terminal to answer on: taken as no; they go out again with the "
                             "next REP (grabtool sent GENBBS marks them sent).\n";
    for (bool novu : {false, true}) {
        SCOPED_TRACE(novu ? "novu" : "grabtool");
        c.arrive("GENBBS.QWK", qwkPacket({}, novu ? laterMessages(false) : firstMessages()));
        ProgramRun run = novu ? runProgram(NOVU_EXE, {"GENBBS.QWK"}, c.dir.path(), kQuit) : c.tool({"import", "GENBBS.QWK"});
        ASSERT_EQ(run.status, novu ? 1 : 0) << run.out;
        // Said before the reader starts.
        EXPECT_EQ(run.out.find(said), novu ? 0 : run.out.find("No problems.\n") + 13) << run.out;
        EXPECT_TRUE(c.dir.exists("GEN1.zid"));
    }
    // novu wrote the REP again at its end: the replies wait still.
    expectRep(c.rep(), {{' ', "7", "101", "SYSOP"}, {' ', "0", "701", "BOB"}});
    // A packet older than the REP asks nothing.
    c.dir.write("OLD.QWK", qwkPacket({}, laterMessages(false)));
    utimbuf old{1000000000, 1000000000};
    ::utime(c.dir.file("OLD.QWK").c_str(), &old);
    ProgramRun quiet = c.tool({"import", "OLD.QWK"});
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out.find("uploaded"), std::string::npos) << quiet.out;
}

// A reply written in the generation an import kept (`novu GENBBS.old`)
// keeps its binding when that generation goes too.
TEST(ReplyCycle, RepliesOfTheOldGenerationKeepTheirBinding) {
    Cycle c;
    ASSERT_EQ(c.import("GENBBS.QWK", qwkPacket({}, firstMessages())).status, 0);
    ASSERT_EQ(c.import("GENBBS.QWK", qwkPacket({}, laterMessages(true))).status, 0);
    ASSERT_EQ(c.read("GENBBS.old", replyTo("106") + kQuit).status, 1);
    ASSERT_EQ(c.read("GENBBS", replyTo("101") + kQuit).status, 1);
    ASSERT_EQ(c.import("GENBBS.QWK", qwkPacket({}, laterMessages(false))).status, 0);
    ProgramRun exported = c.tool({"export", "GENBBS"});
    ASSERT_EQ(exported.status, 0) << exported.out;
    // The second reply answered the renumbered packet's 101: board number 300101.
    expectRep(c.rep(), {{'*', "7", "106", "ANNA"}, {' ', "7", "300101", "SYSOP"}});
}

}  // namespace
}  // namespace novu::test
