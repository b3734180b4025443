// Reading a packet in a real terminal: the first screen with its colours,
// moving and paging with the keys a user presses, code-page letters and box
// drawing on a UTF-8 terminal and as '?' under C, and packet text that tries
// to control the terminal.
#include <gtest/gtest.h>

#include "terminal.h"

namespace novu::e2e {
namespace {


std::string pad(const std::string& text, std::size_t width) {
    std::string padded = text;
    // Widths count characters as the screen shows them (UTF-8 continuation
    // bytes take no column).
    std::size_t columns = 0;
    for (unsigned char c : text) columns += (c & 0xC0) != 0x80;
    if (columns < width) padded.append(width - columns, ' ');
    return padded;
}

// The status bar as the reader composes it, with the time masked.
std::string statusBar(const std::string& conference, unsigned position, unsigned count, const std::string& word) {
    char numbers[16];
    std::snprintf(numbers, sizeof numbers, "%05u/%05u", position, count);
    return " " + pad("[" + conference + "]", 21) + "  " + numbers + "  " + pad(word, 9) + std::string(27, ' ') +
           "hh:mm";
}

std::string longBody() {
    std::string body;
    for (int k = 1; k <= 40; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "Line %02d of the long message.\n", k);
        body += line;
    }
    return body;
}

// Twelve messages: one to the user, a long one with a reply, nine notes.
std::string readingPacket() {
    std::string d =
        "Conference: Main Board\nConference-Number: 1\nNumber: 101\nFrom: Marta Lindgren\nTo: LISA NORD\n"
        "Subject: Welcome aboard!\nDate: 1996-03-14 21:05\n\n"
        "Hello and welcome to the board!\n> Quoted from an earlier letter.\n\nMarta\n%%\n"
        "Conference: Main Board\nConference-Number: 1\nNumber: 102\nFrom: Jonas Ek\nTo: All\n"
        "Subject: Lunch on Saturday?\nDate: 1996-03-15 12:30\nFirst-Reply: 103\n\n" +
        longBody() +
        "%%\n"
        "Conference: Main Board\nConference-Number: 1\nNumber: 103\nFrom: Karin Falk\nTo: Jonas Ek\n"
        "Subject: Re: Lunch on Saturday?\nDate: 1996-03-16 09:00\nReply-To: 102\n\nCount me in.\n%%\n";
    for (int n = 1; n <= 9; ++n) {
        d += "Conference: Tinkerers\nConference-Number: 2\nNumber: " + std::to_string(200 + n) +
             "\nFrom: Per Holm\nTo: All\nSubject: Note " + std::to_string(n) +
             "\nDate: 1996-04-01 10:00\n\nShort note " + std::to_string(n) + ".\n%%\n";
    }
    return d;
}

struct Session {
    Scratch dir;
    std::unique_ptr<Terminal> term;

