// The reader's command table: one key, one command.
#pragma once

#include <cstdint>

#include "reader/reader_state.h"

namespace novu {

void moveDown(Reader& reader);
void moveUp(Reader& reader);

// Carries out the command of a key byte read with readRawKey (0 reads the
// scan code that follows). Throws EndOfInput from any key read it makes.
void executeKey(Reader& reader, uint8_t key);

}  // namespace novu
