// Bringing the model up to date before a display pass: the list rows from
// the index, and, when the pane is to be rebuilt, the message it shows. The
// only writer of the rows and of the shown message.
#pragma once

#include <cstdint>

#include "packet/grab_record.h"
#include "reader/reader_state.h"

namespace novu {

// The entries of the rows on screen; a row past the end of the index shows
// as a filler line pointing at the first record.
void loadListRows(Reader& reader);

// The message of the selected row becomes the shown one: its record (its
// line places found once, kept while it stays the shown one), its header
// lines and lineTotal; a window past its end starts at its first line.
void showMessage(Reader& reader);

// Both, as the next display pass needs them.
void refresh(Reader& reader);

// The header lines at the top of the pane: 6, and one each for a reply
// reference and for replies.
uint16_t headerLineCount(const MessageHeader& header);

}  // namespace novu
