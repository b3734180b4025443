// Failures the user must know of are said on the bottom row, in place of the
// status bar, until the next key, which then acts as usual: a save that
// cannot be written, a confirmed message that is not sent.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "fault_support.h"

namespace novu::fault {
namespace {

// The notice as the bottom row shows it: black on white, 79 columns.
std::string noticeBar(const std::string& text) {
    return "\x1b[0;30;47m " + text + std::string(78 - text.size(), ' ') + "\x1b[0;37;40m";
}

struct NoticeCase {
    const char* name;
    const char* editor;  // body of the editor script
    std::string keys;    // the command and its answers; "q\r\r" follows
    std::string notice;
    bool headerDirectory;  // a directory stands where the header goes
};

TEST(FaultNotice, FailuresAreSaidOnTheBottomRowUntilTheNextKey) {
    const NoticeCase cases[] = {
        {"save to a folder that does not exist", "", "o/no/such/folder/saved.txt\r",
         "Cannot write /no/such/folder/saved.txt!", false},
        {"save to a folder", "", "o.\r", "Cannot write .!", false},
        {"post whose editor wrote nothing", "exit 0\n", "pCHAT\rALL\rHello\r\r", "Message not sent: no text!",
         false},
        {"post whose header cannot be written", "printf 'text\\n' >> \"$1\"\n", "pCHAT\rALL\rHello\r\r",
         "Message not sent: cannot write PKT1.zid!", true},
    };
    for (const NoticeCase& c : cases) {
        Scratch s;
        writeConfig(s.path(), writeScript(s.file("editor.sh"), c.editor));
        ASSERT_TRUE(makeGrab(s.path(), "PKT", packetDescription()));
        if (c.headerDirectory) ::mkdir(s.file("PKT1.zid").c_str(), 0755);

        Ending end = runWithKeys(s.path(), {"PKT"}, c.keys + "q\r\r");

        EXPECT_TRUE(end.exited) << c.name;
        EXPECT_EQ(end.status, 1) << c.name << ": the next key quit as usual";
        std::size_t at = end.out.find(noticeBar(c.notice));
        ASSERT_NE(at, std::string::npos) << c.name << ": " << end.out;
        EXPECT_NE(end.out.find("Are you sure to quit: ", at), std::string::npos) << c.name;
        if (c.headerDirectory) {
            EXPECT_EQ(s.read("PKT1.zms"), "text\n") << c.name << ": the text stays for another try";
        }
    }
}

// The disk fills up while a message is saved: the save is said to have failed.
TEST(FaultNotice, SaveCutShortByAFullDisk) {
    Scratch s;
    TinyDisk disk(s.file("disk"), "256k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string& dir = disk.dir();
    writeConfig(dir);
    ASSERT_TRUE(makeGrab(dir, "PKT", packetDescription(10, 2000)));
    // Room for the index and a page of saved lines only.
    ASSERT_TRUE(disk.fill());
    struct stat filler {};
    ASSERT_EQ(::stat((dir + "/filler").c_str(), &filler), 0);
    ASSERT_EQ(::truncate((dir + "/filler").c_str(), filler.st_size - 8192), 0);

    Ending end = runWithKeys(dir, {"PKT"}, "osaved.txt\rQ\r\r");
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.out.find(noticeBar("Cannot write saved.txt!")), std::string::npos) << end.out;
}

}  // namespace
}  // namespace novu::fault
