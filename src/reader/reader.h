// The interactive reader: its main loop, from the start of a run to its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/config.h"
#include "reader/reader_state.h"
#include "reader/run_index.h"
#include "term/console.h"

namespace novu {

// Runs the reader on <grabName>.hg and its index until the user quits.
// Returns 1 when the grab file was kept, 0 when it was deleted; the index is
// removed in either case. Throws StartupFault (status 8) when the grab or
// index file cannot be opened. unlistedRecords: the grab file holds records
// the list could not reach, so it is never deleted. written, when given,
// receives the reply packets the run wrote, however it ends.
int runReader(Console& console, const Config& config, RunIndex& index, const std::string& grabName,
              uint16_t messageCount, bool unlistedRecords = false, std::vector<WrittenReply>* written = nullptr);

// The key of a pass: a notice on the bottom row goes, then the key's command
// (while the screen is too small, only the quit command's).
void takeKey(Reader& reader, uint8_t key);

}  // namespace novu