    explicit Session(const std::string& description, const std::string& locale = "C.UTF-8") {
        writeConfig(dir.path(), "/bin/true", "LISA NORD");
        EXPECT_TRUE(makeGrab(dir.path(), "HARBOUR", description));
        writeSessionScript(dir, "HARBOUR", locale);
        term = std::make_unique<Terminal>(dir, "session.sh");
    }
};

constexpr int kBlack = 0, kGreen = 2, kYellow = 3, kCyan = 6, kWhite = 7;
constexpr int kDark = -3;  // background: black or the terminal's default

// The colour of each cell in [from, from + count) of a row.
::testing::AssertionResult cellsAre(const std::vector<StyledRow>& screen, int row, std::size_t from,
                                    std::size_t count, int fg, int bg, bool bold) {
    if (static_cast<std::size_t>(row) >= screen.size()) return ::testing::AssertionFailure() << "no row " << row;
    const StyledRow& r = screen[row];
    for (std::size_t i = from; i < from + count; ++i) {
        if (i >= r.size()) return ::testing::AssertionFailure() << "row " << row << " ends at column " << r.size();
        const Cell& c = r[i];
        // Black and the default background look the same; either will do
        // where the dark background is meant.
        bool bgMatches = c.bg == bg || (bg == kDark && (c.bg == -1 || c.bg == 0));
        if (c.fg != fg || !bgMatches || c.bold != bold) {
            return ::testing::AssertionFailure()
                   << "row " << row << " column " << i << " '" << c.glyph << "' has fg " << c.fg << " bg " << c.bg
                   << " bold " << c.bold << "; expected fg " << fg << " bg " << bg << " bold " << bold
                   << " (row: " << rowText(r) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(TerminalReading, FirstScreenShowsListBarsHeaderAndBodyInTheirColours) {
    REQUIRE_TMUX();
    Session s(readingPacket());
    Terminal& t = *s.term;
    const std::string status = statusBar("Main Board", 1, 12, "All");
    ASSERT_TRUE(t.waitForLine(24, status)) << t.lastScreen();
    ASSERT_TRUE(t.waitForCursor(1, 0)) << t.lastScreen();

    std::vector<std::string> expected = {
        "D   101: Marta Lindgren -> LISA NORD   [Welcome aboard!]",
        "    102: Jonas Ek -> All   [Lunch on Saturday?]",
        "       103: Karin Falk -> Jonas Ek   [Re: Lunch on Saturday?]",
        "    201: Per Holm -> All   [Note 1]",
        "    202: Per Holm -> All   [Note 2]",
        "    203: Per Holm -> All   [Note 3]",
        "    204: Per Holm -> All   [Note 4]",
        "    205: Per Holm -> All   [Note 5]",
        " 00101 " + pad("Marta Lindgren", 20) + " " + pad("LISA NORD", 20) + " Welcome aboard!",
        "Main Board message 101 from Marta Lindgren to LISA NORD.",
        "   Entered on 14th March, 1996 at 21:05, 4 lines.",
        "",
        "Subject: Welcome aboard!",
        std::string(24, '='),
        "",
        "Hello and welcome to the board!",
        "> Quoted from an earlier letter.",
        "",
        "Marta",
        "", "", "", "", "",
        status,
    };
    std::vector<std::string> shown = t.lines();
    shown[24] = maskTime(shown[24]);
    EXPECT_EQ(shown, expected) << t.lastScreen();

    std::vector<StyledRow> styled = t.styled();
    ASSERT_GE(styled.size(), 25u);
    // The selected row is bright white over its whole length, the others white.
    EXPECT_TRUE(cellsAre(styled, 0, 0, expected[0].size(), kWhite, kDark, true));
    EXPECT_TRUE(cellsAre(styled, 1, 0, expected[1].size(), kWhite, kDark, false));
    // Separator and status bar: black on white, exactly 79 columns.
    EXPECT_TRUE(cellsAre(styled, 8, 0, 79, kBlack, kWhite, false));
    EXPECT_TRUE(cellsAre(styled, 24, 0, 79, kBlack, kWhite, false));
    if (styled[24].size() > 79) {
        EXPECT_NE(styled[24][79].bg, kWhite) << "column 80 of the bottom row was written";
    }
    // Header line: cyan, with sender and recipient bright white.
    EXPECT_TRUE(cellsAre(styled, 9, 0, 28, kCyan, kDark, false));   // "Main Board message 101 from "
    EXPECT_TRUE(cellsAre(styled, 9, 28, 14, kWhite, kDark, true));  // "Marta Lindgren"
    EXPECT_TRUE(cellsAre(styled, 9, 42, 4, kCyan, kDark, false));   // " to "
    EXPECT_TRUE(cellsAre(styled, 9, 46, 9, kWhite, kDark, true));   // "LISA NORD"
    // Subject and underline bright yellow; body green, the quote line cyan.
    EXPECT_TRUE(cellsAre(styled, 12, 0, 24, kYellow, kDark, true));
    EXPECT_TRUE(cellsAre(styled, 13, 0, 24, kYellow, kDark, true));
    EXPECT_TRUE(cellsAre(styled, 15, 0, 31, kGreen, kDark, false));
    EXPECT_TRUE(cellsAre(styled, 16, 0, 32, kCyan, kDark, false));
}

TEST(TerminalReading, ArrowsPagingHomeSpaceAndBackspace) {
    REQUIRE_TMUX();
    Session s(readingPacket());
    Terminal& t = *s.term;
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 1, 12, "All"))) << t.lastScreen();
    const std::string firstBar = t.lines()[8];

    // Down moves the highlight only; the pane still shows message 101.
    t.key("Down");
    ASSERT_TRUE(t.waitForCursor(1, 1)) << t.lastScreen();
    std::vector<StyledRow> styled = t.styled();
    EXPECT_TRUE(cellsAre(styled, 1, 0, 47, kWhite, kDark, true));
    EXPECT_TRUE(cellsAre(styled, 0, 0, 27, kWhite, kDark, false));  // "D   101: Marta Lindgren -> "
    EXPECT_TRUE(cellsAre(styled, 0, 27, 9, kWhite, kDark, true));   // the user's name stays bright
    EXPECT_EQ(t.lines()[8], firstBar);

    // Enter shows the selected message from its top and marks it read.
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 2, 12, "Top"))) << t.lastScreen();
    std::vector<std::string> screen = t.lines();
    EXPECT_EQ(screen[1], "D   102: Jonas Ek -> All   [Lunch on Saturday?]");
    EXPECT_EQ(screen[8], " 00102 " + pad("Jonas Ek", 20) + " " + pad("All", 20) + " Lunch on Saturday?");
    EXPECT_EQ(screen[11], "   There are replies to this message.");
    EXPECT_EQ(screen[16], "Line 01 of the long message.");
    EXPECT_EQ(screen[23], "Line 08 of the long message.");

    // 7 header lines and 40 body lines: Space pages by 13 lines, Backspace
    // (the terminal's erase key) pages back.
    auto bodyLineAtPaneTop = [](int top) {
        char line[64];
        std::snprintf(line, sizeof line, "Line %02d of the long message.", top - 6);
        return std::string(line);
    };
    t.key("Space");
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 2, 12, "14/47"))) << t.lastScreen();
    EXPECT_EQ(t.lines()[9], bodyLineAtPaneTop(13));
    t.key("Space");
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 2, 12, "27/47"))) << t.lastScreen();
    EXPECT_EQ(t.lines()[9], bodyLineAtPaneTop(26));
    t.key("BSpace");
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 2, 12, "14/47"))) << t.lastScreen();
    EXPECT_EQ(t.lines()[9], bodyLineAtPaneTop(13));
    t.key("Space");
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 2, 12, "27/47"))) << t.lastScreen();
    t.key("Space");
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 2, 12, "Bottom"))) << t.lastScreen();
    screen = t.lines();
    EXPECT_EQ(screen[9], bodyLineAtPaneTop(39));
    EXPECT_EQ(screen[16], "Line 40 of the long message.");
    for (int row = 17; row < 24; ++row) EXPECT_EQ(screen[row], "") << "row " << row;

    // At the end Space goes on to the next unread message.
    t.key("Space");
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 3, 12, "All"))) << t.lastScreen();
    ASSERT_TRUE(t.waitForCursor(1, 2)) << t.lastScreen();
    screen = t.lines();
    EXPECT_EQ(screen[2], "D      103: Karin Falk -> Jonas Ek   [Re: Lunch on Saturday?]");
    EXPECT_EQ(screen[9], "Main Board message 103 from Karin Falk to Jonas Ek.");
    EXPECT_EQ(screen[11], "   Reply to msg # 102. (There are no more replies.)");

    // PgDn scrolls the list to its last page, the cursor on the last row;
    // the pane keeps message 103.
    t.key("PgDn");
    ASSERT_TRUE(t.waitForCursor(1, 7)) << t.lastScreen();
    ASSERT_TRUE(t.waitForLine(0, "    202: Per Holm -> All   [Note 2]")) << t.lastScreen();
    screen = t.lines();
    EXPECT_EQ(screen[7], "    209: Per Holm -> All   [Note 9]");
    EXPECT_EQ(maskTime(screen[24]), statusBar("Main Board", 3, 12, "All"));
    EXPECT_TRUE(cellsAre(t.styled(), 7, 0, 34, kWhite, kDark, true));

    // PgUp back to the top of the list.
    t.key("PgUp");
    ASSERT_TRUE(t.waitForCursor(1, 0)) << t.lastScreen();
    ASSERT_TRUE(t.waitForLine(0, "D   101: Marta Lindgren -> LISA NORD   [Welcome aboard!]")) << t.lastScreen();

    // Down twice, PgDn, then Home: first row, first position.
    t.keys({"Down", "Down", "PgDn"});
    ASSERT_TRUE(t.waitForLine(0, "    202: Per Holm -> All   [Note 2]")) << t.lastScreen();
    t.key("Home");
    ASSERT_TRUE(t.waitForLine(0, "D   101: Marta Lindgren -> LISA NORD   [Welcome aboard!]")) << t.lastScreen();
    ASSERT_TRUE(t.waitForCursor(1, 0)) << t.lastScreen();
    EXPECT_EQ(t.lines()[1], "D   102: Jonas Ek -> All   [Lunch on Saturday?]");
}

