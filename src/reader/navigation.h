// Moving through the list and scrolling the message pane: the commands of
// the reader's navigation keys, each a change of the list position or the
// pane's window. The one writer of the list position.
#pragma once

#include <cstdint>

#include "reader/reader_state.h"

namespace novu {

// One step down or up the list, within it.
void moveDown(Reader& reader);
void moveUp(Reader& reader);

// The list keys: Home and g to the first position, End and G to the last
// one that holds a message; PgUp, PgDn.
void listHome(Reader& reader);
void listEnd(Reader& reader);
void listPageUp(Reader& reader);
void listPageDown(Reader& reader);
void markAllUnread(Reader& reader);  // Alt-U

// Selects a list position: the list stays where it is when the position is
// on it, else the position goes on the top row (as far as the list allows).
void selectPosition(Reader& reader, uint16_t position);

// The pane keys. Each scrolls the shown message, or shows the selected one
// when it is not the shown one.
void pageBack(Reader& reader);     // Backspace
void lineBack(Reader& reader);     // Ctrl-J
void lineOn(Reader& reader);       // Enter
void pageForward(Reader& reader);  // Space: on to the next unread at the end
void toStart(Reader& reader);      // <
void toEnd(Reader& reader);        // >: sets redraw itself, only when it scrolls

// d, D, u, U: the position marked read (d, D) or unread (u, U), then a step
// down (d, u) or up (D, U), the pane from its first line.
void markAndMove(Reader& reader, uint8_t key);

// c: asks, then every position read.
void markAllRead(Reader& reader);

// A digit: asks "Message number: " with the digit typed; the first listed
// message of that number from the selected one on, round to the first,
// becomes the selected one, shown from its first line. Says so when there is
// none.
void selectByNumber(Reader& reader, uint8_t digit);

}  // namespace novu
