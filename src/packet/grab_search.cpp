#include "packet/grab_search.h"

#include <cstring>
#include <tuple>
#include <utility>

#include "frame/codepage_utf8.h"
#include "frame/strings.h"
#include "packet/byte_fields.h"

namespace novu {

namespace {

// Large enough that the reads cost little, small enough to stay in the
// processor's cache while the scan goes over what was just read.
constexpr std::size_t kBufferSize = 128 * 1024;
constexpr std::size_t kMaxLineBytes = 256;  // a length byte and 255 bytes
constexpr std::size_t kBlock = 16;          // bytes compared at once
constexpr std::size_t kSlack = 2 * kBlock;  // zeros behind the bytes, which the comparison reads
constexpr uint64_t kLastListedOffset = UINT32_MAX;  // list entries hold 32-bit offsets
static_assert(kBufferSize >= kHeaderSize + kMaxLineBytes);

// Each byte as its letter's upper case, every other byte as it is.
struct CaseFold {
    unsigned char upper[256];
    CaseFold() {
        for (unsigned b = 0; b < 256; ++b) {
            char text[2] = {static_cast<char>(b), '\0'};
            bool letter = (b >= 'a' && b <= 'z') || b >= 0x80;  // upcase also turns some signs
            if (letter && b != 0) upcase(text);
            upper[b] = static_cast<unsigned char>(text[0]);
        }
    }
};
const CaseFold& caseFold() {
    static const CaseFold fold;
    return fold;
}

// The text as code-page records hold it: each byte as its letter's upper
// case, beside the byte that folds to the same (itself where none does).
std::pair<std::string, std::string> codePageForms(std::string_view text) {
    const CaseFold& f = caseFold();
    std::pair<std::string, std::string> forms;
    for (char c : text) {
        const unsigned char upper = f.upper[static_cast<unsigned char>(c)];
        unsigned char partner = upper;
        for (unsigned x = 0; x < 256; ++x) {
            if (x != upper && f.upper[x] == upper) partner = static_cast<unsigned char>(x);
        }
        forms.first += static_cast<char>(upper);
        forms.second += static_cast<char>(partner);
    }
    return forms;
}

// The same text as UTF-8 records hold it. The code page's accented letters
// and their partners are Latin-1 letters, two bytes led by 0xC3 that differ
// in the second alone, so that a partner byte at each place still serves;
// any other character (the code page's case pair of two signs among them)
// matches as it was given.
std::pair<std::string, std::string> utf8Forms(std::string_view text, const std::string& bytes,
                                               const std::string& partners) {
    std::pair<std::string, std::string> forms;
    for (std::size_t j = 0; j < text.size(); ++j) {
        const std::string form = codePageToUtf8(bytes.substr(j, 1));
        const std::string other = codePageToUtf8(partners.substr(j, 1));
        const bool latin = form.size() == 2 && other.size() == 2 && form[0] == '\xC3' && other[0] == '\xC3';
        if (form.size() == 1 || latin) {  // ASCII: a letter's partner is ASCII too
            forms.first += form;
            forms.second += other;
        } else {
            const std::string given = codePageToUtf8(text.substr(j, 1));
            forms.first += given;
            forms.second += given;
        }
    }
    return forms;
}

using Bytes = unsigned char __attribute__((vector_size(kBlock)));

Bytes loadBlock(const unsigned char* at) {
    Bytes block;
    std::memcpy(&block, at, kBlock);
    return block;
}

Bytes broadcast(unsigned char b) {
    Bytes v;
    for (std::size_t k = 0; k < kBlock; ++k) v[k] = b;
    return v;
}

bool anySet(Bytes v) {
    uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

}  // namespace

bool TextFinder::Pattern::at(const unsigned char* p) const {
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        if (p[j] != static_cast<unsigned char>(bytes[j]) && p[j] != static_cast<unsigned char>(partners[j])) {
            return false;
        }
    }
    return true;
}

bool TextFinder::Pattern::within(std::string_view text) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i + size() <= text.size(); ++i) {
        if (at(p + i)) return true;
    }
    return false;
}

