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

// How many of lines a walk at p passes over surely within the window, where
// last (not before p) is the last place a step may begin at.
uint32_t stepsWithin(const unsigned char* p, const unsigned char* last, uint32_t lines) {
    const std::size_t room = static_cast<std::size_t>(last - p) / kMaxLineBytes + 1;
    return lines < room ? lines : static_cast<uint32_t>(room);
}

// Follows the records of the window from w.pos on as far as whole steps
// surely lie in it, hands each header on to sink (false from it ends the
// scan: then false), and moves w.pos and lines behind them. Each line's
// place depends on the one before it, so the walk is a chain of loads; it
// tests the window's end once per run of lines that surely lie in it.
bool findRecords(Window& w, uint32_t& lines, RecordSink& sink) {
    const unsigned char* p = w.bytes + w.pos;
    const unsigned char* last = w.bytes + (w.end - kStepRoom);
    uint32_t left = lines;
    while (p <= last) {
        if (left == 0) {
            if (!sink.take(w.base + static_cast<std::size_t>(p - w.bytes), p)) {
                return false;
            }
            left = get16(p, kLineCountAt);
            p += kHeaderSize;
            continue;
        }
        uint32_t steps = stepsWithin(p, last, left);
        left -= steps;
        do {
            p += 1 + *p;
        } while (--steps != 0);
    }
    w.pos = static_cast<std::size_t>(p - w.bytes);
    lines = left;
    return true;
}

// The scan proper: where the window holds room for whole steps, by
// findRecords; in the file's last bytes, step by step, as far as the file
// holds a header or a line.
void scanRecords(ReadScanner& scanner, RecordSink& sink) {
    Window& w = scanner.w;
    uint32_t lines = 0;  // of the body being passed over
    for (;;) {
        if (scanner.available(kStepRoom + 1) > kStepRoom) {
            if (!findRecords(w, lines, sink)) {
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
        const uint64_t offset = w.base + w.pos;
        const unsigned char* header = w.bytes + w.pos;
        w.pos += kHeaderSize;
        if (!sink.take(offset, header)) {
            return;
        }
        lines = get16(header, kLineCountAt);
    }
}

}  // namespace

void scanGrabFile(std::FILE* grab, RecordSink& sink) {
    std::rewind(grab);
    ReadScanner scanner(fileno(grab));
    scanRecords(scanner, sink);
}

}  // namespace novu
