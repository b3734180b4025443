// Damaged and extreme packets through the real executable: a line count of
// 65535 over a short body, counted strings longer than their fields, 65,535
// records, and body lines of 255 bytes. No crash, a bounded time, and a
// screen that shows what the packet holds.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_support.h"
#include "packet/grab_record.h"
#include "support/grab_bytes.h"

namespace novu::fault {
namespace {

// Sanitizer build on a loaded machine included; a healthy run takes a
// fraction of it.
constexpr double kBoundSeconds = 45.0;

using test::recordBytes;

// Entered on 2nd May, 1996 at 10:00.
MessageHeader plainHeader(uint16_t number, const std::string& subject) {
    MessageHeader h = test::chatHeader(number, subject);
    h.month = 5;
    h.day = 2;
    h.hour = 10;
    h.minute = 0;
    return h;
}

TEST(FaultHostile, LineCount65535OverAShortBody) {
    Scratch s;
    writeConfig(s.path());
    writeFile(s.file("PKT.hg"), recordBytes(plainHeader(7, "Cut short"), {"one", "two", "three"}, 65535));

    // Show, page on, back, to the end, to the start, one line on, quit.
    Ending end = runWithKeys(s.path(), {"PKT"}, " \x08><\r q\r\r");

    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    EXPECT_LT(end.seconds, kBoundSeconds);
    EXPECT_NE(end.out.find("   Entered on 2nd May, 1996 at 10:00, 65535 lines.\x1b[K\n"), std::string::npos);
    for (const char* line : {"one", "two", "three"}) {
        EXPECT_NE(end.out.find(std::string("\x1b[0;32m") + line + "\x1b[K\n"), std::string::npos) << line;
    }
    // Six header lines and 65535 body lines: the window runs past 16 bits.
    EXPECT_NE(end.out.find("14/65541"), std::string::npos);
    EXPECT_NE(end.out.find("Thank you for using NOVU!"), std::string::npos);
}

TEST(FaultHostile, CountedStringsLongerThanTheirFieldsAreCutAtTheFieldEnd) {
    Scratch s;
    writeConfig(s.path());
    const std::string conference = "ABCDEFGHIJKLMNOPQRS";                        // 19
    const std::string from = "FROM-FROM-FROM-FROM-FROM-FROM-";                   // 30
    const std::string to = "TO-TO-TO-TO-TO-TO-TO-TO-TO-TO-";                     // 30
    const std::string subject = "Subject of forty characters, exactly...!";     // 40
    MessageHeader h = plainHeader(5, subject);
    h.conference = conference;
    h.from = from;
    h.to = to;
    std::string bytes = recordBytes(h, {"body"});
    for (std::size_t lengthByte : {0u, 25u, 56u, 87u}) bytes[lengthByte] = '\xff';
    writeFile(s.file("PKT.hg"), bytes);

    Ending end = runWithKeys(s.path(), {"PKT"}, "q\r\r");

    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.out.find(" [" + conference + "]  "), std::string::npos) << "status bar";
    EXPECT_NE(end.out.find("\x1b[1;33mSubject: " + subject + "\x1b[K\n"), std::string::npos);
    EXPECT_NE(end.out.find(conference + " message 5 from \x1b[1;37m" + from + "\x1b[0;36m to \x1b[1;37m" + to.substr(0, 10)),
              std::string::npos);
    EXPECT_NE(end.out.find("    5: " + from + " -> " + to + "   ["), std::string::npos) << "list line";
}

TEST(FaultHostile, A65535RecordGrabFileReachesItsLastRecord) {
    Scratch s;
    writeConfig(s.path());
    Ending made = runWithKeys(s.path(), {"generate", "65535", s.file("BIG.hg"), "--lines", "0-1", "--unlisted", "0"},
                              "", {}, GRABTOOL_EXE);
    ASSERT_EQ(made.status, 0) << made.out;

    // Page Down to the end of the list (8191 pages of 8), show the last
    // position, quit and keep.
    std::string keys;
    for (int k = 0; k < 8191; ++k) keys += "\x1b[6~";
    keys += "\rq\r\r";
    Ending end = runWithKeys(s.path(), {"BIG"}, keys);

    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    EXPECT_LT(end.seconds, kBoundSeconds);
    EXPECT_NE(end.out.find("00001/65535"), std::string::npos);
    EXPECT_NE(end.out.find("65535/65535"), std::string::npos) << "the last record is shown";
    std::string marks = s.read("BIG.rdx");
    ASSERT_EQ(marks.size(), 65535u);
    EXPECT_EQ(marks.back(), '\1');
    EXPECT_FALSE(s.exists("BIG.idx"));
}

TEST(FaultHostile, BodyLinesOf255BytesAreShownInOneRowAndSavedAsStored) {
    Scratch s;
    writeConfig(s.path());
    const std::string letters = std::string(254, 'B') + "E";
    std::string controls;
    while (controls.size() < 255) controls += "\x1b]2;title\x07\x1b[6n\x9b\x05";
    controls.resize(255);
    std::string shown = controls;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '\xfe';
    }
    writeFile(s.file("PKT.hg"), recordBytes(plainHeader(3, "Long lines"), {letters, controls}));

