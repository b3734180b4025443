// The prompt-line editor on the bottom row, and yes/no questions on it.
#pragma once

#include <cstdint>
#include <string>

#include "term/console.h"

namespace novu {

// Asks prompt with initial as the answer; returns 1 when the final answer is
// not empty and editing ended with Enter, else 0. dest holds the final answer
// (upper-cased when upperCase) in either case. Throws EndOfInput.
int editLine(Console& console, uint16_t screenRows, std::string& dest,
             const std::string& prompt, const std::string& initial,
             unsigned maxLength, bool upperCase);

// Offers "Yes"; 1 when the answer is Y, YE or YES in any case.
int confirm(Console& console, uint16_t screenRows, const std::string& prompt);

}  // namespace novu
