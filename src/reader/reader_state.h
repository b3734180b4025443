// The reader's state for one run: open packet files, list position, window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/config.h"
#include "packet/grab_record.h"
#include "term/console.h"

namespace novu {

struct Reader {
    Reader(Console& console, const Config& config, std::string grabName, uint16_t messageCount);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Console& console;
    const Config config;           // a copy: read-only for the whole run
    const std::string grabName;
    const uint16_t messageCount;  // list positions, never below listRows

    GrabReader grab;               // <grab name>.hg, "rb"
    std::FILE* index = nullptr;    // <grab name>.idx, "rb"

    uint16_t row = 0;              // selected row of the list pane
    uint16_t first = 0;            // list position on the top row
    uint16_t top = 0;              // first visible pane line
    uint16_t shown = 0;            // list position the pane shows
    bool redraw = true;            // rebuild pane and status bar next pass
    uint8_t quitKey = 0;           // 'q' or 'Q' once a quit is confirmed

    // Pane lines of the shown message before the trailing empty lines. Held
    // in 32 bits so that a record of up to 65535 lines is measured right.
    uint32_t lineTotal = 0;
    uint16_t headerLines = 0;

    std::vector<uint32_t> rowOffsets;  // record offsets of the rows on screen
    std::vector<uint8_t> readFlags;    // one mark per list position

    uint16_t current() const { return static_cast<uint16_t>(first + row); }
    void markRead() { readFlags[current()] = 1; }

    uint16_t paneRows() const { return static_cast<uint16_t>(config.screenRows - config.listRows - 2); }
    uint16_t pageStep() const { return static_cast<uint16_t>(config.screenRows - config.listRows - 4); }
};

}  // namespace novu
