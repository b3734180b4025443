#include "packet/grab_search.h"

#include <cstring>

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

// The two bytes that fold to the same as b (b twice where only b does).
void variantsOf(unsigned char b, unsigned char (&out)[2]) {
    const CaseFold& f = caseFold();
    out[0] = b;
    out[1] = b;
    for (unsigned x = 0; x < 256; ++x) {
        if (x != b && f.upper[x] == f.upper[b]) {
            out[1] = static_cast<unsigned char>(x);
        }
    }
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

TextFinder::TextFinder(const GrabFile& grab, std::string_view text, uint64_t start, uint64_t end)
    : grab_(grab), needle_(text), buffer_(kBufferSize + kSlack), base_(start),
      end_(end < kLastListedOffset + 1 ? end : kLastListedOffset + 1) {
    const CaseFold& f = caseFold();
    for (char& c : needle_) {
        c = static_cast<char>(f.upper[static_cast<unsigned char>(c)]);
    }
    if (!needle_.empty()) {
        variantsOf(static_cast<unsigned char>(needle_[0]), firstBytes_);
    }
    if (needle_.size() > 1) {
        variantsOf(static_cast<unsigned char>(needle_[1]), secondBytes_);
    }
    matches_.reserve(kBufferSize);
}

bool TextFinder::ensure(std::size_t want) {
    if (have_ - pos_ >= want || atEnd_) {
        return have_ - pos_ >= want;
    }
    // What is left moves to the front, its matches with it.
    std::memmove(buffer_.data(), buffer_.data() + pos_, have_ - pos_);
    std::size_t kept = 0;
    for (std::size_t k = next_; k < matches_.size(); ++k) {
        matches_[kept++] = static_cast<uint32_t>(matches_[k] - pos_);
    }
    matches_.resize(kept);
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
    findMatches();
    return have_ - pos_ >= want;
}

void TextFinder::findMatches() {
    const std::size_t length = needle_.size();
    if (length == 0 || have_ < length) {
        return;
    }
    const std::size_t last = have_ - length;  // the last place a whole match starts
    const unsigned char* bytes = buffer_.data();
    const unsigned char* upper = caseFold().upper;
    const Bytes first0 = broadcast(firstBytes_[0]), first1 = broadcast(firstBytes_[1]);
    const Bytes second0 = broadcast(secondBytes_[0]), second1 = broadcast(secondBytes_[1]);
    const bool one = length == 1;
    // Blocks of places whose first two bytes may begin the text; each such
    // place is then compared whole.
    for (std::size_t i = looked_; i <= last; i += kBlock) {
        Bytes here = loadBlock(bytes + i);
        Bytes mask = (Bytes)((here == first0) | (here == first1));
        if (!one) {
            Bytes after = loadBlock(bytes + i + 1);
            mask &= (Bytes)((after == second0) | (after == second1));
        }
        if (!anySet(mask)) {
            continue;
        }
        for (std::size_t k = 0; k < kBlock && i + k <= last; ++k) {
            if (mask[k] == 0) continue;
            const unsigned char* at = bytes + i + k;
            std::size_t j = 1;
            while (j < length && upper[at[j]] == static_cast<unsigned char>(needle_[j])) ++j;
            if (j == length) {
                matches_.push_back(static_cast<uint32_t>(i + k));
            }
        }
    }
    looked_ = last + 1;
}

void TextFinder::dropMatchesBefore(std::size_t end) {
    while (matchBefore(end)) ++next_;
}

bool TextFinder::lineHolds(std::size_t start, std::size_t length, std::size_t held) {
    // The line's text: the bytes behind its length byte the file holds, up
    // to a NUL; a match counts when it lies wholly within it.
    const unsigned char* text = buffer_.data() + start + 1;
    const void* nul = std::memchr(text, '\0', held < length ? held : length);
    const std::size_t end =
        start + 1 + (nul != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - text)
                                    : (held < length ? held : length));
    bool holds = false;
    while (matchBefore(start + 1 + length)) {
        std::size_t at = matches_[next_];
        holds = holds || (at > start && at + needle_.size() <= end);
        ++next_;
    }
    return holds;
}

bool TextFinder::fieldHolds(std::string_view field) const {
    const unsigned char* upper = caseFold().upper;
    const std::size_t length = needle_.size();
    for (std::size_t i = 0; i + length <= field.size(); ++i) {
        std::size_t j = 0;
        while (j < length && upper[static_cast<unsigned char>(field[i + j])] == static_cast<unsigned char>(needle_[j])) ++j;
        if (j == length) return true;
    }
    return false;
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
        bool holds = false;
        if (matchBefore(pos_ + kHeaderSize)) {
            const HeaderFields fields = viewHeaderFields(header);
            holds = fieldHolds(fields.from) || fieldHolds(fields.to) || fieldHolds(fields.subject);
            dropMatchesBefore(pos_ + kHeaderSize);
        }
        pos_ += kHeaderSize;

        // The body by its length bytes; a line is only looked at when a
        // match begins before its end.
        uint32_t line = 0;
        while (lines > 0) {
            ensure(kMaxLineBytes);
            if (pos_ >= have_) {
                break;  // the body runs past the end of the file
            }
            const unsigned char* bytes = buffer_.data();
            std::size_t at = pos_;
            std::size_t nextMatch = next_ < matches_.size() ? matches_[next_] : SIZE_MAX;
            while (lines > 0 && at + kMaxLineBytes <= have_) {
                const std::size_t after = at + 1 + bytes[at];
                if (nextMatch < after) {
                    if (lineHolds(at, bytes[at], bytes[at]) && !holds) {
                        holds = true;
                        hit.line = static_cast<int32_t>(line);
                    }
                    nextMatch = next_ < matches_.size() ? matches_[next_] : SIZE_MAX;
                }
                at = after;
                --lines;
                ++line;
            }
            if (lines > 0 && at < have_ && at + kMaxLineBytes > have_ && atEnd_) {
                // The file's last bytes: a line may be cut short by its end.
                const std::size_t length = bytes[at];
                if (matchBefore(at + 1 + length) && lineHolds(at, length, have_ - at - 1) && !holds) {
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
