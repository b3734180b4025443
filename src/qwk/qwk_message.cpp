#include "qwk/qwk_message.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "frame/codepage_utf8.h"
#include "frame/screen_safe.h"
#include "frame/utf8_text.h"

namespace novu::qwk {

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kMaxLines = 0xFFFF;
constexpr std::size_t kLineColumns = 79;  // the widest line a record holds, in columns
constexpr std::size_t kKludgeSearch = 512;  // where a text's kludges are looked for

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
void splitLines(std::string_view text, bool utf8, std::vector<std::string_view>& lines) {
    lines.clear();
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t start = 0;
    std::size_t i = 0;
    // Bytes that may end a line: LF, CR, and 0xE3 outside UTF-8.
    static constexpr auto kEnds = [] {
        std::array<std::array<bool, 256>, 2> table{};
        for (auto& t : table) t['\n'] = t['\r'] = true;
        table[0][kLineEnd] = true;
        return table;
    }();
    const std::array<bool, 256>& ends = kEnds[utf8 ? 1 : 0];
    // Most texts end their lines with one byte only: found with memchr.
    const bool lf = std::memchr(p, '\n', n) != nullptr;
    const bool cr = std::memchr(p, '\r', n) != nullptr;
    if (!cr && (utf8 || !lf)) {
        const char end = utf8 ? '\n' : static_cast<char>(kLineEnd);
        while (start < n) {
            const void* hit = std::memchr(p + start, end, n - start);
            if (hit == nullptr) break;
            std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
            lines.emplace_back(p + start, at - start);
            start = at + 1;
        }
        if (start < n) lines.emplace_back(p + start, n - start);
        return;
    }
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (!ends[c]) {
            ++i;
            continue;
        }
        if (utf8 && c == '\r') {
            // UTF-8 text ends lines at LF only; a CR before it goes with it.
            if (i + 1 < n && p[i + 1] == '\n') {
                lines.emplace_back(p + start, i - start);
                i += 2;
                start = i;
            } else {
                ++i;
            }
            continue;
        }
        lines.emplace_back(p + start, i - start);
        // CR LF and CR before 0xE3 end one line; a CR alone ends one too.
        if (c == '\r' && i + 1 < n && (p[i + 1] == '\n' || static_cast<unsigned char>(p[i + 1]) == kLineEnd)) ++i;
        ++i;
        start = i;
    }
    if (start < n) lines.emplace_back(p + start, n - start);
}

}  // namespace

MessageWalker::MessageWalker(std::vector<uint64_t> knownHeaders, Problems& problems, Visit visit)
    : known_(std::move(knownHeaders)), problems_(problems), visit_(std::move(visit)) {
    std::sort(known_.begin(), known_.end());
}

const unsigned char* MessageWalker::at(uint64_t offset) const {
    return reinterpret_cast<const unsigned char*>(view_.data()) + (offset - base_);
}

void MessageWalker::feed(const char* data, std::size_t size) {
    if (buffer_.empty()) {
        // Messages that lie whole in the piece are walked where they are;
        // only the rest is kept for the next piece.
        view_ = std::string_view(data, size);
        walk();
        uint64_t keep = std::min(collecting_ ? start_ : pos_, base_ + size);
        buffer_.assign(view_.substr(static_cast<std::size_t>(keep - base_)));
        base_ = keep;
    } else {
        buffer_.append(data, size);
        view_ = buffer_;
        walk();
        // Bytes before what is still needed go, once they are many.
        uint64_t keep = std::min(collecting_ ? start_ : pos_, base_ + buffer_.size());
        if (keep - base_ >= (1u << 20) || (keep > base_ && keep - base_ >= buffer_.size() / 2)) {
            buffer_.erase(0, static_cast<std::size_t>(keep - base_));
            base_ = keep;
        }
    }
    view_ = buffer_;
}

void MessageWalker::walk() {
    for (;;) {
        const uint64_t have = base_ + view_.size();
        if (collecting_) {
            if (end_ > have) return;
            visit_(start_, std::string_view(reinterpret_cast<const char*>(at(start_)), end_ - start_));
            collecting_ = false;
            pos_ = end_;
            continue;
        }
        if (pos_ + kBlockSize > have) return;
        const unsigned char* block = at(pos_);
        if (block[kStatusAt] == 0x00 || block[kStatusAt] == 0xFF || isBlankBlock(block)) {
            pos_ += kBlockSize;  // net-status or blank block
            inGarbage_ = false;
            continue;
        }
        bool headerLike = block[kStatusAt] >= 0x20 && block[kStatusAt] <= 0x7E && hasDateOrTime(block);
        if (!headerLike) {
            if (!inGarbage_) problems_.add(problem::kGarbageBlock);
            inGarbage_ = true;
            pos_ += kBlockSize;
            continue;
        }
        inGarbage_ = false;
        FieldNumber count = headerBlockCount(block);
        if (count.state != FieldNumber::Number || count.value == 0) {
            problems_.add(problem::kBadCount);
            pos_ += kBlockSize;
            continue;
        }
        start_ = pos_;
        end_ = pos_ + count.value * kBlockSize;
        auto next = std::upper_bound(known_.begin(), known_.end(), pos_);
        if (next != known_.end() && *next < end_ && *next >= pos_ + kBlockSize) {
            problems_.add(problem::kIntoNext);
            end_ = *next;
        }
        collecting_ = true;
    }
}

