#include "qwk/qwk_message.h"

#include <algorithm>

namespace novu::qwk {

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kMaxLines = 0xFFFF;

const unsigned char* bytesAt(std::string_view data, uint64_t offset) {
    return reinterpret_cast<const unsigned char*>(data.data()) + offset;
}

bool isBlankBlock(const unsigned char* block) {
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        if (block[i] != ' ' && block[i] != '\0') return false;
    }
    return true;
}

bool hasDateOrTime(const unsigned char* block) {
    for (std::size_t i = kDateAt + 1; i < kDateAt + kDateSize; ++i) {
        if (block[i] == '-' || block[i] == '/' || block[i] == '.') return true;
    }
    return block[kTimeAt + 2] == ':';
}

bool isBlankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\0'; });
}

// Lines of text, split at the terminators of the mode.
std::vector<std::string> splitLines(const std::string& text, bool utf8) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;  // characters since the last line end
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool ends = false;
        if (c == '\n') {
            ends = true;
        } else if (utf8) {
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') continue;
        } else if (c == kLineEnd) {
            ends = true;
        } else if (c == '\r') {
            // CR LF and CR before 0xE3 end one line; a CR alone ends one too.
            if (i + 1 < n && (text[i + 1] == '\n' || static_cast<unsigned char>(text[i + 1]) == kLineEnd)) {
                ++i;
            }
            ends = true;
        }
        if (ends) {
            lines.push_back(std::move(line));
            line.clear();
            open = false;
        } else {
            line += static_cast<char>(c);
            open = true;
        }
    }
    if (open) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

std::vector<MessageSpan> findMessages(std::string_view data, const std::vector<uint64_t>& knownHeaders,
                                      Problems& problems) {
    std::vector<MessageSpan> spans;
    const uint64_t size = data.size();
    uint64_t pos = kBlockSize;
    bool inGarbage = false;
    while (pos + kBlockSize <= size) {
        const unsigned char* block = bytesAt(data, pos);
        if (block[kStatusAt] == 0x00 || block[kStatusAt] == 0xFF || isBlankBlock(block)) {
            pos += kBlockSize;  // net-status or blank block
            inGarbage = false;
            continue;
        }
        FieldNumber count = fieldNumber(block, kBlocksAt, kBlocksSize);
        bool headerLike = block[kStatusAt] >= 0x20 && block[kStatusAt] <= 0x7E && hasDateOrTime(block);
        if (!headerLike) {
            if (!inGarbage) problems.add(problem::kGarbageBlock);
            inGarbage = true;
            pos += kBlockSize;
            continue;
        }
        inGarbage = false;
        if (count.state != FieldNumber::Number || count.value == 0) {
            problems.add(problem::kBadCount);
            pos += kBlockSize;
            continue;
        }
        // A header that HEADERS.DAT places inside the claimed blocks ends the
        // message there; otherwise a claim past the end takes what is there,
        // the partial block at the end too.
        const uint64_t claimed = count.value > size / kBlockSize ? size + kBlockSize : pos + count.value * kBlockSize;
        uint64_t end = claimed;
        auto next = std::upper_bound(knownHeaders.begin(), knownHeaders.end(), pos);
        if (next != knownHeaders.end() && *next < std::min(claimed, size) && *next >= pos + kBlockSize) {
            problems.add(problem::kIntoNext);
            end = *next;
        } else if (claimed >= size) {
            const uint64_t wholeEnd = size - size % kBlockSize;
            if (claimed > wholeEnd + (size % kBlockSize != 0 ? kBlockSize : 0)) {
                problems.add(problem::kPastEnd);
            } else if (size % kBlockSize != 0) {
                problems.add(problem::kPartialBlock);
            }
            end = size;
        }
        spans.push_back({pos, end - pos - kBlockSize});
        pos = end;
    }
    if (pos < size && !isBlankText(data.substr(pos))) {
        problems.add(problem::kPartialBlock);
    }
    return spans;
}

