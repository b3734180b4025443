// Reading packets: ZIP archives and directories, member names, the refusal
// of every other format (named), of names that leave the packet, oversized
// members and bombs, and links passed over, never followed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "qwk/packet_files.h"
#include "qwk/qwk_error.h"
#include "support/qwk_packet.h"
#include "support/scratch_dir.h"

namespace novu::test {
namespace {

using qwk::PacketFiles;
using qwk::PacketLimits;
using qwk::QwkError;

bool all(const std::string&) { return true; }

// The text of the QwkError reading bytes raises, or "" when none.
std::string refusal(const std::string& bytes, const PacketLimits& limits = PacketLimits()) {
    try {
        qwk::readPacketBytes(bytes, qwk::isImportMember, "P.QWK", limits);
    } catch (const QwkError& e) {
        return e.what();
    }
    return "";
}

std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 1;
    for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    return bytes;
}

TEST(QwkPacketFiles, ZipMembersStoredAndDeflated) {
    Members members = {{"GENBBS/control.dat", "C"}, {"Messages.Dat", "M"}, {"DOOR.ID", "D"}, {"000.NDX", "N"}};
    std::vector<ZipTestEntry> stored;
    for (const auto& [name, bytes] : members) stored.push_back({name, bytes});
    stored[1].deflate = true;
    for (const std::string& zip : {archiveOf(members), zipOf(stored)}) {
        PacketFiles files = qwk::readPacketBytes(zip, qwk::isImportMember, "P");
        ASSERT_EQ(files.members.size(), 3u);  // the index is not read
        EXPECT_EQ(*files.find("CONTROL.DAT"), "C");
        EXPECT_EQ(*files.find("MESSAGES.DAT"), "M");
        EXPECT_EQ(*files.find("DOOR.ID"), "D");
        EXPECT_EQ(files.find("000.NDX"), nullptr);
        EXPECT_EQ(files.damage, "");
    }
    // The writer's own archives read back the same, large members too.
    const std::string large = noise(3u << 20);
    PacketFiles back = qwk::readPacketBytes(
        qwk::zipArchive({{"A.MSG", std::string(300, '\xE3')}, {"B", ""}, {"C", large}}, 0), all, "R");
    EXPECT_EQ(*back.find("A.MSG"), std::string(300, '\xE3'));
    EXPECT_EQ(*back.find("B"), "");
    EXPECT_EQ(*back.find("C"), large);
}

TEST(QwkPacketFiles, OtherFormatsAreRefusedByName) {
    std::string tar(1024, '\0');
    tar.replace(0, 11, "CONTROL.DAT");
    tar.replace(257, 6, std::string("ustar\0", 6));
    struct Kind {
        std::string bytes;
        std::string named;
    };
    for (const Kind& k : std::vector<Kind>{
             {tar, "a tar archive"},
             {std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10) + noise(100), "gzip-compressed data"},
             {"BZh91AY&SY" + noise(100), "bzip2-compressed data"},
             {std::string("\xFD" "7zXZ\0", 6) + noise(100), "xz-compressed data"},
             {std::string("\x28\xB5\x2F\xFD", 4) + noise(100), "zstd-compressed data"},
             {"LRZI" + std::string(20, '\0') + noise(100), "lrzip-compressed data"},
             {std::string("7z\xBC\xAF\x27\x1C", 6) + noise(100), "a 7z archive"},
             {std::string("Rar!\x1A\x07\x01", 7) + noise(100), "a RAR archive"},
             {std::string("\x60\xEA", 2) + noise(100), "an ARJ archive"},
             {std::string("\x1F\0-lh5-", 7) + noise(100), "an LHA archive"},
         }) {
        SCOPED_TRACE(k.named);
        EXPECT_EQ(refusal(k.bytes), "P.QWK is " + k.named +
                                        ", not a ZIP archive: NOVU reads a packet only as a ZIP archive or as a "
                                        "directory of its files. Unpack it into a directory and give NOVU the "
                                        "directory.");
    }
    EXPECT_NE(refusal("garbage, not an archive at all").find("not a ZIP archive"), std::string::npos);
    // Cut short, a ZIP archive lacks its directory.
    EXPECT_NE(refusal(archiveOf({{"MESSAGES.DAT", noise(5000)}}).substr(0, 3000)).find("cut short"),
              std::string::npos);
    // Members compressed in ways NOVU does not read, and encrypted ones.
    EXPECT_NE(refusal(zipOf({{"MESSAGES.DAT", "x", false, 12}})).find("MESSAGES.DAT is compressed with bzip2"),
              std::string::npos);
    EXPECT_NE(refusal(zipOf({{"CONTROL.DAT", "x", false, 0, 0, 1}})).find("CONTROL.DAT is encrypted"),
              std::string::npos);
    EXPECT_EQ(refusal(zipOf({{"OTHER.BIN", "x", false, 14}})), "");  // not read: not refused
}

