/*
 * Serves the scripted keys one byte per read.
 */
#include "term/scripted_console.h"

namespace novu {

uint8_t ScriptedConsole::readRawKey() {
    // Counts as a flush even when the read then throws.
    ++flushes;
    if (next_ == loseBefore_) {
        screenLost();
    }
    if (next_ >= keys_.size()) {
        throw EndOfInput();
    }
    return static_cast<uint8_t>(keys_[next_++]);
}

}  // namespace novu
