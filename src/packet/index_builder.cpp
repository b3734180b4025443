#include "packet/index_builder.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "frame/format.h"
#include "frame/screen_safe.h"
#include "frame/startup_fault.h"
#include "packet/byte_fields.h"

namespace novu {

namespace {

constexpr std::size_t kReadBufferSize = 256 * 1024;
constexpr std::size_t kWindowSize = 1024 * 1024;    // mapped at a time
constexpr std::size_t kPrefetchDistance = 2048;
constexpr std::size_t kMaxLineBytes = 256;          // a length byte and 255 bytes
constexpr std::size_t kLineScratch = 256;           // composing room behind a list line
constexpr std::size_t kWriteBufferSize = 2500 * kEntrySize;  // about 247 KiB
constexpr std::size_t kPlainCut = 79;
constexpr std::size_t kHighlightedCut = 93;
constexpr std::size_t kMaxIndent = 30;
constexpr uint16_t kFirstUnlisted = 0xFFFE;
constexpr uint32_t kMaxPositions = 0xFFFF;

// The scanners read the grab file front to back. Bodies are passed over by
// their length bytes; nothing of a record is kept.

// Reads through one large buffer: works on any file.
class ReadScanner {
public:
    explicit ReadScanner(std::FILE* file) : file_(file), buffer_(kReadBufferSize) {}

    bool failed() const { return false; }

    uint64_t offset() const { return start_ + pos_; }

    // The next 142 bytes, in place in the buffer (valid until skipBody), or
    // nullptr when fewer were left.
    const unsigned char* nextHeader() {
        if (fill(kHeaderSize) < kHeaderSize) {
            return nullptr;
        }
        const unsigned char* header = buffer_.data() + pos_;
        pos_ += kHeaderSize;
        return header;
    }

    // Passes over lineCount body lines, or as many as the file holds.
    void skipBody(uint32_t lineCount) {
        const unsigned char* bytes = buffer_.data();
        while (lineCount > 0) {
            // While a whole line surely lies in the buffer, lines are passed
            // over by their length bytes alone.
            if (pos_ + kMaxLineBytes <= end_) {
                const unsigned char* at = bytes + pos_;
                const unsigned char* last = bytes + (end_ - kMaxLineBytes);
                while (lineCount > 0 && at <= last) {
                    at += 1 + *at;
                    --lineCount;
                }
                pos_ = static_cast<std::size_t>(at - bytes);
            }
            if (lineCount == 0) {
                return;
            }
            if (fill(kMaxLineBytes) == 0) {
                return;  // the body runs past the end of the file
            }
            bytes = buffer_.data();
            std::size_t length = bytes[pos_];
            if (end_ - pos_ - 1 < length) {
                pos_ = end_;  // the file ends inside this line
                return;
            }
            pos_ += 1 + length;
            --lineCount;
        }
    }

private:
    // Makes at least want bytes available from pos_ if the file holds them;
    // returns how many are available.
    std::size_t fill(std::size_t want) {
        std::size_t have = end_ - pos_;
        if (have >= want || eof_) {
            return have;
        }
        std::memmove(buffer_.data(), buffer_.data() + pos_, have);
        start_ += pos_;
        pos_ = 0;
        end_ = have;
        while (end_ < want && !eof_) {
            std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
            if (got == 0) {
                eof_ = true;
            }
            end_ += got;
        }
        return end_;
    }

    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    uint64_t start_ = 0;  // file offset of buffer_[0]
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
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
    MappedScanner(int fd, uint64_t size) : fd_(fd), size_(size), page_(pageSize()) {
        failed_ = !mapAt(0);
    }
    ~MappedScanner() { unmapWindow(); }
    MappedScanner(const MappedScanner&) = delete;
    MappedScanner& operator=(const MappedScanner&) = delete;

    bool failed() const { return failed_; }
    uint64_t offset() const { return base_ + pos_; }

    // The next 142 bytes, in place in the window (valid until skipBody), or
    // nullptr when fewer were left.
    const unsigned char* nextHeader() {
        if (available(kHeaderSize) < kHeaderSize) {
            return nullptr;
        }
        const unsigned char* header = window_ + pos_;
        pos_ += kHeaderSize;
        return header;
    }

