#include "qwk/control_file.h"

#include <vector>

#include "frame/codepage_utf8.h"

namespace novu::qwk {

namespace {

bool isDecimal(std::string_view text, uint64_t& value) {
    text = trimBlanks(text);
    // Ten digits at most keep the value far below the 64-bit limit. A sign is refused, which is
    // why "-1" gets its own test in parseControl.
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

void forEachLine(std::string_view text, const std::function<bool(std::string_view line, std::size_t next)>& line) {
    auto trimmed = [](std::string_view l) {
        while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
        return l;
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        // The last line has no line end, so the following line would start at the end of the text.
        // A text that does end in a line break gets no extra empty line.
        if (end == std::string_view::npos) {
            line(trimmed(text.substr(start)), text.size());
            return;
        }
        // CR LF counts as one line end: in "a\r\nb" the next line starts at 3, not at 2.
        std::size_t next = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
        if (!line(trimmed(text.substr(start, end - start)), next)) return;
        start = next;
    }
}

std::string cleanBbsId(std::string_view text) {
    std::string id;
    for (char c : upperAscii(trimBlanks(text))) {
        // Other characters are dropped, not replaced: "my.board-12" becomes "MYBOARD-", cut at 8.
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') id += c;
        if (id.size() == 8) break;
    }
    return id;
}

ControlInfo parseControl(std::string_view text) {
    ControlInfo info;
    std::string_view idLine, countLine;
    std::size_t number = 0;  // of the line at hand
    std::size_t pairs = 0;
    std::optional<uint64_t> listed;  // the conference number whose name comes next
    std::vector<bool> seen(0x10000, false);
    auto addName = [&](std::string_view name) {
        uint64_t n = *listed;
        // Clearing the number makes the walk read the next line as a number again. This happens
        // also for a pair that is then rejected or repeated, so numbers and names stay in step.
        listed.reset();
        if (n > 0xFFFF) {
            ++info.badConferences;
        } else if (!seen[n]) {
            seen[n] = true;
            std::string_view trimmed = trimBlanks(name);
            info.conferences.push_back({static_cast<uint16_t>(n), nameText(trimmed),
                                        isUtf8WithNonAscii(trimmed) ? std::string(trimmed) : codePageToUtf8(trimmed)});
        }
    };
    forEachLine(text, [&](std::string_view line, std::size_t) {
        ++number;
        switch (number) {
            case 1: info.bbsName = nameText(line); return true;
            case 5: idLine = line; return true;
            case 6: info.packetDate = parseDateLine(line); return true;
            case 7: info.userName = nameText(line); return true;
            case 11: countLine = trimBlanks(line); return true;
            default: break;
        }
        if (number < 12) return true;
        // A line after a number is a name whatever it holds, even digits only.
        if (listed) {
            addName(line);
            return true;
        }
        uint64_t value = 0;
        if (!isDecimal(line, value)) {
            return false;  // the welcome, news and goodbye names, and what follows, are not used
        }
        ++pairs;
        listed = value;
        return true;
    });
    // The text ended right after a number: the pair is kept with an empty name.
    if (listed) addName("");
    std::size_t comma = idLine.find(',');
    // The ID follows the first comma, as in "12345,MYBBS"; without a comma the whole line is
    // taken.
    std::string_view rawId = comma == std::string_view::npos ? idLine : idLine.substr(comma + 1);
    info.bbsId = cleanBbsId(rawId);
    // A shorter result means that cleaning dropped something, so "MY.BBS" is marked bad although
    // "MYBBS" is kept.
    info.badBbsId = info.bbsId.empty() || info.bbsId.size() != trimBlanks(rawId).size();

    // Line 11 holds the number of pairs minus one ("-1" for none); some
    // boards write the number itself, and truncated files hold fewer.
    uint64_t count = 0;
    if (countLine == "-1") {
        info.countDisagrees = pairs != 0;
    } else if (isDecimal(countLine, count)) {
        info.countDisagrees = count + 1 != pairs;
    } else {
        info.countDisagrees = !countLine.empty();
    }
    return info;
}

}  // namespace novu::qwk
