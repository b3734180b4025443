// Files NOVU cannot write: a read-only grab file, a directory that takes no
// new file, a read-only file system, and a disk that fills up while the read
// marks, a reply header or a recounted header are written. NOVU says what the
// fixed messages say, and every file it had stays byte for byte.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_support.h"
#include "packet/reply_packet.h"

namespace novu::fault {
namespace {

using Files = std::vector<std::string>;

std::string replyHeaderBytes(const std::string& subject, uint16_t lineCount) {
    std::string bytes(kReplyHeaderSize, '\0');
    ReplyHeader h;
    h.conference = "CHAT";
    h.subject = subject;
    h.to = "ANNA BERG";
    h.from = "SYSOP";
    h.replyTo = 101;
    h.lineCount = lineCount;
    encodeReplyHeader(h, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

struct PermissionCase {
    const char* name;
    bool records;      // a packet, or an empty grab file
    mode_t grabMode;
    mode_t dirMode;
    const char* out;   // standard output, byte for byte
    int status;
};

// Cases show by their names in test listings.
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

class FaultPermissions : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(FaultPermissions, FixedMessageAndNothingChanged) {
    const PermissionCase& c = GetParam();
    std::string why;
    if (!canRunAsNobody(why)) GTEST_SKIP() << why;
    Scratch s;
    writeConfig(s.path());
    if (c.records) {
        ASSERT_TRUE(makeGrab(s.path(), "PKT", packetDescription()));
    } else {
        s.write("PKT.hg", "");
    }
    ::chmod(s.file("PKT.hg").c_str(), c.grabMode);
    ::chmod(s.path().c_str(), c.dirMode);
    auto before = snapshot(s.path());

    Session::Options asUser;
    asUser.asNobody = true;  // as root only: permission bits do not stop root
    Ending end = runWithKeys(s.path(), {"PKT"}, "q\r\r", asUser);

    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.out, c.out);
    EXPECT_EQ(changedFiles(before, snapshot(s.path())), Files{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultPermissions,
    ::testing::Values(
        PermissionCase{"ReadOnlyGrabFile", true, 0444, 0755, "PKT.HG not found!", 1},
        PermissionCase{"ReadOnlyEmptyGrabFile", false, 0444, 0755, "PKT.HG not found!", 1},
        // The grab file could take the placeholder, but the index cannot be
        // created: the grab file stays as it was, empty.
        PermissionCase{"DirectoryWithoutWriteAccess", true, 0666, 0555, "\nCannot create PKT.idx!\n", 8},
        PermissionCase{"DirectoryWithoutWriteAccessEmptyGrabFile", false, 0666, 0555,
                       "\nCannot create PKT.idx!\n", 8}),
    [](const ::testing::TestParamInfo<PermissionCase>& info) { return std::string(info.param.name); });

TEST(FaultFiles, ReadOnlyFileSystem) {
    Scratch s;
    TinyDisk disk(s.file("disk"), "1m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    writeConfig(disk.dir());
    ASSERT_TRUE(makeGrab(disk.dir(), "PKT", packetDescription()));
    writeFile(disk.dir() + "/PKT.rdx", std::string(10, '\1'));
    ASSERT_EQ(::mount(nullptr, disk.dir().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    auto before = snapshot(disk.dir());

    Ending reading = runWithKeys(disk.dir(), {"PKT"}, "q\r\r");
    EXPECT_TRUE(reading.exited);
    EXPECT_EQ(reading.status, 1);
    EXPECT_EQ(reading.out, "PKT.HG not found!");

    Ending recount = runWithKeys(disk.dir(), {"--recount", "PKT"}, "");
    EXPECT_TRUE(recount.exited);
    EXPECT_EQ(recount.status, 0);
    EXPECT_EQ(recount.out, "");
    EXPECT_EQ(changedFiles(before, snapshot(disk.dir())), Files{});
}

// Recount mode cannot put a new header in place: the old one stays.
TEST(FaultFiles, RecountInADirectoryWithoutWriteAccess) {
    std::string why;
    if (!canRunAsNobody(why)) GTEST_SKIP() << why;
    Scratch s;
    writeConfig(s.path());
    s.write("PKT1.zid", replyHeaderBytes("Stale count", 0));
    s.write("PKT1.zms", "one\ntwo\nthree\n");
    ::chmod(s.path().c_str(), 0555);
    auto before = snapshot(s.path());

    Session::Options asUser;
    asUser.asNobody = true;
    Ending end = runWithKeys(s.path(), {"*", "PKT"}, "", asUser);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.out, "");
    EXPECT_EQ(changedFiles(before, snapshot(s.path())), Files{});
}

constexpr const char* kFarewell = "\x1b[2J\nThank you for using NOVU!\n\n";
constexpr const char* kMarksNotSaved = "Read marks could not be saved!\n";
constexpr const char* kArchiveAside = "Archiving PKT.hg failed: novu.archive is not an ordinary file.\n";

// The archive, which would share the small disk and give room back as its
// add fails, out of the way: a directory at its name, which takes no room
// and is said once at the end.
void putArchiveAside(const std::string& dir) { fs::create_directory(dir + "/novu.archive"); }

// The disk fills up after the index was written and removed, right before
// the read marks are written at the end.
TEST(FaultDiskFull, ReadMarksKeepTheOldFileAndTheFarewellSaysSo) {
    Scratch s;
    TinyDisk disk(s.file("disk"), "256k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string& dir = disk.dir();
    writeConfig(dir);
    ASSERT_TRUE(makeGrab(dir, "PKT", packetDescription()));
    putArchiveAside(dir);
    const std::string oldMarks("\0\1\0\0\1\0\0\0\0\1", 10);
    writeFile(dir + "/PKT.rdx", oldMarks);

    {
        Session novu(dir, {"PKT"}, {});
        ASSERT_TRUE(novu.waitFor("00001/00010")) << novu.output();
        novu.send("dd");  // marks that would change the file
        novu.send("q\r");
        ASSERT_TRUE(novu.waitFor("Keep grab-file: ")) << novu.output();
        auto before = snapshot(dir);
        ASSERT_TRUE(disk.fill());
        novu.send("\r");
        Ending end = novu.finish();

        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 1);
        std::string ending = std::string(kFarewell) + kMarksNotSaved + kArchiveAside;
        ASSERT_GE(end.out.size(), ending.size());
        EXPECT_EQ(end.out.substr(end.out.size() - ending.size()), ending);
        auto after = snapshot(dir);
        after.erase("filler");
        EXPECT_EQ(changedFiles(before, after), Files{});  // no half-written or temporary file
        EXPECT_EQ(readFile(dir + "/PKT.rdx"), oldMarks);
        EXPECT_FALSE(fs::exists(dir + "/PKT.idx"));
    }

    // With room again the same quit writes the marks: the fault was the disk.
    disk.unfill();
    Ending again = runWithKeys(dir, {"PKT"}, "ddq\r\r");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out.find(kMarksNotSaved), std::string::npos);
    EXPECT_NE(readFile(dir + "/PKT.rdx"), oldMarks);
}

// The editor saves the text and then the disk is full: the header of the new
// packet is not written, not even in part; the text stays for another try and
// the earlier packet is untouched.
TEST(FaultDiskFull, ReplyHeaderIsNotWrittenAndTheTextStays) {
    Scratch s;
    TinyDisk disk(s.file("disk"), "256k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string& dir = disk.dir();
    const std::string editor =
        writeScript(s.file("editor.sh"), "printf 'my reply\\n' >> \"$1\"\ncat /dev/zero > '" + dir +
                                             "/filler' 2>/dev/null\nexit 0\n");
    writeConfig(dir, editor);
    ASSERT_TRUE(makeGrab(dir, "PKT", packetDescription()));
    putArchiveAside(dir);
    writeFile(dir + "/PKT1.zid", replyHeaderBytes("Earlier post", 2));
    writeFile(dir + "/PKT1.zms", "earlier\ntext\n");
    auto before = snapshot(dir);

    // 'Q' quits without read marks, which could take the index file's room.
    Ending end = runWithKeys(dir, {"PKT"}, "pCHAT\rALL\rHello\r" "\r" "Q\r\r");

    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.out.find("Are you sure to send this message: "), std::string::npos);
    auto after = snapshot(dir);
    after.erase("filler");
    EXPECT_EQ(changedFiles(before, after), Files{"+PKT2.zms"});
    EXPECT_EQ(readFile(dir + "/PKT2.zms"), "my reply\n");
}

// Recount mode on a full disk leaves the header with its old count, byte for
// byte; with room again it brings the count up to date.
TEST(FaultDiskFull, RecountLeavesTheOldHeaderByteForByte) {
    Scratch s;
    TinyDisk disk(s.file("disk"), "256k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string& dir = disk.dir();
    writeConfig(dir);
    const std::string header = replyHeaderBytes("Stale count", 0);
    writeFile(dir + "/PKT1.zid", header);
    writeFile(dir + "/PKT1.zms", "one\ntwo\nthree\n");
    ASSERT_TRUE(disk.fill());
    auto before = snapshot(dir);

    Ending full = runWithKeys(dir, {"*", "PKT"}, "");
    EXPECT_TRUE(full.exited);
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(changedFiles(before, snapshot(dir)), Files{});

    disk.unfill();
    Ending roomy = runWithKeys(dir, {"*", "PKT"}, "");
    EXPECT_EQ(roomy.status, 0);
    std::string recounted = header;
    recounted[128] = 3;
    EXPECT_EQ(readFile(dir + "/PKT1.zid"), recounted);
}

}  // namespace
}  // namespace novu::fault
