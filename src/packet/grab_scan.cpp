#include "packet/grab_scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "packet/byte_fields.h"
#include "packet/grab_record.h"

namespace novu {

namespace {

constexpr std::size_t kMaxLineBytes = 256;  // a length byte and 255 bytes
// A step over a header or over a line, from a place at least this far
// before the end of the bytes at hand, stays within them.
constexpr std::size_t kStepRoom = kMaxLineBytes > kHeaderSize ? kMaxLineBytes : kHeaderSize;

// Room in front of a block for the unfinished rest of the one before (at
// most kStepRoom bytes); a page, so that the blocks lie at page offsets of
// the buffer as they do of the file.
constexpr std::size_t kCarryRoom = 4096;
static_assert(kCarryRoom > kStepRoom);

// The bytes a scan has at hand: bytes[pos, end) is the file from offset
// base + pos on.
struct Window {
    const unsigned char* bytes = nullptr;
    std::size_t pos = 0;
    std::size_t end = 0;
    uint64_t base = 0;
};

// Places of records as offsets from where a search in a window began; a
// window holds at most this many headers.
constexpr std::size_t kMaxPlaces = (kCarryRoom + kScanBlock) / kHeaderSize + 1;
struct Places {
    std::size_t count = 0;
    uint32_t at[kMaxPlaces];  // not cleared: each place is written before it is read
};

// Reads the file a block at a time into one buffer, where the length bytes
// are followed; the few bytes of a header or line that a block leaves
// unfinished are moved in front of the next one. Works on any file.
class ReadScanner {
public:
    explicit ReadScanner(int fd) : fd_(fd), buffer_(new (std::align_val_t{kCarryRoom}) unsigned char[kSize]) {
        w.bytes = buffer_.get();
        w.pos = w.end = kCarryRoom;
        w.base = 0 - static_cast<uint64_t>(kCarryRoom);  // the first block is the file from offset 0
    }

    // Makes at least want (at most kStepRoom + 1) bytes available from
    // w.pos where the file holds them; returns how many are.
    std::size_t available(std::size_t want) {
        std::size_t have = w.end - w.pos;
        if (have >= want || eof_) {
            return have;
        }
        unsigned char* block = buffer_.get() + kCarryRoom;
        std::memmove(block - have, w.bytes + w.pos, have);
        w.base += w.end - kCarryRoom;
        w.pos = kCarryRoom - have;
        w.end = kCarryRoom;
        while (w.end < kSize) {
            ssize_t got = ::read(fd_, buffer_.get() + w.end, kSize - w.end);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                eof_ = true;  // a read error ends the file as its end does
                break;
            }
            w.end += static_cast<std::size_t>(got);
        }
        return w.end - w.pos;
    }

    Window w;

private:
    static constexpr std::size_t kSize = kCarryRoom + kScanBlock;
    struct Free {
        void operator()(unsigned char* p) const { operator delete[](p, std::align_val_t{kCarryRoom}); }
    };

