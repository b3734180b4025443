// The display pass, the view of the reader's state: the list pane every
// pass; the separator bar, message pane and status bar when redraw is set;
// then the cursor parked on the selected row. It reads the state and the
// window of lines it shows, and changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "packet/grab_record.h"
#include "reader/reader_state.h"
#include "term/console.h"

namespace novu {

// The bytes of one display pass over a state refresh() brought up to date
// (code page, and UTF-8 where a UTF-8 record is shown); now is the time the
// status bar shows.
ScreenText displayPass(const Reader& reader, TimeOfDay now);

// Whether a body line is shown in the quote colour.
bool isQuoteLine(const std::string& line);

// Appends "%s\x1b[K\n" with text (UTF-8 text when utf8 is set) when pane
// line i lies in the window that starts at top and has paneRows lines;
// returns i + 1.
uint32_t printBodyLine(ScreenText& out, uint32_t top, uint16_t paneRows, const std::string& text, uint32_t i,
                       bool utf8 = false);

// "st ", "nd ", "rd " or "th " for a day of the month.
const char* daySuffix(unsigned day);

// The month's name, or "" outside 1..12.
const char* monthName(unsigned month);

// "<conference> message <n> from <from> to <to>" and the flag words, without
// colours or the final "." (the sentence of saved messages).
std::string headerSentence(const MessageHeader& header);

}  // namespace novu
