// The prompt-line editor on the bottom row, and yes/no questions on it.
#pragma once

#include <cstdint>
#include <functional>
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
    // The answer is UTF-8 text (the offer from a UTF-8 message, the answer
    // for a board that takes UTF-8): it is shown as UTF-8, the cursor and
    // the editing keys go by whole characters (a combining mark with its
    // letter) and by the columns the terminal gives them, a typed key goes
    // in as its UTF-8 form, maxLength counts bytes (typing stops where the
    // next character would not fit a field of so many), and upperCase turns
    // only a..z. Otherwise each byte is a code-page character.
    bool utf8 = false;
};

// Draws the whole screen behind an open question again, after the screen
// changed; returns the rows of the screen now (the bar goes on the last).
using RedrawBehind = std::function<uint16_t()>;

// Asks the question; returns 1 when the final answer is not empty and
// editing ended with Enter, else 0. dest holds the final answer in either
// case. Throws EndOfInput. When the screen changes while it waits,
// redrawBehind draws the screen again and the bar goes again on its last
// row, answer and cursor as they were (without redrawBehind nothing is
// drawn).
int editLine(Console& console, uint16_t screenRows, const Question& question, std::string& dest,
             const RedrawBehind& redrawBehind = {});

// Offers "Yes", which the first typed character replaces; 1 when the answer
// is Y, YE or YES in any case.
int confirm(Console& console, uint16_t screenRows, const std::string& prompt, const RedrawBehind& redrawBehind = {});

}  // namespace novu