TEST(TerminalReading, CodePageLettersAndBoxDrawingShowAsTheirGlyphs) {
    REQUIRE_TMUX();
    Session s(
        "Conference: Café Ström\nConference-Number: 4\nNumber: 7\nFrom: José Núñez\nTo: Åsa Öberg\n"
        "Subject: Smörgåsbord för alla på fredag\nDate: 1996-05-02 18:45\n\n"
        "Grüße aus Malmö, señor Núñez!\n"
        "Ça va très bien: 25°C, ½ liter, £3.\n"
        "╔════════════╗\n"
        "║ äöéñ ÄÖÉÑ  ║\n"
        "╚════════════╝\n"
        "┌──┬──┐\n"
        "│░▒│▓█│\n"
        "└──┴──┘\n%%\n");
    Terminal& t = *s.term;
    const std::string status = statusBar("Café Ström", 1, 8, "All");
    ASSERT_TRUE(t.waitForLine(24, status)) << t.lastScreen();
    std::vector<std::string> screen = t.lines();
    EXPECT_EQ(screen[0], "D     7: José Núñez -> Åsa Öberg   [Smörgåsbord för alla på fredag]");
    EXPECT_EQ(screen[1], "  [*****]:");
    EXPECT_EQ(screen[8], " 00007 " + pad("José Núñez", 20) + " " + pad("Åsa Öberg", 20) +
                             " Smörgåsbord för alla på fredag");
    EXPECT_EQ(screen[9], "Café Ström message 7 from José Núñez to Åsa Öberg.");
    EXPECT_EQ(screen[12], "Subject: Smörgåsbord för alla på fredag");
    EXPECT_EQ(screen[13], std::string(39, '='));  // one '=' per character
    const std::vector<std::string> body = {
        "Grüße aus Malmö, señor Núñez!", "Ça va très bien: 25°C, ½ liter, £3.",
        "╔════════════╗", "║ äöéñ ÄÖÉÑ  ║", "╚════════════╝", "┌──┬──┐", "│░▒│▓█│", "└──┴──┘"};
    for (std::size_t k = 0; k < body.size(); ++k) EXPECT_EQ(screen[15 + k], body[k]);
    // One column per code-page character: the bars stay 79 columns wide.
    std::vector<StyledRow> styled = t.styled();
    EXPECT_TRUE(cellsAre(styled, 8, 0, 79, kBlack, kWhite, false));
    EXPECT_TRUE(cellsAre(styled, 24, 0, 79, kBlack, kWhite, false));
    EXPECT_EQ(rowText(styled[17], 0, 14), "╔════════════╗");
}

