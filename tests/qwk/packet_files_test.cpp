// Reading packets: archive formats, member names, directories, and the
// refusal of names that leave the packet, oversized members and bombs.
#include <gtest/gtest.h>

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

TEST(QwkPacketFiles, FormatsAndNames) {
    Members members = {{"GENBBS/control.dat", "C"}, {"Messages.Dat", "M"}, {"DOOR.ID", "D"}, {"000.NDX", "N"}};
    for (const auto& [format, gzip] : std::vector<std::pair<std::string, bool>>{
             {"zip", false}, {"ustar", true}, {"7zip", false}, {"cpio", false}}) {
        SCOPED_TRACE(format);
        PacketFiles files = qwk::readPacketBytes(archiveOf(members, format, gzip), qwk::isImportMember, "P");
        ASSERT_EQ(files.members.size(), 3u);  // the index is not read
        EXPECT_EQ(*files.find("CONTROL.DAT"), "C");
        EXPECT_EQ(*files.find("MESSAGES.DAT"), "M");
        EXPECT_EQ(*files.find("DOOR.ID"), "D");
        EXPECT_EQ(files.find("000.NDX"), nullptr);
    }
    // The writer's own archives read back the same.
    PacketFiles back = qwk::readPacketBytes(qwk::zipArchive({{"A.MSG", std::string(300, '\xE3')}, {"B", ""}}, 0), all, "R");
    EXPECT_EQ(*back.find("A.MSG"), std::string(300, '\xE3'));
    EXPECT_EQ(*back.find("B"), "");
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
    EXPECT_NE(refusal(archiveOf({{"../../CONTROL.DAT", "x"}}, "ustar")).find("\"../../CONTROL.DAT\", outside the packet"),
              std::string::npos);
    EXPECT_EQ(refusal(archiveOf({{"control.dat", "a"}, {"x/CONTROL.DAT", "b"}})),
              "P.QWK: the packet holds two files named CONTROL.DAT; refused");
}

TEST(QwkPacketFiles, SizesAndBombs) {
    PacketLimits small;
    small.maxMemberBytes = 1000;
    EXPECT_NE(refusal(archiveOf({{"MESSAGES.DAT", std::string(1001, 'x')}}), small).find("MESSAGES.DAT"),
              std::string::npos);
    EXPECT_EQ(refusal(archiveOf({{"MESSAGES.DAT", std::string(1000, 'x')}}), small), "");
    // Only members that are read count: a large other file is passed over.
    EXPECT_EQ(refusal(archiveOf({{"BIG.TXT", std::string(5000, 'x')}}), small), "");
    PacketLimits fewEntries;
    fewEntries.maxMembers = 3;
    EXPECT_NE(refusal(archiveOf({{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}}), fewEntries).find("more than 3 files"),
              std::string::npos);
    // 64 MiB of blanks packed into a few hundred KiB.
    std::string bomb = archiveOf({{"MESSAGES.DAT", std::string(64u << 20, ' ')}});
    ASSERT_LT(bomb.size(), 1u << 20);
    EXPECT_NE(refusal(bomb).find("archive bomb"), std::string::npos) << refusal(bomb);
    EXPECT_NE(refusal("garbage, not an archive at all").find("cannot open the packet"), std::string::npos);
    std::string noise(100000, '\0');
    uint32_t state = 1;
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    // An archive cut short: what came of the member is kept, and why it ended.
    PacketFiles cut = qwk::readPacketBytes(archiveOf({{"CONTROL.DAT", "C"}, {"MESSAGES.DAT", noise}}).substr(0, 3000),
                                           qwk::isImportMember, "P.QWK");
    EXPECT_FALSE(cut.damage.empty());
    EXPECT_EQ(*cut.find("CONTROL.DAT"), "C");
    ASSERT_NE(cut.find("MESSAGES.DAT"), nullptr);
    EXPECT_EQ(*cut.find("MESSAGES.DAT"), noise.substr(0, cut.find("MESSAGES.DAT")->size()));
    EXPECT_LT(cut.find("MESSAGES.DAT")->size(), noise.size());
    EXPECT_TRUE(refusal(archiveOf({{"MESSAGES.DAT", noise}}).substr(0, 20)).find("cannot") != std::string::npos);
}

TEST(QwkPacketFiles, Directories) {
    ScratchDir dir("novu-qwk");
    ASSERT_EQ(::mkdir(dir.file("p").c_str(), 0755), 0);
    dir.write("p/control.DAT", "C");
    dir.write("p/messages.dat", "M");
    dir.write("p/other.txt", "O");
    ASSERT_EQ(::symlink("/dev/zero", dir.file("p/HEADERS.DAT").c_str()), 0);  // never read
    ASSERT_EQ(::mkdir(dir.file("p/DOOR.ID").c_str(), 0755), 0);
    PacketFiles files = qwk::readPacket(dir.file("p"), qwk::isImportMember);
    EXPECT_EQ(files.members.size(), 2u);
    EXPECT_EQ(*files.find("CONTROL.DAT"), "C");
    EXPECT_EQ(*files.find("MESSAGES.DAT"), "M");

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
