// Message actions in a real terminal: saving under a name edited on the
// prompt bar with the terminal's editing keys, and posting and replying
// through an editor that is a real interactive program on the terminal.
#include <gtest/gtest.h>

#include "terminal.h"

namespace novu::e2e {
namespace {

const char* const kPacket =
    "Conference: Kitchen Table\nConference-Number: 3\nNumber: 31\nFlags: private\nFrom: Greta Holm\n"
    "To: LISA NORD\nSubject: Smörgås recipe\nDate: 1996-03-20 17:10\n\n"
    "Take rye bread,\n  > and butter.\nSmör och ost.\n%%\n"
    "Conference: Tinkerers\nConference-Number: 2\nNumber: 412\nFrom: Per Åkesson\nTo: LISA NORD\n"
    "Subject: Soldering iron temperature?\nDate: 1996-03-21 08:00\n\n"
    "What temperature do you use?\n   I tried 400 degrees.\n> Earlier: 350 is enough.\n%%\n";

// Reads one line from the terminal, as a person at an editor would type it,
// and appends it to the file. It works only if NOVU handed the terminal over
// in its ordinary mode: without echo nothing typed would show, and in raw
// mode Enter would not end the line.
const char* const kEditor =
    "#!/bin/sh\n"
    "echo \"Editing $1 - type one line:\"\n"
    "IFS= read -r line\n"
    "printf '%s\\n' \"$line\" >> \"$1\"\n";

struct Session {
    Scratch dir;
    std::unique_ptr<Terminal> term;

