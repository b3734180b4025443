// Filling the archive: two QWK packets of one board (the second replacing
// the first, and holding its messages again) and a plain grab file, each
// message kept once; a packet added again adds nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "archive/archive_care.h"
#include "archive_fixture.h"

namespace novu::test {
namespace {

const std::string kLocal = chatRecord(7, "Zanzibar trip", {"We sail to zanzibar on a modem budget."}) +
                           chatRecord(8, "Re: Zanzibar trip", {"> We sail", "Bring a spare modem."}, 0, 7);

TEST_F(ArchiveTest, TwoPacketsOfABoardAndAGrabFileAreFoundOnceEach) {
    // The import adds each packet (archive_wiring_test.cpp has what it says).
    importGenerated(100, 5, "first.qwk");
    EXPECT_EQ(archiveCount("SELECT count(*) FROM messages"), 100);
    PacketArchived first = archiveGrabName("GENBBS");
    ASSERT_TRUE(first.ok()) << first.failure;
    EXPECT_TRUE(first.known);

    // The next packet of the board replaces GENBBS.hg; it holds the first
    // packet's 100 messages again and 50 new ones.
    importGenerated(150, 5, "second.qwk");
    EXPECT_EQ(archiveCount("SELECT count(*) FROM messages"), 150);
    EXPECT_EQ(archiveCount("SELECT records FROM packets WHERE name = 'second.qwk'"), 150);
    EXPECT_EQ(archiveCount("SELECT kept FROM packets WHERE name = 'second.qwk'"), 50);

    writeFile("LOCAL.hg", kLocal);
    PacketArchived local = archiveGrabName("LOCAL");
    ASSERT_TRUE(local.ok()) << local.failure;
    EXPECT_EQ(local.added, 2u);
    EXPECT_EQ(archiveCount("SELECT count(*) FROM messages"), 152);
    EXPECT_EQ(archiveCount("SELECT count(*) FROM packets"), 3);

    SearchResults found = searchArchive("modem", kMostResults);
    ASSERT_TRUE(found.ok()) << found.failure;
    std::set<std::string> packets;
    std::set<std::tuple<bool, std::string, uint16_t, uint32_t, int64_t>> seen;
    for (const SearchHit& hit : found.hits) {
        packets.insert(hit.packetName);
        EXPECT_TRUE(seen.emplace(hit.onBoard, hit.bbsId, hit.conference, hit.number,
                                 hit.onBoard ? 0 : hit.message).second)
            << hit.packetName << " #" << hit.number << " found twice";
        EXPECT_EQ(hit.header.subject.empty(), false);
    }
    EXPECT_EQ(packets, (std::set<std::string>{"first.qwk", "second.qwk", "LOCAL.hg"}));

    SearchResults zanzibar = searchArchive("zanzibar");
    ASSERT_TRUE(zanzibar.ok()) << zanzibar.failure;
    ASSERT_EQ(zanzibar.hits.size(), 2u);
    EXPECT_EQ(zanzibar.hits[0].packetName, "LOCAL.hg");
    EXPECT_FALSE(zanzibar.hits[0].onBoard);
    EXPECT_EQ(zanzibar.hits[0].header.subject, "Zanzibar trip");  // the packet's own order
    EXPECT_EQ(zanzibar.hits[1].reply, 7u);
}

TEST_F(ArchiveTest, ASecondAddOfThePacketAddsNothingAndLeavesTheFile) {
    importGenerated(60, 9, "board.qwk");
    writeFile("LOCAL.hg", kLocal);
    ASSERT_TRUE(archiveGrabName("GENBBS").ok());
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    const std::string before = readFile(kArchiveFile);
    for (const char* name : {"GENBBS", "LOCAL"}) {
        PacketArchived again = archiveGrabName(name);
        ASSERT_TRUE(again.ok()) << again.failure;
        EXPECT_TRUE(again.known) << name;
        EXPECT_EQ(again.added, 0u) << name;
    }
    EXPECT_TRUE(readFile(kArchiveFile) == before) << "the archive changed";
    // The same bytes under another name are the same packet.
    writeFile("COPY.hg", kLocal);
    EXPECT_TRUE(archiveGrabName("COPY").known);
    EXPECT_EQ(archiveCount("SELECT count(*) FROM packets"), 2);
}

// An archive of the first version, whose boards do not say whether they
// sent UTF-8: searched as it stands, brought up to date by the next add.
TEST_F(ArchiveTest, AnArchiveOfTheFirstVersionIsSearchedAndUpgradedByTheNextAdd) {
    importGenerated(40, 3, "board.qwk");
    ASSERT_TRUE(archiveGrabName("GENBBS").ok());
    ArchiveDb(kArchiveFile, OpenFor::kExisting).exec("ALTER TABLE boards DROP COLUMN utf8; PRAGMA user_version = 1");
    SearchResults found = searchArchive("modem");
    ASSERT_TRUE(found.ok()) << found.failure;
    ASSERT_TRUE(std::any_of(found.hits.begin(), found.hits.end(), [](const SearchHit& h) { return h.onBoard; }));
    ResultsWritten written = writeSearchResults(found, "SEARCH");
    ASSERT_TRUE(written.ok()) << written.failure;
    EXPECT_EQ(archiveCount("PRAGMA user_version"), 1);

    writeFile("LOCAL.hg", kLocal);
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    EXPECT_EQ(archiveCount("PRAGMA user_version"), 2);
    EXPECT_EQ(archiveCount("SELECT count(*) FROM boards WHERE utf8 = 0"), 1);
}

TEST_F(ArchiveTest, TheMessagesOfAGrabFileAreKeptAsTheFileHoldsThem) {
    MessageHeader utf8 = chatHeader(3, "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85");
    utf8.flags = kFlagUtf8;
    const std::string utf8Record = recordBytes(utf8, {"G\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84 \xF0\x9F\x99\x82"});
    // NOVU's own record for an empty grab file is no message; a body the
    // file cuts short keeps the lines the file holds whole.
    const std::string cut = chatRecord(9, "Cut short", {"first line", "second line"});
    writeFile("MIXED.hg", headerBytes(placeholderHeader("SYSOP")) + utf8Record +
                              chatRecord(4, "Sch\x94n", {"Sch\x94n und gr\x81\xe1", "\x1b[1;31mred\x1b[0m text"}) +
                              cut.substr(0, cut.size() - 4));
    PacketArchived added = archiveGrabName("MIXED");
    ASSERT_TRUE(added.ok()) << added.failure;
    EXPECT_EQ(added.added, 3u);

    struct Case {
        const char* query;
        std::string subject;
    };
    for (const Case& c : std::vector<Case>{{"g\xC4\x99\xC5\x9Bl\xC4\x85", utf8.subject},
                                            {"ja\xC5\xBA\xC5\x84", utf8.subject},
                                            {"sch\xC3\xB6n", "Sch\x94n"},
                                            {"schon", "Sch\x94n"},
                                            {"GR\xC3\x9C\xC3\x9F", "Sch\x94n"},
                                            {"red", "Sch\x94n"},
                                            {"first", "Cut short"}}) {
        SearchResults found = searchArchive(c.query);
        ASSERT_TRUE(found.ok()) << c.query << ": " << found.failure;
        ASSERT_EQ(found.hits.size(), 1u) << c.query;
        EXPECT_EQ(found.hits[0].header.subject, c.subject) << c.query;
    }
    // Colour sequences are no words.
    EXPECT_TRUE(searchArchive("31m").hits.empty());
    EXPECT_TRUE(searchArchive("second").hits.empty());
    SearchResults cutShort = searchArchive("first");
    EXPECT_EQ(cutShort.hits[0].header.lineCount, 1u);
}

// A run killed while it adds a packet leaves the archive as it was or with
// the whole packet, and sound.
TEST_F(ArchiveTest, AKilledAddLeavesTheArchiveAsItWasOrWithTheWholePacket) {
    writeFile("LOCAL.hg", kLocal);
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    ASSERT_EQ(grabtool({"generate", "20000", "BIG.hg", "--seed", "3"}).status, 0);
    std::set<int64_t> outcomes;
    for (int delayMs : {30, 120, 400, 5000}) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl(GRABTOOL_EXE, GRABTOOL_EXE, "archive", "add", "BIG", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(archiveCount("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'"), 0);
        int64_t messages = archiveCount("SELECT count(*) FROM messages");
        EXPECT_TRUE(messages == 2 || messages == 20002) << messages << " messages after a kill at " << delayMs << " ms";
        EXPECT_EQ(archiveCount("SELECT coalesce(sum(kept), 0) FROM packets"), messages);
        outcomes.insert(messages);
        if (messages == 20002) break;
    }
    // The last run, if not killed before, finished; a search sees its words.
    if (outcomes.count(20002) == 0) {
        ASSERT_TRUE(archiveGrabName("BIG").ok());
    }
    EXPECT_FALSE(searchArchive("modem").hits.empty());
}

}  // namespace
}  // namespace novu::test
