// The prompt-line editor on the bottom row, and yes/no questions on it.
#pragma once

#include <cstdint>
#include <string>

#include "term/console.h"

namespace novu {

// A question on the bottom row.
struct Question {
    std::string prompt;     // shown in front of the answer, not editable
    std::string initial;    // the answer offered
    unsigned maxLength = 0; // typing stops at this length (the offer may be longer)
    bool upperCase = false; // the answer is upper-cased after editing
    // The offered answer gives way to typing: while it is untouched, the
    // first printable key replaces it (a yes/no question's "Yes" with n, y,
    // ...); an editing key first edits the offer.
    bool offerGivesWay = false;
};

// Asks the question; returns 1 when the final answer is not empty and
// editing ended with Enter, else 0. dest holds the final answer in either
// case. Throws EndOfInput.
int editLine(Console& console, uint16_t screenRows, const Question& question, std::string& dest);

// Offers "Yes", which the first typed character replaces; 1 when the answer
// is Y, YE or YES in any case.
int confirm(Console& console, uint16_t screenRows, const std::string& prompt);

}  // namespace novu
