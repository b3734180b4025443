/*
 * Cuts lines of blank-separated words into words, a remaining text and bounded numbers, the
 * callers passing one shrinking view from call to call.
 */
#include "frame/word_lines.h"

namespace novu {

std::string_view nextWord(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
}

std::string_view restOfLine(std::string_view rest) {
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return rest;
}

bool wordNumber(std::string_view word, uint64_t max, uint64_t& value) {
    // Nineteen digits reach at most 9,999,999,999,999,999,999, which is below 2^64, so the sum in
    // v cannot wrap before it is compared with max. On failure value keeps what it held.
    if (word.empty() || word.size() > 19) return false;
    uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) return false;
    value = v;
    return true;
}

std::string onOneLine(std::string_view value, char replacement) {
    std::string line(value);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = replacement;
    }
    return line;
}

}  // namespace novu
