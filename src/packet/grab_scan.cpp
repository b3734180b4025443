#include "packet/grab_scan.h"

#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "packet/byte_fields.h"
#include "packet/grab_record.h"
#include "packet/list_line.h"

namespace novu {

namespace {

constexpr std::size_t kReadBufferSize = 256 * 1024;
constexpr std::size_t kPrefetchDistance = 2048;
constexpr std::size_t kMaxLineBytes = 256;  // a length byte and 255 bytes
static_assert(kReadBufferSize >= kHeaderSize + kMaxLineBytes);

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

constexpr std::size_t kChunk = 256 * 1024;  // pages are mapped in and given back a chunk at a time
constexpr uint64_t kChunksAhead = 1;        // mapped in ahead of the chunk being scanned
constexpr uint64_t kChunksBehind = 2;       // given back once this many lie behind the scan
constexpr uint64_t kChunksBehindAtMost = 3; // the scan gives them back itself when the helper lags
constexpr int kSpins = 4000;                // a helper's busy wait for the scan, some tens of microseconds
constexpr uint64_t kHelpedChunks = 8;       // a smaller file is scanned before a helper would start

// Where a bus error on this thread jumps to; none outside a mapped scan.
thread_local sigjmp_buf* tBusErrorJump = nullptr;

extern "C" void onBusError(int) {
    if (tBusErrorJump == nullptr) {
        signal(SIGBUS, SIG_DFL);  // not a scan's: the fault recurs and ends the process as it would have
        return;
    }
    siglongjmp(*tBusErrorJump, 1);
}

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

std::size_t pageSize() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// Maps the pages of a mapped file in a chunk ahead of the scan and gives
// them back behind it, so that only a few chunks are ever resident.
// Mapping in runs on a helper thread beside the scan where a CPU is free
// for it; giving back is done by whichever of the two has the time. With
// no helper the scan faults its pages in itself.
class PageAhead {
public:
    PageAhead(const unsigned char* base, uint64_t size)
        : base_(base), size_(size), chunks_((size + kChunk - 1) / kChunk), page_(pageSize()) {
        int scanCpu = sched_getcpu();
        if (chunks_ <= kHelpedChunks || scanCpu < 0 || scanCpu >= CPU_SETSIZE ||
            sched_getaffinity(0, sizeof allowed_, &allowed_) != 0 || CPU_COUNT(&allowed_) < 2) {
            return;
        }
        // The scan stays on its CPU while the helper runs, and the helper
        // keeps off it: where the two meet on one CPU they only take turns,
        // and a scan moved to another CPU leaves its caches behind.
        cpu_set_t others = allowed_;
        CPU_CLR(scanCpu, &others);
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(scanCpu, &own);
        pinned_ = sched_setaffinity(0, sizeof own, &own) == 0;
        try {
            helper_ = std::thread([this, others] { help(others); });
        } catch (const std::system_error&) {
            unpin();  // the scan does it all
        }
    }

    ~PageAhead() {
        if (helper_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stop_.store(true);
            }
            wake_.notify_one();
            helper_.join();
        }
        unpin();
    }

    PageAhead(const PageAhead&) = delete;
    PageAhead& operator=(const PageAhead&) = delete;

    // The scan reads nothing before offset from now on.
    void reached(uint64_t offset) {
        uint64_t chunk = offset / kChunk;
        if (!helper_.joinable()) {
            giveBack(chunk, kChunksBehind);
            return;
        }
        scan_.store(chunk);
        giveBack(chunk, kChunksBehindAtMost);
        if (sleeping_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            wake_.notify_one();
        }
    }

private:
    void unpin() {
        if (pinned_) {
            sched_setaffinity(0, sizeof allowed_, &allowed_);
            pinned_ = false;
        }
    }

    // Reads a byte of every page: a fault maps a whole run of the pages
    // around it at once, the cheapest way in.
    void mapIn(uint64_t chunk) {
        const volatile unsigned char* at = base_ + chunk * kChunk;
        std::size_t length = static_cast<std::size_t>(std::min<uint64_t>(kChunk, size_ - chunk * kChunk));
        unsigned sum = 0;
        for (std::size_t k = 0; k < length; k += page_) {
            sum += at[k];
        }
        touched_ = sum;
    }

    // Gives back the chunks below upTo once at least least of them are
    // resident; the other thread may have taken them meanwhile.
    void giveBack(uint64_t upTo, uint64_t least) {
        uint64_t from = zapped_.load();
        if (upTo < from + least || !zapped_.compare_exchange_strong(from, upTo)) {
            return;
        }
        unmapChunks(from, upTo);
    }

    void unmapChunks(uint64_t from, uint64_t to) {
        uint64_t end = std::min(to * kChunk, size_);
        madvise(const_cast<unsigned char*>(base_) + from * kChunk, static_cast<std::size_t>(end - from * kChunk),
                MADV_DONTNEED);
    }

    void help(cpu_set_t cpus) {
        sched_setaffinity(0, sizeof cpus, &cpus);
        sigjmp_buf jump;
        if (sigsetjmp(jump, 1) != 0) {
            tBusErrorJump = nullptr;
            return;  // the file was cut short: the scan will meet it too
        }
        tBusErrorJump = &jump;
        helpLoop();
        tBusErrorJump = nullptr;
    }

