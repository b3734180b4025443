// The reader's state for one run, its model, in named parts. Each part has
// the functions that write it; everything else only reads it:
//
//   part      what it holds                          written by
//   files     the packet's names and open files      the start and the end of the run (reader, read_marks)
//   list      the selected row and the top position  the moves of navigation (search and the number
//                                                    prompt select through them)
//   pane      the pane's window and its rebuild flag the pane commands (navigation, search); the draw
//                                                    entry clears the flag
//   shown     the message the pane shows             refresh
//   rows      the list rows read from the index      refresh
//   screen    the screen's size, a repaint due       the draw entry
//   bottom    a notice in place of the status bar    tell(); the draw entry and the key's start
//   readFlags the read marks                         the commands that mark; loaded at the start
//   search    the last text searched for             search
//   written   the reply packets written in the run   the message actions (handed on at the end,
//                                                    to bind them to their board)
//   quitKey   the confirmed quit                     the quit command
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/config.h"
#include "packet/grab_file.h"
#include "packet/index_file.h"
#include "packet/packet_names.h"
#include "packet/reply_packet.h"
#include "term/console.h"

namespace novu {

// The packet's files as the reader has them open, and what it knows of them.
struct SessionFiles {
    explicit SessionFiles(const std::string& grabName);  // opens the grab file, then the index

    const PacketNames names;
    GrabFile grab;                   // for reading
    std::optional<IndexFile> index;  // for reading
    // The grab file as it was read: only that very file may be deleted. And
    // whether it holds records the list could not reach (it is then kept).
    const std::optional<FileIdentity> grabRead = grab.identity();
    bool unlistedRecords = false;

    bool open() const { return grab.isOpen() && index.has_value(); }
};

// Where the selection stands: row on screen, position on the top row.
struct ListPosition {
    uint16_t row = 0;    // 0 .. listRows - 1
    uint16_t first = 0;  // 0 .. messageCount - listRows
    uint16_t current() const { return static_cast<uint16_t>(first + row); }
};

// The pane's window, and whether the pane and the status bar are to be built
// again in the next pass.
struct PaneWindow {
    uint16_t top = 0;  // first visible pane line
    bool redraw = true;
};

// The message the pane shows: its list position, its record, its header
// lines and its pane lines before the trailing empty ones. lineTotal is held
// in 32 bits so that a record of up to 65535 lines is measured right.
struct ShownMessage {
    uint16_t position = 0;
    MessageRecord record;
    uint16_t headerLines = 0;
    uint32_t lineTotal = 0;
};

// The rows on screen: their entries' record offsets and list lines (UTF-8
// text where utf8 says so, the line of a UTF-8 record), and the position
// they were read from (none while no index).
struct ListRows {
    std::vector<uint32_t> offsets;
    std::vector<std::string> lines;
    std::vector<bool> utf8;
    std::optional<uint16_t> first;
};

// The screen as it is now: the configured rows, or the terminal's when the
// configuration says so; the columns of a terminal narrower than 80.
// repaint: the whole screen is drawn again (cleared first), the pane showing
// what it showed, after the terminal changed or asked for it.
struct ScreenGeometry {
    uint16_t rows = 25;
    uint16_t columns = 80;
    bool repaint = false;
};

// A line for the bottom row in place of the status bar ("Cannot write
// NAME!", "Saved to NAME"); it stays until the next key. stale: the bottom
// row is to be written again without a rebuild of the pane (a notice came or
// went).
struct BottomRow {
    std::string notice;
    bool stale = false;
};

// Rows taken when the configuration leaves them to a terminal there is not.
constexpr uint16_t kRowsWithoutTerminal = 25;

struct Reader {
    // Opens <grabName>.hg and <grabName>.idx for reading (files.open() tells).
    Reader(Console& console, const Config& config, const std::string& grabName, uint16_t messageCount);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Console& console;
    const Config config;          // a copy: read-only for the whole run
    const uint16_t messageCount;  // list positions, never below listRows

    SessionFiles files;
    ListPosition list;
    PaneWindow pane;
    ShownMessage shown;
    ListRows rows;
    ScreenGeometry screen;
    BottomRow bottom;
    std::vector<uint8_t> readFlags;  // one mark per list position
    std::string search;              // the text n and N look for again
    std::vector<WrittenReply> written;  // the reply packets this run wrote, in order
    uint8_t quitKey = 0;             // 'q' or 'Q' once a quit is confirmed

    uint16_t current() const { return list.current(); }
    void markRead() { readFlags[current()] = 1; }

    uint16_t paneRows() const { return static_cast<uint16_t>(screen.rows - config.listRows - 2); }
    uint16_t pageStep() const { return static_cast<uint16_t>(screen.rows - config.listRows - 4); }

    // Rows the layout needs: the list, the bars and a pane of three rows,
    // and never fewer than 20.
    uint16_t rowsNeeded() const { return static_cast<uint16_t>(config.listRows + 5 > 20 ? config.listRows + 5 : 20); }
    bool tooSmall() const { return screen.rows < rowsNeeded(); }
    // Columns a row may fill: 79 of 80, one less than a narrower terminal's.
    uint16_t rowColumns() const { return static_cast<uint16_t>(screen.columns < 80 ? screen.columns - 1 : 79); }
};

// Says something on the bottom row, in place of the status bar until the
// next key; the first one of a command stands.
inline void tell(Reader& r, const std::string& notice) {
    if (r.bottom.notice.empty()) {
        r.bottom.notice = notice;
        r.bottom.stale = true;
    }
}

}  // namespace novu
