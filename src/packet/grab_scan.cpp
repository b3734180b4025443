#include "packet/grab_scan.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "packet/byte_fields.h"
#include "packet/grab_record.h"
#include "packet/list_line.h"

namespace novu {

namespace {

constexpr std::size_t kReadBufferSize = 256 * 1024;
constexpr std::size_t kWindowSize = 1024 * 1024;  // mapped at a time
constexpr std::size_t kPrefetchDistance = 2048;
constexpr std::size_t kMaxLineBytes = 256;  // a length byte and 255 bytes
static_assert(kReadBufferSize >= kHeaderSize + kMaxLineBytes && kWindowSize >= kHeaderSize + kMaxLineBytes);

// The bytes a scanner has at hand: bytes[pos, end) is the file from offset
// base + pos on.
struct Window {
    const unsigned char* bytes = nullptr;
    std::size_t pos = 0;
    std::size_t end = 0;
    uint64_t base = 0;
};

// Passes over lines by their length bytes alone while a whole line surely
// lies in the window; counts lineCount down. With Prefetch the data comes
// from memory, not from a cache a copy just filled, and is asked for ahead.
template <bool Prefetch>
void skipWholeLines(Window& w, uint32_t& lineCount) {
    if (w.pos + kMaxLineBytes > w.end) {
        return;
    }
    const unsigned char* at = w.bytes + w.pos;
    const unsigned char* last = w.bytes + (w.end - kMaxLineBytes);
    while (lineCount > 0 && at <= last) {
        if constexpr (Prefetch) {
            __builtin_prefetch(last - at > static_cast<std::ptrdiff_t>(kPrefetchDistance) ? at + kPrefetchDistance
                                                                                           : last);
        }
        at += 1 + *at;
        --lineCount;
    }
    w.pos = static_cast<std::size_t>(at - w.bytes);
}

// The scan's steps over any scanner: one that keeps a Window w and makes
// at least want bytes available from w.pos with available(want) where the
// file holds them (returning how many are).
template <class Scanner>
const unsigned char* nextHeader(Scanner& s) {
    if (s.available(kHeaderSize) < kHeaderSize) {
        return nullptr;
    }
    const unsigned char* header = s.w.bytes + s.w.pos;
    s.w.pos += kHeaderSize;
    return header;
}

// Passes over lineCount body lines, or as many as the file holds.
template <class Scanner>
void skipBody(Scanner& s, uint32_t lineCount) {
    while (lineCount > 0) {
        skipWholeLines<Scanner::kPrefetch>(s.w, lineCount);
        if (lineCount == 0) {
            return;
        }
        std::size_t have = s.available(kMaxLineBytes);
        if (have == 0) {
            return;  // the body runs past the end of the file
        }
        std::size_t length = s.w.bytes[s.w.pos];
        if (have - 1 < length) {
            s.w.pos += have;  // the file ends inside this line
            return;
        }
        s.w.pos += 1 + length;
        --lineCount;
    }
}

// Reads through one large buffer: works on any file.
class ReadScanner {
public:
    static constexpr bool kPrefetch = false;

    explicit ReadScanner(std::FILE* file) : file_(file), buffer_(kReadBufferSize) { w.bytes = buffer_.data(); }

    bool failed() const { return false; }

    std::size_t available(std::size_t want) {
        std::size_t have = w.end - w.pos;
        if (have >= want || eof_) {
            return have;
        }
        std::memmove(buffer_.data(), buffer_.data() + w.pos, have);
        w.base += w.pos;
        w.pos = 0;
        w.end = have;
        while (w.end < want && !eof_) {
            std::size_t got = std::fread(buffer_.data() + w.end, 1, buffer_.size() - w.end, file_);
            if (got == 0) {
                eof_ = true;
            }
            w.end += got;
        }
        return w.end;
    }

    Window w;

private:
    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    bool eof_ = false;
};

// The window of the grab file mapped at the moment, kept where a bus
// error (the file cut short by another program during the scan) can find
// it to unmap it.
struct Mapping {
    void* volatile address = nullptr;
    volatile std::size_t length = 0;
};
Mapping gMapping;

void unmapWindow() {
    if (gMapping.address != nullptr) {
        munmap(gMapping.address, gMapping.length);
        gMapping.address = nullptr;
        gMapping.length = 0;
    }
}

// Maps the file a window at a time: the data is read where the page cache
// holds it, with no copy. Only for regular files; failed() tells when a
// window could not be mapped, and the scan must then be made by reading.
class MappedScanner {
public:
    static constexpr bool kPrefetch = true;