    int fd_;
    // Not cleared: every byte is read into before it is looked at.
    std::unique_ptr<unsigned char[], Free> buffer_;
    bool eof_ = false;
};

// Where a walk through the records stands: at p, inside a record's body
// with lines of it left, or at a record's header where lines is 0.
struct Walk {
    const unsigned char* p;
    uint32_t lines;
};

// Whether a record's header may begin at p, by what a header holds: texts
// whose lengths fit their fields, and a date and a time of day. Text seldom
// looks so, nor does a place inside a header.
bool mayBeHeader(const unsigned char* p) {
    using namespace header_field;
    return p[kConferenceAt] < kConferenceSize && p[kFromAt] < kFromSize && p[kToAt] < kToSize &&
           p[kSubjectAt] < kSubjectSize && p[kMonthAt] <= 12 && p[kDayAt] <= 31 && p[kHourAt] < 24 &&
           p[kMinuteAt] < 60;
}

constexpr std::ptrdiff_t kGuessSearch = 4096;      // bytes searched for a record to begin a second walk at
constexpr std::ptrdiff_t kGuessBodyAtMost = 16384;  // the longest body a guess passes over to check it

// A place where a record likely begins: the first from `from` on (within
// kGuessSearch bytes and before last) that may begin a header whose record
// ends where another header may begin; nullptr if none. Only a guess.
const unsigned char* guessRecord(const unsigned char* from, const unsigned char* last) {
    const unsigned char* end = last - from > kGuessSearch ? from + kGuessSearch : last;
    for (const unsigned char* c = from; c < end; ++c) {
        if (!mayBeHeader(c)) {
            continue;
        }
        const unsigned char* bound = last - c > kGuessBodyAtMost ? c + kGuessBodyAtMost : last;
        const unsigned char* next = c + kHeaderSize;
        uint32_t lines = get16(c, kLineCountAt);
        while (lines != 0 && next <= bound) {
            next += 1 + *next;
            --lines;
        }
        if (lines == 0 && next <= last && mayBeHeader(next)) {
            return c;
        }
    }
    return nullptr;
}

// How many of lines a walk at p passes over surely within the window, where
// last (not before p) is the last place a step may begin at.
uint32_t stepsWithin(const unsigned char* p, const unsigned char* last, uint32_t lines) {
    const std::size_t room = static_cast<std::size_t>(last - p) / kMaxLineBytes + 1;
    return lines < room ? lines : static_cast<uint32_t>(room);
}

// What the second walk of findRecords keeps from one window to the next.
struct SecondWalk {
    bool wanted = false;    // ScanMethod::kAny
    bool searching = true;  // its beginning is searched for in the next window
    Places ahead;           // its records
};

// Follows the records of the window from w.pos on as far as whole steps
// surely lie in it, hands each header to take (false from it ends the
// scan: then false), and moves w.pos and lines behind them.
//
// Each line's place depends on the one before it, so a walk takes as long
// as the chain of loads it follows. Where second.wanted, two walks run in
// one loop and their chains overlap: the scan's own from w.pos (a), and
// one from a likely record halfway through the window (b), whose records
// wait in second.ahead. They count once a reaches one of them: from a
// record's place on, both walks take the same steps. Where a reaches none,
// b's walk is lost and a's walk takes the whole window. A window where no
// beginning was found and a met no header lies inside one long record, and
// so likely does the next: it is not searched.
template <class Take>
bool findRecords(Window& w, uint32_t& lines, SecondWalk& second, Take take) {
    const unsigned char* origin = w.bytes + w.pos;
    const unsigned char* last = w.bytes + (w.end - kStepRoom);
    const unsigned char* guess =
        second.wanted && second.searching ? guessRecord(origin + (last - origin) / 2, last) : nullptr;
    Places& ahead = second.ahead;
    Walk a{origin, lines};
    Walk b{guess, 0};
    bool bWalks = guess != nullptr;
    bool meeting = bWalks;  // a may yet reach one of b's records
    std::size_t next = 0;   // b's first record not before a
    second.searching = guess != nullptr;
    ahead.count = 0;
    for (;;) {
        if (a.lines == 0) {
            if (a.p > last) {
                break;
            }
            if (meeting && a.p >= guess) {
                while (next < ahead.count && origin + ahead.at[next] < a.p) {
                    ++next;
                }
                if (next < ahead.count && origin + ahead.at[next] == a.p) {
                    for (; next < ahead.count; ++next) {
                        if (!take(origin + ahead.at[next])) {
                            return false;
                        }
                    }
                    a = b;  // b's walk is the scan's own from here on
                    bWalks = meeting = false;
                    continue;
                }
            }
            if (!take(a.p)) {
                return false;
            }
            second.searching = true;
            a.lines = get16(a.p, kLineCountAt);
            a.p += kHeaderSize;
            continue;
        }
        if (bWalks && b.p > last) {
            bWalks = false;  // b is through the window; a may still reach its records
        }
        if (bWalks && b.lines == 0) {
            ahead.at[ahead.count++] = static_cast<uint32_t>(b.p - origin);
            b.lines = get16(b.p, kLineCountAt);
            b.p += kHeaderSize;
            continue;
        }
        if (a.p > last) {
            break;  // the window ends inside a's body
        }
        if (bWalks) {
            uint32_t steps = stepsWithin(a.p > b.p ? a.p : b.p, last, a.lines < b.lines ? a.lines : b.lines);
            a.lines -= steps;
            b.lines -= steps;
            do {
                a.p += 1 + *a.p;
                b.p += 1 + *b.p;
            } while (--steps != 0);
        } else {
            uint32_t steps = stepsWithin(a.p, last, a.lines);
            a.lines -= steps;
            do {
                a.p += 1 + *a.p;
            } while (--steps != 0);
        }
    }
    w.pos = static_cast<std::size_t>(a.p - w.bytes);
    lines = a.lines;
    return true;
}

// The scan proper: where the window holds room for whole steps, by
// findRecords; in the file's last bytes, step by step, as far as the file
// holds a header or a line.
void scanRecords(ReadScanner& scanner, bool twoWalks, RecordSink& sink) {
    Window& w = scanner.w;
    uint32_t lines = 0;  // of the body being passed over
    SecondWalk second;
    second.wanted = twoWalks;
    auto take = [&](const unsigned char* header) {
        return sink.take(w.base + static_cast<std::size_t>(header - w.bytes), header);
    };
    for (;;) {
        if (scanner.available(kStepRoom + 1) > kStepRoom) {
            if (!findRecords(w, lines, second, take)) {
                return;
            }
            continue;
        }
        if (lines > 0) {
            std::size_t have = scanner.available(1);
            if (have == 0) {
                return;  // the body runs past the end of the file
            }
            std::size_t length = w.bytes[w.pos];
            w.pos += have - 1 < length ? have : 1 + length;  // a line the file cuts short ends it
            --lines;
            continue;
        }
        if (scanner.available(kHeaderSize) < kHeaderSize) {
            return;  // a rest shorter than a header is no record
        }
        const unsigned char* header = w.bytes + w.pos;
        w.pos += kHeaderSize;
        if (!take(header)) {
            return;
        }
        lines = get16(header, kLineCountAt);
    }
}

}  // namespace

void scanGrabFile(std::FILE* grab, ScanMethod method, RecordSink& sink) {
    std::rewind(grab);
    ReadScanner scanner(fileno(grab));
    scanRecords(scanner, method == ScanMethod::kAny, sink);
}

}  // namespace novu