TEST(QwkPacketFiles, MemberNames) {
    struct Name {
        std::string path;
        std::string base;  // "" when refused
    };
    for (const Name& n : std::vector<Name>{{"messages.dat", "MESSAGES.DAT"},
                                           {"a/b/Control.Dat", "CONTROL.DAT"},
                                           {"DOS\\DIR\\HEADERS.DAT", "HEADERS.DAT"},
                                           {"./x..y", "X..Y"},
                                           {"../CONTROL.DAT", ""},
                                           {"a/../../CONTROL.DAT", ""},
                                           {"/etc/CONTROL.DAT", ""},
                                           {"C:\\QWK\\CONTROL.DAT", ""},
                                           {"..\\MESSAGES.DAT", ""},
                                           {"dir/..", ""}}) {
        SCOPED_TRACE(n.path);
        std::string base, error;
        try {
            base = qwk::memberBaseName(n.path, "P");
        } catch (const QwkError& e) {
            error = e.what();
        }
        EXPECT_EQ(base, n.base);
        if (n.base.empty()) {
            EXPECT_NE(error.find("outside the packet; refused"), std::string::npos) << error;
        }
    }
    EXPECT_NE(refusal(archiveOf({{"../../CONTROL.DAT", "x"}})).find("\"../../CONTROL.DAT\", outside the packet"),
              std::string::npos);
    EXPECT_EQ(refusal(archiveOf({{"control.dat", "a"}, {"x/CONTROL.DAT", "b"}})),
              "P.QWK: the packet holds two files named CONTROL.DAT; refused");
}

TEST(QwkPacketFiles, LinksAndDirectoriesInAnArchiveArePassedOver) {
    std::vector<ZipTestEntry> entries = {{"CONTROL.DAT", "C"},
                                         {"MESSAGES.DAT", "/etc/passwd", false, 0, S_IFLNK | 0777},
                                         {"HEADERS.DAT/", ""},
                                         {"DOOR.ID", "D", false, 0, S_IFREG | 0644}};
    PacketFiles files = qwk::readPacketBytes(zipOf(entries), qwk::isImportMember, "P");
    EXPECT_EQ(files.members.size(), 2u);
    EXPECT_EQ(files.find("MESSAGES.DAT"), nullptr);
    EXPECT_EQ(*files.find("DOOR.ID"), "D");
    EXPECT_EQ(files.passedOver, 1u);  // the link; the directory has no base name
}

