// Questions the reader asks on the bottom row: the prompt-line editor on
// the screen as it is now, which draws the reader's screen again behind an
// open question when the terminal changes.
#pragma once

#include <string>

#include "reader/reader_state.h"
#include "term/line_editor.h"

namespace novu {

// editLine on the reader's screen; 1 when answered, as editLine.
int askQuestion(Reader& reader, const Question& question, std::string& answer);

// confirm on the reader's screen: 1 for a yes.
int askYesNo(Reader& reader, const std::string& prompt);

// editLine after the packet files are closed: behind the question the
// screen is only cleared when the terminal changes.
int askLastQuestion(Reader& reader, const Question& question, std::string& answer);

}  // namespace novu
