// The reader's state for one run, its model: the open packet files, the list
// position, the pane's window, the read marks, and what the screen shows,
// made complete by refresh() before every display pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/config.h"
#include "packet/grab_file.h"
#include "packet/index_file.h"
#include "term/console.h"

namespace novu {

struct Reader {
    // Opens <grabName>.hg and <grabName>.idx for reading (isOpen tells).
    Reader(Console& console, const Config& config, std::string grabName, uint16_t messageCount);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Console& console;
    const Config config;           // a copy: read-only for the whole run
    const std::string grabName;
    const uint16_t messageCount;  // list positions, never below listRows

    GrabFile grab;                   // <grab name>.hg
    std::optional<IndexFile> index;  // <grab name>.idx
    // The grab file as it was read: only that very file may be deleted. And
    // whether it holds records the list could not reach (it is then kept).
    const std::optional<FileIdentity> grabRead = grab.identity();
    bool unlistedRecords = false;

    uint16_t row = 0;              // selected row of the list pane
    uint16_t first = 0;            // list position on the top row
    uint16_t top = 0;              // first visible pane line
    uint16_t shown = 0;            // list position the pane shows
    bool redraw = true;            // rebuild pane and status bar next pass
    uint8_t quitKey = 0;           // 'q' or 'Q' once a quit is confirmed

    std::vector<uint8_t> readFlags;  // one mark per list position

    // A line for the bottom row in place of the status bar, saying what went
    // wrong ("Cannot write NAME!"); it stays until the next key. barStale:
    // the bottom row is to be written again without a rebuild of the pane
    // (a notice came or went).
    std::string notice;
    bool barStale = false;

    // The screen as it is now: the configured rows, or the terminal's when
    // the configuration says so; the columns of a terminal narrower than 80.
    // repaint: the whole screen is drawn again (cleared first), the pane
    // showing what it showed, after the terminal changed or asked for it.
    uint16_t screenRows;
    uint16_t screenColumns = 80;
    bool repaint = false;

    // The rows on screen: their entries' record offsets and list lines, and
    // the first they were read from the index for (none while no index).
    std::vector<uint32_t> rowOffsets;
    std::vector<std::string> rowLines;
    std::optional<uint16_t> rowsFirst;

    // The message the pane shows: its record, its header lines, and its pane
    // lines before the trailing empty ones. lineTotal is held in 32 bits so
    // that a record of up to 65535 lines is measured right.
    MessageRecord message;
    uint16_t headerLines = 0;
    uint32_t lineTotal = 0;

    bool filesOpen() const { return grab.isOpen() && index.has_value(); }

    uint16_t current() const { return static_cast<uint16_t>(first + row); }
    void markRead() { readFlags[current()] = 1; }

    uint16_t paneRows() const { return static_cast<uint16_t>(screenRows - config.listRows - 2); }
    uint16_t pageStep() const { return static_cast<uint16_t>(screenRows - config.listRows - 4); }

    // Rows the layout needs: the list, the bars and a pane of three rows,
    // and never fewer than 20.
    uint16_t rowsNeeded() const { return static_cast<uint16_t>(config.listRows + 5 > 20 ? config.listRows + 5 : 20); }
    bool tooSmall() const { return screenRows < rowsNeeded(); }
    // Columns a row may fill: 79 of 80, one less than a narrower terminal's.
    uint16_t rowColumns() const { return static_cast<uint16_t>(screenColumns < 80 ? screenColumns - 1 : 79); }
};

// Says a failure on the bottom row, in place of the status bar until the
// next key; the first one of a command stands.
inline void tell(Reader& r, const std::string& notice) {
    if (r.notice.empty()) {
        r.notice = notice;
        r.barStale = true;
    }
}

}  // namespace novu