    // Passes over lineCount body lines, or as many as the file holds.
    void skipBody(uint32_t lineCount) {
        while (lineCount > 0) {
            if (pos_ + kMaxLineBytes <= length_) {
                const unsigned char* at = window_ + pos_;
                const unsigned char* last = window_ + (length_ - kMaxLineBytes);
                while (lineCount > 0 && at <= last) {
                    // The data comes from memory, not from a cache a copy
                    // just filled: ask for it ahead of the length bytes.
                    __builtin_prefetch(last - at > static_cast<std::ptrdiff_t>(kPrefetchDistance)
                                           ? at + kPrefetchDistance
                                           : last);
                    at += 1 + *at;
                    --lineCount;
                }
                pos_ = static_cast<std::size_t>(at - window_);
            }
            if (lineCount == 0) {
                return;
            }
            std::size_t have = available(kMaxLineBytes);
            if (have == 0) {
                return;  // the body runs past the end of the file
            }
            std::size_t length = window_[pos_];
            if (have - 1 < length) {
                pos_ += have;  // the file ends inside this line
                return;
            }
            pos_ += 1 + length;
            --lineCount;
        }
    }

private:
    static std::size_t pageSize() {
        long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : 4096;
    }

    // Maps the window that starts at the page holding file offset at.
    bool mapAt(uint64_t at) {
        unmapWindow();
        window_ = nullptr;
        uint64_t base = at - at % page_;
        uint64_t rest = size_ - base;
        std::size_t length = rest < kWindowSize ? static_cast<std::size_t>(rest) : kWindowSize;
        void* address = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_,
                             static_cast<off_t>(base));
        if (address == MAP_FAILED) {
            return false;
        }
        gMapping.address = address;
        gMapping.length = length;
        window_ = static_cast<const unsigned char*>(address);
        base_ = base;
        length_ = length;
        pos_ = static_cast<std::size_t>(at - base);
        return true;
    }

    // Makes at least want bytes available from pos_ if the file holds them;
    // returns how many are available.
    std::size_t available(std::size_t want) {
        std::size_t have = failed_ ? 0 : length_ - pos_;
        if (have >= want || failed_ || base_ + length_ >= size_) {
            return have;
        }
        if (!mapAt(base_ + pos_)) {
            failed_ = true;
            return 0;
        }
        return length_ - pos_;
    }

    int fd_;
    uint64_t size_;
    std::size_t page_;
    const unsigned char* window_ = nullptr;
    uint64_t base_ = 0;     // file offset of window_[0]
    std::size_t length_ = 0;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Collects entries and writes them to the index file in large blocks.
class EntryWriter {
public:
    explicit EntryWriter(std::FILE* file) : file_(file), buffer_(kWriteBufferSize + kLineScratch) {}

    // Room for the next entry, which the caller fills completely; it is
    // taken by the next call of next() or flush(). Behind it lie at least
    // kLineScratch bytes that the caller may use as scratch space.
    unsigned char* next() {
        if (used_ + kEntrySize > kWriteBufferSize) {
            flush();
        }
        unsigned char* entry = buffer_.data() + used_;
        used_ += kEntrySize;
        return entry;
    }

    // Drops every entry, written or not, to begin the index anew; when the
    // file cannot be emptied, the index counts as not written.
    void restart() {
        used_ = 0;
        ok_ = std::fseek(file_, 0, SEEK_SET) == 0 && ftruncate(fileno(file_), 0) == 0;
    }

    void add(const IndexEntry& entry) { encodeEntry(entry, next()); }

    // Writes what is collected; false once any write failed.
    bool flush() {
        if (used_ != 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
            ok_ = false;
        }
        used_ = 0;
        return ok_;
    }

private:
    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

// Whether a field can go to the screen as it is (makeScreenSafe would
// change none of its bytes).
bool isPlainText(std::string_view text) {
    unsigned control = 0;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        control |= static_cast<unsigned>((u < 0x20 && u != '\t') || u == 0x7F);
    }
    return control == 0;
}

// Appends to a line that is cut after limit bytes: whatever would lie
// behind the cut is left out as it comes.
class CutLine {
public:
    CutLine(char* bytes, std::size_t limit) : bytes_(bytes), limit_(limit) {}

