// The archive as the programs fill and search it: `grabtool import`, `novu
// BOARD.QWK` and `novu NAME` add what they read (the reader beside it),
// `novu --search` opens the results in the reader; failures of the archive
// are said once, after the farewell, and take nothing away.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "archive/result_map.h"
#include "archive_fixture.h"
#include "e2e/fault_support.h"
#include "support/packet_files.h"

namespace novu::test {
namespace {

const std::string kFarewell = "\x1b[2J\nThank you for using NOVU!\n\n";

const std::string kLocal = chatRecord(7, "Zanzibar trip", {"We sail to zanzibar on a modem budget."}) +
                           chatRecord(8, "Re: Zanzibar trip", {"> We sail", "Bring a spare modem."}, 0, 7);

class ArchiveWiring : public ArchiveTest {
protected:
    void SetUp() override { writeConfig(dir()); }

    // novu with the keys on a pipe, its output and errors together.
    fault::Ending novu(const std::vector<std::string>& args, const std::string& keys,
                       fault::Session::Options options = {}) {
        return fault::runWithKeys(dir(), args, keys, options);
    }

    // The import's output of a generated packet of board GENBBS.
    std::string imported(uint32_t count, uint64_t seed, const std::string& packet) {
        ProgramRun made = grabtool({"generate", std::to_string(count), packet, "--seed", std::to_string(seed),
                                    "--lines", "2-12"});
        EXPECT_EQ(made.status, 0) << made.out;
        ProgramRun run = grabtool({"import", packet});
        EXPECT_EQ(run.status, 0) << run.out;
        return run.out;
    }
};

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(ArchiveWiring, ImportsAndReadingAddEachMessageOnceAndEverySearchFindsItOnce) {
    EXPECT_NE(imported(100, 5, "first.qwk").find("\nfirst.qwk: 100 messages archived, 100 of them new.\n"),
              std::string::npos);
    // The board's next packet replaces GENBBS.hg and brings the first
    // packet's 100 messages again with 50 new ones.
    EXPECT_NE(imported(150, 5, "second.qwk").find("\nsecond.qwk: 150 messages archived, 50 of them new.\n"),
              std::string::npos);
    const std::string afterImports = readFile(kArchiveFile);
    ProgramRun again = grabtool({"import", "second.qwk"});
    EXPECT_NE(again.out.find("\nsecond.qwk is in the archive already.\n"), std::string::npos) << again.out;
    EXPECT_TRUE(readFile(kArchiveFile) == afterImports) << "a second import changed the archive";

    // A grab file read with novu NAME is added beside the reader.
    writeFile("LOCAL.hg", kLocal);
    fault::Ending read = novu({"LOCAL"}, "q\r\r");
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.out.find("Archiving"), std::string::npos) << read.out;
    EXPECT_EQ(archiveCount("SELECT count(*) FROM messages"), 152);
    EXPECT_EQ(archiveCount("SELECT count(*) FROM packets"), 3);
    const std::string afterReading = readFile(kArchiveFile);
    EXPECT_EQ(novu({"LOCAL"}, "q\r\r").status, 1);
    EXPECT_TRUE(readFile(kArchiveFile) == afterReading) << "reading LOCAL again changed the archive";

    // grabtool search: every packet's messages, none twice (a message is
    // its board's conference and number, or the one of its grab file).
    ProgramRun listed = grabtool({"search", "modem"});
    ASSERT_EQ(listed.status, 0) << listed.out;
    const std::regex line("^(\\S+)  .*  #([0-9]+)  .*");
    std::set<std::string> packets;
    std::set<std::string> messages;
    std::size_t hits = 0;
    std::istringstream lines(listed.out);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        ++hits;
        packets.insert(m[1]);
        const std::string board = m[1] == "LOCAL.hg" ? "LOCAL" : "GENBBS";
        EXPECT_TRUE(messages.insert(board + " " + l.substr(m[1].length(), l.find("  #") - m[1].length()) + " " +
                                    m[2].str()).second)
            << "listed twice: " << l;
    }
    EXPECT_EQ(packets, (std::set<std::string>{"first.qwk", "second.qwk", "LOCAL.hg"}));
    EXPECT_NE(listed.out.find(std::to_string(hits) + " messages match.\n"), std::string::npos) << listed.out;

