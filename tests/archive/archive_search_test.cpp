// Searching: FTS5's syntax passed through, hostile searches refused with a
// clear message; the results as a grab file the packet layer reads back,
// record for record as stored, with a map back to the boards.
#include <algorithm>
#include <map>
#include <optional>

#include "archive/result_map.h"
#include "archive_fixture.h"
#include "packet/index_builder.h"
#include "packet/index_file.h"
#include "packet/packet_locks.h"

namespace novu::test {
namespace {

const std::string kLocal =
    chatRecord(10, "Line noise again", {"The line noise is back.", "Every night at nine."}) +
    chatRecord(11, "Re: Line noise again", {"> The line noise is back.", "Call the phone company."}, 0, 10) +
    chatRecord(12, "Modem for sale", {"Two modems, cheap."});

class ArchiveSearch : public ArchiveTest {
protected:
    void SetUp() override {
        writeFile("LOCAL.hg", kLocal);
        ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    }
};

TEST_F(ArchiveSearch, TheQuerySyntaxIsPassedThrough) {
    struct Case {
        const char* query;
        std::vector<uint32_t> numbers;
    };
    for (const Case& c : std::vector<Case>{
             {"noise", {10, 11}},
             {"\"line noise\"", {10, 11}},
             {"\"noise line\"", {}},
             {"noise NOT phone", {10}},
             {"nine OR cheap", {10, 12}},
             {"noise AND company", {11}},
             {"modem*", {12}},
             {"subject:modem*", {12}},
             {"subject:noise NOT subject:re", {10}},
             {"sender:anna recipient:all cheap", {12}},
             {"{subject text}: sale", {12}},
             {"NEAR(line back, 3)", {10, 11}},
             {"LINE NOISE", {10, 11}},
         }) {
        SearchResults found = searchArchive(c.query);
        ASSERT_TRUE(found.ok()) << c.query << ": " << found.failure;
        std::vector<uint32_t> numbers;
        for (const SearchHit& hit : found.hits) numbers.push_back(hit.number);
        EXPECT_EQ(numbers, c.numbers) << c.query;
    }
}

// Searches that are not queries, or that FTS5 does not understand: a clear
// message on one line, never a crash.
TEST_F(ArchiveSearch, HostileSearchesGiveAClearMessage) {
    struct Case {
        std::string query;
        std::string says;  // in the failure; "" when the search may run
    };
    const std::string deep = std::string(400, '(') + "noise" + std::string(400, ')');
    const std::vector<Case> cases = {
        {"", "there are no words to search for"},
        {"   ", "there are no words to search for"},
        {"\"line noise", "not understood"},
        {"\"", "not understood"},
        {"noise AND", "not understood"},
        {"AND", "not understood"},
        {"OR OR", "not understood"},
        {"NOT noise", "not understood"},
        {"(noise", "not understood"},
        {"noise)", "not understood"},
        {"*", "not understood"},
        {"noise**", "not understood"},
        {"NEAR(", "not understood"},
        {"NEAR(line noise, 99999999999999999999)", ""},
        {"nosuch:noise", "the columns are sender, recipient, subject and text"},
        {"rank:noise", "not understood"},
        {"'; DROP TABLE messages; --", ""},
        {"noise\x01", "control character"},
        {std::string("noi\0se", 6), "control character"},
        {"noise\x1b[2J", "control character"},
        {"\xff\xfe noise", "not UTF-8"},
        {"\xc3", "not UTF-8"},
        {std::string(1000, 'x'), ""},
        {std::string(1025, 'x'), "longer than 1024 bytes"},
        {std::string(500, 'x') + "*", ""},
        {deep, ""},
        {"^line", ""},
        {"\xF0\x9F\x99\x82 noise", ""},
        {"-noise", ""},
        {"noise + line", ""},
    };
    for (const Case& c : cases) {
        SearchResults found = searchArchive(c.query);
        if (c.says.empty()) {
            if (!found.ok()) {
                EXPECT_EQ(found.failure.find('\n'), std::string::npos) << found.failure;
            }
            continue;
        }
        EXPECT_FALSE(found.ok()) << "[" << c.query << "] ran";
        EXPECT_NE(found.failure.find(c.says), std::string::npos) << "[" << c.query << "]: " << found.failure;
        EXPECT_EQ(found.failure.find('\n'), std::string::npos) << found.failure;
        EXPECT_EQ(found.failure.rfind("Search failed: ", 0), 0u) << found.failure;
    }
    for (uint32_t most : {0u, kMostResults + 1}) {
        EXPECT_FALSE(searchArchive("noise", most).ok()) << most;
    }
    EXPECT_TRUE(searchArchive("noise").ok());  // the archive is still sound
}

TEST_F(ArchiveSearch, TheNewestHitsAreTakenAndStandNewestPacketFirst) {
    writeFile("LATER.hg", chatRecord(30, "Noise filter", {"A noise filter helps."}) +
                              chatRecord(31, "Re: Noise filter", {"Which noise filter?"}, 0, 30));
    ASSERT_TRUE(archiveGrabName("LATER").ok());
    SearchResults all = searchArchive("noise");
    std::vector<uint32_t> numbers;
    for (const SearchHit& hit : all.hits) numbers.push_back(hit.number);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{30, 31, 10, 11}));
    EXPECT_FALSE(all.more);
    SearchResults three = searchArchive("noise", 3);
    numbers.clear();
    for (const SearchHit& hit : three.hits) numbers.push_back(hit.number);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{30, 31, 11}));
    EXPECT_TRUE(three.more);
}

