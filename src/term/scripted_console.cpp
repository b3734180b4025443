#include "term/scripted_console.h"

namespace novu {

uint8_t ScriptedConsole::readRawKey() {
    ++flushes;
    for (std::size_t k = 0; k < changes_.size(); ++k) {
        if (changes_[k].keyIndex == next_) {
            size = changes_[k].size;
            changes_.erase(changes_.begin() + static_cast<long>(k));
            throw ScreenChanged();
        }
    }
    if (next_ >= keys_.size()) {
        throw EndOfInput();
    }
    return static_cast<uint8_t>(keys_[next_++]);
}

}  // namespace novu