    // novu --search: the same messages as the results grab file, each once,
    // read in the reader; the board's ones mapped to their board numbers.
    fault::Ending searched = novu({"--search", "modem"}, "q\r\r");
    EXPECT_EQ(searched.status, 1) << searched.out;
    EXPECT_NE(searched.out.find(kFarewell), std::string::npos);
    EXPECT_EQ(splitRecords(readFile("SEARCH.hg")).size(), hits);
    ResultMap map = parseResultMap(readFile("SEARCH.resultmap"), "SEARCH.resultmap");
    EXPECT_EQ(map.query, "modem");
    std::map<uint16_t, uint16_t> boardConference;
    for (const ResultConference& c : map.conferences) boardConference[c.grabNumber] = c.qwkNumber;
    std::set<std::pair<uint16_t, uint32_t>> onBoard;
    std::set<std::string> fingerprints;
    for (const ResultMessage& m : map.messages) {
        EXPECT_TRUE(onBoard.emplace(boardConference.at(m.grabConference), m.qwkNumber).second)
            << "board message " << m.qwkNumber << " twice";
        fingerprints.insert(m.packet);
    }
    EXPECT_EQ(onBoard.size() + 2, hits);  // and LOCAL's two
    EXPECT_EQ(fingerprints.size(), 2u);   // both packets of the board
}

// A result opened in the reader: its text on the screen, saved as from any
// grab file; read again, the results add nothing to the archive.
TEST_F(ArchiveWiring, AResultOpensInTheReaderAndIsNeverArchivedAgain) {
    writeFile("LOCAL.hg", kLocal);
    ASSERT_EQ(novu({"LOCAL"}, "q\r\r").status, 1);
    const std::string archived = readFile(kArchiveFile);

    fault::Ending found = novu({"--search", "zanzibar"}, "ooutbox.txt\rq\r\r");
    EXPECT_EQ(found.status, 1) << found.out;
    EXPECT_NE(found.out.find("Zanzibar trip"), std::string::npos);
    EXPECT_NE(found.out.find("We sail to zanzibar on a modem budget."), std::string::npos);
    EXPECT_NE(found.out.find("Saved to outbox.txt"), std::string::npos);
    const std::string saved = readFile("outbox.txt");
    EXPECT_NE(saved.find("Zanzibar trip"), std::string::npos) << saved;
    EXPECT_NE(saved.find("We sail to zanzibar on a modem budget."), std::string::npos) << saved;
    EXPECT_EQ(splitRecords(readFile("SEARCH.hg")).size(), 2u);

    for (const std::vector<std::string>& args : {std::vector<std::string>{"SEARCH"}, {"SEARCH.hg"}}) {
        fault::Ending again = novu(args, "q\r\r");
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.out.find("Archiving"), std::string::npos) << again.out;
    }
    EXPECT_TRUE(readFile(kArchiveFile) == archived) << "the results were archived again";
    EXPECT_EQ(archiveCount("SELECT count(*) FROM packets"), 1);

    // Another search replaces the results, and their read marks.
    ASSERT_TRUE(exists("SEARCH.rdx"));
    EXPECT_EQ(novu({"--search", "spare"}, "q\rN\r").status, 0);  // the results deleted at the end
    EXPECT_FALSE(exists("SEARCH.hg"));
    EXPECT_EQ(novu({"--search", "spare", "modem"}, "q\r\r").status, 1);
    EXPECT_EQ(splitRecords(readFile("SEARCH.hg")).size(), 1u);
    EXPECT_EQ(novu({"--search", "nowhere"}, "").out, "\nNo message matches.\n");
}

// A board's packet imported under the results' name, over results whose
// grab file the reader deleted (their map stays): it is a packet, archived
// as one, and no search writes its results over it.
TEST_F(ArchiveWiring, APacketWhereResultsStoodIsArchivedAndKept) {
    writeFile("LOCAL.hg", kLocal);
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    EXPECT_EQ(novu({"--search", "zanzibar"}, "q\rN\r").status, 0);
    ASSERT_TRUE(exists("SEARCH.resultmap"));
    ASSERT_FALSE(exists("SEARCH.hg"));

    ASSERT_EQ(grabtool({"generate", "40", "board.qwk", "--seed", "2"}).status, 0);
    ProgramRun import = grabtool({"import", "board.qwk", "SEARCH"});
    EXPECT_EQ(import.status, 0) << import.out;
    EXPECT_NE(import.out.find("\nboard.qwk: 40 messages archived, 40 of them new.\n"), std::string::npos)
        << import.out;
    const std::string packet = readFile("SEARCH.hg");
    fault::Ending search = novu({"--search", "zanzibar"}, "q\r\r");
    EXPECT_EQ(search.status, 1);
    EXPECT_EQ(search.out, "\nWriting the results failed: SEARCH.hg is a board's packet, not search results; it "
                          "stays.\n");
    EXPECT_TRUE(readFile("SEARCH.hg") == packet);
}