// The demo packet's handbook, paged once, under a UTF-8 locale and under C:
// the letters and the box drawing as their glyphs, or '?' for each.
TEST(TerminalReading, TheDemoInTheLocalesCharacterSet) {
    REQUIRE_TMUX();
    struct Case {
        std::string locale;
        std::string listRow;      // row 6: a name with a letter
        std::string boxBottom;    // row 10: the handbook's title box
        std::string tableHeader;  // row 22
    };
    const std::vector<Case> cases = {
        {"C.UTF-8", "    412: Per Åkesson -> All   [Soldering iron temperature?]",
         "╚" + [] { std::string line; for (int k = 0; k < 61; ++k) line += "═"; return line; }() + "╝",
         "│ Conference     │ No. │ What goes there                         │"},
        {"C", "    412: Per ?kesson -> All   [Soldering iron temperature?]", std::string(63, '?'),
         "? Conference     ? No. ? What goes there                         ?"},
    };
    const std::string demo = test::readFile(std::string(NOVU_SOURCE_DIR) + "/examples/demo.txt");
    ASSERT_FALSE(demo.empty());
    for (const Case& c : cases) {
        Session s(demo, c.locale);
        Terminal& t = *s.term;
        ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 1, 19, "Top"))) << c.locale << t.lastScreen();
        t.keys({"Down", "Enter", "Space"});
        ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 2, 19, "14/120"))) << c.locale << t.lastScreen();
        std::vector<std::string> screen = t.lines();
        EXPECT_EQ(screen[5], c.listRow) << c.locale;
        EXPECT_EQ(screen[9], c.boxBottom) << c.locale;
        EXPECT_EQ(screen[21], c.tableHeader) << c.locale;
        // One column per code-page character either way: the bars stay whole.
        EXPECT_TRUE(cellsAre(t.styled(), 24, 0, 79, kBlack, kWhite, false)) << c.locale;
    }
}

