// Replies written in the results of `novu --search`: each bound to the
// board of the message it answers, with that board's conference, message
// number and privacy, and exported into that board's REP alone; a new
// message to the board whose conference its answer names; a reply to a
// message of a grab file without a map said to be bound to no board. The
// parent's Message-ID goes with a reply, and a board that sent UTF-8 gets
// its replies and new messages in UTF-8.
#include <gtest/gtest.h>

#include "qwk/reply_cycle.h"
#include "support/grab_bytes.h"

namespace novu::test {
namespace {

QwkTestMessage found(const std::string& number, uint16_t conference, const std::string& subject, char status,
                     const std::string& from, const std::string& to, const std::string& reference = "") {
    QwkTestMessage m = message(number, conference, subject, status, from, to, reference);
    m.text = qwkLines({"About zanzibar, " + number + "."});
    return m;
}

// NORTH: 101 in Programming, among others. SOUTH, whose numbers do not fit
// a grab file's (so that the results are numbered 1, 2, ...): 300101 in
// Travel and its private answer 300102 to the user.
struct TwoBoards : Cycle {
    TwoBoards() {
        QwkTestControl north;
        north.bbsId = "NORTH";
        QwkTestControl south;
        south.bbsId = "SOUTH";
        south.conferences = {{0, "Main Board"}, {3, "Travel"}, {9, "Sales"}};
        ProgramRun n = import("NORTH.QWK", qwkPacket(north, {message("100", 7, "Before"),
                                                             found("101", 7, "Modems", ' ', "SYSOP", "ALL")}));
        EXPECT_EQ(n.status, 0) << n.out;
        ProgramRun s = import("SOUTH.QWK", qwkPacket(south, {found("300101", 3, "Trip", ' ', "OLA", "ALL"),
                                                             found("300102", 3, "Re: Trip", '*', "ANNA",
                                                                   "SAMPLE USER", "300101")}));
        EXPECT_EQ(s.status, 0) << s.out;
        // A grab file of no board's packet, archived last: its message
        // stands first among the results.
        dir.write("LOCAL.hg", recordBytes(chatHeader(5, "Note"), {"A note on zanzibar."}));
        ProgramRun l = tool({"archive", "add", "LOCAL"});
        EXPECT_EQ(l.status, 0) << l.out;
    }
    ProgramRun search(const std::string& keys) const {
        return runProgram(NOVU_EXE, {"--search", "zanzibar"}, dir.path(), keys);
    }
};

// The results in file order: LOCAL's note 1, SOUTH's 300101 2 and 300102
// 3, NORTH's 101 4.
TEST(ResultReplies, EachReplyGoesIntoTheREPOfTheBoardItAnswers) {
    TwoBoards c;
    ProgramRun session = c.search("4\rF\r\r\r"                              // NORTH's 101
                                  "3\rf\r\r\r"                              // SOUTH's private 300102, quoted
                                  "amain\r"                                 // on both boards: refused
                                  "asales\rall\rNews\r\r"                   // SOUTH's Sales
                                  "1\rF\r\r\r" + kQuit);                    // LOCAL's note
    ASSERT_EQ(session.status, 1) << session.out;
    EXPECT_NE(session.out.find("Conference MAIN is on SOUTH and NORTH!"), std::string::npos) << session.out;
    const std::string farewell = "Thank you for using NOVU!\n\n";
    EXPECT_EQ(session.out.substr(session.out.rfind(farewell) + farewell.size()),
              "SEA4.zid: the message it answers came from no board's packet. SEA4.zid stays bound to no board.\n");

    // The bindings name each board, its packet, conference and parent.
    const std::string north = c.dir.read("SEA1.bind");
    for (const char* line : {"\nboard NORTH\n", " NORTH.QWK\ngrab SEARCH\n", "\nconference 7 Programming\n",
                             "\nparent 101 7 0\n"}) {
        EXPECT_NE(north.find(line), std::string::npos) << line << " in\n" << north;
    }
    const std::string south = c.dir.read("SEA2.bind");
    for (const char* line : {"\nboard SOUTH\n", " SOUTH.QWK\ngrab SEARCH\n", "\nconference 3 Travel\n",
                             "\nparent 300102 3 1\n"}) {
        EXPECT_NE(south.find(line), std::string::npos) << line << " in\n" << south;
    }
    const std::string post = c.dir.read("SEA3.bind");
    EXPECT_NE(post.find("\nboard SOUTH\n"), std::string::npos) << post;
    EXPECT_NE(post.find("\nconference 9 Sales\n"), std::string::npos) << post;
    EXPECT_EQ(post.find("\nparent "), std::string::npos) << post;
    EXPECT_TRUE(c.dir.exists("SEA4.zid"));
    EXPECT_FALSE(c.dir.exists("SEA4.bind"));
    EXPECT_FALSE(c.dir.exists("SEA5.zid"));  // the refused post wrote nothing

    ProgramRun n = c.tool({"export", "NORTH"});
    ASSERT_EQ(n.status, 0) << n.out;
    EXPECT_EQ(n.out, "SEA1.zid: conference 7 Programming, to SYSOP, \"Modems\"\n1 reply written to NORTH.REP.\n");
    expectRep(c.rep("NORTH"), {{' ', "7", "101", "SYSOP"}});

    ProgramRun s = c.tool({"export", "SOUTH"});
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.out, "SEA2.zid: conference 3 Travel, to ANNA, \"Re: Trip\"\n"
                     "SEA3.zid: conference 9 Sales, to ALL, \"News\"\n2 replies written to SOUTH.REP.\n");
    const std::vector<RepBlock> rep = c.rep("SOUTH");
    ASSERT_EQ(rep.size(), 2u);
    EXPECT_EQ(rep[0].status, '*');
    EXPECT_EQ(rep[0].number, "3");
    EXPECT_EQ(rep[0].binaryConference, 3u);
    EXPECT_EQ(rep[0].reference, "300102");
    EXPECT_EQ(rep[0].lines,
              (std::vector<std::string>{"Orig. was to SAMPLE USER", "", ">   About zanzibar, 300102.", "line A"}));
    EXPECT_EQ(rep[1].status, ' ');
    EXPECT_EQ(rep[1].number, "9");
    EXPECT_EQ(rep[1].reference, "");
    EXPECT_EQ(rep[1].to, "ALL");

