// An archive that cannot take a packet: a directory at its name, damaged
// (random bytes), read-only, in use, on a full disk; a grab file that is not
// there. Each failure is one line, and nothing is lost: the archive and the
// grab file stay as they were.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "archive/archive_care.h"
#include "archive_fixture.h"
#include "e2e/fault_support.h"

namespace novu::test {
namespace {

// The last argument of the second record makes it a reply to message 1. Both records contain
// "modem", hence the 2 hits expected wherever the archive must have survived.
const std::string kGrab = chatRecord(1, "Modem trouble", {"My modem hangs up."}) +
                          chatRecord(2, "Re: Modem trouble", {"Try another init string."}, 0, 1);

// Checks the form of a failure: some text, and no line break in it. The wording is left to the
// caller.
void expectOneLine(const std::string& failure, const std::string& what) {
    EXPECT_FALSE(failure.empty()) << what << ": no failure said";
    EXPECT_EQ(failure.find('\n'), std::string::npos) << what << ": " << failure;
}

std::string randomBytes(std::size_t size) {
    // The seed is fixed and the standard defines the generator's output, so each run damages the
    // archive with the same bytes.
    std::mt19937 random(42);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// One way to spoil the archive's name: prepare() gets the test directory and puts something at
// novu.archive there, and reason is a part of the failure expected from the add.
struct FailureCase {
    std::string name;
    std::function<void(const std::string& dir)> prepare;
    std::string reason;  // what the failure says
};

// Adds nothing to ArchiveTest but a suite name of its own for these tests.
class ArchiveFailure : public ArchiveTest {};

TEST_F(ArchiveFailure, AnArchiveThatCannotTakeThePacketSaysSoOnceAndKeepsEverything) {
    const std::vector<FailureCase> cases = {
        {"a directory at the name", [](const std::string& d) { std::filesystem::create_directory(d + "/novu.archive"); },
         "novu.archive is not an ordinary file"},
        {"random bytes", [](const std::string& d) { writeFile(d + "/novu.archive", randomBytes(64 * 1024)); },
         "novu.archive is damaged or not an archive of NOVU"},
        {"another program's database",
         [](const std::string& d) {
             // A valid SQLite file NOVU did not make: its header, then nothing.
             std::string header = std::string("SQLite format 3") + '\0';
             // The text and its zero byte make 16 bytes and the random ones 84, which gives the
             // 100 bytes of an SQLite file header.
             writeFile(d + "/novu.archive", header + randomBytes(100 - header.size()));
         },
         "novu.archive is damaged or not an archive of NOVU"},
        {"a link to nothing",
         [](const std::string& d) { std::filesystem::create_symlink(d + "/elsewhere", d + "/novu.archive"); },
         "novu.archive is not an ordinary file"},
    };
    for (const FailureCase& c : cases) {
        // The case before may have left a directory, a file or a link. remove_all() copes with
        // each, and removes a link itself, not what it points to.
        std::filesystem::remove_all(dir() + "/novu.archive");
        c.prepare(dir());
        writeFile("LOCAL.hg", kGrab);
        // is_regular_file() follows links, so the directory and the link to nothing give an empty
        // string here and skip the comparison of bytes below.
        const std::string before = std::filesystem::is_regular_file(kArchiveFile) ? readFile(kArchiveFile) : "";
        PacketArchived added = archiveGrabName("LOCAL");
        expectOneLine(added.failure, c.name);
        EXPECT_NE(added.failure.find(c.reason), std::string::npos) << c.name << ": " << added.failure;
        EXPECT_EQ(added.failure.rfind("Archiving LOCAL.hg failed: ", 0), 0u) << added.failure;
        if (!before.empty()) {
            EXPECT_TRUE(readFile(kArchiveFile) == before) << c.name << ": the archive changed";
        }
        EXPECT_EQ(readFile("LOCAL.hg"), kGrab) << c.name;
        // Searching and the statistics say it as well, once.
        SearchResults found = searchArchive("modem");
        expectOneLine(found.failure, c.name + ", searching");
        ArchiveStatistics stats = archiveStatistics();
        expectOneLine(stats.failure, c.name + ", statistics");
    }
    std::filesystem::remove_all(dir() + "/novu.archive");
    // With nothing at the name, searching reports a missing archive, not a damaged one.
    EXPECT_EQ(searchArchive("modem").failure, "Search failed: there is no archive yet (no novu.archive here).");
}

TEST_F(ArchiveFailure, AGrabFileThatCannotBeReadLeavesTheArchiveAsItWas) {
    writeFile("LOCAL.hg", kGrab);
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    const std::string before = readFile(kArchiveFile);
    std::filesystem::create_directory("DIR.hg");
    // There is no MISSING.hg, and DIR.hg is a directory; both must give the same reason.
    for (const char* name : {"MISSING", "DIR"}) {
        PacketArchived added = archiveGrabName(name);
        expectOneLine(added.failure, name);
        EXPECT_NE(added.failure.find("is not an ordinary file that can be read"), std::string::npos) << added.failure;
    }
    // A map that is not one is said, not taken for a grab file without one.
    writeFile("BOARD.hg", kGrab);
    writeFile("BOARD.qwkmap", "something else\n");
    PacketArchived mapped = archiveGrabName("BOARD");
    expectOneLine(mapped.failure, "a damaged map");
    EXPECT_NE(mapped.failure.find("BOARD.qwkmap"), std::string::npos) << mapped.failure;
    // One comparison at the end covers all three failed adds, as the copy was taken after LOCAL
    // went in.
    EXPECT_TRUE(readFile(kArchiveFile) == before) << "the archive changed";
}

TEST_F(ArchiveFailure, AReadOnlyArchiveIsSaidAndLeftAsItWas) {
    std::string why;
    // Root may write to a file whatever its mode, so the test needs a process that can run without
    // root's rights.
    if (!fault::canRunAsNobody(why)) GTEST_SKIP() << why;
    writeFile("LOCAL.hg", kGrab);
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    writeFile("MORE.hg", chatRecord(5, "More", {"more text"}));
    ::chmod(dir().c_str(), 0755);
    ::chmod(kArchiveFile, 0444);
    const std::string before = readFile(kArchiveFile);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Giving up root cannot be undone, so a child does it and sends the failure text back through
    // the pipe, leaving the test process able to clean up.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The group has to change first: after setuid() the process may no longer change it.
        // Status 3 makes the check of the child's exit fail. Without root nothing changes, since
        // mode 0444 stops the owner as well.
        if (::geteuid() == 0 && (::setgid(fault::kNobody) != 0 || ::setuid(fault::kNobody) != 0)) ::_exit(3);
        std::string failure = archiveGrabName("MORE").failure;
        (void)!::write(pipeEnds[1], failure.data(), failure.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    // The parent's write end is closed by now; were it open, read() would never report the end.
    // Reading to the end before waitpid() also keeps the child from blocking on a full pipe.
    std::string failure;
    char chunk[512];
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0) failure.append(chunk, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    expectOneLine(failure, "read-only");
    EXPECT_NE(failure.find("novu.archive is read-only"), std::string::npos) << failure;
    EXPECT_TRUE(readFile(kArchiveFile) == before) << "the archive changed";
    ::chmod(kArchiveFile, 0644);
    // MORE.hg was not taken in even partly, while LOCAL's two messages are still found.
    EXPECT_EQ(searchArchive("more").hits.size(), 0u);
    EXPECT_EQ(searchArchive("modem").hits.size(), 2u);
}

TEST_F(ArchiveFailure, AnArchiveInUseIsSaidAfterAWhile) {
    writeFile("LOCAL.hg", kGrab);
    ASSERT_TRUE(archiveGrabName("LOCAL").ok());
    writeFile("MORE.hg", chatRecord(5, "More", {"more text"}));
    ArchiveDb other(kArchiveFile, OpenFor::kAdding);
    // Stays open through the add below, which therefore meets a busy archive. Declared after its
    // connection, the transaction is also destroyed before it.
    Transaction writing(other);
    PacketArchived added = archiveGrabName("MORE");
    expectOneLine(added.failure, "busy");
    EXPECT_NE(added.failure.find("in use by another NOVU"), std::string::npos) << added.failure;
}

TEST_F(ArchiveFailure, AFullDiskLeavesTheArchiveAsItWas) {
    fault::TinyDisk disk(dir() + "/disk", "2m");
    // Without the small disk there is nothing to fill, so the test is skipped.
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    writeFile("disk/LOCAL.hg", kGrab);
    // The small packet fits, so there is an archive with content to lose before the disk runs
    // full.
    ASSERT_TRUE(archivePacket("disk/LOCAL.hg", nullptr, "LOCAL.hg", "disk/novu.archive").ok());
    // BIG.hg is written outside disk/, so only the archive's growth meets the 2 MB limit.
    ASSERT_EQ(grabtool({"generate", "3000", "BIG.hg", "--seed", "4"}).status, 0);  // larger than the disk
    const std::string before = readFile("disk/novu.archive");
    PacketArchived added = archivePacket("BIG.hg", nullptr, "BIG.hg", "disk/novu.archive");
    expectOneLine(added.failure, "full disk");
    EXPECT_NE(added.failure.find("the disk is full"), std::string::npos) << added.failure;
    EXPECT_TRUE(readFile("disk/novu.archive") == before) << "the archive changed";
    // SQLite keeps its rollback journal under this name; one left behind would point to a
    // transaction that was not finished.
    EXPECT_FALSE(std::filesystem::exists("disk/novu.archive-journal"));
    EXPECT_EQ(searchArchive("modem", kDefaultResults, HitHeaders::kRead, "disk/novu.archive").hits.size(), 2u);
}

}  // namespace
}  // namespace novu::test
