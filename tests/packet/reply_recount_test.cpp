// Recount mode: only the line count of a header changes, files that cannot
// be counted stay as they are, and a failed rewrite leaves the old file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "packet/reply_packet.h"
#include "support/packet_files.h"
#include "support/run_program.h"
#include "reply_scratch.h"

namespace novu {
namespace {

using test::exists;
using test::lines;
using test::listDir;
using test::patternedHeader;
using test::readFile;
using test::withLineCount;
using test::writeFile;

// Runs recountReplies and writeReplyHeader on real files, first by direct call and then through
// the novu program. Each test writes a header file (.zid), in most cases with a text file (.zms)
// beside it, sets off the recount or the write, and compares whole files with patternedHeader or
// withLineCount, so a change in a byte outside the count fails as well. Relative names work
// because the fixtures make a scratch directory the working directory. Tests that take away
// permissions or lower the file size limit must undo that before they read the files back.
class Recount : public test::ScratchDirTest {};

TEST_F(Recount, OnlyBytes128And129Change) {
    // 999 is 0x03E7, so both count bytes start out different from those of 300 (0x2C and 0x01) and
    // a rewrite that misses one of them shows.
    const std::string old = patternedHeader(999);
    writeFile("MYG1.zid", old);
    // The count is one of line feeds: the open last line adds nothing, so 300 is expected and not
    // 301.
    writeFile("MYG1.zms", lines(300) + "no line feed");
    recountReplies("MYGRAB");
    std::string now = readFile("MYG1.zid");
    ASSERT_EQ(now.size(), 132u);
    EXPECT_EQ(now, withLineCount(old, 300));
    // Low byte first: 300 = 1 * 256 + 44, which puts 0x2C in byte 128 and 0x01 in byte 129.
    EXPECT_EQ(static_cast<unsigned char>(now[128]), 0x2C);
    EXPECT_EQ(static_cast<unsigned char>(now[129]), 0x01);
}

TEST_F(Recount, EveryMatchIsRecountedAndNothingElse) {
    struct File {
        const char* header;
        const char* text;
        // Different in each row and never 0, so a count taken from another row's text, or a header
        // left at its starting 0, cannot pass for the right one.
        int textLines;
        bool recounted;
    };
    // Grab name AB: the prefix AB also matches the headers of longer prefixes.
    const File files[] = {
        {"AB1.zid", "AB1.zms", 4, true},
        {"AB.zid", "AB.zms", 2, true},
        {"ABX.zid", "ABX.zms", 3, true},
        {"AB-4.zid", "AB-4.zms", 5, true},
        {"AB007.zid", "AB007.zms", 6, true},
        {"ABC2.zid", "ABC2.zms", 7, true},
        {"AB9.ZID", "AB9.zms", 8, false},    // extension in other case
        {"ab3.zid", "ab3.zms", 9, false},    // prefix in other case
        {"XY1.zid", "XY1.zms", 10, false},   // other prefix
        {"A1.zid", "A1.zms", 11, false},     // shorter than the prefix
    };
    for (const File& f : files) {
        writeFile(f.header, patternedHeader(0));
        writeFile(f.text, lines(f.textLines));
    }
    const std::vector<std::string> before = listDir();
    recountReplies("AB");
    for (const File& f : files) {
        // Rows that must not match are expected to keep the 0 they were written with, although a
        // text file with lines lies beside each of them.
        EXPECT_EQ(readFile(f.header), patternedHeader(f.recounted ? f.textLines : 0)) << f.header;
    }
    EXPECT_EQ(listDir(), before);  // nothing created or removed
}

TEST_F(Recount, GrabNameServesOnlyForThePrefix) {
    writeFile("MYG1.zid", patternedHeader(0));
    writeFile("MYG1.zms", lines(2));
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    writeFile("sub/MYG1.zid", patternedHeader(0));
    writeFile("sub/MYG1.zms", lines(5));
    // The part before the slash is dropped and the rest gives the prefix: MYG1.zid in the working
    // directory gets its 2, while the pair in sub, whose text has 5 lines, is left at 0.
    recountReplies("sub/MYGRAB");  // no grab file anywhere
    EXPECT_EQ(readFile("MYG1.zid"), patternedHeader(2));
    EXPECT_EQ(readFile("sub/MYG1.zid"), patternedHeader(0));
}

TEST_F(Recount, HeadersThatCannotBeCountedStayAsTheyAre) {
    const std::string header = patternedHeader(42);
    struct Case {
        const char* what;
        std::string headerBytes;
        // The text written is empty, so a recount that wrongly goes ahead would turn the 42 into
        // 0. The header of 131 bytes does contain bytes 128 and 129; it must be left alone because
        // the record as a whole is too short.
        bool withText;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no text file", header, false, header},
        {"header of 131 bytes", header.substr(0, 131), true, header.substr(0, 131)},
        {"empty header", "", true, ""},
        {"empty text file counts 0", header, true, withLineCount(header, 0)},
    };
    for (const Case& c : cases) {
        // The rows share one directory. Without this, a MYG1.zms from an earlier row could give a
        // later one a text file it should not have, and the count of names below would be off.
        for (const std::string& name : listDir()) {
            std::filesystem::remove_all(name);
        }
        writeFile("MYG1.zid", c.headerBytes);
        if (c.withText) {
            writeFile("MYG1.zms", "");
        }
        recountReplies("MYGRAB");
        EXPECT_EQ(readFile("MYG1.zid"), c.expected) << c.what;
        EXPECT_EQ(listDir().size(), c.withText ? 2u : 1u) << c.what;
    }
}

TEST_F(Recount, TextThatIsNoFileLeavesTheHeader) {
    const std::string header = patternedHeader(42);
    writeFile("MYG1.zid", header);
    ASSERT_EQ(::mkdir("MYG1.zms", 0755), 0);
    writeFile("MYG2.zid", header);
    // Opening a FIFO for reading normally blocks until some process opens it for writing. None
    // does here, so a plain open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo("MYG2.zms", 0644), 0);  // must not wait for a writer
    recountReplies("MYGRAB");
    EXPECT_EQ(readFile("MYG1.zid"), header);
    EXPECT_EQ(readFile("MYG2.zid"), header);
    // No value is different from 0: an empty text file counts 0 and the header is rewritten, while
    // here the 42 has to stay.
    EXPECT_FALSE(countTextLines("MYG2.zms").has_value());
}

TEST_F(Recount, UnreadableHeaderStaysAsItIs) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: a file without read permission can still be opened";
    }
    const std::string header = patternedHeader(42);
    writeFile("MYG1.zid", header);
    writeFile("MYG1.zms", lines(3));
    ASSERT_EQ(::chmod("MYG1.zid", 0), 0);
    recountReplies("MYGRAB");
    // Permission must come back before readFile, which could not open the file otherwise.
    ASSERT_EQ(::chmod("MYG1.zid", 0644), 0);
    EXPECT_EQ(readFile("MYG1.zid"), header);
}

