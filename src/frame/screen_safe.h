// Neutralises packet text before it reaches the terminal.
#pragma once

#include <string>

namespace novu {

// Keeps TAB and complete SGR sequences (ESC '[' digits/';' 'm', at most 16
// bytes); every other byte 0x00..0x1F and 0x7F becomes 0xFE, one for one, so
// widths and byte cuts stay as they are.
void makeScreenSafe(char* text);
std::string screenSafe(std::string text);

}  // namespace novu