// The results grab file: its index builds, and its records are the stored
// ones byte for byte (code page and UTF-8 alike) but for the numbers the
// file gives them; its map leads back to the boards.
TEST_F(ArchiveSearch, TheResultsAreAGrabFileOfTheStoredRecordsWithAMapToTheirBoards) {
    importGenerated(80, 11, "board.qwk");
    ASSERT_TRUE(archiveGrabName("GENBBS").ok());
    MessageHeader utf8 = chatHeader(40, "Noise \xC5\xBC\xC3\xB3\xC5\x82w");
    utf8.flags = kFlagUtf8 | kFlagPrivate;
    const std::string utf8Record = recordBytes(utf8, {"\xC5\xBB\xC3\xB3\xC5\x82w noise \xE2\x94\x80", "", "end"});
    writeFile("UTF.hg", utf8Record);
    ASSERT_TRUE(archiveGrabName("UTF").ok());

    SearchResults found = searchArchive("noise", kMostResults, HitHeaders::kLeft);
    ASSERT_TRUE(found.ok()) << found.failure;
    ResultsWritten written = writeSearchResults(found, "SEARCH");
    ASSERT_TRUE(written.ok()) << written.failure;
    EXPECT_EQ(written.records, found.hits.size());
    EXPECT_FALSE(written.renumbered);

    // The index builds on it, an entry for every result.
    Config config;
    config.userName = "DEMO USER";
    buildIndex("SEARCH", config);
    std::optional<IndexFile> index = IndexFile::open("SEARCH.idx");
    ASSERT_TRUE(index.has_value());
    const std::vector<IndexEntry> entries = index->readEntries(0, static_cast<uint32_t>(found.hits.size()));
    index->remove();
    ASSERT_EQ(entries.size(), found.hits.size());

    // Read back by the packet layer at the index's offsets, every record is
    // one of the sources' records but for its own numbers.
    std::multiset<std::string> sources;
    for (const char* file : {"GENBBS.hg", "UTF.hg", "LOCAL.hg"}) {
        for (const std::string& r : splitRecords(readFile(file))) sources.insert(withoutOwnNumbers(r));
    }
    std::vector<std::string> results;
    GrabReader reader("SEARCH.hg");
    for (const IndexEntry& entry : entries) {
        MessageHeader header;
        ASSERT_TRUE(reader.readHeaderAt(entry.offset, header));
        std::string lines;
        std::string line;
        for (uint16_t k = 0; k < header.lineCount; ++k) {
            ASSERT_TRUE(reader.readBodyBytes(line));
            lines += static_cast<char>(line.size()) + line;
        }
        results.push_back(headerBytes(header) + lines);
    }
    EXPECT_EQ(results, splitRecords(readFile("SEARCH.hg")));
    bool sawUtf8 = false;
    for (std::size_t k = 0; k < results.size(); ++k) {
        auto source = sources.find(withoutOwnNumbers(results[k]));
        ASSERT_NE(source, sources.end()) << "record " << k << " is no stored record";
        sources.erase(source);
        const MessageHeader h = decodeHeader(reinterpret_cast<const unsigned char*>(results[k].data()));
        EXPECT_EQ(h.messageNumber, found.hits[k].number);
        EXPECT_EQ(h.subject, found.hits[k].header.subject);
        if (results[k].substr(kHeaderSize) == utf8Record.substr(kHeaderSize)) {
            sawUtf8 = true;
            EXPECT_EQ(h.flags, kFlagUtf8 | kFlagPrivate);
        }
    }
    EXPECT_TRUE(sawUtf8);

    // The map: the board's messages by their numbers on the board, as the
    // import's map has them; the plain grab files' messages not at all.
    const ResultMap map = parseResultMap(readFile("SEARCH.resultmap"), "SEARCH.resultmap");
    EXPECT_EQ(map.query, "noise");
    ASSERT_EQ(map.boards.size(), 1u);
    EXPECT_EQ(map.boards[0].bbsId, "GENBBS");
    EXPECT_EQ(map.boards[0].userName, "DEMO USER");
    const std::string board = readFile("GENBBS.qwkmap");
    std::size_t onBoard = 0;
    for (const SearchHit& hit : found.hits) onBoard += hit.onBoard ? 1 : 0;
    EXPECT_EQ(map.messages.size(), onBoard);
    EXPECT_GT(onBoard, 0u);
    std::map<uint16_t, ResultConference> conferences;
    for (const ResultConference& c : map.conferences) conferences[c.grabNumber] = c;
    for (const ResultMessage& m : map.messages) {
        ASSERT_EQ(conferences.count(m.grabConference), 1u);
        const ResultConference& c = conferences[m.grabConference];
        EXPECT_EQ(c.bbsId, "GENBBS");
        // "conference QWK GRAB NAME" in the import's map names the same conference.
        EXPECT_NE(board.find("conference " + std::to_string(c.qwkNumber) + " "), std::string::npos);
        EXPECT_NE(board.find(" " + std::to_string(m.qwkNumber) + " " + (m.isPrivate ? "1" : "0") + "\n"),
                  std::string::npos);
        EXPECT_EQ(m.packet.size(), 16u);
    }
    EXPECT_EQ(parseResultMap(formatResultMap(map), "again").messages.size(), map.messages.size());

    // A map of an earlier version has no utf8 lines and no IDs; a map says
    // both after the conference lines and at the message's end.
    ResultMap older = parseResultMap("novu-resultmap 1\nquery q\ngrab 0123456789abcdef\nboard B 0 U\n"
                                     "conference 1 B 7 Programming\nmessage 1 5 5 0 0123456789abcdef\n",
                                     "older");
    ASSERT_EQ(older.messages.size(), 1u);
    EXPECT_EQ(older.messages[0].packet, "0123456789abcdef");
    EXPECT_EQ(older.messages[0].messageId, "");
    EXPECT_FALSE(older.boards.at(0).utf8);
    older.boards[0].utf8 = true;
    older.messages[0].messageId = "<5@B>";
    const std::string text = formatResultMap(older);
    EXPECT_NE(text.find("\nconference 1 B 7 Programming\nutf8 B\nmessage 1 5 5 0 0123456789abcdef <5@B>\n"),
              std::string::npos)
        << text;
    const ResultMap back = parseResultMap(text, "again");
    EXPECT_TRUE(back.boards.at(0).utf8);
    EXPECT_EQ(back.messages.at(0).messageId, "<5@B>");

    // Texts of a damaged archive with line breaks stay within their lines.
    older.messages[0].messageId = "<5@B>\nboard EVIL 0 X";
    older.conferences[0].name = "Prog\r\nmessage 1 6 6 1 0123456789abcdef";
    const ResultMap kept = parseResultMap(formatResultMap(older), "damaged");
    EXPECT_EQ(kept.boards.size(), 1u);
    EXPECT_EQ(kept.messages.size(), 1u);
}