TEST_F(Recount, RewriteKeepsThePermissions) {
    writeFile("MYG1.zid", patternedHeader(0));
    writeFile("MYG1.zms", lines(3));
    // A file made anew gets its mode from its creator and the umask, so a rewrite that puts a new
    // file in place has to carry 0640 over.
    ASSERT_EQ(::chmod("MYG1.zid", 0640), 0);
    recountReplies("MYGRAB");
    EXPECT_EQ(readFile("MYG1.zid"), patternedHeader(3));
    struct stat info {};
    ASSERT_EQ(::stat("MYG1.zid", &info), 0);
    // The mask removes the file type from st_mode and keeps the permission, set-ID and sticky
    // bits, so an added special bit would show too.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Lowers the largest file size this process may write, so that the next
// write of a header file fails part-way as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Ignored, it lets write return an error instead, so
        // this has to come before the limit is lowered.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        if (::getrlimit(RLIMIT_FSIZE, &old_) != 0) {
            return;
        }
        // Only the soft limit is changed. The hard limit stays as it was, which lets an
        // unprivileged process raise the soft one again in the destructor.
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() {
        // The limit goes back before the signal handler, so no write can meet the low limit with
        // the default action in force. If the limit was never lowered, only the handler is
        // restored.
        if (active_) {
            ::setrlimit(RLIMIT_FSIZE, &old_);
        }
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // True when a write beyond the limit really fails here.
    bool works() const {
        if (!active_) {
            return false;
        }
        int fd = ::open("probe", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            return false;
        }
        std::string bytes(kReplyHeaderSize, 'p');
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n == static_cast<ssize_t>(bytes.size())) {
            n = ::write(fd, bytes.data(), bytes.size());  // short first write: try on
        }
        ::close(fd);
        ::unlink("probe");
        // With a limit of 100 and a header of 132 bytes, the first write stores 100 and the result
        // is true; without enforcement both writes return 132 and it is false. The test for n < 0
        // comes first because -1 cast to size_t would be a huge number.
        return n < 0 || static_cast<std::size_t>(n) < bytes.size();
    }

