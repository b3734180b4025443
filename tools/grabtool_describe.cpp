// The description format of `grabtool make` (see the help text in
// grabtool.cpp): messages one after another, each a block of header fields,
// a blank line, the body lines, and a line "%%".
#include <cctype>
#include <cstdint>
#include <regex>

#include "frame/codepage.h"
#include "frame/format.h"
#include "frame/utf8_text.h"
#include "grabtool.h"
#include "packet/grab_record.h"

namespace novu::grabtool {

namespace {

// Compared with the raw line, after only a closing carriage return is dropped. A body line that is
// itself "%%" must therefore be written with an escape, such as \x25%, which decodes to the same
// two bytes without ending the message.
constexpr std::string_view kSeparator = "%%";
// finish stores the length of a body line in one byte, so 255 is the largest length that does not
// wrap.
constexpr std::size_t kMaxBodyLine = 255;

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// and a plain char holding a UTF-8 byte may be negative.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Strips spaces and tabs only. The result is a view into the caller's text, so it lives no longer
// than that text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Returns -1 for anything but a hex digit. decodeText and parseNumber both rely on that negative
// value to refuse bad input.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// UTF-8 text with \xNN and \\ escapes to code-page bytes, or, for a UTF-8
// record (utf8Record), to UTF-8 as it is written.
bool decodeText(std::string_view text, std::string& out, std::string& why, bool utf8Record) {
    // The output is emptied first and filled as the text is read, so after a failure it may hold
    // the part decoded so far.
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\\') {
            if (i + 1 < text.size() && text[i + 1] == '\\') {
                out += '\\';
                i += 2;
                continue;
            }
            // Exactly two digits are taken: \x414 gives 4 * 16 + 1 = 65, the letter A, and then an
            // ordinary 4. The byte goes out as it is in both kinds of record, so an escape can
            // also put a byte that is not valid UTF-8 into a UTF-8 record.
            if (i + 3 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
                out += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
                i += 4;
                continue;
            }
            why = "a backslash must begin \\xNN (two hex digits) or \\\\";
            return false;
        }
        char32_t codePoint = 0;
        std::size_t length = decodeUtf8(text, i, codePoint);
        if (length == 0) {
            why = strFormat("malformed UTF-8 at byte %zu of the line", i + 1);
            return false;
        }
        if (utf8Record) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        // A code-page record has one byte for each character, so a character outside code page 437
        // is refused rather than replaced by another.
        int byte = unicodeToCp437(codePoint);
        if (byte < 0) {
            why = strFormat("the character %s (U+%04X) has no code page 437 byte; write \\xNN",
                            std::string(text.substr(i, length)).c_str(),
                            static_cast<unsigned>(codePoint));
            return false;
        }
        out += static_cast<char>(byte);
        i += length;
    }
    return true;
}

// Accepts decimal or 0x hex, with blanks around it, up to and including max. On failure value is
// left untouched. A bare "0x" stays in base 10 and fails at the x; "0x1F" gives 1 * 16 + 15 = 31.
bool parseNumber(std::string_view text, uint32_t max, uint32_t& value) {
    text = trim(text);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // At most ten digits after any prefix. Even ten hex digits need only 40 bits, so the 64-bit
    // sum below cannot overflow before it is compared with max.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t v = 0;
    for (char c : text) {
        int d = base == 16 ? hexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) {
            return false;
        }
        v = v * base + static_cast<uint64_t>(d);
    }
    if (v > max) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// A text field of the header as written, decoded once the flags are known
// (a UTF-8 record takes its texts as UTF-8).
struct TextValue {
    // Says which header field the decoded text goes to, so one loop in decodeTexts serves them
    // all.
    std::string MessageHeader::*member = nullptr;
    const char* name = "";
    std::size_t max = 0;
    std::string value;
    int line = 0;
};

// One message being read from the description.
struct Pending {
    MessageHeader header;
    // Set when a Lines field was given. finish then writes that number instead of the real count
    // of body lines.
    bool explicitLines = false;
    uint32_t lines = 0;
    // Line of the first header field, used in errors that concern the message as a whole.
    int firstLine = 0;
    std::vector<TextValue> texts;
    std::vector<std::string> body;
    std::vector<std::string> seen;  // field names given, to refuse repeats