TEST_F(ArchiveSearch, ResultsReplaceOnlyResultsAndNeverAGrabFileInUse) {
    SearchResults found = searchArchive("noise");
    ASSERT_TRUE(writeSearchResults(found, "SEARCH").ok());
    writeFile("SEARCH.rdx", std::string(9, '\x01'));
    SearchResults other = searchArchive("modem*");
    ASSERT_TRUE(writeSearchResults(other, "SEARCH").ok());
    EXPECT_EQ(splitRecords(readFile("SEARCH.hg")).size(), 1u);
    EXPECT_FALSE(exists("SEARCH.rdx"));  // the marks were those of other messages

    // Another grab file is never replaced.
    ResultsWritten overLocal = writeSearchResults(found, "LOCAL");
    EXPECT_NE(overLocal.failure.find("LOCAL.hg is a grab file of its own"), std::string::npos) << overLocal.failure;
    EXPECT_EQ(readFile("LOCAL.hg"), kLocal);

    // Nor results a reader has open.
    HeldLock reader;
    ASSERT_EQ(lockGrabFile("SEARCH.hg", reader), Locking::kTaken);
    const std::string before = readFile("SEARCH.hg");
    ResultsWritten busy = writeSearchResults(found, "SEARCH");
    EXPECT_NE(busy.failure.find("SEARCH.hg is in use"), std::string::npos) << busy.failure;
    EXPECT_EQ(readFile("SEARCH.hg"), before);

    // Search results are not archived again as a packet of their own.
    PacketArchived again = archiveGrabName("SEARCH");
    EXPECT_TRUE(again.ok() && again.known);
}

