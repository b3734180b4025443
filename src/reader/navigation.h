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

// The list keys (after 0, by scan code): Home, Up, PgUp, Down, PgDn.
void listHome(Reader& reader);
void listPageUp(Reader& reader);
void listPageDown(Reader& reader);
void markAllUnread(Reader& reader);  // Alt-U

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

}  // namespace novu