// Bytes that are C1 controls to an 8-bit terminal (OSC, ST, CSI, DCS) in the
// subject and body: shown as the code page's glyphs under UTF-8 and as '?'
// under C; the pane's title never changes.
TEST(TerminalReading, C1BytesInAPacketAreShownNotObeyed) {
    REQUIRE_TMUX();
    const std::string packet =
        "Conference: Main Board\nConference-Number: 1\nNumber: 668\nFrom: Mallory\nTo: All\n"
        "Subject: \\x9d2;PWNED\\x9c title\nDate: 1996-06-06 06:08\n\n"
        "\\x9b2J\\x9b1;1HGotcha\n"
        "\\x9d0;EVIL TITLE\\x9c\n"
        "\\x90+q544e\\x9c asks for a capability\n%%\n";
    struct Case {
        std::string locale;
        std::vector<std::string> rows;  // rows 1, 9, 16, 17, 18
    };
    const std::vector<Case> cases = {
        {"C.UTF-8",
         {"D   668: Mallory -> All   [¥2;PWNED£ title]", " 00668 " + pad("Mallory", 20) + " " + pad("All", 20) +
                                                            " ¥2;PWNED£ title",
          "¢2J¢1;1HGotcha", "¥0;EVIL TITLE£", "É+q544e£ asks for a capability"}},
        {"C",
         {"D   668: Mallory -> All   [?2;PWNED? title]", " 00668 " + pad("Mallory", 20) + " " + pad("All", 20) +
                                                            " ?2;PWNED? title",
          "?2J?1;1HGotcha", "?0;EVIL TITLE?", "?+q544e? asks for a capability"}},
    };
    for (const Case& c : cases) {
        Session s(packet, c.locale);
        Terminal& t = *s.term;
        const std::string titleBefore = t.format("#{pane_title}");
        ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 1, 8, "All"))) << c.locale << t.lastScreen();
        std::vector<std::string> screen = t.lines();
        const int rows[] = {0, 8, 15, 16, 17};
        for (std::size_t k = 0; k < c.rows.size(); ++k) EXPECT_EQ(screen[rows[k]], c.rows[k]) << c.locale;
        const std::string titleAfter = t.format("#{pane_title}");
        EXPECT_EQ(titleAfter, titleBefore) << c.locale;
        EXPECT_EQ(titleAfter.find("PWNED"), std::string::npos) << c.locale;
        EXPECT_EQ(titleAfter.find("EVIL"), std::string::npos) << c.locale;
    }
}

TEST(TerminalReading, HostilePacketTextCannotControlTheTerminal) {
    REQUIRE_TMUX();
    Session s(
        "Conference: Main Board\nConference-Number: 1\nNumber: 666\nFrom: Mallory\\x1b[2J\nTo: All\n"
        "Subject: \\x1b]0;PWNED\\x07 read me\nDate: 1996-06-06 06:06\n\n"
        "Before the storm.\n"
        "\\x1b]0;EVIL TITLE\\x07\n"
        "\\x1b[2J\\x1b[1;1HGotcha\n"
        "\\x1b[6n asks for the cursor position\n"
        "\\x1bP+q544e\\x1b\\\\ asks for a capability\n"
        "\\x07\\x08\\x0d\\x0a control bytes\n"
        "After the storm.\n%%\n"
        "Conference: Main Board\nConference-Number: 1\nNumber: 667\nFrom: Eve\nTo: All\n"
        "Subject: \\x1b[H\\x1b[2Jhidden\nDate: 1996-06-06 06:07\n\nx\n%%\n");
    Terminal& t = *s.term;
    const std::string titleBefore = t.format("#{pane_title}");
    const std::string status = statusBar("Main Board", 1, 8, "All");
    ASSERT_TRUE(t.waitForLine(24, status)) << t.lastScreen();

    // Every control byte shows as the code page's small square; the list
    // above the message and the bars stay where they are.
    std::vector<std::string> screen = t.lines();
    EXPECT_EQ(screen[0], "D   666: Mallory■[2J -> All   [■]0;PWNED■ read me]");
    EXPECT_EQ(screen[1], "    667: Eve -> All   [■[H■[2Jhidden]");
    EXPECT_EQ(screen[8], " 00666 " + pad("Mallory■[2J", 20) + " " + pad("All", 20) + " ■]0;PWNED■ read me");
    EXPECT_EQ(screen[9], "Main Board message 666 from Mallory■[2J to All.");
    const std::vector<std::string> body = {
        "Before the storm.",
        "■]0;EVIL TITLE■",
        "■[2J■[1;1HGotcha",
        "■[6n asks for the cursor position",
        "■P+q544e■\\ asks for a capability",
        "■■■■ control bytes",
        "After the storm.",
    };
    for (std::size_t k = 0; k < body.size(); ++k) EXPECT_EQ(screen[15 + k], body[k]);

    // Show the second one too, then look at the window title.
    t.key("Down");
    t.key("Enter");
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 2, 8, "All"))) << t.lastScreen();
    EXPECT_EQ(t.lines()[8], " 00667 " + pad("Eve", 20) + " " + pad("All", 20) + " ■[H■[2Jhidden");
    EXPECT_EQ(t.lines()[0], "D   666: Mallory■[2J -> All   [■]0;PWNED■ read me]");
    const std::string titleAfter = t.format("#{pane_title}");
    EXPECT_EQ(titleAfter, titleBefore);
    EXPECT_EQ(titleAfter.find("PWNED"), std::string::npos);
    EXPECT_EQ(titleAfter.find("EVIL"), std::string::npos);
}

