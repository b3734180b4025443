// A yes/no question on the user's terminal outside the reader (before it
// starts, or from grabtool): the prompt-line editor's yes/no question on
// the bottom row of a console of its own, which gives the terminal back
// when the answer is in.
#pragma once

#include <optional>
#include <string>

namespace novu {

// Asks prompt (code page text) on the terminal's bottom row: true for a
// yes. Nothing when standard input or output is no terminal to ask on; an
// input that ends before the answer is a no.
std::optional<bool> askOnTerminal(const std::string& prompt);

}  // namespace novu