TEST(QwkPacketFiles, SizesBombsAndDamage) {
    PacketLimits small;
    small.maxMemberBytes = 1000;
    EXPECT_NE(refusal(archiveOf({{"MESSAGES.DAT", std::string(1001, 'x')}}), small).find("MESSAGES.DAT"),
              std::string::npos);
    EXPECT_EQ(refusal(archiveOf({{"MESSAGES.DAT", std::string(1000, 'x')}}), small), "");
    // A member that says it is small and is not: no more than it says is
    // unpacked.
    PacketFiles lying =
        qwk::readPacketBytes(zipOf({{"MESSAGES.DAT", std::string(5000, 'x'), true, 0, 0, 0, 10}}), all, "P", small);
    EXPECT_EQ(*lying.find("MESSAGES.DAT"), std::string(10, 'x'));
    EXPECT_EQ(lying.damage, "MESSAGES.DAT: it unpacks to more than its size");
    // Only members that are read count: a large other file is passed over.
    EXPECT_EQ(refusal(archiveOf({{"BIG.TXT", std::string(5000, 'x')}}), small), "");
    PacketLimits fewEntries;
    fewEntries.maxMembers = 3;
    EXPECT_NE(refusal(archiveOf({{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}}), fewEntries).find("more than 3 files"),
              std::string::npos);
    EXPECT_EQ(refusal(archiveOf({{"A", ""}, {"B", ""}, {"C", ""}}), fewEntries), "");
    // 64 MiB of blanks packed into a few hundred KiB, whether the archive
    // says so or claims a small size.
    const std::string blanks(64u << 20, ' ');
    std::string bomb = archiveOf({{"MESSAGES.DAT", blanks}});
    ASSERT_LT(bomb.size(), 1u << 20);
    EXPECT_NE(refusal(bomb).find("archive bomb"), std::string::npos) << refusal(bomb);
    EXPECT_EQ(qwk::readPacketBytes(zipOf({{"MESSAGES.DAT", blanks, true, 0, 0, 0, 1000}}), all, "P")
                  .find("MESSAGES.DAT")->size(),
              1000u);
    // A member left unread lends no room: each member counts against its
    // own packed size.
    std::string dodge = zipOf({{"NOISE.BIN", noise(2u << 20)}, {"HEADERS.DAT", std::string(16u << 20, '['), true}});
    EXPECT_NE(refusal(dodge).find("archive bomb"), std::string::npos) << refusal(dodge);

    // Damage inside a member: what came of it is kept, and why it ended.
    std::string text = noise(200000);
    for (char& c : text) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    std::string zip = zipOf({{"CONTROL.DAT", "C"}, {"MESSAGES.DAT", text, true}});
    std::string damaged = zip;
    for (std::size_t i = 60000; i < 60100; ++i) damaged[i] = '\xFF';
    PacketFiles cut = qwk::readPacketBytes(damaged, qwk::isImportMember, "P.QWK");
    EXPECT_NE(cut.damage.find("MESSAGES.DAT: "), std::string::npos);
    EXPECT_EQ(*cut.find("CONTROL.DAT"), "C");
    ASSERT_NE(cut.find("MESSAGES.DAT"), nullptr);
    const std::string& got = *cut.find("MESSAGES.DAT");
    EXPECT_EQ(got.substr(0, 80000), text.substr(0, 80000));
    // A wrong CRC, and a member shorter than it says.
    std::string badCrc = zipOf({{"MESSAGES.DAT", "hello"}});
    badCrc[14] ^= 1;                              // in the local header
    badCrc[badCrc.find("PK\x01\x02") + 16] ^= 1;  // and in the directory
    EXPECT_EQ(qwk::readPacketBytes(badCrc, all, "P").damage, "MESSAGES.DAT: its CRC does not match");
    EXPECT_EQ(qwk::readPacketBytes(zipOf({{"MESSAGES.DAT", "hello", false, 0, 0, 0, 9}}), all, "P").damage,
              "MESSAGES.DAT: it is shorter than it says");
}

TEST(QwkPacketFiles, Directories) {
    ScratchDir dir("novu-qwk");
    ASSERT_EQ(::mkdir(dir.file("p").c_str(), 0755), 0);
    dir.write("p/control.DAT", "C");
    dir.write("p/messages.dat", "M");
    dir.write("p/other.txt", "O");
    dir.write("secret", "S");
    ASSERT_EQ(::symlink("/dev/zero", dir.file("p/HEADERS.DAT").c_str()), 0);  // never read
    ASSERT_EQ(::symlink(dir.file("secret").c_str(), dir.file("p/TOREADER.EXT").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("p/door.id").c_str(), 0600), 0);  // never waited for
    PacketFiles files = qwk::readPacket(dir.file("p"), qwk::isImportMember);
    EXPECT_EQ(files.members.size(), 2u);
    EXPECT_EQ(*files.find("CONTROL.DAT"), "C");
    EXPECT_EQ(*files.find("MESSAGES.DAT"), "M");
    EXPECT_EQ(files.passedOver, 3u);

    std::string streamed;
    qwk::StreamResult result = qwk::streamMember(dir.file("p"), "MESSAGES.DAT",
                                                 [&streamed](const char* data, std::size_t size) { streamed.append(data, size); });
    EXPECT_TRUE(result.found);
    EXPECT_EQ(streamed, "M");
    EXPECT_FALSE(qwk::streamMember(dir.file("p"), "HEADERS.DAT", [](const char*, std::size_t) {}).found);

    dir.write("p/CONTROL.DAT", "again");
    EXPECT_THROW(qwk::readPacket(dir.file("p"), qwk::isImportMember), QwkError);
    dir.write("p/MESSAGES.DAT", "again");
    EXPECT_THROW(qwk::streamMember(dir.file("p"), "MESSAGES.DAT", [](const char*, std::size_t) {}), QwkError);
    EXPECT_THROW(qwk::readPacket(dir.file("missing.qwk"), qwk::isImportMember), QwkError);
}

}  // namespace
}  // namespace novu::test