    // Objects here have no destructors: a bus error leaves by a jump.
    void helpLoop() {
        uint64_t next = 1;  // the scan maps chunk 0 in itself
        while (!stop_.load(std::memory_order_relaxed)) {
            uint64_t scan = scan_.load();
            next = std::max(next, scan + 1);
            if (next < chunks_ && next <= scan + kChunksAhead) {
                mapIn(next);
                // Where the scan gave the chunk back meanwhile, some of
                // it may be mapped in again.
                if (zapped_.load() > next) {
                    unmapChunks(next, next + 1);
                }
                ++next;
                continue;
            }
            giveBack(scan, kChunksBehind);
            waitForScan(scan);
        }
    }

    // Until the scan moves past chunk seen, or the end.
    void waitForScan(uint64_t seen) {
        for (int k = 0; k < kSpins; ++k) {
            if (stop_.load(std::memory_order_relaxed) || scan_.load(std::memory_order_relaxed) != seen) {
                return;
            }
            cpuRelax();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        sleeping_.store(true);
        wake_.wait(lock, [&] { return stop_.load() || scan_.load() != seen; });
        sleeping_.store(false);
    }

    const unsigned char* base_;
    uint64_t size_;
    uint64_t chunks_;
    std::size_t page_;
    cpu_set_t allowed_;    // the CPUs the process may run on
    bool pinned_ = false;  // the scan's thread is bound to one of them
    volatile unsigned touched_ = 0;

    std::atomic<uint64_t> scan_{0};        // the chunk being scanned
    std::atomic<uint64_t> zapped_{0};      // chunks below this are given back
    std::atomic<bool> stop_{false};
    std::atomic<bool> sleeping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread helper_;
};

// Maps the whole file at once and reads the data where the page cache
// holds it, with no copy; PageAhead keeps only a few chunks of it
// resident. Only for regular files; failed() tells when the file could not
// be mapped, and the scan must then be made by reading.
class MappedScanner {
public:
    static constexpr bool kPrefetch = true;

    MappedScanner(int fd, uint64_t size) : size_(size) {
        void* address = size <= SIZE_MAX ? mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0)
                                         : MAP_FAILED;
        if (address == MAP_FAILED) {
            failed_ = true;
            return;
        }
        // Mapped a page at a time even where the page cache holds the file in
        // huge pages, which would make a whole 2 MiB resident at once.
        madvise(address, static_cast<std::size_t>(size), MADV_NOHUGEPAGE);
        w.bytes = static_cast<const unsigned char*>(address);
        w.end = static_cast<std::size_t>(std::min<uint64_t>(size, kChunk));
        pages_.emplace(w.bytes, size);
    }
    ~MappedScanner() {
        pages_.reset();
        if (w.bytes != nullptr) {
            munmap(const_cast<unsigned char*>(w.bytes), static_cast<std::size_t>(size_));
        }
    }
    MappedScanner(const MappedScanner&) = delete;
    MappedScanner& operator=(const MappedScanner&) = delete;

    bool failed() const { return failed_; }

    // The whole file is mapped; the window's end moves on a chunk at a
    // time, which tells PageAhead how far the scan has come.
    std::size_t available(std::size_t want) {
        std::size_t have = failed_ ? 0 : w.end - w.pos;
        if (have >= want || failed_ || w.end >= size_) {
            return have;
        }
        pages_->reached(w.pos);
        w.end = static_cast<std::size_t>(std::min<uint64_t>(size_, w.pos + kChunk));
        return w.end - w.pos;
    }

    Window w;

private:
    uint64_t size_;
    bool failed_ = false;
    std::optional<PageAhead> pages_;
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

// The scan's own handling of bus errors, from its making to its end,
// however the scan ends (an exception from the sink included).
class BusErrorGuard {
public:
    BusErrorGuard() {
        struct sigaction guard {};
        guard.sa_handler = onBusError;
        sigemptyset(&guard.sa_mask);
        installed_ = sigaction(SIGBUS, &guard, &previous_) == 0;
    }
    ~BusErrorGuard() {
        tBusErrorJump = nullptr;
        if (installed_) {
            sigaction(SIGBUS, &previous_, nullptr);
        }
    }
    BusErrorGuard(const BusErrorGuard&) = delete;
    BusErrorGuard& operator=(const BusErrorGuard&) = delete;

    bool installed() const { return installed_; }

private:
    struct sigaction previous_ {};
    bool installed_ = false;
};

// The scan over the mapped file; false, with nothing to be kept of it, when
// the file cannot be mapped or was cut short while being scanned (a touch
// of its vanished pages raises SIGBUS).
bool scanMapped(int fd, uint64_t size, RecordSink& sink) {
    // Made before the jump point, so that a jump skips no destructor; the
    // scanner (and its helper) ends before the guard.
    BusErrorGuard guard;
    if (!guard.installed()) {
        return false;
    }
    volatile bool done = false;
    sigjmp_buf jump;
    MappedScanner scanner(fd, size);
    if (sigsetjmp(jump, 1) == 0) {
        tBusErrorJump = &jump;
        if (!scanner.failed()) {
            scanRecords(scanner, sink);
            done = !scanner.failed();
        }
    }
    tBusErrorJump = nullptr;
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
