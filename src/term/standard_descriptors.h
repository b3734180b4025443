// Standard input, output and error as the program relies on them.
#pragma once

namespace novu {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that
// no file the program opens later takes the place of the keyboard or the
// screen (closed input then reads as its end). False when /dev/null cannot
// be opened.
bool openClosedStandardDescriptors();

// The columns of the terminal on descriptor fd; 0 when fd is no terminal or
// the terminal does not say.
unsigned terminalColumns(int fd);

}  // namespace novu