void MessageWalker::finish() {
    view_ = buffer_;
    walk();
    const uint64_t size = base_ + view_.size();
    if (collecting_) {
        // The claimed blocks run past the end: the message takes what is there.
        const uint64_t partial = size % kBlockSize;
        if (end_ > size - partial + (partial != 0 ? kBlockSize : 0)) {
            problems_.add(problem::kPastEnd);
        } else if (partial != 0) {
            problems_.add(problem::kPartialBlock);
        }
        visit_(start_, std::string_view(reinterpret_cast<const char*>(at(start_)), size - start_));
        collecting_ = false;
        pos_ = size;
    }
    if (pos_ < size &&
        !isBlankText(std::string_view(reinterpret_cast<const char*>(at(pos_)), size - pos_))) {
        problems_.add(problem::kPartialBlock);
    }
    buffer_.clear();
    view_ = buffer_;
    base_ = size;
}

std::vector<MessageSpan> findMessages(std::string_view data, const std::vector<uint64_t>& knownHeaders,
                                      Problems& problems) {
    std::vector<MessageSpan> spans;
    MessageWalker walker(knownHeaders, problems, [&spans](uint64_t offset, std::string_view message) {
        spans.push_back({offset, message.size() - kBlockSize});
    });
    walker.feed(data.data(), data.size());
    walker.finish();
    return spans;
}

bool statusIsPrivate(unsigned char status) {
    return status == '*' || status == '+' || status == '~' || status == '`';
}

bool statusIsRead(unsigned char status) {
    return status == '-' || status == '`' || status == '^' || status == '#';
}

namespace {

// Whether a CHRS kludge's value names UTF-8 ("UTF-8 4").
bool namesUtf8(std::string_view value) {
    std::string word = upperAscii(value.substr(0, value.find(' ')));
    return word == "UTF-8" || word == "UTF8";
}

// The longest start of a piece of a line that a record's line holds: 255
// bytes, cut between characters and never inside a colour sequence.
std::size_t recordLineLength(std::string_view piece, bool utf8) {
    if (piece.size() <= kMaxLine) return piece.size();
    std::size_t n = utf8 ? wholeCharactersLength(piece, kMaxLine) : kMaxLine;
    n = lengthWithoutCutSequence(piece.substr(0, n));
    return n > 0 ? n : kMaxLine;
}

// A line as the record's lines: wrapped to 79 columns at blanks (columns of
// UTF-8 characters as a terminal shows them, of the code page one a byte),
// each piece cut into lines of at most 255 bytes.
void wrapLine(std::string_view line, bool utf8, std::vector<std::string>& pieces) {
    pieces.clear();
    std::vector<std::string> wrapped;
    const bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (utf8) {
        wrapped = wrapAtBlanks(line, kLineColumns);
    } else if (ascii) {
        wrapped = wrapAtBlanks(line, kLineColumns, ColumnRule::kOneEach);
    } else {
        // The code page's characters as UTF-8, one column each, and back.
        wrapped = wrapAtBlanks(codePageToUtf8(line), kLineColumns, ColumnRule::kOneEach);
        for (std::string& w : wrapped) w = utf8ToCodePage(w);
    }
    for (const std::string& w : wrapped) {
        std::string_view rest = w;
        do {
            const std::size_t n = recordLineLength(rest, utf8);
            pieces.emplace_back(rest.substr(0, n));
            rest.remove_prefix(n);
        } while (!rest.empty());
    }
}

// Adds one line to the record's lines; false when it holds 65,535.
bool appendPiece(BodyText& body, std::string_view piece) {
    if (body.lineCount == kMaxLines) return false;
    body.encoded += static_cast<char>(piece.size());
    body.encoded.append(piece);
    ++body.lineCount;
    return true;
}

// Adds one line of text to the record's lines: wrapped to 79 columns, each
// piece at most 255 bytes. False when the record holds 65,535 lines.
bool appendLine(BodyText& body, std::string_view line, bool utf8) {
    if (line.size() <= kLineColumns && line.find('\t') == std::string_view::npos) {
        return appendPiece(body, line);  // a byte takes a column at most
    }
    thread_local std::vector<std::string> pieces;
    wrapLine(line, utf8, pieces);
    for (const std::string& piece : pieces) {
        if (!appendPiece(body, piece)) return false;
    }
    return true;
}

// Whether a text may begin with kludge lines that name a character set: a
// "KEY:" (or FidoNet's 0x01) at its start, "CHRS" near it.
bool mayNameCharset(std::string_view text) {
    if (text.empty()) return false;
    if (text[0] != '\x01' && text.substr(0, 11).find(':') == std::string_view::npos) return false;
    return text.substr(0, kKludgeSearch).find("CHRS") != std::string_view::npos;
}

}  // namespace

