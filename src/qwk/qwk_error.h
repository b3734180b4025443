// A fault in a QWK packet or in the files around it that stops the work at
// hand: its text says what is wrong, for the user. Deep code throws it; the
// tool and the entry print it.
#pragma once

#include <stdexcept>
#include <string>

namespace novu::qwk {

struct QwkError : std::runtime_error {
    explicit QwkError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace novu::qwk
