// The layout as the screen's rows give it: pane rows, page step, the rows
// the layout needs, and a change of the rows in the middle of a message.
#include <gtest/gtest.h>

#include <algorithm>

#include "reader/command_table.h"
#include "reader/draw.h"
#include "reader/reader.h"
#include "reader_fixture.h"

namespace novu::test {
namespace {

TEST(Layout, PaneAndPageStepFollowTheRows) {
    for (uint16_t rows : {20, 25, 40, 200}) {
        for (uint16_t list = 3; list <= 20; ++list) {
            ScriptedConsole console;
            Config config = testConfig(kTerminalRows, list);
            console.size = ScreenSize{rows, 80};
            Reader r(console, config, "none", 30);
            takeScreenSize(r);
            EXPECT_EQ(r.screen.rows, rows);
            bool fits = rows >= list + 5;
            EXPECT_EQ(r.tooSmall(), !fits) << rows << " rows, " << list << " list rows";
            if (fits) {
                EXPECT_EQ(r.paneRows(), rows - list - 2) << rows << "/" << list;
                EXPECT_EQ(r.pageStep(), rows - list - 4) << rows << "/" << list;
            }
        }
    }
    // Rows the configuration names stay, whatever the terminal says.
    ScriptedConsole console;
    console.size = ScreenSize{50, 70};
    Reader fixed(console, testConfig(25, 8), "none", 30);
    takeScreenSize(fixed);
    EXPECT_EQ(fixed.screen.rows, 25);
    EXPECT_EQ(fixed.screen.columns, 70);
    EXPECT_EQ(fixed.rowColumns(), 69);
    // No terminal: 25 rows.
    ScriptedConsole pipe;
    Reader unknown(pipe, testConfig(kTerminalRows, 8), "none", 30);
    takeScreenSize(unknown);
    EXPECT_EQ(unknown.screen.rows, 25);
    EXPECT_EQ(unknown.rowColumns(), 79);
}

TEST(Layout, AResizeInALongMessageKeepsItsWindowAndTheSelection) {
    ScratchWorkingDir dir;
    std::vector<std::string> body;
    for (int k = 0; k < 100; ++k) body.push_back("L" + std::to_string(k));
    writePacket({Record{chatHeader(1, "long"), body}, Record{chatHeader(2, "short"), {"x"}}},
                {" 1\x1b[K", " 2\x1b[K"}, 8);
    OpenReader o(testConfig(kTerminalRows, 8), 8, "  " + std::string("\0\x50", 2));
    o.console.size = ScreenSize{25, 80};
    Reader& r = o.reader;
    takeScreenSize(r);
    drawScreen(r);
    takeKey(r, o.console.readRawKey());  // Space: 13 lines on at 25 rows
    drawScreen(r);
    EXPECT_EQ(r.pane.top, 13);

    o.console.size = ScreenSize{40, 80};
    screenChanged(r);
    o.console.output.clear();
    drawScreen(r);
    EXPECT_EQ(r.screen.rows, 40);
    EXPECT_EQ(r.pane.top, 13) << "the window starts where it did";
    EXPECT_EQ(o.console.output.rfind("\x1b[2J\x1b[1;1H", 0), 0u) << "the whole screen, cleared first";
    EXPECT_NE(o.console.output.find("\x1b[0;32mL7\x1b[K\n"), std::string::npos);   // pane line 13
    EXPECT_NE(o.console.output.find("\x1b[0;32mL36\x1b[K\n"), std::string::npos);  // the 30th pane row
    EXPECT_EQ(std::count(o.console.output.begin(), o.console.output.end(), '\n'), 8 + 1 + 30);

    takeKey(r, o.console.readRawKey());  // Space: 28 lines on at 40 rows
    EXPECT_EQ(r.pane.top, 41);
    drawScreen(r);
    takeKey(r, o.console.readRawKey());  // Down: the selection moves, the pane stays
    drawScreen(r);
    o.console.size = ScreenSize{30, 80};
    screenChanged(r);
    o.console.output.clear();
    drawScreen(r);
    EXPECT_EQ(r.list.row, 1);
    EXPECT_EQ(r.shown.position, 0) << "the pane still shows the first message";
    EXPECT_NE(o.console.output.find("\x1b[1;37m 2\x1b[K\x1b[0;37m\n"), std::string::npos) << "row 2 selected";
    EXPECT_NE(o.console.output.find("\x1b[0;32mL35\x1b[K\n"), std::string::npos);  // pane line 41
    EXPECT_NE(o.console.output.find(" [Chat]                 00001/00008  42/106"), std::string::npos);
}

}  // namespace
}  // namespace novu::test
