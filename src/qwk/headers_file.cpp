#include "qwk/headers_file.h"

#include "qwk/control_file.h"
#include "qwk/qwk_fields.h"

namespace novu::qwk {

namespace {

std::optional<uint64_t> hexNumber(std::string_view text) {
    text = trimBlanks(text);
    if (text.empty() || text.size() > 15) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(d);
    }
    return value;
}

void keep(std::optional<std::string>& slot, std::string_view value) {
    if (!slot) slot = std::string(value);
}

}  // namespace

std::map<uint64_t, ExtendedHeader> parseHeadersDat(std::string_view text) {
    std::map<uint64_t, ExtendedHeader> sections;
    ExtendedHeader* current = nullptr;
    for (std::string_view line : splitTextLines(text)) {
        std::string_view trimmed = trimBlanks(line);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            std::optional<uint64_t> offset = hexNumber(trimmed.substr(1, trimmed.size() - 2));
            current = offset ? &sections[*offset] : nullptr;
            continue;
        }
        if (current == nullptr) continue;
        std::size_t sep = trimmed.find_first_of(":=");
        if (sep == std::string_view::npos) continue;
        std::string key = upperAscii(trimBlanks(trimmed.substr(0, sep)));
        std::string_view value = trimBlanks(trimmed.substr(sep + 1));
        if (key == "UTF8") {
            current->utf8 = upperAscii(value) == "TRUE" || value == "1" || upperAscii(value) == "YES";
        } else if (key == "TO") {
            keep(current->to, value);
        } else if (key == "SENDER") {
            keep(current->from, value);
        } else if (key == "SUBJECT") {
            keep(current->subject, value);
        } else if (key == "WHENWRITTEN") {
            keep(current->whenWritten, value);
        }
    }
    return sections;
}

}  // namespace novu::qwk
