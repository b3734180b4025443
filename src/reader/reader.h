// The interactive reader: list pane, message pane, commands, read marks.
#pragma once

#include <cstdint>
#include <string>

#include "frame/config.h"
#include "reader/reader_state.h"
#include "term/console.h"

namespace novu {

// Runs the reader on <grabName>.hg and its index until the user quits.
// Returns 1 when the grab file was kept, 0 when it was deleted. Throws
// StartupFault (status 8) when the grab or index file cannot be opened.
// unlistedRecords: the grab file holds records the list could not reach, so
// it is never deleted.
int runReader(Console& console, const Config& config, const std::string& grabName, uint16_t messageCount,
              bool unlistedRecords = false);

// One pass of the main loop before its key: the model brought up to date,
// the display pass written in one write, the pane marked as drawn.
void drawScreen(Reader& reader);

// The whole screen drawn again after it was lost: cleared, then list, pane
// and bottom row as they stand (a question open on the bottom row draws
// itself over it).
void drawWholeScreen(Reader& reader);

// The key of a pass: a notice on the bottom row goes, then the key's command.
void takeKey(Reader& reader, uint8_t key);

}  // namespace novu