std::string randomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// An archive that cannot take what is read: the reader runs all the same,
// the failure is said once after the farewell (by the import, once on its
// standard error), and nothing is lost: grab file, marks and archive as
// they were.
TEST_F(ArchiveWiring, AFailingArchiveIsSaidOnceAfterTheFarewellAndNothingIsLost) {
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::string reason;
        bool asNobody = false;
    };
    const std::vector<Case> cases = {
        {"a directory", [] { std::filesystem::create_directory(kArchiveFile); }, "novu.archive is not an ordinary file"},
        {"random bytes", [] { writeFile(kArchiveFile, randomBytes(48 * 1024)); },
         "novu.archive is damaged or not an archive of NOVU"},
        {"read-only",
         [this] {
             writeFile("SEED.hg", chatRecord(1, "Seed", {"seed"}));
             ASSERT_TRUE(archiveGrabName("SEED").ok());
             ::chmod(kArchiveFile, 0444);
             ::chmod(dir().c_str(), 0777);  // the reader writes its index and marks as nobody too
         },
         "novu.archive is read-only", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(kArchiveFile);
        for (const char* name : {"LOCAL.hg", "LOCAL.rdx", "GENBBS.hg", "GENBBS.qwkmap", "board.qwk"}) {
            std::filesystem::remove(name);
        }
        fault::Session::Options options;
        options.asNobody = c.asNobody;
        if (c.asNobody) {
            std::string why;
            if (!fault::canRunAsNobody(why)) {
                std::cout << "[ SKIPPED  ] " << c.name << ": " << why << "\n";
                continue;
            }
        }
        c.prepare();
        const std::string archiveBefore = std::filesystem::is_regular_file(kArchiveFile) ? readFile(kArchiveFile) : "";
        writeFile("LOCAL.hg", kLocal);
        ::chmod("LOCAL.hg", 0666);  // the index build opens it for writing

        fault::Ending read = novu({"LOCAL"}, "q\r\r", options);
        EXPECT_EQ(read.status, 1);
        const std::string said = "Archiving LOCAL.hg failed: " + c.reason + ".\n";
        EXPECT_EQ(read.out.substr(read.out.size() - std::min(read.out.size(), kFarewell.size() + said.size())),
                  kFarewell + said);
        EXPECT_EQ(occurrences(read.out, "Archiving"), 1u) << read.out;
        EXPECT_EQ(readFile("LOCAL.hg"), kLocal);
        EXPECT_TRUE(exists("LOCAL.rdx"));

        // novu BOARD.QWK: after the import's summary.
        ASSERT_EQ(grabtool({"generate", "5", "board.qwk", "--seed", "3"}).status, 0);
        ::chmod("board.qwk", 0666);
        fault::Ending board = novu({"board.qwk"}, "q\r\r", options);
        EXPECT_EQ(board.status, 1) << board.out;
        const std::string farewellOn = board.out.substr(board.out.rfind(kFarewell) + kFarewell.size());
        EXPECT_EQ(farewellOn, "board.qwk: 5 messages in 3 conferences written to GENBBS.hg (map GENBBS.qwkmap).\n"
                              "No problems.\nArchiving board.qwk failed: " + c.reason + ".\n");
        EXPECT_EQ(occurrences(board.out, "Archiving"), 1u) << board.out;

        if (!c.asNobody) {
            // grabtool import: said once, on its standard error; the import stands.
            std::filesystem::remove("GENBBS.hg");
            ProgramRun import = grabtool({"import", "board.qwk"});
            EXPECT_EQ(import.status, 0) << import.out;
            EXPECT_EQ(occurrences(import.out, "grabtool: Archiving board.qwk failed: " + c.reason + ".\n"), 1u)
                << import.out;
            EXPECT_TRUE(exists("GENBBS.hg"));
        }
        if (!archiveBefore.empty()) {
            EXPECT_TRUE(readFile(kArchiveFile) == archiveBefore) << "the archive changed";
        }
        ::chmod(dir().c_str(), 0700);
    }
}