    // Settled only once the header is complete, since Flags may come after the text fields. That
    // is why the texts wait in their written form until then.
    bool utf8() const { return (header.flags & kFlagUtf8) != 0; }
};

// The header's texts, once its fields are all given; error as "LINE: why".
bool decodeTexts(Pending& m, std::string& error) {
    for (const TextValue& t : m.texts) {
        std::string bytes, why;
        if (!decodeText(t.value, bytes, why, m.utf8())) {
            error = strFormat("%d: %s", t.line, why.c_str());
            return false;
        }
        // The limit applies to the decoded bytes, not to the text as typed: \x84rger takes 8
        // characters in the description but 5 bytes in the record. In a UTF-8 record a letter such
        // as ä counts as two.
        if (bytes.size() > t.max) {
            error = strFormat(m.utf8() ? "%d: %s holds at most %zu bytes, here %zu"
                                       : "%d: %s holds at most %zu characters, here %zu",
                              t.line, t.name, t.max, bytes.size());
            return false;
        }
        m.header.*t.member = bytes;
    }
    m.texts.clear();
    return true;
}

// Expects the name in lower case, as splitField returns it. Numbers, flags and the date go
// straight into the header, while texts are only queued for decodeTexts. On failure why holds the
// reason without a line number, which the caller adds.
bool applyField(Pending& m, const std::string& name, std::string_view value, int lineNumber, std::string& why) {
    for (const std::string& s : m.seen) {
        if (s == name) {
            why = "the field is given twice in this message";
            return false;
        }
    }
    m.seen.push_back(name);

    struct TextField {
        const char* name;
        std::string MessageHeader::*member;
        std::size_t max;
    };
    static const TextField kTextFields[] = {
        {"conference", &MessageHeader::conference, 19},
        {"from", &MessageHeader::from, 30},
        {"to", &MessageHeader::to, 30},
        {"subject", &MessageHeader::subject, 40},
    };
    for (const TextField& f : kTextFields) {
        if (name == f.name) {
            // The line number is kept with the text because a decoding error shows up only at the
            // end of the header, when the reader has moved on to a later line.
            m.texts.push_back({f.member, f.name, f.max, std::string(value), lineNumber});
            return true;
        }
    }

    struct NumberField {
        const char* name;
        uint16_t MessageHeader::*member;
    };
    static const NumberField kNumberFields[] = {
        {"conference-number", &MessageHeader::conferenceNumber},
        {"number", &MessageHeader::messageNumber},
        {"reply-to", &MessageHeader::replyTo},
        {"next-reply", &MessageHeader::nextReply},
        {"first-reply", &MessageHeader::firstReply},
    };
    for (const NumberField& f : kNumberFields) {
        if (name == f.name) {
            uint32_t v = 0;
            if (!parseNumber(value, 0xFFFF, v)) {
                why = strFormat("%s needs a number from 0 to 65535 (decimal or 0x hex)", f.name);
                return false;
            }
            m.header.*f.member = static_cast<uint16_t>(v);
            return true;
        }
    }

    if (name == "lines") {
        uint32_t v = 0;
        if (!parseNumber(value, 0xFFFF, v)) {
            why = "lines needs a number from 0 to 65535";
            return false;
        }
        // The given count is not checked against the body, so a description can produce a record
        // whose header disagrees with its lines. Dumps of cut-off records depend on this.
        m.explicitLines = true;
        m.lines = v;
        return true;
    }
    if (name == "reserved") {
        uint32_t v = 0;
        if (!parseNumber(value, 0xFF, v)) {
            why = "reserved needs a number from 0 to 255";
            return false;
        }
        m.header.reserved = static_cast<uint8_t>(v);
        return true;
    }
    if (name == "flags") {
        uint8_t flags = 0;
        std::string words(value);
        // All separators become spaces, and the empty words this leaves are skipped below.
        // "private, read" turns into two words with two spaces between them, and the empty word in
        // the middle is passed over.
        for (char& c : words) {
            if (c == ',' || c == '|' || c == '\t') c = ' ';
        }
        std::size_t pos = 0;
        while (pos < words.size()) {
            std::size_t end = words.find(' ', pos);
            if (end == std::string::npos) end = words.size();
            std::string word = lower(std::string_view(words).substr(pos, end - pos));
            pos = end + 1;
            uint32_t v = 0;
            if (word.empty() || word == "none") {
                continue;
            } else if (word == "private") {
                flags |= kFlagPrivate;
            } else if (word == "read") {
                flags |= kFlagRead;
            } else if (word == "utf8" || word == "utf-8") {
                flags |= kFlagUtf8;
            } else if (parseNumber(word, 0xFF, v)) {
                flags |= static_cast<uint8_t>(v);
            } else {
                why = strFormat("unknown flag '%s' (use private, read, utf8, none or a number 0..255)",
                                word.c_str());
                return false;
            }
        }
        m.header.flags = flags;
        return true;
    }
    if (name == "date") {
        // Built once, on first use. The time is optional, and the limits on digits keep std::stoi
        // from overflowing. Three digits are allowed after the year because each of those values
        // is a whole byte in the record and may exceed 99.
        static const std::regex kDate(R"((\d{4})-(\d{1,3})-(\d{1,3})(?:[ T]+(\d{1,3}):(\d{1,3}))?)");
        std::string text(trim(value));
        std::smatch match;
        if (!std::regex_match(text, match, kDate)) {
            why = "date needs the form YYYY-MM-DD HH:MM";
            return false;
        }
        int year = std::stoi(match[1]);
        int parts[4] = {std::stoi(match[2]), std::stoi(match[3]),
                        match[4].matched ? std::stoi(match[4]) : 0,
                        match[5].matched ? std::stoi(match[5]) : 0};
        // The year is stored as one byte counted from 1900: 1995 becomes 95, and 2155 becomes 255,
        // the last that fits.
        if (year < 1900 || year > 2155) {
            why = "the year must lie from 1900 to 2155";
            return false;
        }
        // Only the byte range is checked, not the calendar. A month of 13 is accepted, so a record
        // holding such a date can be dumped and made again.
        for (int p : parts) {
            if (p > 255) {
                why = "month, day, hour and minute must each fit a byte (0..255)";
                return false;
            }
        }
        m.header.year = static_cast<uint8_t>(year - 1900);
        m.header.month = static_cast<uint8_t>(parts[0]);
        m.header.day = static_cast<uint8_t>(parts[1]);
        m.header.hour = static_cast<uint8_t>(parts[2]);
        m.header.minute = static_cast<uint8_t>(parts[3]);
        return true;
    }
    why = "unknown field (known: Conference, Conference-Number, Number, Flags, From, To, "
          "Subject, Date, Reply-To, Next-Reply, First-Reply, Lines, Reserved)";
    return false;
}