    void put(const char* text, std::size_t length) {
        std::size_t room = limit_ - size_;
        std::size_t n = length < room ? length : room;
        std::memcpy(bytes_ + size_, text, n);
        size_ += n;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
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
        put(digits + sizeof digits - n, n);
    }
    // A field as the screen may show it (makeScreenSafe); texts without
    // control bytes, nearly all, are taken as they are.
    void putSafe(std::string_view text) {
        if (isPlainText(text)) {
            put(text);
        } else {
            put(screenSafe(std::string(text)));
        }
    }
    std::size_t size() const { return size_; }

private:
    char* bytes_;
    std::size_t limit_;
    std::size_t size_ = 0;
};

constexpr std::string_view kErase = "\x1b[K";

// Composes the list line into line (at least kListLineSize bytes), NUL
// terminated; returns its length.
std::size_t composeListLine(char* line, std::string_view indent, unsigned number,
                            std::string_view from, std::string_view to,
                            std::string_view subject, bool highlighted) {
    CutLine out(line, highlighted ? kHighlightedCut : kPlainCut);
    out.put(indent);
    out.blanks(2);
    out.number5(number);
    out.put(": ");
    out.putSafe(from);
    out.put(" -> ");
    if (highlighted) {
        out.put("\x1b[1;37m");
    }
    out.putSafe(to);
    if (highlighted) {
        out.put("\x1b[0;37m");
    }
    out.put("   [");
    out.putSafe(subject);
    out.put("]");
    std::size_t length = out.size();
    std::memcpy(line + length, kErase.data(), kErase.size());
    length += kErase.size();
    line[length] = '\0';
    return length;
}

// Whether the text of a line field, NUL bytes apart, holds a byte that
// makeScreenSafe would change. A pass of fixed length, which compiles to a
// few vector instructions.
bool hasControlBytes(const char* field) {
    unsigned control = 0;
    for (std::size_t i = 0; i < kListLineSize - 1; ++i) {
        unsigned char u = static_cast<unsigned char>(field[i]);
        control |= static_cast<unsigned>((static_cast<unsigned char>(u - 1) < 0x1F && u != '\t') ||
                                         u == 0x7F);
    }
    return control != 0;
}

// Copies a fixed count of bytes, of which the first length count; the rest
// is overwritten by what follows. Fixed-size copies compile to a few moves.
template <std::size_t Fixed>
char* putFixed(char* at, const char* text, std::size_t length) {
    std::memcpy(at, text, Fixed);
    return at + length;
}

constexpr std::size_t kPadding = 64;  // readable bytes behind a header copy
constexpr std::size_t kNameCopy = 32;
constexpr std::size_t kSubjectCopy = 48;

// The list line of one record, the way composeListLine makes it, for the
// common record whose texts hold no control bytes; false for any other.
// The texts must lie in a header copy with kPadding bytes behind it, so that
// a fixed-size copy from any of them stays inside that copy. The line is
// composed where it is to stay, with fixed-size copies and clears that run
// up to kLineScratch bytes past line's start: at most 162 bytes of text,
// the copies running past them, and 112 cleared bytes behind a line cut at
// 93. (Composing it elsewhere and copying it over would read back bytes
// just stored in pieces, which stalls.)
bool composeCommonLine(char* line, std::size_t indent, const HeaderFields& f, bool highlighted) {
    if (indent > kMaxIndent || f.from.size() > kNameCopy || f.to.size() > kNameCopy ||
        f.subject.size() > kSubjectCopy) {
        return false;
    }
    // Screen-safe texts differ only in control bytes, changed one for one,
    // and the composed parts hold none. A highlighted line carries colour
    // sequences of its own, so its texts are checked one by one; a plain
    // line is checked whole once it is made.
    if (highlighted && (!isPlainText(f.from) || !isPlainText(f.to) || !isPlainText(f.subject))) {
        return false;
    }
    static constexpr char kBlanks[kNameCopy + 1] = "                                ";
    char* p = putFixed<kNameCopy>(line, kBlanks, indent);
    // "  %5u: "
    unsigned value = f.messageNumber;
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
    p += 9;
    p = putFixed<kNameCopy>(p, f.from.data(), f.from.size());
    p = putFixed<4>(p, " -> ", 4);
    if (highlighted) {
        p = putFixed<7>(p, "\x1b[1;37m", 7);
    }
    p = putFixed<kNameCopy>(p, f.to.data(), f.to.size());
    if (highlighted) {
        p = putFixed<7>(p, "\x1b[0;37m", 7);
    }
    p = putFixed<4>(p, "   [", 4);
    p = putFixed<kSubjectCopy>(p, f.subject.data(), f.subject.size());
    *p++ = ']';
    std::size_t length = static_cast<std::size_t>(p - line);
    std::size_t cut = highlighted ? kHighlightedCut : kPlainCut;
    if (length > cut) {
        length = cut;
    }
    // The field's bytes behind the terminator are zero: cleared in 16-byte
    // pieces, a fixed span, where a clear of varying length would take a
    // string instruction with a slow start.
    static constexpr char kZeros[16] = {};
    for (std::size_t k = 0; k < kListLineSize; k += sizeof kZeros) {
        std::memcpy(line + length + k, kZeros, sizeof kZeros);
    }
    // The texts hold no NUL, so any control byte of the kept part is theirs.
    if (!highlighted && hasControlBytes(line)) {
        return false;
    }
    std::memcpy(line + length, kErase.data(), kErase.size());
    return true;
}

}  // namespace

void encodeEntry(const IndexEntry& entry, unsigned char* bytes) {
    std::memset(bytes, 0, kEntrySize);
    put32(bytes, 0, entry.offset);
    std::size_t n = entry.listLine.size() < kListLineSize - 1 ? entry.listLine.size()
                                                              : kListLineSize - 1;
    std::memcpy(bytes + 4, entry.listLine.data(), n);
}

IndexEntry decodeEntry(const unsigned char* bytes) {
    IndexEntry entry;
    entry.offset = get32(bytes, 0);
    const char* line = reinterpret_cast<const char*>(bytes + 4);
    std::size_t length = 0;
    while (length < kListLineSize && line[length] != '\0') {
        ++length;
    }
    entry.listLine.assign(line, length);
    return entry;
}

std::string listLineFor(const MessageHeader& header, const std::string& indent,
                        const std::string& userName) {
    char line[kListLineSize];
    std::size_t length = composeListLine(line, indent, header.messageNumber, header.from,
                                         header.to, header.subject, header.to == userName);
    return std::string(line, length);
}

namespace {

// What the scan has counted so far.
struct ScanState {
    std::size_t indent = 0;  // blanks of thread indentation
    uint16_t lastConference = 0xFFFF;
    uint16_t lastNumber = 0xFFFF;
    uint32_t records = 0;
    uint32_t entries = 0;
};

// The scan proper: an entry for every listed record, the others counted.
// Where it touches the scanner's bytes (the header copy and skipBody), no
// object with a destructor is alive, so that a bus error during a mapped
// scan may leave it by a jump.
template <class Scanner>
void scanRecords(Scanner& scanner, EntryWriter& writer, std::string_view userName, ScanState& s) {
    static constexpr char kIndentBlanks[kMaxIndent + 1] = "                              ";
    unsigned char headerCopy[kHeaderSize + kPadding] = {};

    // Past 65,535 records a list position could not be numbered.
    while (s.records < kMaxPositions) {
        uint64_t offset = scanner.offset();
        const unsigned char* bytes = scanner.nextHeader();
        if (bytes == nullptr) {
            break;
        }
        std::memcpy(headerCopy, bytes, kHeaderSize);
        HeaderFields header = viewHeaderFields(headerCopy);
        if (header.conferenceNumber == s.lastConference && header.replyTo == s.lastNumber &&
            s.indent < kMaxIndent) {
            s.indent += 3;
        } else {
            s.indent = 0;
        }
        if (header.conferenceNumber < kFirstUnlisted) {
            unsigned char* entry = writer.next();
            put32(entry, 0, static_cast<uint32_t>(offset));
            char* line = reinterpret_cast<char*>(entry + 4);
            bool highlighted = header.to == userName;
            if (!composeCommonLine(line, s.indent, header, highlighted)) {
                std::memset(line, 0, kListLineSize);
                composeListLine(line, std::string_view(kIndentBlanks, s.indent),
                                header.messageNumber, header.from, header.to, header.subject,
                                highlighted);
            }
            ++s.entries;
            s.lastConference = header.conferenceNumber;
            s.lastNumber = header.messageNumber;
        }
        ++s.records;
        scanner.skipBody(header.lineCount);
    }
}

sigjmp_buf gBusErrorJump;

extern "C" void onBusError(int) { siglongjmp(gBusErrorJump, 1); }

// The scan over the mapped file. False, with nothing to be kept of it,
// when the file cannot be mapped or was cut short while being scanned (a
// touch of its vanished pages raises SIGBUS); the scan is then made again
// by reading, which sees the file as it is now.
bool scanMapped(int fd, uint64_t size, EntryWriter& writer, std::string_view userName,
                ScanState& state) {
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
                scanRecords(scanner, writer, userName, state);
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

uint16_t buildIndex(const std::string& grabName, const Config& config) {
    return buildIndex(grabName, config, ScanMethod::kAny);
}

uint16_t buildIndex(const std::string& grabName, const Config& config, ScanMethod method) {
    std::FILE* grab = std::fopen(strFormat("%s.hg", grabName.c_str()).c_str(), "r+b");
    if (grab == nullptr) {
        throw StartupFault(1, strFormat("%s.HG not found!", grabName.c_str()));
    }
    std::string indexName = strFormat("%s.idx", grabName.c_str());
    std::FILE* index = std::fopen(indexName.c_str(), "wb");
    if (index == nullptr) {
        std::fclose(grab);
        throw StartupFault(8, strFormat("\nCannot create %s.idx!\n", grabName.c_str()));
    }
    // The scanners and the entry writer buffer by themselves.
    std::setvbuf(grab, nullptr, _IONBF, 0);
    std::setvbuf(index, nullptr, _IONBF, 0);

    EntryWriter writer(index);
    ScanState state;
    struct stat info {};
    bool scanned = false;
    if (method == ScanMethod::kAny && fstat(fileno(grab), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size > 0) {
        scanned = scanMapped(fileno(grab), static_cast<uint64_t>(info.st_size), writer,
                             config.userName, state);
        if (!scanned) {
            state = ScanState{};
            writer.restart();
        }
    }
    if (!scanned) {
        std::rewind(grab);
        ReadScanner scanner(grab);
        scanRecords(scanner, writer, config.userName, state);
    }
    uint32_t records = state.records;
    uint32_t entries = state.entries;

    uint32_t messageCount = records > config.listRows ? records : config.listRows;
    for (; entries < messageCount; ++entries) {
        writer.add({0, kFillerLine});
    }
    bool written = writer.flush();
    written = std::fclose(index) == 0 && written;
    if (!written) {
        std::fclose(grab);
        std::remove(indexName.c_str());
        throw StartupFault(8, strFormat("\nCannot create %s.idx!\n", grabName.c_str()));
    }

    if (records == 0) {
        // No complete record: the placeholder goes to offset 0, over any
        // short rest, where the filler entries point.
        unsigned char placeholder[kHeaderSize];
        encodeHeader(placeholderHeader(config.userName), placeholder);
        if (std::fseek(grab, 0, SEEK_SET) == 0) {
            std::fwrite(placeholder, 1, kHeaderSize, grab);
        }
    }
    std::fclose(grab);
    return static_cast<uint16_t>(messageCount);
}

}  // namespace novu
