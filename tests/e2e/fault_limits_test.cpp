// Counts that a reply header cannot hold, and the permission bits of the
// files NOVU writes again (recounted headers, read marks).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "fault_support.h"
#include "packet/reply_packet.h"

namespace novu::fault {
namespace {

std::string headerBytes(uint16_t lineCount) {
    std::string bytes(kReplyHeaderSize, '\0');
    ReplyHeader h;
    h.conference = "CHAT";
    h.subject = "Long";
    h.to = "ALL";
    h.from = "SYSOP";
    h.lineCount = lineCount;
    encodeReplyHeader(h, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

// A text of 70,000 lines would be sent with its count cut to 16 bits
// (4464): it is not sent, the notice says why, and the text stays.
TEST(FaultLimits, TooManyLinesAreNotSent) {
    Scratch s;
    Scratch aside;
    writeConfig(s.path(), writeScript(aside.file("editor.sh"), "seq 70000 > \"$1\"\n"));
    makeGrab(s.path(), "PKT", packetDescription());

    Ending end = runWithKeys(s.path(), {"PKT"}, "pCHAT\rALL\rLong\r\rq\r\r");
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.out.find("Message not sent: more than 65535 lines!"), std::string::npos) << end.out;
    EXPECT_FALSE(s.exists("PKT1.zid"));
    EXPECT_EQ(s.read("PKT1.zms").size(), 408894u) << "the text stays";
}

// 65,535 lines still fit.
TEST(FaultLimits, TheLargestCountIsSent) {
    Scratch s;
    Scratch aside;
    writeConfig(s.path(), writeScript(aside.file("editor.sh"), "seq 65535 > \"$1\"\n"));
    makeGrab(s.path(), "PKT", packetDescription());

    Ending end = runWithKeys(s.path(), {"PKT"}, "pCHAT\rALL\rLong\r\rq\r\r");
    EXPECT_TRUE(end.exited);
    ASSERT_TRUE(s.exists("PKT1.zid"));
    EXPECT_EQ(s.read("PKT1.zid").substr(128, 2), std::string("\xFF\xFF", 2));
}

// Recount leaves a header whose text has grown past the count as it is.
TEST(FaultLimits, RecountLeavesATooLongTextsHeader) {
    Scratch s;
    writeConfig(s.path());
    s.write("PKT1.zid", headerBytes(3));
    std::string text;
    for (int k = 0; k < 70000; ++k) text += "line\n";
    s.write("PKT1.zms", text);

    Ending end = runWithKeys(s.path(), {"*", "PKT"}, "");
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(s.read("PKT1.zid"), headerBytes(3));
}

// The recounted header keeps its permission bits, but never set-user-ID,
// set-group-ID or sticky; the read marks keep those of the file replaced.
TEST(FaultLimits, PermissionBitsOfRewrittenFiles) {
    Scratch s;
    writeConfig(s.path());
    s.write("PKT1.zid", headerBytes(0));
    s.write("PKT1.zms", "one\ntwo\n");
    ASSERT_EQ(::chmod(s.file("PKT1.zid").c_str(), 07640), 0);
    Ending recount = runWithKeys(s.path(), {"*", "PKT"}, "");
    EXPECT_EQ(recount.status, 0);
    struct stat header {};
    ASSERT_EQ(::stat(s.file("PKT1.zid").c_str(), &header), 0);
    EXPECT_EQ(header.st_mode & 07777, 0640u);
    EXPECT_EQ(s.read("PKT1.zid"), headerBytes(2));

    makeGrab(s.path(), "PKT", packetDescription());
    s.write("PKT.rdx", std::string(10, '\0'));
    ASSERT_EQ(::chmod(s.file("PKT.rdx").c_str(), 0600), 0);
    Ending reading = runWithKeys(s.path(), {"PKT"}, "q\r\r");
    EXPECT_EQ(reading.status, 1);
    struct stat marks {};
    ASSERT_EQ(::stat(s.file("PKT.rdx").c_str(), &marks), 0);
    EXPECT_EQ(marks.st_mode & 07777, 0600u);
    EXPECT_EQ(s.read("PKT.rdx")[0], '\1') << "the marks were written";
}

}  // namespace
}  // namespace novu::fault