// Lines wider than the screen and TABs stay in their rows: nothing wraps or
// scrolls, every list row stays, the bars stay where they belong. And a
// window kept from a long message never leaves a half-drawn screen.
TEST(TerminalReading, WideLinesAndTabsStayInTheirRowsAndTheStatusBarOnTheBottomRow) {
    REQUIRE_TMUX();
    std::string wide(254, 'W');
    wide += 'E';
    std::string d =
        "Conference: Main Board\nConference-Number: 1\nNumber: 301\nFrom: Tab\\x09Sender\nTo: All\n"
        "Subject: Tabs\\x09in\\x09the\\x09subject\nDate: 1996-03-14 21:05\n\n" +
        wide + "\n"
        "a\\x09b\\x09c\\x09d\\x09e\\x09f\\x09g\\x09h\\x09i\\x09j\\x09k\\x09l\n"
        "last line\n%%\n"
        "Conference: Main Board\nConference-Number: 1\nNumber: 302\nFrom: Jonas Ek\nTo: All\n"
        "Subject: Long one\nDate: 1996-03-15 12:30\n\n" +
        longBody() + "%%\n"
        "Conference: Main Board\nConference-Number: 1\nNumber: 303\nFrom: Karin Falk\nTo: All\n"
        "Subject: Short one\nDate: 1996-03-16 09:00\n\nOnly this.\n%%\n";
    Session s(d);
    Terminal& t = *s.term;
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 1, 8, "All"))) << t.lastScreen();
    std::vector<std::string> screen = t.lines();
    EXPECT_EQ(screen[0], "D   301: Tab Sender -> All   [Tabs in the subject]");
    EXPECT_EQ(screen[1], "    302: Jonas Ek -> All   [Long one]");
    EXPECT_EQ(screen[2], "    303: Karin Falk -> All   [Short one]");
    for (int row = 3; row < 8; ++row) EXPECT_EQ(screen[row], "  [*****]:") << "row " << row;
    EXPECT_EQ(screen[8], " 00301 " + pad("Tab Sender", 20) + " " + pad("All", 20) + " Tabs in the subject");
    EXPECT_EQ(screen[15], wide.substr(0, 79));
    EXPECT_EQ(screen[16], "a       b       c       d       e       f       g       h       i       j");
    EXPECT_EQ(screen[17], "last line");
    for (const std::string& line : screen) EXPECT_LE(line.size(), 79u) << line;

    // Into the long message, far down; then to the short one and Backspace,
    // which keeps the window: the short one is shown from its first line,
    // the status bar on the bottom row, nothing of the long one left.
    t.keys({"Down", "Enter", "Space", "Space"});
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 2, 8, "27/46"))) << t.lastScreen();
    t.keys({"Down", "BSpace"});
    ASSERT_TRUE(t.waitForLine(24, statusBar("Main Board", 3, 8, "All"))) << t.lastScreen();
    screen = t.lines();
    EXPECT_EQ(screen[9], "Main Board message 303 from Karin Falk to All.");
    EXPECT_EQ(screen[15], "Only this.");
    for (int row = 16; row < 24; ++row) EXPECT_EQ(screen[row], "") << "row " << row << t.lastScreen();
}

}  // namespace
}  // namespace novu::e2e
