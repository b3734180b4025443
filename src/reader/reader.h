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

// The key of a pass: a notice on the bottom row goes, then the key's command
// (while the screen is too small, only the quit command's).
void takeKey(Reader& reader, uint8_t key);

// Rows taken when the configuration leaves them to a terminal there is not.
constexpr uint16_t kRowsWithoutTerminal = 25;

// The screen's size taken from the console (the rows only when the
// configuration leaves them to the terminal).
void takeScreenSize(Reader& reader);

// The screen changed (a new size, or drawn over): its size taken again and
// the whole of it to be drawn again.
void screenChanged(Reader& reader);

// For a question open while the screen changed: the whole screen drawn
// again behind it; returns the rows, the question's bar going on the last.
uint16_t redrawBehindQuestion(Reader& reader);

}  // namespace novu
