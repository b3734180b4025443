/*
 * Opens the packet files and sets the first row count.
 */
#include "reader/reader_state.h"

namespace novu {

// Relies on declaration order: names, then grab, then index, which stays empty when grab did not
// open.
SessionFiles::SessionFiles(const std::string& grabName)
    : names(grabName), grab(names.grab), index(grab.isOpen() ? IndexFile::open(names.index) : std::nullopt) {}

Reader::Reader(Console& c, const Config& cfg, const std::string& grabName, uint16_t count)
    : console(c), config(cfg), messageCount(count), files(grabName) {
    screen.rows = cfg.screenRows != kTerminalRows ? cfg.screenRows : kRowsWithoutTerminal;
}

}  // namespace novu