    Ending end = runWithKeys(s.path(), {"PKT"}, "osaved.txt\rq\r\r");

    EXPECT_EQ(end.status, 1);
    // A row holds 79 columns: the rest of the line is not written, so it
    // cannot wrap and scroll the screen.
    EXPECT_NE(end.out.find("\x1b[0;32m" + letters.substr(0, 79) + "\x1b[K\n"), std::string::npos);
    EXPECT_NE(end.out.find("\x1b[0;32m" + shown.substr(0, 79) + "\x1b[K\n"), std::string::npos);
    EXPECT_EQ(end.out.find("\x1b]2;"), std::string::npos) << "a title sequence reached the screen";
    std::string saved = s.read("saved.txt");
    EXPECT_NE(saved.find("\n" + letters + "\n" + controls + "\n"), std::string::npos);
}

}  // namespace
}  // namespace novu::fault

namespace novu::fault {
namespace {

// The index is NOVU's own, but it is a file: one rewritten during the run
// gets no more trust than the grab file's text.
TEST(FaultHostileIndex, RewrittenEntriesAreShownScreenSafeWithinTheRow) {
    Scratch s;
    writeConfig(s.path());
    makeGrab(s.path(), "PKT", packetDescription());
    Session novu(s.path(), {"PKT"}, {});
    ASSERT_TRUE(novu.waitFor("00001/00010")) << novu.output();

    std::string line = "  \x1b]0;PWNED\x07\x1b[2J" + std::string(90, 'x');
    line.resize(96);
    line.push_back('\0');
    int fd = ::open(s.file("PKT.idx").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The last entry, below the list on screen.
    ASSERT_EQ(::pwrite(fd, line.data(), line.size(), 9 * 101 + 4), static_cast<ssize_t>(line.size()));
    ::close(fd);

    const std::size_t from = novu.output().size();
    novu.send("\x1b[6~");  // PageDown: the list moves to it, read again from the index
    ASSERT_TRUE(novu.waitFor("\x1b[8;2H")) << novu.output();
    novu.send("q\r\r");
    Ending end = novu.finish();
    const std::string pass = end.out.substr(from, end.out.find("\x1b[8;2H", from) - from);
    EXPECT_EQ(pass.find("\x1b]"), std::string::npos) << "no control sequence of the index reaches the terminal";
    EXPECT_EQ(pass.find("\x1b[2J"), std::string::npos);
    const std::size_t row = pass.find("\xFE]0;PWNED\xFE\xFE[2J");
    ASSERT_NE(row, std::string::npos) << pass;
    // Selected row: bright, the line cut at 79 columns, its erase, normal.
    EXPECT_EQ(pass.substr(row + 77, 3 + 7 + 1), "\x1b[K\x1b[0;37m\n") << pass.substr(row);
}

}  // namespace
}  // namespace novu::fault
