/*
 * Finds extended message headers in a text of sections, each headed by a hexadecimal byte offset
 * in brackets. The constructor walks the text once and keeps just a block number and a text
 * position for each usable section, sorted by block. find() then searches that list and parses the
 * matching sections again on each call, so no field values are stored in the index.
 * headersSection() goes the other way and writes one section.
 */
#include "qwk/headers_file.h"

#include <algorithm>

#include "frame/format.h"
#include "qwk/control_file.h"
#include "qwk/qwk_fields.h"

namespace novu::qwk {

namespace {

std::optional<uint64_t> hexNumber(std::string_view text) {
    text = trimBlanks(text);
    // Fifteen hexadecimal digits are 60 bits, so the value cannot overflow.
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

// The section a line names, or nothing when it names none.
std::optional<std::optional<uint64_t>> sectionName(std::string_view line) {
    std::string_view trimmed = trimBlanks(line);
    // The outer optional tells whether the line is a heading, the inner one whether its number is
    // usable. "[abc]" gives 2748, while "[xyz]" is a heading without a number, which still ends
    // the section before it.
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return std::nullopt;
    return hexNumber(trimmed.substr(1, trimmed.size() - 2));
}

enum class Key { kNone, kUtf8, kTo, kSender, kSubject, kWhenWritten, kMessageId, kInReplyTo, kConference };

// The keys, upper-cased, and the other names boards write for the same
// field (alternative: the board's own name goes first wherever it stands).
struct KeyName {
    std::string_view name;
    Key key;
    bool alternative = false;
};
constexpr KeyName kKeys[] = {
    {"UTF8", Key::kUtf8},
    {"TO", Key::kTo},
    {"RECIPIENT", Key::kTo, true},
    {"SENDER", Key::kSender},
    {"FROM", Key::kSender, true},
    {"SUBJECT", Key::kSubject},
    {"WHENWRITTEN", Key::kWhenWritten},
    {"MESSAGE-ID", Key::kMessageId},
    {"RFC822MSGID", Key::kMessageId, true},
    {"IN-REPLY-TO", Key::kInReplyTo},
    {"CONFERENCE", Key::kConference},
};
// A named constant, because keyOf returns a reference.
constexpr KeyName kNoKey = {"", Key::kNone};

const KeyName& keyOf(std::string_view line, std::string_view& value) {
    std::string_view trimmed = trimBlanks(line);
    // The first ':' or '=' splits the line, so a value may contain either: "Subject: a=b" gives
    // "a=b".
    std::size_t sep = trimmed.find_first_of(":=");
    if (sep == std::string_view::npos) return kNoKey;
    // Cutting at 16 characters bounds the copy for long lines; the longest known key has 11.
    std::string key = upperAscii(trimBlanks(trimmed.substr(0, std::min<std::size_t>(sep, 16))));
    value = trimBlanks(trimmed.substr(sep + 1));
    for (const KeyName& k : kKeys) {
        if (key == k.name) return k;
    }
    return kNoKey;
}

// A conference number: decimal digits within 16 bits (one board writes an
// area tag here instead, which says nothing the header does not).
std::optional<uint16_t> conferenceNumber(std::string_view value) {
    // Five digits at most fit easily in 32 bits, so the range test below sees the true value:
    // "65535" passes and "65536" does not.
    if (value.empty() || value.size() > 5) return std::nullopt;
    uint32_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (n > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(n);
}

// A field's first value, or the first under its own name over one under
// another name.
struct Field {
    std::optional<std::string>& slot;
    bool byAlternative = false;
    void keep(std::string_view value, bool alternative) {
        // A value under the field's own name replaces one under another name, but nothing replaces
        // a value under its own name. "From: A" followed by "Sender: B" keeps B, and a later
        // "Sender: C" changes nothing.
        if (slot && (alternative || !byAlternative)) return;
        slot = std::string(value);
        byAlternative = alternative;
    }
};

}  // namespace

HeadersIndex::HeadersIndex(std::string_view text) : text_(text) {
    // A section counts once one of its lines holds a key the import uses.
    std::optional<Section> open;
    bool opened = false;
    bool sorted = true;
    forEachLine(text, [&](std::string_view line, std::size_t next) {
        if (std::optional<std::optional<uint64_t>> name = sectionName(line)) {
            // Any heading closes the section before it, usable or not, so the lines below a bad
            // heading are not credited to the previous message.
            opened = false;
            open.reset();
            uint64_t offset = name->value_or(0);
            // Only a positive multiple of 128 is accepted, and block and text position must fit in
            // the 32 bits that Section stores. "[100]" is 256, block 2; "[0]" and "[90]" are
            // passed over.
            if (*name && offset >= 128 && offset % 128 == 0 && offset / 128 <= 0xFFFFFFFFu && next <= 0xFFFFFFFFu) {
                open = Section{static_cast<uint32_t>(offset / 128), static_cast<uint32_t>(next)};
            }
            return true;
        }
        std::string_view value;
        if (!open || opened || keyOf(line, value).key == Key::kNone) return true;
        opened = true;
        // Sections already in rising order, the simple case, need no sort.
        if (!sections_.empty() && sections_.back().block > open->block) sorted = false;
        sections_.push_back(*open);
        return true;
    });
    if (!sorted) {
        // The sort must be stable: sections of the same block keep their order in the text, on
        // which the first-value rule in find() depends.
        std::stable_sort(sections_.begin(), sections_.end(),
                         [](const Section& a, const Section& b) { return a.block < b.block; });
    }
    sections_.shrink_to_fit();
}

std::optional<ExtendedHeader> HeadersIndex::find(uint64_t offset) const {
    if (offset % 128 != 0 || offset / 128 > 0xFFFFFFFFu) return std::nullopt;
    const uint32_t block = static_cast<uint32_t>(offset / 128);
    // The binary search relies on the order the constructor set up.
    auto first = std::lower_bound(sections_.begin(), sections_.end(), block,
                                  [](const Section& s, uint32_t b) { return s.block < b; });
    if (first == sections_.end() || first->block != block) return std::nullopt;
    ExtendedHeader h;
    Field to{h.to}, from{h.from}, subject{h.subject}, whenWritten{h.whenWritten}, messageId{h.messageId},
        inReplyTo{h.inReplyTo};
    // Several sections for one block are read as one: the Field objects live outside the loop, so
    // a value from an earlier section holds against a later one.
    for (auto s = first; s != sections_.end() && s->block == block; ++s) {
        forEachLine(text_.substr(s->at), [&](std::string_view line, std::size_t) {
            // The stored position lies just after the heading, so the next heading marks the end
            // of this section.
            if (sectionName(line)) return false;
            std::string_view value;
            const KeyName& key = keyOf(line, value);
            switch (key.key) {
                case Key::kUtf8:
                    // Unlike the other keys, a repeated UTF8 line overrides the one before it.
                    h.utf8 = upperAscii(value) == "TRUE" || value == "1" || upperAscii(value) == "YES";
                    break;
                case Key::kTo: to.keep(value, key.alternative); break;
                case Key::kSender: from.keep(value, key.alternative); break;
                case Key::kSubject: subject.keep(value, key.alternative); break;
                case Key::kWhenWritten: whenWritten.keep(value, key.alternative); break;
                case Key::kMessageId: messageId.keep(value, key.alternative); break;
                case Key::kInReplyTo: inReplyTo.keep(value, key.alternative); break;
                case Key::kConference:
                    // An unusable number leaves the slot empty, so a later valid line can still
                    // fill it.
                    if (!h.conference) h.conference = conferenceNumber(value);
                    break;
                case Key::kNone: break;
            }
            return true;
        });
    }
    return h;
}

std::vector<uint64_t> HeadersIndex::offsets() const {
    std::vector<uint64_t> offsets;
    offsets.reserve(sections_.size());
    for (const Section& s : sections_) {
        // Sorting has put equal blocks side by side, so comparing with the last offset is enough
        // to list each one once.
        if (offsets.empty() || offsets.back() != uint64_t{s.block} * 128) offsets.push_back(uint64_t{s.block} * 128);
    }
    return offsets;
}

std::string headersSection(uint64_t offset, const std::vector<HeaderLine>& lines) {
    std::string out = strFormat("[%llx]\r\n", static_cast<unsigned long long>(offset));
    for (const HeaderLine& line : lines) {
        std::string value = line.value;
        // A line break inside a value would end its line early, and the rest could read as a key
        // or a new heading. Each CR or LF becomes its own '?', so a CR LF pair gives two. Key and
        // separator are written as they are.
        std::replace_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, '?');
        out += line.key + line.separator + value + "\r\n";
    }
    return out + "\r\n";
}

}  // namespace novu::qwk
