// Read marks (<grab name>.rdx) and the ends of a reader run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader/reader_state.h"
#include "reader/run_index.h"

namespace novu {

// messageCount marks from the read-marks file; position 0 read and all
// others unread when the file is missing or shorter than messageCount bytes.
std::vector<uint8_t> loadReadFlags(const std::string& marksName, uint16_t messageCount);

// Writes the marks through a temporary file and a rename; false on failure.
bool saveReadFlags(const std::string& marksName, const std::vector<uint8_t>& flags);

// The 'q', 'Q' and Ctrl-C commands: mark, ask, and set quitKey when
// confirmed ('q' for Ctrl-C: the read marks are written).
void quitCommand(Reader& reader, uint8_t key);

// Closes and deletes the index, asks whether to keep the grab file, writes or
// deletes the read marks, says farewell. Returns 1 (kept) or 0 (deleted).
int finishReader(Reader& reader, RunIndex& index);

// Why the grab file stays although deleting it may be asked (a line for the
// farewell), or "" when it may go: it holds records the list could not
// reach, or (when deleteAsked) it is no longer the very file read.
std::string whyGrabFileStays(const Reader& reader, bool deleteAsked);

// Ends a run whose input ended: files closed, index deleted, grab file and
// read marks left as they are, nothing written to the screen.
void abandonReader(Reader& reader, RunIndex& index);

}  // namespace novu