TEST_F(ArchiveSearch, NumbersThatClashInAConferenceAreNumberedAnew) {
    // One packet holding two messages #5 (a host's renumbering): the file
    // numbers its messages 1, 2, ... and the reply points at its parent.
    writeFile("CLASH.hg", chatRecord(5, "Clash one", {"zebra one"}) + chatRecord(5, "Clash two", {"zebra two"}) +
                              chatRecord(6, "Re: Clash", {"zebra three"}, 0, 5));
    ASSERT_TRUE(archiveGrabName("CLASH").ok());
    SearchResults found = searchArchive("zebra", kDefaultResults, HitHeaders::kLeft);
    ResultsWritten written = writeSearchResults(found, "SEARCH");
    ASSERT_TRUE(written.ok()) << written.failure;
    EXPECT_TRUE(written.renumbered);
    std::vector<std::tuple<uint16_t, uint16_t, uint16_t>> numbers;
    for (const std::string& r : splitRecords(readFile("SEARCH.hg"))) {
        MessageHeader h = decodeHeader(reinterpret_cast<const unsigned char*>(r.data()));
        numbers.emplace_back(h.conferenceNumber, h.messageNumber, h.replyTo);
    }
    EXPECT_EQ(numbers, (std::vector<std::tuple<uint16_t, uint16_t, uint16_t>>{{1, 1, 0}, {1, 2, 0}, {1, 3, 1}}));
}

}  // namespace
}  // namespace novu::test