HeaderKeys readHeaderKeys(const unsigned char* block) {
    HeaderKeys keys;
    keys.status = block[kStatusAt];
    keys.active = block[kActiveAt];
    keys.number = fieldNumber(block, kNumberAt, kNumberSize);
    keys.reference = fieldNumber(block, kReferenceAt, kReferenceSize);
    keys.conferenceLow = block[kConferenceAt];
    keys.conferenceHigh = block[kConferenceAt + 1];
    return keys;
}

bool statusIsPrivate(unsigned char status) {
    return status == '*' || status == '+' || status == '~' || status == '`';
}

bool statusIsRead(unsigned char status) {
    return status == '-' || status == '`' || status == '^' || status == '#';
}

BodyText decodeBody(std::string_view text, bool utf8, bool qwke) {
    BodyText body;
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
    std::string raw(text.substr(0, n));
    std::replace(raw.begin(), raw.end(), '\0', ' ');
    std::vector<std::string> lines = splitLines(raw, utf8);

    std::size_t top = 0;
    bool kludges = false;
    while (top < lines.size()) {
        const std::string& line = lines[top];
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || colon > 10) break;
        std::string key = upperAscii(std::string_view(line).substr(0, colon));
        std::string value(trimBlanks(std::string_view(line).substr(colon + 1)));
        if (utf8) value = utf8ToCp437(value);
        if (key == "SUBJECT" || key == "TITLE") {
            if (!body.subject) body.subject = value;
        } else if (qwke && key == "TO") {
            if (!body.to) body.to = value;
        } else if (qwke && key == "FROM") {
            if (!body.from) body.from = value;
        } else if (key != "@VIA" && key != "@MSGID" && key != "@REPLY" && key != "@TZ" && key != "@REPLYTO") {
            break;
        }
        kludges = true;
        ++top;
    }
    if (kludges && top < lines.size() && trimBlanks(lines[top]).empty()) ++top;
    // Blank lines at the end carry nothing (a text of one line end is empty).
    while (lines.size() > top && trimBlanks(lines.back()).empty()) lines.pop_back();

    for (std::size_t k = top; k < lines.size(); ++k) {
        std::string line = utf8 ? utf8ToCp437(lines[k]) : std::move(lines[k]);
        std::size_t at = 0;
        do {
            if (body.lines.size() == kMaxLines) {
                body.cut = true;
                return body;
            }
            body.lines.push_back(line.substr(at, kMaxLine));
            at += kMaxLine;
        } while (at < line.size());
    }
    return body;
}

QwkMessage decodeMessage(std::string_view data, const MessageSpan& span, bool qwke,
                         const ExtendedHeader* extended) {
    QwkMessage m;
    const unsigned char* block = bytesAt(data, span.offset);
    const bool utf8 = extended != nullptr && extended->utf8;
    auto text = [&](std::string_view field) { return utf8 ? utf8ToCp437(field) : std::string(field); };

    m.status = block[kStatusAt];
    std::string_view date(reinterpret_cast<const char*>(block + kDateAt), kDateSize);
    std::string_view time(reinterpret_cast<const char*>(block + kTimeAt), kTimeSize);
    m.date = parseHeaderDate(date, time);
    if (!m.date && extended != nullptr && extended->whenWritten) {
        m.date = parseWhenWritten(*extended->whenWritten);
    }
    m.body = decodeBody(data.substr(span.offset + kBlockSize, span.textSize), utf8, qwke);

    auto pick = [&](const std::optional<std::string>& fromHeaders, const std::optional<std::string>& kludge,
                    std::size_t at) {
        if (fromHeaders) return text(*fromHeaders);
        if (kludge) return *kludge;
        return text(fieldText(block, at, kNameSize));
    };
    m.to = pick(extended ? extended->to : std::nullopt, m.body.to, kToAt);
    m.from = pick(extended ? extended->from : std::nullopt, m.body.from, kFromAt);
    m.subject = pick(extended ? extended->subject : std::nullopt, m.body.subject, kSubjectAt);
    return m;
}

}  // namespace novu::qwk
