// The command table as (state, keys) -> state, without files: the commands
// that only move and scroll never touch the packet.
#include <gtest/gtest.h>

#include "reader/command_table.h"
#include "reader/navigation.h"
#include "reader_fixture.h"

namespace novu::test {
namespace {

// The position a command acts on is first + row, both counted from 0: row 7 with first 2 is
// position 9, the last of ten.
struct State {
    uint16_t row, first, top, shown;
    uint32_t lineTotal;
};

struct NavCase {
    const char* name;
    uint16_t messageCount;
    State before;
    std::string keys;
    State after;
    // True when some key of the case set pane.redraw, which the test clears beforehand. A move
    // that only changes the list position leaves it false.
    bool redraw;
};

// Applies keys one command at a time, as the main loop would between passes
// (shown and lineTotal stand for what the last pass showed).
void run(Reader& r, const std::string& keys, ScriptedConsole& console) {
    console.addKeys(keys);
    // An arrow key is one command here although it is two bytes: the loop hands over the leading 0
    // and executeKey takes the scan code from the console itself. Read as a command of its own,
    // the second byte of kPgDn would be 'Q'.
    while (console.keysLeft() > 0) {
        executeKey(r, console.readRawKey());
    }
}

// The explicit length 2 is needed because the first byte is NUL: built from the bare literal, each
// string would end there and be empty.
const std::string kDown("\0\x50", 2), kUp("\0\x48", 2), kPgDn("\0\x51", 2), kPgUp("\0\x49", 2),
    kHome("\0\x47", 2), kAltU("\0\x16", 2);

// With 40 lines the last full position is 40 - 14 = 26, where Enter and '>' stop; a 10-line
// message fits the window, so '>' gives 0. PgDn puts the cursor on row 7 and adds 8 to first, held
// at messageCount - 8: from 20 with 30 messages it gives 22, not 28. PgUp goes to row 0 and takes
// 8 off, not below 0. The F2 case uses a scan code equal to '<', so it would change top if that
// byte were run as a command.
TEST(NavigationTest, CommandTable) {
    // 25 rows, 8 list rows: page step 13, window 14 (screenRows - listRows - 3).
    const NavCase cases[] = {
        {"space pages", 20, {0, 0, 0, 0, 40}, " ", {0, 0, 13, 0, 40}, true},
        {"space pages again", 20, {0, 0, 13, 0, 40}, " ", {0, 0, 26, 0, 40}, true},
        {"enter scrolls", 20, {0, 0, 25, 0, 40}, "\r", {0, 0, 26, 0, 40}, true},
        {"enter stops at 26", 20, {0, 0, 26, 0, 40}, "\r", {0, 0, 26, 0, 40}, true},
        {"> to the last full position", 20, {0, 0, 0, 0, 40}, ">", {0, 0, 26, 0, 40}, true},
        {"> on a short message", 20, {0, 0, 3, 0, 10}, ">", {0, 0, 0, 0, 10}, true},
        {"> after an arrow move does nothing", 20, {0, 0, 5, 0, 40}, kDown + ">", {1, 0, 5, 0, 40}, false},
        {"backspace pages back", 20, {0, 0, 26, 0, 40}, "\b", {0, 0, 13, 0, 40}, true},
        {"backspace to 0", 20, {0, 0, 13, 0, 40}, "\b\b", {0, 0, 0, 0, 40}, true},
        {"backspace after an arrow keeps top", 20, {0, 0, 26, 0, 40}, kDown + "\b", {1, 0, 26, 0, 40}, true},
        {"ctrl-j back one", 20, {0, 0, 2, 0, 40}, "\n", {0, 0, 1, 0, 40}, true},
        {"ctrl-j stays at 0", 20, {0, 0, 0, 0, 40}, "\n", {0, 0, 0, 0, 40}, true},
        {"ctrl-j after a move shows from 0", 20, {0, 0, 9, 0, 40}, kDown + "\n", {1, 0, 0, 0, 40}, true},
        {"enter after a move shows from 0", 20, {0, 0, 9, 0, 40}, kDown + "\r", {1, 0, 0, 0, 40}, true},
        {"< to the top", 20, {0, 0, 9, 0, 40}, "<", {0, 0, 0, 0, 40}, true},
        {"down at the bottom row scrolls the list", 20, {7, 0, 0, 0, 9}, kDown, {7, 1, 0, 0, 9}, false},
        {"down stops at the last position", 20, {7, 12, 0, 0, 9}, kDown, {7, 12, 0, 0, 9}, false},
        {"up at the top row scrolls back", 20, {0, 3, 0, 0, 9}, kUp, {0, 2, 0, 0, 9}, false},
        {"up at position 0", 20, {0, 0, 0, 0, 9}, kUp, {0, 0, 0, 0, 9}, false},
        {"pgdn", 30, {2, 0, 0, 0, 9}, kPgDn, {7, 8, 0, 0, 9}, false},
        {"pgdn stops at the end", 30, {2, 20, 0, 0, 9}, kPgDn, {7, 22, 0, 0, 9}, false},
        {"pgdn with messageCount = listRows", 8, {2, 0, 0, 0, 9}, kPgDn, {7, 0, 0, 0, 9}, false},
        {"pgup from first < listRows", 30, {3, 5, 0, 0, 9}, kPgUp, {0, 0, 0, 0, 9}, false},
        {"pgup", 30, {3, 17, 0, 0, 9}, kPgUp, {0, 9, 0, 0, 9}, false},
        {"home", 30, {3, 17, 0, 0, 9}, kHome, {0, 0, 0, 0, 9}, false},
        {"unknown byte", 20, {1, 2, 3, 0, 9}, "A", {1, 2, 3, 0, 9}, false},
        {"unknown scan code (F2)", 20, {1, 2, 3, 0, 9}, std::string("\0\x3c", 2), {1, 2, 3, 0, 9}, false},
    };
    for (const NavCase& c : cases) {
        ScriptedConsole console;
        Config config = testConfig();
        Reader r(console, config, "none", c.messageCount);
        // One flag for each position, so the vector has to be as long as the messageCount given to
        // the reader.
        r.readFlags.assign(c.messageCount, 0);
        r.list.row = c.before.row;
        r.list.first = c.before.first;
        r.pane.top = c.before.top;
        r.shown.position = c.before.shown;
        r.shown.lineTotal = c.before.lineTotal;
        r.pane.redraw = false;
        run(r, c.keys, console);
        EXPECT_EQ(r.list.row, c.after.row) << c.name;
        EXPECT_EQ(r.list.first, c.after.first) << c.name;
        EXPECT_EQ(r.pane.top, c.after.top) << c.name;
        EXPECT_EQ(r.pane.redraw, c.redraw) << c.name;
    }
}

struct MarkCase {
    const char* name;
    uint16_t row, first;
    std::vector<uint8_t> flags;  // messageCount 10
    std::string keys;
    uint16_t rowAfter, firstAfter;
    std::vector<uint8_t> flagsAfter;
};

// The list position after a key is firstAfter + rowAfter. In the case that scrolls at the bottom
// row, positions 0 to 7 are read and the search starts from 6, so it ends on 8, which is row 7
// with first 1. On the last position 'u' cannot move on, so the mark it clears is set again by the
// arrival on the same position.
TEST(NavigationTest, MarksAndTheSpaceSearch) {
    const MarkCase cases[] = {
        {"d marks both", 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "d", 1, 0, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"D marks both", 2, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "D", 1, 0, {0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"u unmarks and marks the next", 0, 0, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, "u", 1, 0, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"U unmarks and marks the one above", 2, 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, "U", 1, 0, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"u on the last position ends read", 7, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "u", 7, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"U on position 0 ends read", 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "U", 0, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"alt-u clears all, no redraw mark", 0, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, kAltU, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"space at the end skips read positions", 0, 0, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, " ", 3, 0, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"space on an unread message shows it again", 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, " ", 0, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"space scrolls the list at the bottom row", 6, 0, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, " ", 7, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"space stops on the last position", 5, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, " ", 7, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const MarkCase& c : cases) {
        ScriptedConsole console;
        Config config = testConfig();
        Reader r(console, config, "none", 10);
        r.readFlags = c.flags;
        r.list.row = c.row;
        r.list.first = c.first;
        // Puts the message under the list cursor on the screen, as a display pass would; where the
        // two differ, keys act as after a move.
        r.shown.position = r.current();
        r.shown.lineTotal = 10;  // a short message: the first Space reaches its end
        r.pane.top = 0;
        console.addKeys(c.keys);
        while (console.keysLeft() > 0) {
            uint8_t key = console.readRawKey();
            executeKey(r, key);
            if (key == ' ') {
                r.shown.position = r.current();  // the pass after it shows the position reached
            }
        }
        EXPECT_EQ(r.list.row, c.rowAfter) << c.name;
        EXPECT_EQ(r.list.first, c.firstAfter) << c.name;
        EXPECT_EQ(r.readFlags, c.flagsAfter) << c.name;
    }
}

TEST(NavigationTest, WorkedExampleSpaceGoesOnWhenFewerThanTwoLinesRemain) {
    ScriptedConsole console;
    Config config = testConfig();
    Reader r(console, config, "none", 10);
    r.readFlags.assign(10, 0);
    // Position 0 must already be read: on an unread message, Space at the end stays and shows it
    // again instead of going on.
    r.readFlags[0] = 1;
    r.shown.lineTotal = 40;
    // Space moves top by 13 as long as the new top + 2 is not beyond lineTotal: 13 + 2 and 26 + 2
    // both fit in 40.
    for (uint16_t expected : {13, 26}) {
        console.addKeys(" ");
        executeKey(r, console.readRawKey());
        EXPECT_EQ(r.pane.top, expected);
        EXPECT_EQ(r.current(), 0);
    }
    console.addKeys(" ");
    executeKey(r, console.readRawKey());  // 39 + 2 > 40
    // The next message starts from its first line; the 26 reached in the previous one must not
    // carry over.
    EXPECT_EQ(r.pane.top, 0);
    EXPECT_EQ(r.current(), 1);
    EXPECT_EQ(r.readFlags[1], 1);
}

// The question offers "Yes", so a bare Enter accepts it and Escape declines.
TEST(NavigationTest, MarkAllAsReadAsksFirst) {
    for (const auto& [answer, all] : {std::pair<std::string, bool>{"\r", true}, {"\x1b", false}}) {
        // The answer is queued behind 'c' because executeKey asks the question and reads the reply
        // within the one call.
        ScriptedConsole console("c" + answer);
        Config config = testConfig();
        Reader r(console, config, "none", 10);
        r.readFlags.assign(10, 0);
        r.list.row = 3;
        r.pane.top = 5;
        r.pane.redraw = false;
        executeKey(r, console.readRawKey());
        // The current position is marked whatever the answer; position 9 is the one that tells the
        // two answers apart.
        EXPECT_EQ(r.readFlags[3], 1);
        EXPECT_EQ(r.readFlags[9], all ? 1 : 0);
        EXPECT_EQ(r.pane.top, 5);
        // Needed after either answer, as the question has been written to the screen; top stays at
        // 5, so the message comes back where it was.
        EXPECT_TRUE(r.pane.redraw);
        EXPECT_NE(console.output.find("Are you sure to mark all as read: Yes"), std::string::npos);
    }
}

}  // namespace
}  // namespace novu::test
