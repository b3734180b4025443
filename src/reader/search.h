// Searching the messages for a text: '/' asks for it, n looks for the next
// message that holds it, N for the one before. The grab file is scanned
// directly, in list order from the selected message on, round to the first;
// the message found becomes the selected one, the pane showing its first
// line that holds the text. Not finding it is said on the bottom row.
#pragma once

#include <cstdint>

#include "reader/reader_state.h"

namespace novu {

// '/': asks "Search: ", then looks forward.
void searchCommand(Reader& reader, uint8_t key);

// 'n' forward, 'N' back, for the text last asked for (asked first when
// there is none yet).
void searchAgain(Reader& reader, uint8_t key);

}  // namespace novu
