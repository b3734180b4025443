#include "packet/list_line.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "frame/screen_safe.h"
#include "packet/byte_fields.h"

namespace novu {

namespace {

// Whether a field can go into a list line as it is: neither makeScreenSafe
// nor the TAB rule would change any of its bytes.
bool isPlainText(std::string_view text) {
    unsigned control = 0;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        control |= static_cast<unsigned>(u < 0x20 || u == 0x7F);
    }
    return control == 0;
}

// Appends to a line that is cut after limit bytes: whatever would lie
// behind the cut is left out as it comes.
class CutLine {
public:
    CutLine(char* bytes, std::size_t limit) : bytes_(bytes), limit_(limit) {}

    void put(std::string_view text) {
        std::size_t room = limit_ - size_;
        std::size_t n = text.size() < room ? text.size() : room;
        std::memcpy(bytes_ + size_, text.data(), n);
        size_ += n;
    }
    void blanks(std::size_t count) {
        std::size_t room = limit_ - size_;
        std::size_t n = count < room ? count : room;
        std::memset(bytes_ + size_, ' ', n);
        size_ += n;
    }
    // The number in decimal, right-aligned in five columns ("%5u").
    void number5(unsigned value) {
        char digits[10];
        std::size_t n = 0;
        do {
            digits[sizeof digits - 1 - n] = static_cast<char>('0' + value % 10);
            value /= 10;
            ++n;
        } while (value != 0);
        if (n < 5) {
            blanks(5 - n);
        }
        put(std::string_view(digits + sizeof digits - n, n));
    }
    // A field as a list line may show it (makeScreenSafe, and a TAB as a
    // blank: the row has no tab stops); texts without control bytes, nearly
    // all, are taken as they are.
    void putSafe(std::string_view text) {
        if (isPlainText(text)) {
            put(text);
        } else {
            put(tabsAsBlanks(screenSafe(std::string(text))));
        }
    }
    std::size_t size() const { return size_; }

private:
    char* bytes_;
    std::size_t limit_;
    std::size_t size_ = 0;
};

// The bytes of a text of length n at positions k.. k+15 lie within it
// where the 16 bytes at kWithin + kSpanMax - n + k are 0xFF: a mask found by
// a load, with no branch on lengths, which vary from record to record.
constexpr std::size_t kSpanMax = 48;
constexpr auto kWithin = [] {
    std::array<unsigned char, 2 * kSpanMax> within{};
    for (std::size_t i = 0; i < kSpanMax; ++i) {
        within[i] = 0xFF;
    }
    return within;
}();

// Sixteen bytes at once, in vector registers where the target has them.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// The bytes among the first length of the Span bytes at chars that putSafe
// would change (below 0x20, a NUL included, or 0x7F), as 0xFF.
template <std::size_t Span>
Bytes16 controlBytes(const char* chars, std::size_t length) {
    static_assert(Span % 16 == 0 && Span <= kSpanMax);
    const unsigned char* within = kWithin.data() + kSpanMax - length;
    Bytes16 found = {};
    for (std::size_t k = 0; k < Span; k += 16) {
        Bytes16 text;
        Bytes16 mask;
        std::memcpy(&text, chars + k, sizeof text);
        std::memcpy(&mask, within + k, sizeof mask);
        found |= reinterpret_cast<Bytes16>((text < 0x20) | (text == 0x7F)) & mask;
    }
    return found;
}

bool anyByte(Bytes16 bytes) {
    uint64_t halves[2];
    std::memcpy(halves, &bytes, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Copies a fixed count of bytes, of which the first length count; the rest
// is overwritten by what follows. Fixed-size copies compile to a few moves.
template <std::size_t Fixed>
char* putFixed(char* at, const char* text, std::size_t length) {
    std::memcpy(at, text, Fixed);
    return at + length;
}

// A text field of a header: its counted characters, cut at the field's end.
struct RawText {
    const char* chars;
    std::size_t length;
};
RawText rawText(const unsigned char* header, std::size_t at, std::size_t size) {
    std::size_t n = header[at];
    return {reinterpret_cast<const char*>(header + at + 1), n < size - 1 ? n : size - 1};
}

constexpr std::size_t kNameMax = 30;
constexpr std::size_t kSubjectMax = 40;
constexpr std::size_t kNameCopy = 32;
constexpr std::size_t kSubjectCopy = 48;
constexpr std::size_t kNumberPart = 9;  // "  %5u: "
constexpr std::size_t kZeroPiece = 16;
static_assert(kNameCopy >= kNameMax && kSubjectCopy >= kSubjectMax);
static_assert(kNameCopy > kMaxIndent);
// The copies and checks of fixed length stay within the header.
static_assert(header_field::kFromAt + 1 + kNameCopy <= kHeaderSize && header_field::kFromSize - 1 == kNameMax);
static_assert(header_field::kToAt + 1 + kNameCopy <= kHeaderSize && header_field::kToSize - 1 == kNameMax);
static_assert(header_field::kSubjectAt + 1 + kSubjectCopy <= kHeaderSize &&
              header_field::kSubjectSize - 1 == kSubjectMax);

// The furthest bytes the fixed-size copies touch: the subject's copy begins
// behind the longest indent, number, names, arrow, colour sequences and
// bracket; the zeros behind a cut line and its erase run a field's length,
// in whole pieces.
constexpr std::size_t kSubjectStart =
    kMaxIndent + kNumberPart + kNameMax + 4 + kRecipientOn.size() + kNameMax + kRecipientOff.size() + 4;
constexpr std::size_t kZeroSpan = (kListLineSize + kZeroPiece - 1) / kZeroPiece * kZeroPiece;
static_assert(kSubjectStart + kSubjectCopy <= kLineScratch, "the subject's copy stays in the scratch room");
static_assert(kHighlightedCut + kEraseToEnd.size() + kZeroSpan <= kLineScratch,
              "the zeros behind the cut stay in the scratch room");

}  // namespace

std::size_t composeListLine(char* line, std::string_view indent, unsigned number, std::string_view from,
                            std::string_view to, std::string_view subject, bool highlighted) {
    CutLine out(line, highlighted ? kHighlightedCut : kPlainCut);
    out.put(indent);
    out.blanks(2);
    out.number5(number);
    out.put(": ");
    out.putSafe(from);
    out.put(" -> ");
    if (highlighted) {
        out.put(kRecipientOn);
    }
    out.putSafe(to);
    if (highlighted) {
        out.put(kRecipientOff);
    }
    out.put("   [");
    out.putSafe(subject);
    out.put("]");
    // The cut leaves no part of an escape sequence behind.
    std::size_t length = lengthWithoutCutSequence(std::string_view(line, out.size()));
    std::memcpy(line + length, kEraseToEnd.data(), kEraseToEnd.size());
    length += kEraseToEnd.size();
    line[length] = '\0';
    return length;
}

std::string listLineFor(const MessageHeader& header, std::string_view indent, bool highlighted) {
    char line[kListLineSize];
    std::size_t length =
        composeListLine(line, indent, header.messageNumber, header.from, header.to, header.subject, highlighted);
    return std::string(line, length);
}

bool composeCommonLine(char* line, std::size_t indent, const unsigned char* header, std::string_view userName) {
    using namespace header_field;
    if (indent > kMaxIndent) {
        return false;
    }
    RawText from = rawText(header, kFromAt, kFromSize);
    RawText to = rawText(header, kToAt, kToSize);
    RawText subject = rawText(header, kSubjectAt, kSubjectSize);
    // Screen-safe texts differ only in control bytes, and the composed parts
    // hold none. Checked in the header rather than in the composed line,
    // which would be read back while its stores are still on their way.
    if (anyByte(controlBytes<kNameCopy>(from.chars, from.length) | controlBytes<kNameCopy>(to.chars, to.length) |
                controlBytes<kSubjectCopy>(subject.chars, subject.length))) {
        // A NUL among the characters ends a text: so cut, the texts may
        // hold none.
        const HeaderFields f = viewHeaderFields(header);
        if (!isPlainText(f.from) || !isPlainText(f.to) || !isPlainText(f.subject)) {
            return false;
        }
        from.length = f.from.size();
        to.length = f.to.size();
        subject.length = f.subject.size();
    }
    const bool highlighted = std::string_view(to.chars, to.length) == userName;
    static constexpr char kBlanks[kNameCopy + 1] = "                                ";
    char* p = putFixed<kNameCopy>(line, kBlanks, indent);
    unsigned value = get16(header, kMessageNumberAt);
    p[0] = ' ';
    p[1] = ' ';
    p[6] = static_cast<char>('0' + value % 10);
    value /= 10;
    for (int k = 5; k >= 2; --k) {
        p[k] = value != 0 ? static_cast<char>('0' + value % 10) : ' ';
        value /= 10;
    }
    p[7] = ':';
    p[8] = ' ';
    p += kNumberPart;
    p = putFixed<kNameCopy>(p, from.chars, from.length);
    p = putFixed<4>(p, " -> ", 4);
    if (highlighted) {
        p = putFixed<kRecipientOn.size()>(p, kRecipientOn.data(), kRecipientOn.size());
    }
    p = putFixed<kNameCopy>(p, to.chars, to.length);
    const std::size_t off = static_cast<std::size_t>(p - line);  // where the recipient's colour ends
    if (highlighted) {
        p = putFixed<kRecipientOff.size()>(p, kRecipientOff.data(), kRecipientOff.size());
    }
    p = putFixed<4>(p, "   [", 4);
    p = putFixed<kSubjectCopy>(p, subject.chars, subject.length);
    *p++ = ']';
    std::size_t length = static_cast<std::size_t>(p - line);
    const std::size_t cut = highlighted ? kHighlightedCut : kPlainCut;
    if (length > cut) {
        length = cut;
    }
    // A cut inside the closing colour sequence leaves none of it (the
    // opening one always ends before the cut).
    if (highlighted && length > off && length < off + kRecipientOff.size()) {
        length = off;
    }
    std::memcpy(line + length, kEraseToEnd.data(), kEraseToEnd.size());
    // The field's bytes behind the line are zero: cleared in 16-byte pieces,
    // a fixed span, where a clear of varying length would take a string
    // instruction with a slow start.
    static constexpr char kZeros[kZeroPiece] = {};
    for (std::size_t k = 0; k < kZeroSpan; k += kZeroPiece) {
        std::memcpy(line + length + kEraseToEnd.size() + k, kZeros, kZeroPiece);
    }
    return true;
}

void composeUtf8Entry(char* line, std::size_t indent, unsigned number) {
    std::memset(line, 0, kListLineSize);
    CutLine out(line, kListLineSize - 1);
    out.blanks(indent < kMaxIndent ? indent : kMaxIndent);
    out.blanks(2);
    out.number5(number);
    out.put(": ");
    out.put(kUtf8EntryMark);
    out.put(kEraseToEnd);
}

std::optional<std::size_t> utf8EntryIndent(std::string_view stored) {
    // "<indent>  %5u: " and the mark: the blanks and the number's digits
    // fill indent + 7 bytes before ": ".
    const std::size_t tail = 2 + kUtf8EntryMark.size() + kEraseToEnd.size();
    if (stored.size() < 7 + tail || stored.substr(stored.size() - tail, 2) != ": " ||
        stored.substr(stored.size() - tail + 2, kUtf8EntryMark.size()) != kUtf8EntryMark ||
        stored.substr(stored.size() - kEraseToEnd.size()) != kEraseToEnd) {
        return std::nullopt;
    }
    const std::string_view head = stored.substr(0, stored.size() - tail);
    const std::size_t digits = head.find_first_not_of(' ');
    if (digits == std::string_view::npos || head.size() - digits > 5 || head.size() - 7 > kMaxIndent) {
        return std::nullopt;
    }
    for (char c : head.substr(digits)) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return head.size() - 7;
}

std::string utf8ListLine(const MessageHeader& h, std::size_t indent, bool highlighted, ColumnRule rule) {
    auto safe = [](const std::string& text) { return tabsAsBlanks(screenSafeUtf8(text)); };
    char number[kNumberPart + 1];
    CutLine numbered(number, kNumberPart);
    numbered.blanks(2);
    numbered.number5(h.messageNumber);
    numbered.put(": ");
    std::string line(indent < kMaxIndent ? indent : kMaxIndent, ' ');
    line.append(number, numbered.size()).append(safe(h.from)).append(" -> ");
    if (highlighted) line.append(kRecipientOn);
    line.append(safe(h.to));
    if (highlighted) line.append(kRecipientOff);
    line.append("   [").append(safe(h.subject)).append("]");
    return fitColumnsUtf8(line, kListColumns, rule) + std::string(kEraseToEnd);
}

std::string listLineForScreen(const std::string& stored) {
    std::string_view body = stored;
    const bool erased = body.size() >= kEraseToEnd.size() && body.substr(body.size() - kEraseToEnd.size()) == kEraseToEnd;
    if (erased) {
        body.remove_suffix(kEraseToEnd.size());
    }
    // The line as the index builder made it: only printable bytes and
    // complete colour sequences, at most 79 columns. Taken as it is.
    std::size_t column = 0;
    std::size_t i = 0;
    while (i < body.size()) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == 0x1B) {
            std::size_t colour = sgrLengthAt(body, i);
            if (colour == 0) break;
            i += colour;
            continue;
        }
        if (c < 0x20 || c == 0x7F || ++column > kListColumns) break;
        ++i;
    }
    if (i == body.size()) {
        return erased ? stored : stored + std::string(kEraseToEnd);
    }
    // Anything else: neutralised and fitted as a list line made from packet
    // text is (a TAB shows as a blank).
    return fitColumns(tabsAsBlanks(screenSafe(std::string(body))), kListColumns) + std::string(kEraseToEnd);
}