    MappedScanner(int fd, uint64_t size) : fd_(fd), size_(size), page_(pageSize()) { failed_ = !mapAt(0); }
    ~MappedScanner() { unmapWindow(); }
    MappedScanner(const MappedScanner&) = delete;
    MappedScanner& operator=(const MappedScanner&) = delete;

    bool failed() const { return failed_; }

    std::size_t available(std::size_t want) {
        std::size_t have = failed_ ? 0 : w.end - w.pos;
        if (have >= want || failed_ || w.base + w.end >= size_) {
            return have;
        }
        if (!mapAt(w.base + w.pos)) {
            failed_ = true;
            return 0;
        }
        return w.end - w.pos;
    }

    Window w;

private:
    static std::size_t pageSize() {
        long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : 4096;
    }

    // Maps the window that starts at the page holding file offset at.
    bool mapAt(uint64_t at) {
        unmapWindow();
        w.bytes = nullptr;
        uint64_t base = at - at % page_;
        uint64_t rest = size_ - base;
        std::size_t length = rest < kWindowSize ? static_cast<std::size_t>(rest) : kWindowSize;
        void* address = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, static_cast<off_t>(base));
        if (address == MAP_FAILED) {
            return false;
        }
        gMapping.address = address;
        gMapping.length = length;
        w.bytes = static_cast<const unsigned char*>(address);
        w.base = base;
        w.end = length;
        w.pos = static_cast<std::size_t>(at - base);
        return true;
    }

    int fd_;
    uint64_t size_;
    std::size_t page_;
    bool failed_ = false;
};

// The scan proper. Where it touches the scanner's bytes (the header copy
// and skipBody), no object with a destructor is alive, so that a bus error
// during a mapped scan may leave it by a jump.
template <class Scanner>
void scanRecords(Scanner& scanner, RecordSink& sink) {
    unsigned char headerCopy[kHeaderSize + kHeaderPadding] = {};
    for (;;) {
        uint64_t offset = scanner.w.base + scanner.w.pos;
        const unsigned char* bytes = nextHeader(scanner);
        if (bytes == nullptr) {
            return;
        }
        std::memcpy(headerCopy, bytes, kHeaderSize);
        if (!sink.take(offset, headerCopy)) {
            return;
        }
        skipBody(scanner, get16(headerCopy, kLineCountAt));
    }
}

sigjmp_buf gBusErrorJump;

extern "C" void onBusError(int) { siglongjmp(gBusErrorJump, 1); }

// The scan over the mapped file; false, with nothing to be kept of it, when
// the file cannot be mapped or was cut short while being scanned (a touch
// of its vanished pages raises SIGBUS).
bool scanMapped(int fd, uint64_t size, RecordSink& sink) {
    struct sigaction guard {};
    guard.sa_handler = onBusError;
    sigemptyset(&guard.sa_mask);
    struct sigaction previous {};
    if (sigaction(SIGBUS, &guard, &previous) != 0) {
        return false;
    }
    volatile bool done = false;
    {
        // Made before the jump point, so that a jump skips no destructor.
        MappedScanner scanner(fd, size);
        if (sigsetjmp(gBusErrorJump, 1) == 0) {
            if (!scanner.failed()) {
                scanRecords(scanner, sink);
                done = !scanner.failed();
            }
        } else {
            unmapWindow();
        }
    }
    sigaction(SIGBUS, &previous, nullptr);
    return done;
}

}  // namespace

void scanGrabFile(std::FILE* grab, ScanMethod method, RecordSink& sink) {
    struct stat info {};
    if (method == ScanMethod::kAny && fstat(fileno(grab), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size > 0) {
        if (scanMapped(fileno(grab), static_cast<uint64_t>(info.st_size), sink)) {
            return;
        }
        sink.restart();
    }
    std::rewind(grab);
    ReadScanner scanner(grab);
    scanRecords(scanner, sink);
}

}  // namespace novu
