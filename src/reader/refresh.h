// Bringing the model up to date before a display pass: the list rows from
// the index, and, when the pane is to be rebuilt, the message it shows.
#pragma once

#include <string>

#include "packet/grab_record.h"
#include "reader/reader_state.h"

namespace novu {

// The entries of the rows on screen; a row past the end of the index shows
// as a filler line pointing at the first record.
void loadListRows(Reader& reader);

// The message of the selected row becomes the shown one: its record (its
// line places found once, kept while it stays the shown one), headerLines,
// lineTotal, and shown := current.
void showMessage(Reader& reader);

// A list line read back from the index made fit for the screen by the rules
// of grab text: control bytes neutralised (colour sequences and the closing
// erase kept), cut to 79 columns, "\x1b[K" at its end.
std::string safeListLine(const std::string& line);

// Both, as the next display pass needs them.
void refresh(Reader& reader);

// The header lines at the top of the pane: 6, and one each for a reply
// reference and for replies.
uint16_t headerLineCount(const MessageHeader& header);

}  // namespace novu