private:
    rlimit old_{};
    bool active_ = false;
    void (*oldHandler_)(int) = SIG_DFL;
};

class FailingWrite : public test::ScratchDirTest {};

TEST_F(FailingWrite, WriteReplyHeaderLeavesTheOldFile) {
    const std::string old = patternedHeader(5);
    writeFile("MYG1.zid", old);
    {
        // The limit lasts to the end of this block, and also ends when GTEST_SKIP returns from the
        // test, so the checks after the block run under the old limit.
        FileSizeLimit limit(100);
        if (!limit.works()) {
            GTEST_SKIP() << "cannot make file writes fail here (RLIMIT_FSIZE not enforced)";
        }
        EXPECT_FALSE(writeReplyHeader("MYG1.zid", {"LOCAL", "S", "ALL", "ME", 0, 0, 9}));
        // There is no MYG2.zid yet: a failed write must not leave a partial new header either,
        // which the listing below confirms.
        EXPECT_FALSE(writeReplyHeader("MYG2.zid", {"LOCAL", "S", "ALL", "ME", 0, 0, 9}));
    }
    EXPECT_EQ(readFile("MYG1.zid"), old);
    EXPECT_EQ(listDir(), std::vector<std::string>{"MYG1.zid"});  // no temporary left
}

TEST_F(FailingWrite, RecountLeavesTheOldFile) {
    const std::string old = patternedHeader(5);
    writeFile("MYG1.zid", old);
    writeFile("MYG1.zms", lines(12));
    {
        FileSizeLimit limit(100);
        if (!limit.works()) {
            GTEST_SKIP() << "cannot make file writes fail here (RLIMIT_FSIZE not enforced)";
        }
        // Nothing is returned to check, so the file has to tell: a rewrite that got through would
        // show 12 in place of 5.
        recountReplies("MYGRAB");
    }
    EXPECT_EQ(readFile("MYG1.zid"), old);
    EXPECT_EQ(listDir(), (std::vector<std::string>{"MYG1.zid", "MYG1.zms"}));
}

TEST_F(FailingWrite, ReadOnlyDirectoryLeavesTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: a read-only directory does not stop writes";
    }
    const std::string old = patternedHeader(5);
    writeFile("MYG1.zid", old);
    writeFile("MYG1.zms", lines(12));
    // This bars creating, renaming and removing entries but leaves the mode of MYG1.zid alone, so
    // a header overwritten in place could still change and would be noticed.
    ASSERT_EQ(::chmod(".", 0555), 0);
    // EXPECT and not ASSERT: after a failure the test must still reach the chmod below, or the
    // scratch directory would stay read-only and its files could not be deleted.
    EXPECT_FALSE(writeReplyHeader("MYG1.zid", {"LOCAL", "S", "ALL", "ME", 0, 0, 9}));
    recountReplies("MYGRAB");
    ASSERT_EQ(::chmod(".", 0755), 0);
    EXPECT_EQ(readFile("MYG1.zid"), old);
    EXPECT_EQ(listDir(), (std::vector<std::string>{"MYG1.zid", "MYG1.zms"}));
}

