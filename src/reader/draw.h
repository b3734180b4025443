// The drawing entry: the screen brought up to date and written, in one
// write per pass. Below the commands and the questions, so that each of them
// draws (behind an open question, after the help screen) without calling
// back into the main loop. The only writer of the screen's geometry.
#pragma once

#include <cstdint>

#include "reader/reader_state.h"

namespace novu {

// One pass: the model brought up to date, the display pass written in one
// write, the pane marked as drawn.
void drawScreen(Reader& reader);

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