    Session() {
        dir.write("editor.sh", kEditor, 0755);
        writeConfig(dir.path(), dir.file("editor.sh"), "LISA NORD");
        EXPECT_TRUE(makeGrab(dir.path(), "HARBOUR", kPacket));
        writeSessionScript(dir, "HARBOUR");
        term = std::make_unique<Terminal>(dir, "session.sh");
    }
};

bool statusBarShown(const std::vector<std::string>& screen, const std::string& conference) {
    return screen[24].rfind(" [" + conference + "]", 0) == 0;
}

// The bottom row while a question is asked: the prompt bar, trailing blanks
// trimmed.
std::string bar(const std::string& promptAndAnswer) { return " " + promptAndAnswer; }

// A reply header file's text field: a counted string at an offset.
std::string field(const std::string& header, std::size_t offset) {
    if (header.size() < offset + 31) return "<short>";
    std::size_t n = static_cast<unsigned char>(header[offset]);
    return header.substr(offset + 1, std::min<std::size_t>(n, 30));
}

unsigned number(const std::string& header, std::size_t offset) {
    if (header.size() < offset + 2) return 99999;
    return static_cast<unsigned char>(header[offset]) | (static_cast<unsigned char>(header[offset + 1]) << 8);
}

TEST(TerminalActions, SaveUnderANameEditedWithTheTerminalKeys) {
    REQUIRE_TMUX();
    Session s;
    Terminal& t = *s.term;
    ASSERT_TRUE(t.waitFor([](const auto& screen) { return statusBarShown(screen, "Kitchen Table"); }))
        << t.lastScreen();
    const std::vector<std::string> before = s.dir.names();

    // Escape on the prompt bar gives up: nothing is saved.
    t.key("o");
    ASSERT_TRUE(t.waitForLine(24, bar("Filename:"))) << t.lastScreen();
    ASSERT_TRUE(t.waitForCursor(11, 24)) << t.lastScreen();
    t.type("junk");
    ASSERT_TRUE(t.waitForLine(24, bar("Filename: junk"))) << t.lastScreen();
    t.key("Escape");
    ASSERT_TRUE(t.waitFor([](const auto& screen) { return statusBarShown(screen, "Kitchen Table"); }))
        << t.lastScreen();
    EXPECT_EQ(s.dir.names(), before);

    // Columns: the answer starts at column 11 (0-based) of the bottom row.
    auto step = [&](const std::vector<std::string>& keys, const std::string& text, int column) {
        if (!keys.empty()) t.keys(keys);
        EXPECT_TRUE(t.waitForLine(24, bar("Filename: " + text))) << t.lastScreen();
        EXPECT_TRUE(t.waitForCursor(11 + column, 24)) << "after " << ::testing::PrintToString(keys) << t.lastScreen();
    };
    t.key("o");
    ASSERT_TRUE(t.waitForLine(24, bar("Filename:"))) << t.lastScreen();
    t.type("Mzil.TXT");
    step({}, "Mzil.TXT", 8);
    step({"Home"}, "Mzil.TXT", 0);
    step({"Right"}, "Mzil.TXT", 1);
    step({"Right"}, "Mzil.TXT", 2);
    step({"BSpace"}, "Mil.TXT", 1);  // deletes left of the cursor
    t.type("ä");                      // typed as UTF-8
    step({}, "Mäil.TXT", 2);
    step({"End"}, "Mäil.TXT", 8);
    step({"Left"}, "Mäil.TXT", 7);
    step({"Left"}, "Mäil.TXT", 6);
    step({"DC"}, "Mäil.TT", 6);  // deletes under the cursor
    t.type("x");
    step({}, "Mäil.TxT", 7);
    step({"End"}, "Mäil.TxT", 8);
    step({"BSpace"}, "Mäil.Tx", 7);
    t.type("t");
    step({}, "Mäil.Txt", 8);
    t.key("Enter");
    // The save is said on the bottom row until the next key.
    ASSERT_TRUE(t.waitForLine(24, " Saved to Mäil.Txt")) << t.lastScreen();
    t.key("Down");
    ASSERT_TRUE(t.waitFor([](const auto& screen) { return statusBarShown(screen, "Kitchen Table"); }))
        << t.lastScreen();

    // The name keeps its case and is in UTF-8, as the terminal is; so is the
    // text saved.
    const std::string name = "Mäil.Txt";
    ASSERT_TRUE(s.dir.exists(name)) << ::testing::PrintToString(s.dir.names());
    EXPECT_EQ(s.dir.read(name),
              "Kitchen Table message 31 from Greta Holm to LISA NORD (PRIVATE).\n"
              "Subject: Smörgås recipe\n\n"
              "Take rye bread,\n  > and butter.\nSmör och ost.\n\n");
}

TEST(TerminalActions, PostAndReplyThroughAnInteractiveEditor) {
    REQUIRE_TMUX();
    Session s;
    Terminal& t = *s.term;
    // The whole screen is redrawn after the editor: list, bar, and on the
    // bottom row the status bar, or what became of the message.
    auto readerBack = [&](const std::string& bottomRow) {
        return t.waitFor([&](const auto& screen) {
            return screen[24].rfind(bottomRow, 0) == 0 && screen[0].find("31: Greta Holm") != std::string::npos &&
                   screen[8].rfind(" 00", 0) == 0;
        });
    };
    ASSERT_TRUE(readerBack(" [Kitchen Table]")) << t.lastScreen();

    // A new message.
    t.key("a");
    ASSERT_TRUE(t.waitForLine(24, bar("Conference:"))) << t.lastScreen();
    t.type("tinkerers first");
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, bar("Message to:"))) << t.lastScreen();
    t.type("Per Åkesson");
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, bar("Subject:"))) << t.lastScreen();
    t.type("Solder fumes");
    t.key("Enter");
    ASSERT_TRUE(t.waitForText("Editing HAR1.zms - type one line:")) << t.lastScreen();
    t.type("Use a fan, please.");
    ASSERT_TRUE(t.waitForText("Use a fan, please.")) << "the typed line is not echoed" << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, bar("Are you sure to send this message: Yes"))) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(readerBack(" Sent as HAR1 (1 lines)")) << t.lastScreen();

    std::string header = s.dir.read("HAR1.zid");
    ASSERT_EQ(header.size(), 132u);
    EXPECT_EQ(field(header, 0), "TINKERERS");
    EXPECT_EQ(field(header, 31), "Solder fumes");
    EXPECT_EQ(field(header, 62), "PER \x8FKESSON");
    EXPECT_EQ(field(header, 93), "LISA NORD");
    EXPECT_EQ(number(header, 124), 0u);
    EXPECT_EQ(number(header, 126), 0u);
    EXPECT_EQ(number(header, 128), 1u);
    EXPECT_EQ(header.substr(130), std::string(2, '\0'));
    EXPECT_EQ(s.dir.read("HAR1.zms"), "Use a fan, please.\n");

    // A reply with quotes to the second message.
    t.key("Down");
    ASSERT_TRUE(t.waitForCursor(1, 1)) << t.lastScreen();
    t.key("f");
    ASSERT_TRUE(t.waitForLine(24, bar("Conference: Tinkerers"))) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, bar("Subject: Soldering iron temperature?"))) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForText("Editing HAR2.zms - type one line:")) << t.lastScreen();
    const std::string quote =
        "Orig. was to LISA NORD\n\n"
        ">   What temperature do you use?\n"
        ">   I tried 400 degrees.\n"
        "> > Earlier: 350 is enough.\n";
    EXPECT_EQ(s.dir.read("HAR2.zms"), quote);
    t.type("Thanks, I will try 350.");
    ASSERT_TRUE(t.waitForText("Thanks, I will try 350.")) << "the typed line is not echoed" << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, bar("Are you sure to send this message: Yes"))) << t.lastScreen();
    t.key("Enter");
    ASSERT_TRUE(readerBack(" Sent as HAR2 (6 lines)")) << t.lastScreen();

    header = s.dir.read("HAR2.zid");
    ASSERT_EQ(header.size(), 132u);
    EXPECT_EQ(field(header, 0), "TINKERERS");
    EXPECT_EQ(field(header, 31), "Soldering iron temperature?");
    EXPECT_EQ(field(header, 62), "Per \x8Fkesson");
    EXPECT_EQ(field(header, 93), "LISA NORD");
    EXPECT_EQ(number(header, 124), 412u);
    EXPECT_EQ(number(header, 128), 6u);
    EXPECT_EQ(s.dir.read("HAR2.zms"), quote + "Thanks, I will try 350.\n");

    // grabtool shows the same packet.
    RunResult dump = run({GRABTOOL_EXE, "dump", "--utf8", s.dir.file("HAR2.zid")});
    EXPECT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find("Per Åkesson"), std::string::npos) << dump.output;
}

}  // namespace
}  // namespace novu::e2e
