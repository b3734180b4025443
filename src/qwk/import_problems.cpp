/*
 * Counts problems by their text in a short list searched from the front; kinds keep the order in
 * which they first came up, and the summary names them in that order.
 */
#include "qwk/import_problems.h"

namespace novu::qwk {

void Problems::add(std::string_view kind, unsigned count) {
    // A count of 0 must not enter a new kind, or the summary would list it with "(0)".
    if (count == 0) return;
    for (auto& [name, n] : kinds_) {
        if (name == kind) {
            n += count;
            return;
        }
    }
    kinds_.emplace_back(std::string(kind), count);
}

unsigned Problems::total() const {
    unsigned n = 0;
    for (const auto& kind : kinds_) n += kind.second;
    return n;
}

unsigned Problems::count(std::string_view kind) const {
    for (const auto& [name, n] : kinds_) {
        if (name == kind) return n;
    }
    return 0;
}

std::string Problems::summary() const {
    unsigned n = total();
    if (n == 0) return "no problems";
    std::string text = std::to_string(n) + (n == 1 ? " problem: " : " problems: ");
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        if (i > 0) text += ", ";
        text += kinds_[i].first + " (" + std::to_string(kinds_[i].second) + ")";
    }
    return text;
}

}  // namespace novu::qwk
