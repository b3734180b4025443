// The help screen: every key of the reader and what it does, from one table
// (the README and the manual list the same keys). '?', 'h' and F1 show it;
// any key returns to the reader's screen, drawn again as it was.
#pragma once

#include <cstddef>
#include <string>

#include "reader/reader_state.h"

namespace novu {

struct KeyHelp {
    const char* keys;  // as the README's and the manual's tables name them
    const char* what;
};
extern const KeyHelp kKeyHelp[];
extern const std::size_t kKeyHelpCount;

// The bytes of the help screen for the screen as it is now.
std::string helpScreen(const Reader& reader);

// Shows the help screen until a key; the reader's screen is then drawn
// again whole.
void showHelp(Reader& reader);

}  // namespace novu