TextFinder::TextFinder(const GrabFile& grab, std::string_view text, uint64_t start, uint64_t end)
    : grab_(grab), buffer_(kBufferSize + kSlack), base_(start),
      end_(end < kLastListedOffset + 1 ? end : kLastListedOffset + 1) {
    std::tie(codePage_.bytes, codePage_.partners) = codePageForms(text);
    std::tie(utf8_.bytes, utf8_.partners) = utf8Forms(text, codePage_.bytes, codePage_.partners);
    candidates_.reserve(kBufferSize);
}

bool TextFinder::ensure(std::size_t want) {
    if (have_ - pos_ >= want || atEnd_) {
        return have_ - pos_ >= want;
    }
    // What is left moves to the front, its candidates with it.
    std::memmove(buffer_.data(), buffer_.data() + pos_, have_ - pos_);
    std::size_t kept = 0;
    for (std::size_t k = next_; k < candidates_.size(); ++k) {
        candidates_[kept++] = static_cast<uint32_t>(candidates_[k] - pos_);
    }
    candidates_.resize(kept);
    next_ = 0;
    looked_ = looked_ > pos_ ? looked_ - pos_ : 0;
    base_ += pos_;
    have_ -= pos_;
    pos_ = 0;
    while (have_ < kBufferSize) {
        std::size_t got = grab_.read(base_ + have_, buffer_.data() + have_, kBufferSize - have_);
        if (got == 0) {
            atEnd_ = true;
            break;
        }
        have_ += got;
    }
    std::memset(buffer_.data() + have_, 0, kSlack);
    findCandidates();
    return have_ - pos_ >= want;
}

namespace {

// The places whose first two bytes may begin a pattern (whose first byte
// may, for a pattern of one byte): a mask of a block of places.
struct Start {
    Bytes first0, first1, second0, second1, anySecond;
    explicit Start(const std::string& bytes, const std::string& partners)
        : first0(broadcast(static_cast<unsigned char>(bytes[0]))),
          first1(broadcast(static_cast<unsigned char>(partners[0]))),
          second0(broadcast(bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0)),
          second1(broadcast(bytes.size() > 1 ? static_cast<unsigned char>(partners[1]) : 0)),
          anySecond(broadcast(bytes.size() > 1 ? 0 : 0xFF)) {}
    Bytes mask(Bytes here, Bytes after) const {
        return (Bytes)((here == first0) | (here == first1)) &
               (Bytes)((after == second0) | (after == second1) | anySecond);
    }
};

bool sameStart(const std::string& a, const std::string& b, const std::string& pa, const std::string& pb) {
    const std::size_t n = a.size() > 1 && b.size() > 1 ? 2 : 1;
    return (a.size() > 1) == (b.size() > 1) && a.compare(0, n, b, 0, n) == 0 && pa.compare(0, n, pb, 0, n) == 0;
}

}  // namespace

void TextFinder::findCandidates() {
    // A place is looked at once the buffer holds its first two bytes, or at
    // the file's end.
    const std::size_t tail = atEnd_ ? 1 : 2;
    if (codePage_.size() == 0 || have_ < tail) {
        return;
    }
    const std::size_t last = have_ - tail;
    const unsigned char* bytes = buffer_.data();
    const Start codePage(codePage_.bytes, codePage_.partners);
    const Start utf8(utf8_.bytes, utf8_.partners);
    const bool both = !sameStart(codePage_.bytes, utf8_.bytes, codePage_.partners, utf8_.partners);
    const bool twoPatterns = codePage_.bytes != utf8_.bytes;
    auto begins = [&](const Pattern& pattern, std::size_t at) {
        return at + pattern.size() > have_ || pattern.at(bytes + at);
    };
    for (std::size_t i = looked_; i <= last; i += kBlock) {
        const Bytes here = loadBlock(bytes + i);
        const Bytes after = loadBlock(bytes + i + 1);
        Bytes mask = codePage.mask(here, after);
        if (both) mask |= utf8.mask(here, after);
        if (!anySet(mask)) {
            continue;
        }
        // A place the whole text fits behind is kept when it begins the
        // text in either pattern; the record it lies in is known later.
        for (std::size_t k = 0; k < kBlock && i + k <= last; ++k) {
            if (mask[k] == 0) continue;
            const std::size_t at = i + k;
            if (begins(codePage_, at) || (twoPatterns && begins(utf8_, at))) {
                candidates_.push_back(static_cast<uint32_t>(at));
            }
        }
    }
    looked_ = last + 1;
}

