#include "qwk/control_file.h"

namespace novu::qwk {

namespace {

bool isDecimal(std::string_view text, uint64_t& value) {
    text = trimBlanks(text);
    if (text.empty() || text.size() > 10) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

std::string nameText(std::string_view raw) {
    std::string_view trimmed = trimBlanks(raw);
    return isUtf8WithNonAscii(trimmed) ? utf8ToCp437(trimmed) : std::string(trimmed);
}

}  // namespace

std::vector<std::string_view> splitTextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            std::string_view line = text.substr(start, i - start);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
            lines.push_back(line);
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) {
        std::string_view line = text.substr(start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

std::string cleanBbsId(std::string_view text) {
    std::string id;
    for (char c : upperAscii(trimBlanks(text))) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') id += c;
        if (id.size() == 8) break;
    }
    return id;
}

ControlInfo parseControl(std::string_view text) {
    ControlInfo info;
    std::vector<std::string_view> lines = splitTextLines(text);
    auto line = [&](std::size_t number) -> std::string_view {
        return number <= lines.size() ? lines[number - 1] : std::string_view();
    };
    info.bbsName = nameText(line(1));
    std::string_view idLine = line(5);
    std::size_t comma = idLine.find(',');
    std::string_view rawId = comma == std::string_view::npos ? idLine : idLine.substr(comma + 1);
    info.bbsId = cleanBbsId(rawId);
    info.badBbsId = info.bbsId.empty() || info.bbsId.size() != trimBlanks(rawId).size();
    info.packetDate = parseDateLine(line(6));
    info.userName = nameText(line(7));

    uint64_t listed = 0;
    bool haveCount = isDecimal(line(11), listed);
    std::size_t at = 12;
    std::size_t pairs = 0;
    uint64_t number = 0;
    while (at <= lines.size() && isDecimal(lines[at - 1], number)) {
        ++pairs;
        if (number > 0xFFFF) {
            ++info.badConferences;
        } else {
            ControlConference conference;
            conference.number = static_cast<uint16_t>(number);
            conference.name = nameText(line(at + 1));
            info.conferences.push_back(std::move(conference));
        }
        at += 2;
    }
    // Line 11 holds the number of pairs minus one ("-1" for none); some
    // boards write the number itself, and truncated files hold fewer.
    std::string_view countLine = trimBlanks(line(11));
    if (countLine == "-1") {
        info.countDisagrees = pairs != 0;
    } else if (haveCount) {
        info.countDisagrees = listed + 1 != pairs;
    } else {
        info.countDisagrees = !countLine.empty();
    }
    return info;
}

}  // namespace novu::qwk