// "Name: value" with a name of letters and '-'.
bool splitField(std::string_view line, std::string& name, std::string_view& value) {
    // The first colon ends the name, so a value may contain more of them, as in "Subject: Re:
    // modem".
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    // The name is checked untrimmed, so a blank before it or between it and the colon makes the
    // line no field at all.
    for (char c : line.substr(0, colon)) {
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '-') {
            return false;
        }
    }
    name = lower(line.substr(0, colon));
    // Blanks around the value are lost here. A text that begins or ends with a space needs \x20 in
    // that place, which showBytes writes when edges is set.
    value = trim(line.substr(colon + 1));
    return true;
}

// Appends one complete record to out: the encoded header, then each body line as a length byte
// followed by its bytes. A line "Hi" becomes 02 48 69. The texts must have been decoded already.
bool finish(Pending& m, std::vector<unsigned char>& out, std::string& error) {
    if (m.body.size() > 0xFFFF) {
        error = strFormat("%d: the message has %zu body lines, at most 65535 fit", m.firstLine,
                          m.body.size());
        return false;
    }
    // Neither source can overflow 16 bits: the body size was checked just above, and parseNumber
    // limited the explicit number to 65535.
    m.header.lineCount = static_cast<uint16_t>(m.explicitLines ? m.lines : m.body.size());
    // The position is kept as an index because the resize may move the buffer, and a pointer taken
    // before it would dangle.
    std::size_t at = out.size();
    out.resize(at + kHeaderSize);
    encodeHeader(m.header, out.data() + at);
    for (const std::string& line : m.body) {
        out.push_back(static_cast<unsigned char>(line.size()));
        out.insert(out.end(), line.begin(), line.end());
    }
    return true;
}

}  // namespace