std::optional<unsigned> listLineNumber(std::string_view line) {
    // Blanks of the indent and the two before the number, then the number
    // right-aligned in five columns and its colon.
    std::size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos || i < 2 || line[i] < '0' || line[i] > '9') {
        return std::nullopt;
    }
    unsigned number = 0;
    std::size_t digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 5; ++i, ++digits) {
        number = number * 10 + static_cast<unsigned>(line[i] - '0');
    }
    if (i >= line.size() || line[i] != ':' || number > 0xFFFF) {
        return std::nullopt;
    }
    return number;
}

std::string listRowText(std::string text, bool read, bool selected) {
    if (read) {
        // Over the first character, which every line the builder makes has;
        // a line of colours and its erase alone (an index damaged so) gets
        // the D in front of its erase, not over the erase's escape.
        std::size_t at = 0;
        while (std::size_t colour = sgrLengthAt(text, at)) at += colour;
        if (at < text.size() && text[at] != '\x1b') {
            text[at] = 'D';
        } else {
            text.insert(at, 1, 'D');
        }
    }
    if (!selected) {
        return text;
    }
    // The recipient's highlight ends in "\x1b[0;37m": made "\x1b[1;37m",
    // the rest of the row stays bright too.
    if (text.find(seq::kBrightStart) != std::string::npos) {
        std::size_t reset = text.find(seq::kResetStart);
        if (reset != std::string::npos) {
            text[reset + 2] = '1';
        }
    }
    return std::string(kRecipientOn) + text + std::string(kRecipientOff);
}

}  // namespace novu
