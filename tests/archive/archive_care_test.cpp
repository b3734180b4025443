// Looking after the archive: its statistics, forgetting a board and the
// messages written before a day, and `grabtool archive` and `grabtool
// search` as a user runs them.
#include "archive/archive_care.h"
#include "archive_fixture.h"

namespace novu::test {
namespace {

// The year is given in two digits, 96 being listed as 1996; day, time and names stay as
// chatHeader() sets them. The word goes into both subject and body, so a search for it finds the
// record.
std::string datedRecord(uint16_t number, uint8_t year, const std::string& word) {
    MessageHeader h = chatHeader(number, "Dated " + word);
    h.year = year;
    return recordBytes(h, {"a message about " + word});
}

TEST_F(ArchiveTest, StatisticsCountPacketsMessagesAndBoards) {
    importGenerated(40, 2, "board.qwk");
    ASSERT_TRUE(archiveGrabName("GENBBS").ok());
    writeFile("LOCAL.hg", datedRecord(1, 96, "kites") + datedRecord(2, 97, "kites"));
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    ArchiveStatistics stats = archiveStatistics();
    ASSERT_TRUE(stats.ok()) << stats.failure;
    EXPECT_EQ(stats.packets, 2u);
    // 40 messages from the board's packet and 2 from LOCAL.hg.
    EXPECT_EQ(stats.messages, 42u);
    EXPECT_GT(stats.recordBytes, 0u);
    EXPECT_GT(stats.fileBytes, 0u);
    ASSERT_EQ(stats.boards.size(), 2u);
    EXPECT_EQ(stats.boards[0].bbsId, "");
    // The plain grab file's two messages are counted in an entry of their own, listed ahead of
    // GENBBS.
    EXPECT_EQ(stats.boards[0].messages, 2u);
    EXPECT_EQ(stats.boards[1].bbsId, "GENBBS");
    EXPECT_EQ(stats.boards[1].messages, 40u);
}

TEST_F(ArchiveTest, AForgottenBoardIsGoneUntilItsPacketComesAgain) {
    importGenerated(40, 2, "board.qwk");
    ASSERT_TRUE(archiveGrabName("GENBBS").ok());
    writeFile("LOCAL.hg", datedRecord(1, 96, "modem"));
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    // LOCAL.hg holds one message about a modem, so a second hit must come from the board. Without
    // this check the single hit after forgetBoard() would prove nothing.
    ASSERT_GT(searchArchive("modem").hits.size(), 1u);

    Forgotten gone = forgetBoard("GENBBS");
    ASSERT_TRUE(gone.ok()) << gone.failure;
    EXPECT_EQ(gone.messages, 40u);
    SearchResults left = searchArchive("modem");
    ASSERT_EQ(left.hits.size(), 1u);
    EXPECT_EQ(left.hits[0].packetName, "LOCAL.hg");
    // A plain grab file has no row in boards, so none is left; the one record remaining is
    // LOCAL.hg's.
    EXPECT_EQ(archiveCount("SELECT count(*) FROM boards"), 0);
    EXPECT_EQ(archiveCount("SELECT count(*) FROM records"), 1);
    // A sound database gives the single row 'ok', so counting the other rows must give 0.
    EXPECT_EQ(archiveCount("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'"), 0);
    // The index holds nothing of the board's messages.
    {
        ArchiveDb db(kArchiveFile, OpenFor::kAdding);
        // This insert is a command to FTS5: it checks the full-text index and adds no row.
        db.exec("INSERT INTO texts(texts, rank) VALUES('integrity-check', 0)");
    }
    EXPECT_NE(forgetBoard("GENBBS").failure.find("the archive holds no board GENBBS"), std::string::npos);

    PacketArchived back = archiveGrabName("GENBBS");
    ASSERT_TRUE(back.ok()) << back.failure;
    // Forgetting a board forgets its packet too, so all 40 messages count as new again. After
    // forgetBefore() the packet stays known instead.
    EXPECT_EQ(back.added, 40u);
}

TEST_F(ArchiveTest, MessagesWrittenBeforeADayAreForgottenForGood) {
    // The records are dated 14 March of 1994, 1996 and 1997. The limit of 15 March 1996 takes the
    // first two, the second by a single day, and leaves number 3.
    writeFile("LOCAL.hg", datedRecord(1, 94, "kites") + datedRecord(2, 96, "kites") + datedRecord(3, 97, "kites"));
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    // chatHeader's day is 14 March.
    Forgotten gone = forgetBefore(1996, 3, 15);
    ASSERT_TRUE(gone.ok()) << gone.failure;
    EXPECT_EQ(gone.messages, 2u);
    SearchResults left = searchArchive("kites");
    ASSERT_EQ(left.hits.size(), 1u);
    EXPECT_EQ(left.hits[0].number, 3u);
    EXPECT_EQ(archiveStatistics().messages, 1u);
    // The packet stays known: adding it again does not bring them back.
    EXPECT_TRUE(archiveGrabName("LOCAL").known);
    // Still one hit: the two forgotten messages are in LOCAL.hg, yet adding the file again did not
    // restore them.
    EXPECT_EQ(searchArchive("kites").hits.size(), 1u);
}

TEST_F(ArchiveTest, GrabtoolSearchesAndLooksAfterTheArchive) {
    // The byte \x94 is the code page's o with an umlaut; the listings below show it converted for
    // the locale.
    writeFile("LOCAL.hg", datedRecord(1, 96, "kites") + datedRecord(2, 97, "sch\x94n kites"));
    ProgramRun added = grabtool({"archive", "add", "LOCAL"});
    EXPECT_EQ(added.status, 0) << added.out;
    EXPECT_EQ(added.out, "LOCAL.hg: 2 messages archived, 2 of them new.\n");
    EXPECT_EQ(grabtool({"archive", "add", "LOCAL"}).out, "LOCAL.hg is in the archive already.\n");

    RunOptions utf8;
    utf8.mergeErrors = true;
    utf8.env = {"LC_ALL=C.UTF-8"};
    ProgramRun listed = runProgram(GRABTOOL_EXE, {"search", "kites"}, dir(), "", utf8);
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(listed.out,
              "LOCAL.hg  Chat  #1  1996-03-14 09:05  ANNA BERG -> ALL  Dated kites\n"
              "LOCAL.hg  Chat  #2  1997-03-14 09:05  ANNA BERG -> ALL  Dated sch\xC3\xB6n kites\n"
              "2 messages match.\n");
    RunOptions plain = utf8;
    plain.env = {"LC_ALL=C"};
    // The C locale cannot show the umlaut, so a question mark is printed. The query has a plain o
    // and still matches, and the subject: prefix limits it to that column.
    ProgramRun underC = runProgram(GRABTOOL_EXE, {"search", "subject:schon"}, dir(), "", plain);
    EXPECT_EQ(underC.out, "LOCAL.hg  Chat  #2  1997-03-14 09:05  ANNA BERG -> ALL  Dated sch?n kites\n"
                          "1 message matches.\n");

    // Two messages match, so a limit of 1 makes the tool say that there are more, and FOUND.hg
    // gets one record.
    ProgramRun written = grabtool({"search", "--write", "FOUND", "--limit", "1", "kites"});
    EXPECT_EQ(written.status, 0) << written.out;
    EXPECT_NE(written.out.find("1 message listed, the newest of more that match.\n"
                               "Written to FOUND.hg (map FOUND.resultmap).\n"),
              std::string::npos)
        << written.out;
    EXPECT_EQ(splitRecords(readFile("FOUND.hg")).size(), 1u);

    ProgramRun bad = grabtool({"search", "kites", "AND"});
    // A query FTS5 cannot parse is a failed search, status 1. The wrong arguments further down (no
    // words, a limit of 0, month 13) give status 2.
    EXPECT_EQ(bad.status, 1);
    // rfind() with position 0 matches only at the start, so this tests a prefix and leaves the
    // rest of SQLite's wording open.
    EXPECT_EQ(bad.out.rfind("grabtool: Search failed: the search is not understood (fts5: syntax error", 0), 0u)
        << bad.out;
    EXPECT_EQ(grabtool({"search", "nothing"}).out, "No message matches.\n");
    EXPECT_EQ(grabtool({"search"}).status, 2);
    EXPECT_EQ(grabtool({"search", "--limit", "0", "kites"}).status, 2);
    EXPECT_EQ(grabtool({"archive", "forget-before", "1996-13-01"}).status, 2);

    ProgramRun stats = grabtool({"archive"});
    EXPECT_EQ(stats.status, 0) << stats.out;
    // The second add of LOCAL raised neither count.
    EXPECT_EQ(stats.out.rfind("novu.archive: 2 messages from 1 packet;", 0), 0u) << stats.out;
    ProgramRun forgot = grabtool({"archive", "forget-before", "1997-01-01"});
    // Only the message of 14 March 1996 lies before 1 January 1997.
    EXPECT_EQ(forgot.out, "1 message forgotten.\n");
}

}  // namespace
}  // namespace novu::test
