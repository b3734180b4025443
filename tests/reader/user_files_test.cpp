// The user's files in the user's set: what a UTF-8 terminal changes, and that
// every other terminal leaves the stored bytes alone.
#include "reader/user_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"
#include "term/scripted_console.h"

namespace novu::test {
namespace {

ScriptedConsole consoleOf(TerminalCharset charset) {
    ScriptedConsole console;
    console.screen = ScreenCharset(charset == TerminalCharset::kUtf8       ? "UTF-8"
                                   : charset == TerminalCharset::kCodePage ? "IBM437"
                                                                           : "ANSI_X3.4-1968");
    return console;
}

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(UserFiles, TextAndNamesFollowTheTerminal) {
    const ScriptedConsole utf8 = consoleOf(TerminalCharset::kUtf8);
    EXPECT_EQ(textForUser(utf8, "Sm\x94r \xc9\xcd\xbb\n"), "Smör ╔═╗\n");
    EXPECT_EQ(fileNameForUser(utf8, "Bj\x94rn.txt"), "Björn.txt");
    for (TerminalCharset other : {TerminalCharset::kCodePage, TerminalCharset::kOther}) {
        const ScriptedConsole console = consoleOf(other);
        EXPECT_EQ(textForUser(console, "Sm\x94r \xc9\n"), "Sm\x94r \xc9\n");
        EXPECT_EQ(fileNameForUser(console, "Bj\x94rn.txt"), "Bj\x94rn.txt");
    }
}

TEST(UserFiles, ReplyTextIsRewrittenOnlyWhenItChanges) {
    ScratchWorkingDir dir("novu-user-files");
    const ScriptedConsole utf8 = consoleOf(TerminalCharset::kUtf8);

    // UTF-8 text: converted, the editor's permissions kept.
    writeFile("A.zms", "Smör € \x94\n");
    ::chmod("A.zms", 0600);
    EXPECT_TRUE(replyTextToCodePage(utf8, "A.zms"));
    EXPECT_EQ(readFile("A.zms"), "Sm\x94r ? \x94\n");
    struct stat info {};
    ASSERT_EQ(::stat("A.zms", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // Text already in the code page (or plain ASCII): the file is not touched.
    writeFile("B.zms", "Sm\x94r och ost\r\n\x1a" "after the end\n");
    ino_t before = inodeOf("B.zms");
    EXPECT_TRUE(replyTextToCodePage(utf8, "B.zms"));
    EXPECT_EQ(readFile("B.zms"), "Sm\x94r och ost\r\n\x1a" "after the end\n");
    EXPECT_EQ(inodeOf("B.zms"), before);

    // Nothing to convert: no file, or no ordinary file; the count decides.
    EXPECT_TRUE(replyTextToCodePage(utf8, "C.zms"));
    EXPECT_FALSE(exists("C.zms"));
    ASSERT_EQ(::mkdir("D.zms", 0755), 0);
    EXPECT_TRUE(replyTextToCodePage(utf8, "D.zms"));

    // Other terminals send the text as written.
    writeFile("E.zms", "Smör\n");
    for (TerminalCharset other : {TerminalCharset::kCodePage, TerminalCharset::kOther}) {
        EXPECT_TRUE(replyTextToCodePage(consoleOf(other), "E.zms"));
        EXPECT_EQ(readFile("E.zms"), "Smör\n");
    }
}

}  // namespace
}  // namespace novu::test
