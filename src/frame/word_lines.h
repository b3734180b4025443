// Lines of blank-separated words, as NOVU's own text files hold them (a
// grab file's map, a reply's binding): "keyword value value rest of line".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace novu {

// The next word of rest, blanks before it skipped; rest loses both.
std::string_view nextWord(std::string_view& rest);

// What is left of a line after the words taken: one blank in front removed.
std::string_view restOfLine(std::string_view rest);

// A word of decimal digits (at most 19) whose value is at most max.
bool wordNumber(std::string_view word, uint64_t max, uint64_t& value);

// A value as one line holds it: each CR and LF in it (a name from outside
// may hold any byte) becomes replacement.
std::string onOneLine(std::string_view value, char replacement);

}  // namespace novu