    // Marked sent board by board, kept in each board's sent folder.
    ProgramRun sentNorth = c.tool({"sent", "NORTH"});
    ASSERT_EQ(sentNorth.status, 0) << sentNorth.out;
    EXPECT_EQ(sentNorth.out.rfind("SEA1.zid: conference 7 Programming, to SYSOP, \"Modems\" (went out in NORTH.REP on " +
                                      today() + ")\n1 reply marked sent, kept in NORTH.sent/1/; NORTH.REP removed.\n",
                                  0),
              0u)
        << sentNorth.out;
    ProgramRun sentSouth = c.tool({"sent", "SOUTH"});
    ASSERT_EQ(sentSouth.status, 0) << sentSouth.out;
    EXPECT_NE(sentSouth.out.find("2 replies marked sent, kept in SOUTH.sent/1/; SOUTH.REP removed.\n"),
              std::string::npos)
        << sentSouth.out;
    for (const char* name : {"NORTH.sent/1/SEA1.zid", "SOUTH.sent/1/SEA2.zid", "SOUTH.sent/1/SEA3.bind"}) {
        EXPECT_TRUE(c.dir.exists(name)) << name;
    }
    // Only the reply bound to no board is left, and no export takes it.
    EXPECT_EQ(c.tool({"export", "NORTH"}).status, 1);
    EXPECT_EQ(c.tool({"export", "SOUTH"}).status, 1);
    EXPECT_TRUE(c.dir.exists("SEA4.zid"));
}

// Results read again with `novu SEARCH` bind their replies the same way,
// while their map is the one written with them.
TEST(ResultReplies, ResultsReadAgainBindTheirRepliesThroughTheirOwnMap) {
    TwoBoards c;
    ASSERT_EQ(c.search(kQuit).status, 1);
    ProgramRun again = c.read("SEARCH", "2\rF\r\r\r" + kQuit);  // SOUTH's 300101
    ASSERT_EQ(again.status, 1) << again.out;
    EXPECT_NE(c.dir.read("SEA1.bind").find("\nboard SOUTH\n"), std::string::npos);
    EXPECT_NE(c.dir.read("SEA1.bind").find("\nparent 300101 3 0\n"), std::string::npos);

    // A map that is not the grab file's binds nothing.
    std::string map = c.dir.read("SEARCH.resultmap");
    const std::size_t hash = map.find("\ngrab ") + 6;
    map.replace(hash, 16, std::string(16, '0'));
    c.dir.write("SEARCH.resultmap", map);
    ProgramRun mismatched = c.read("SEARCH", "2\rF\r\r\r" + kQuit);
    ASSERT_EQ(mismatched.status, 1) << mismatched.out;
    EXPECT_NE(mismatched.out.find("Thank you for using NOVU!\n\nThe replies written stay bound to no board: "
                                  "SEARCH.resultmap is not the map of SEARCH.hg (a search writes both anew).\n"),
              std::string::npos)
        << mismatched.out;
    EXPECT_FALSE(c.dir.exists("SEA2.bind"));
}

// A board that sent UTF-8 (its greeting, not among the results) and gave
// its message a Message-ID: a reply from the results names the parent's ID,
// and it and a new message to the board go in UTF-8.
TEST(ResultReplies, RepliesNameTheParentsIdAndGoInUtf8ToABoardThatSentIt) {
    Cycle c;
    QwkTestControl east;
    east.bbsId = "EAST";
    QwkTestMessage greeting;
    greeting.number = "100";
    greeting.conference = 7;
    makeUtf8(greeting, {"Paweł", "ALL", "Cześć", "<100@EAST>", ""}, {"Dzień dobry."});
    QwkTestMessage asked = found("101", 7, "Modems", ' ', "SYSOP", "ALL");
    asked.headers = {"Message-ID: <101@EAST>"};
    ASSERT_EQ(c.import("EAST.QWK", qwkPacket(east, {greeting, asked})).status, 0);
    ProgramRun session =
        runProgram(NOVU_EXE, {"--search", "zanzibar"}, c.dir.path(), "1\rF\r\r\r" "a7\rALL\rNews\r\r" + kQuit);
    ASSERT_EQ(session.status, 1) << session.out;
    const std::string reply = c.dir.read("SEA1.bind");
    EXPECT_NE(reply.find("\nparent 101 7 0\nparent-id <101@EAST>\nutf8 1\n"), std::string::npos) << reply;
    EXPECT_NE(c.dir.read("SEA2.bind").find("\nutf8 1\n"), std::string::npos) << c.dir.read("SEA2.bind");

    ProgramRun exported = c.tool({"export", "EAST"});
    ASSERT_EQ(exported.status, 0) << exported.out;
    EXPECT_EQ(repMembers(c.dir.read("EAST.REP"))["HEADERS.DAT"],
              "[80]\r\nUtf8 = true\r\nTo: SYSOP\r\nSubject: Modems\r\nIn-Reply-To: <101@EAST>\r\n\r\n"
              "[180]\r\nUtf8 = true\r\nTo: ALL\r\nSubject: News\r\n\r\n");
}

}  // namespace
}  // namespace novu::test