BodyText decodeBody(std::string_view text, bool utf8, bool qwke) {
    // A CHRS kludge among the top lines: they are found at LF only, as the
    // lines of UTF-8 end.
    if (!utf8 && mayNameCharset(text)) {
        BodyText asUtf8 = decodeBody(text, true, qwke);
        if (asUtf8.chrsUtf8) return asUtf8;
    }
    BodyText body;
    body.utf8 = utf8;
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
    text = text.substr(0, n);
    std::string copy;
    if (text.find('\0') != std::string_view::npos) {
        copy.assign(text);
        std::replace(copy.begin(), copy.end(), '\0', ' ');
        text = copy;
    }
    // The line list is kept from message to message: one allocation, not one per message.
    thread_local std::vector<std::string_view> lines;
    splitLines(text, utf8, lines);

    std::size_t top = 0;
    bool kludges = false;
    while (top < lines.size()) {
        std::string_view line = lines[top];
        const bool fido = !line.empty() && line[0] == '\x01';
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == (fido ? 1u : 0u) || colon > 10) break;
        std::string key = upperAscii(line.substr(fido ? 1 : 0, colon - (fido ? 1 : 0)));
        std::string value(trimBlanks(line.substr(colon + 1)));
        if (key == "CHRS") {
            body.chrsUtf8 = body.chrsUtf8 || namesUtf8(value);
        } else if (fido) {
            // FidoNet's kludges: data for the networks, not text.
        } else if (key == "SUBJECT" || key == "TITLE") {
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
    std::size_t end = lines.size();
    while (end > top && trimBlanks(lines[end - 1]).empty()) --end;

    if (top == end) return body;
    // Lines ended by one byte each (no CR), none wider than a line of the
    // screen (no TAB, each byte a column at most): the record's lines are
    // the text itself with each line end turned into the next line's length
    // byte, one copy.
    const char* first = lines[top].data();
    const char* last = lines[end - 1].data() + lines[end - 1].size();
    const std::size_t span = static_cast<std::size_t>(last - first);
    bool oneCopy = end - top <= kMaxLines && std::memchr(first, '\r', span) == nullptr &&
                   std::memchr(first, '\t', span) == nullptr;
    for (std::size_t k = top; oneCopy && k < end; ++k) oneCopy = lines[k].size() <= kLineColumns;
    if (oneCopy) {
        body.encoded.resize(1 + static_cast<std::size_t>(last - first));
        char* out = body.encoded.data();
        std::memcpy(out + 1, first, static_cast<std::size_t>(last - first));
        for (std::size_t k = top; k < end; ++k) out[lines[k].data() - first] = static_cast<char>(lines[k].size());
        body.lineCount = static_cast<uint32_t>(end - top);
        return body;
    }

    body.encoded.reserve(text.size() + 2 * (end - top));
    for (std::size_t k = top; k < end; ++k) {
        if (!appendLine(body, lines[k], utf8)) {
            body.cut = true;
            return body;
        }
    }
    return body;
}

QwkMessage decodeMessage(const QwkHeader& header, std::string_view text, bool qwke, const ExtendedHeader* extended) {
    QwkMessage m;
    m.status = header.status;
    // HEADERS.DAT's WhenWritten has the whole year; the header's date is
    // the fallback.
    if (extended != nullptr && extended->whenWritten) m.date = parseWhenWritten(*extended->whenWritten);
    if (!m.date) m.date = header.date;
    m.body = decodeBody(text, extended != nullptr && extended->utf8, qwke);
    m.utf8 = m.body.utf8;
    // A UTF-8 message keeps its fields as they are; the 25-byte ones may
    // end inside a character.
    auto pick = [&](const std::optional<std::string>& fromHeaders, const std::optional<std::string>& kludge,
                    const std::string& field) {
        if (fromHeaders) return *fromHeaders;
        if (kludge) return *kludge;
        return m.utf8 ? std::string(withoutCutCharacter(field)) : field;
    };
    const std::optional<std::string> none;
    m.to = pick(extended ? extended->to : none, m.body.to, header.to);
    m.from = pick(extended ? extended->from : none, m.body.from, header.from);
    m.subject = pick(extended ? extended->subject : none, m.body.subject, header.subject);
    if (extended != nullptr) {
        m.messageId = extended->messageId.value_or("");
        m.inReplyTo = extended->inReplyTo.value_or("");
        m.conference = extended->conference;
    }
    return m;
}

}  // namespace novu::qwk