TEST_F(FailingWrite, DirectoryInTheWayIsNotReplaced) {
    ASSERT_EQ(::mkdir("MYG1.zid", 0755), 0);
    // The file inside makes the directory non-empty, so a plain rmdir would fail and a recursive
    // removal would lose its text.
    writeFile("MYG1.zid/keep", "kept");
    EXPECT_FALSE(writeReplyHeader("MYG1.zid", {"LOCAL", "S", "ALL", "ME", 0, 0, 9}));
    EXPECT_EQ(readFile("MYG1.zid/keep"), "kept");
    EXPECT_EQ(listDir(), std::vector<std::string>{"MYG1.zid"});
}

// Runs the program in the current directory; returns its exit status and
// collects what it wrote to standard output and standard error.
int runNovu(const std::vector<std::string>& args, std::string& output) {
    test::RunOptions options;
    options.mergeErrors = true;
    test::ProgramRun run = test::runProgram(NOVU_EXE, args, ".", "", options);
    output = run.out;
    return run.status;
}

class RecountMode : public test::ScratchDirTest {
protected:
    void SetUp() override {
        test::ScratchDirTest::SetUp();
        // This makes the novu.cfg that the program runs with. The tests below spare it when they
        // clear the directory and expect it in their listings.
        test::writeConfig(".", "/bin/true", "FIRST LAST");
    }
};

TEST_F(RecountMode, PrintsNothingAndEndsWithStatus0) {
    for (const char* mode : {"*", "--recount"}) {
        // Each spelling of the mode starts from fresh headers. Otherwise the second would find the
        // counts already set by the first and pass without doing anything.
        for (const std::string& name : listDir()) {
            if (name != "novu.cfg") {
                std::filesystem::remove_all(name);
            }
        }
        writeFile("MYG1.zid", patternedHeader(0));
        writeFile("MYG1.zms", lines(4));
        writeFile("MYG2.zid", patternedHeader(7));
        writeFile("MYG2.zms", lines(1) + "open end");
        writeFile("MYGX.zid", patternedHeader(1));  // no text file
        writeFile("OTH1.zid", patternedHeader(0));
        writeFile("OTH1.zms", lines(2));

        std::string output = "unset";
        EXPECT_EQ(runNovu({mode, "MYGRAB"}, output), 0) << mode;
        EXPECT_EQ(output, "") << mode;
        EXPECT_EQ(readFile("MYG1.zid"), patternedHeader(4)) << mode;
        EXPECT_EQ(readFile("MYG2.zid"), patternedHeader(1)) << mode;
        EXPECT_EQ(readFile("MYGX.zid"), patternedHeader(1)) << mode;
        EXPECT_EQ(readFile("OTH1.zid"), patternedHeader(0)) << mode;
        EXPECT_FALSE(exists("MYGRAB.hg")) << mode;
    }
}

TEST_F(RecountMode, NoGrabFileAndNoPacketsIsFine) {
    for (const char* mode : {"*", "--recount"}) {
        // A plain name, one in a directory that does not exist and one that starts with a dot:
        // none has a grab file or a packet, and each run must still end with 0 and create nothing.
        for (const char* grab : {"MYGRAB", "elsewhere/MYGRAB", ".x"}) {
            std::string output = "unset";
            EXPECT_EQ(runNovu({mode, grab}, output), 0) << mode << " " << grab;
            EXPECT_EQ(output, "") << mode << " " << grab;
            EXPECT_EQ(listDir(), std::vector<std::string>{"novu.cfg"}) << mode << " " << grab;
        }
    }
}

TEST_F(RecountMode, DirectoryPartOfTheGrabNameIsNotSearched) {
    writeFile("MYG1.zid", patternedHeader(0));
    writeFile("MYG1.zms", lines(3));
    std::string output;
    // The named directory cannot be opened, yet the status is 0 and the header in the working
    // directory gets its 3.
    EXPECT_EQ(runNovu({"*", "/nonexistent/dir/MYGRAB"}, output), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(readFile("MYG1.zid"), patternedHeader(3));
}

}  // namespace
}  // namespace novu