// Reads the text line by line through three states: between messages, in a header, in a body. On
// failure error begins with a line number, and out may still hold the messages finished before it.
bool buildFromDescription(std::string_view text, std::vector<unsigned char>& out,
                          std::string& error) {
    enum class State { Between, Header, Body } state = State::Between;
    Pending m;
    int lineNumber = 0;
    std::size_t pos = 0;
    out.clear();
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line needs no newline; pos then passes the end of the text and the loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        auto fail = [&](const std::string& why) {
            error = strFormat("%d: %s", lineNumber, why.c_str());
            return false;
        };

        // The body is handled before the tests for comments and blank lines, so inside it a line
        // starting with # and an empty line are both text of the message.
        if (state == State::Body) {
            if (line == kSeparator) {
                if (!finish(m, out, error)) return false;
                state = State::Between;
                continue;
            }
            std::string bytes, why;
            if (!decodeText(line, bytes, why, m.utf8())) return fail(why);
            if (bytes.size() > kMaxBodyLine) {
                return fail(strFormat("a body line holds at most 255 bytes, here %zu", bytes.size()));
            }
            m.body.push_back(std::move(bytes));
            continue;
        }

        std::string_view trimmed = trim(line);
        if (!trimmed.empty() && trimmed.front() == '#') {
            continue;  // comment
        }
        if (state == State::Between && trimmed.empty()) {
            continue;
        }
        if (state == State::Header && trimmed.empty()) {
            if (!decodeTexts(m, error)) return false;
            state = State::Body;
            continue;
        }
        if (state == State::Header && line == kSeparator) {
            // The texts must be decoded before finish encodes the header, just as at a blank line.
            if (!decodeTexts(m, error) || !finish(m, out, error)) return false;  // a message without body lines
            state = State::Between;
            continue;
        }
        std::string name;
        std::string_view value;
        if (!splitField(line, name, value)) {
            return fail(state == State::Between
                            ? "expected a header field such as 'From: name' to begin a message"
                            : "expected a header field 'Name: value', or a blank line before the body");
        }
        // The first valid field starts a message. Replacing the whole Pending drops the flags,
        // body and seen names of the previous one, which would otherwise leak into this one.
        if (state == State::Between) {
            m = Pending();
            m.firstLine = lineNumber;
            state = State::Header;
        }
        std::string why;
        if (!applyField(m, name, value, lineNumber, why)) return fail(why);
    }
    // The text ran out inside a message. This is an error, not an implied end, so that a truncated
    // description is noticed.
    if (state != State::Between) {
        error = strFormat("%d: the message begun at line %d is not ended by a line '%%%%'",
                          lineNumber, m.firstLine);
        return false;
    }
    return true;
}

// The counterpart of decodeText. With utf8 set, high bytes are shown as characters where possible;
// without it they become \xNN and the output is plain ASCII. utf8Text says that the bytes
// themselves are UTF-8 and not code page 437.
std::string showBytes(std::string_view bytes, bool utf8, bool edges, bool utf8Text) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The outer spaces are escaped for values that will be trimmed when read back.
        bool atEdge = edges && (i == 0 || i + 1 == bytes.size());
        if (utf8Text && c >= 0x80) {
            // A character as it is (a C1 control escaped); any other byte
            // as \xNN, so that the text reads back the same.
            Utf8Char ch = utf8CharAt(bytes, i);
            if (utf8 && ch.valid && ch.codePoint >= 0xA0) {
                out.append(bytes.substr(i, ch.length));
                // One less than the length, because the loop itself steps over the last byte.
                i += ch.length - 1;
            } else {
                out += strFormat("\\x%02x", c);
            }
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == ' ' && atEdge) {
            out += "\\x20";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (utf8 && c >= 0x80 && c != 0xFF) {
            appendUtf8(out, cp437ToUnicode(c));
        } else {
            out += strFormat("\\x%02x", c);
        }
    }
    return out;
}

}  // namespace novu::grabtool