// Searches that FTS5 or NOVU cannot take, typed on the command line: one
// clear line and status 1 (or no match), never a crash, and the results of
// the search before stay.
TEST_F(ArchiveWiring, HostileSearchesGiveOneClearLine) {
    writeFile("LOCAL.hg", kLocal);
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    ASSERT_EQ(novu({"--search", "zanzibar"}, "q\r\r").status, 1);
    const std::string results = readFile("SEARCH.hg");
    const std::string map = readFile("SEARCH.resultmap");

    struct Case {
        std::vector<std::string> words;
        std::string said;  // the whole output
        int status = 1;
    };
    const std::string notUnderstood = "\nSearch failed: the search is not understood (fts5: syntax error near ";
    const std::vector<Case> cases = {
        {{"\"zanzibar"}, "\nSearch failed: the search is not understood (unterminated string).\n"},
        {{"AND"}, notUnderstood + "\"AND\").\n"},
        {{"modem", "NOT"}, notUnderstood + "\"\").\n"},
        {{"(((modem"}, notUnderstood + "\"\").\n"},
        {{"*"}, "\nSearch failed: the search is not understood (unknown special query: ).\n"},
        {{"NEAR(modem"}, notUnderstood + "\"\").\n"},
        {{"from:anna"},
         "\nSearch failed: the search is not understood (no such column: from (the columns are sender, recipient, "
         "subject and text)).\n"},
        {{std::string(2000, 'a')}, "\nSearch failed: the search is longer than 1024 bytes.\n"},
        {{"zan\x01zibar"}, "\nSearch failed: the search holds a control character.\n"},
        {{""}, "\nSearch failed: there are no words to search for.\n"},
        {{" ", " "}, "\nSearch failed: there are no words to search for.\n"},
        // Not UTF-8: the bytes are the locale's (here code page 437).
        {{"\xff\xfe"}, "\nNo message matches.\n", 0},
        {{"'; DROP TABLE messages; --"}, notUnderstood + "\"'\").\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--search"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        fault::Ending run = novu(args, "");
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_TRUE(run.exited) << "signal " << run.signal;
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.said);
        EXPECT_TRUE(readFile("SEARCH.hg") == results);
        EXPECT_EQ(readFile("SEARCH.resultmap"), map);
    }
    EXPECT_EQ(archiveCount("SELECT count(*) FROM messages"), 2);
    // Without words, the usage.
    fault::Ending bare = novu({"--search"}, "");
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.out.find("novu --search WORDS"), std::string::npos) << bare.out;
}

// The words in the locale's set: code page 437 or ISO-8859-1 bytes find the
// same message as UTF-8 does.
TEST_F(ArchiveWiring, TheWordsAreTakenInTheLocalesSet) {
    writeFile("LOCAL.hg", chatRecord(4, "Sch\x94n", {"Sch\x94n und gr\x81\xe1"}));
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    struct Case {
        std::vector<std::string> locale;
        std::string word;
    };
    for (const Case& c : std::vector<Case>{{localeEnvironment("IBM437"), "sch\x94n"},
                                            {localeEnvironment("ISO-8859-1"), "sch\xf6n"},
                                            {{"LC_ALL=C.UTF-8"}, "sch\xc3\xb6n"}}) {
        SCOPED_TRACE(c.locale.back());
        std::filesystem::remove("SEARCH.hg");
        fault::Session::Options options;
        options.locale = c.locale;
        fault::Ending run = novu({"--search", c.word}, "q\r\r", options);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(splitRecords(readFile("SEARCH.hg")).size(), 1u);
    }
}

// The reader deletes its grab file at the end while the archive still reads
// it: what was opened is added whole.
TEST_F(ArchiveWiring, AGrabFileDeletedAtTheEndIsArchivedWhole) {
    ASSERT_EQ(grabtool({"generate", "20000", "BIG.hg", "--seed", "3"}).status, 0);
    fault::Ending read = novu({"BIG"}, "q\rN\r");
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_FALSE(exists("BIG.hg"));
    EXPECT_EQ(read.out.find("Archiving"), std::string::npos) << read.out;
    EXPECT_EQ(archiveCount("SELECT count(*) FROM messages"), archiveCount("SELECT sum(records) FROM packets"));
    EXPECT_GT(archiveCount("SELECT count(*) FROM messages"), 19000);
}

// An ending signal while the reader runs and the archive takes the grab
// file: the reader ends as it does, and the archive keeps the packet whole
// or not at all. The journal the add leaves is what rolls it back: it is
// never removed with the run's temporary files.
TEST_F(ArchiveWiring, AnEndingSignalWhileArchivingLeavesTheArchiveWholeOrAsItWas) {
    writeFile("LOCAL.hg", kLocal);
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    ASSERT_EQ(grabtool({"generate", "30000", "BIG.hg", "--seed", "3", "--lines", "20-60"}).status, 0);
    std::set<int64_t> outcomes;
    for (int delayMs : {0, 40, 150, 400}) {
        fault::Session session(dir(), {"BIG"}, {});
        ASSERT_TRUE(session.waitFor("00001/")) << session.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        session.signal(SIGTERM);
        fault::Ending end = session.finish();
        EXPECT_EQ(end.signal, SIGTERM) << end.out;
        EXPECT_FALSE(exists("BIG.idx"));
        EXPECT_EQ(archiveCount("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'"), 0);
        const int64_t messages = archiveCount("SELECT count(*) FROM messages");
        EXPECT_TRUE(messages == 2 || messages > 29000) << messages << " messages after SIGTERM at " << delayMs << " ms";
        EXPECT_EQ(archiveCount("SELECT coalesce(sum(kept), 0) FROM packets"), messages);
        outcomes.insert(messages);
        if (messages > 2) break;
    }
    EXPECT_FALSE(exists("novu.archive-journal"));  // rolled back by the one who opened it next
}

}  // namespace
}  // namespace novu::test