void TextFinder::dropCandidatesBefore(std::size_t end) {
    while (candidateBefore(end)) ++next_;
}

bool TextFinder::lineHolds(std::size_t start, std::size_t length, std::size_t held, const Pattern& pattern) {
    // The line's text: the bytes behind its length byte the file holds, up
    // to a NUL; a match counts when it lies wholly within it.
    const unsigned char* text = buffer_.data() + start + 1;
    const void* nul = std::memchr(text, '\0', held < length ? held : length);
    const std::size_t end =
        start + 1 + (nul != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - text)
                                    : (held < length ? held : length));
    bool holds = false;
    while (candidateBefore(start + 1 + length)) {
        std::size_t at = candidates_[next_];
        holds = holds || (at > start && at + pattern.size() <= end && pattern.at(buffer_.data() + at));
        ++next_;
    }
    return holds;
}

std::optional<TextHit> TextFinder::next() {
    while (base_ + pos_ < end_ && ensure(kHeaderSize)) {
        TextHit hit;
        hit.offset = base_ + pos_;
        const unsigned char* header = buffer_.data() + pos_;
        hit.listed = get16(header, header_field::kConferenceNumberAt) < 0xFFFE;
        hit.listedBefore = listed_;
        listed_ += hit.listed ? 1 : 0;
        uint32_t lines = get16(header, kLineCountAt);
        const Pattern& pattern = (header[header_field::kFlagsAt] & kFlagUtf8) != 0 ? utf8_ : codePage_;
        bool holds = false;
        if (candidateBefore(pos_ + kHeaderSize)) {
            const HeaderFields fields = viewHeaderFields(header);
            holds = pattern.within(fields.from) || pattern.within(fields.to) || pattern.within(fields.subject);
            dropCandidatesBefore(pos_ + kHeaderSize);
        }
        pos_ += kHeaderSize;

        // The body by its length bytes; a line is only looked at when a
        // candidate begins before its end.
        uint32_t line = 0;
        while (lines > 0) {
            ensure(kMaxLineBytes);
            if (pos_ >= have_) {
                break;  // the body runs past the end of the file
            }
            const unsigned char* bytes = buffer_.data();
            std::size_t at = pos_;
            std::size_t nextMatch = next_ < candidates_.size() ? candidates_[next_] : SIZE_MAX;
            while (lines > 0 && at + kMaxLineBytes <= have_) {
                const std::size_t after = at + 1 + bytes[at];
                if (nextMatch < after) {
                    if (lineHolds(at, bytes[at], bytes[at], pattern) && !holds) {
                        holds = true;
                        hit.line = static_cast<int32_t>(line);
                    }
                    nextMatch = next_ < candidates_.size() ? candidates_[next_] : SIZE_MAX;
                }
                at = after;
                --lines;
                ++line;
            }
            if (lines > 0 && at < have_ && at + kMaxLineBytes > have_ && atEnd_) {
                // The file's last bytes: a line may be cut short by its end.
                const std::size_t length = bytes[at];
                if (candidateBefore(at + 1 + length) && lineHolds(at, length, have_ - at - 1, pattern) && !holds) {
                    holds = true;
                    hit.line = static_cast<int32_t>(line);
                }
                at = at + 1 + length < have_ ? at + 1 + length : have_;
                --lines;
                ++line;
            }
            pos_ = at;
        }
        if (holds) {
            // Read again: the buffer has moved on since.
            unsigned char bytes[kHeaderSize] = {};
            grab_.read(hit.offset, bytes, kHeaderSize);
            hit.header = decodeHeader(bytes);
            return hit;
        }
    }
    return std::nullopt;
}

}  // namespace novu
