/*
 * Reads records and body lines from a grab file through positioned reads on one descriptor.
 * readRecord walks a message once by its length bytes and notes where the lines start; readLines
 * later uses those places to fetch a range with one buffer, without walking again. A record must
 * therefore be used with the file it was read from. No file position is shared between calls, so
 * they may come in any order.
 */
#include "packet/grab_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace novu {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxLineBytes = 256;  // a length byte and 255 bytes

// Reads up to size bytes at offset; returns how many the file held.
std::size_t readAt(int fd, unsigned char* bytes, std::size_t size, uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop just as the end of the file does; callers see merely a short
        // count.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// A piece of the file read ahead: bytes[0, size) is the file from start on.
struct Chunk {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kChunk);
    uint64_t start = 0;
    std::size_t size = 0;

    // A fresh chunk has size 0 and holds nothing, which forces the first load. at() may be called
    // just for offsets this has confirmed.
    bool holds(uint64_t at, std::size_t count) const { return at >= start && at + count <= start + size; }
    void load(int fd, uint64_t at) {
        start = at;
        size = readAt(fd, bytes.data(), bytes.size(), at);
    }
    unsigned char at(uint64_t offset) const { return bytes[static_cast<std::size_t>(offset - start)]; }
};

}  // namespace

GrabFile::GrabFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

GrabFile::~GrabFile() { close(); }

// Resetting fd_ makes a second call harmless, as when the destructor follows an explicit close.
void GrabFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::size_t GrabFile::read(uint64_t offset, unsigned char* bytes, std::size_t size) const {
    return fd_ >= 0 ? readAt(fd_, bytes, size, offset) : 0;
}

MessageRecord GrabFile::readRecord(uint32_t offset) const {
    MessageRecord record;
    record.offset = offset;
    record.read = true;
    unsigned char header[kHeaderSize] = {};
    std::size_t got = fd_ >= 0 ? readAt(fd_, header, kHeaderSize, offset) : 0;
    record.header = decodeHeader(header);
    if (got < kHeaderSize) {
        return record;  // the file ends inside the header: no body lines
    }
    Chunk chunk;
    uint64_t pos = static_cast<uint64_t>(offset) + kHeaderSize;
    record.lineStarts.reserve(record.header.lineCount);
    for (uint32_t k = 0; k < record.header.lineCount; ++k) {
        if (!chunk.holds(pos, 1)) {
            chunk.load(fd_, pos);
            if (!chunk.holds(pos, 1)) {
                break;  // the body runs past the end of the file
            }
        }
        // Noted before the line is known to be whole, so lineStarts can have one entry more than
        // wholeLines.
        record.lineStarts.push_back(static_cast<uint32_t>(pos - offset));
        std::size_t length = chunk.at(pos);
        // A line may cross the chunk's end: at index 65,500 with length 100 it needs 101 bytes
        // where 36 are left. Loading again from pos gives room for the longest line, 256 bytes, so
        // a second miss means the file ended.
        if (!chunk.holds(pos, 1 + length)) {
            chunk.load(fd_, pos);
            if (!chunk.holds(pos, 1 + length)) {
                break;  // the file ends inside this line
            }
        }
        ++record.wholeLines;
        pos += 1 + length;
    }
    return record;
}

std::vector<BodyLine> GrabFile::readLines(const MessageRecord& record, uint32_t first, uint32_t count) const {
    // The result has count entries in each case; those not filled below stay empty and not whole.
    std::vector<BodyLine> lines(count);
    const uint32_t held = static_cast<uint32_t>(record.lineStarts.size());
    if (fd_ < 0 || first >= held || count == 0) {
        return lines;
    }
    const uint32_t last = first + count - 1 < held ? first + count - 1 : held - 1;
    const uint64_t from = static_cast<uint64_t>(record.offset) + record.lineStarts[first];
    // The last line's length is not known yet, so the longest is allowed for. Starts 142 and 153
    // give a read of 267 bytes, from 142 up to 409.
    const uint64_t to = static_cast<uint64_t>(record.offset) + record.lineStarts[last] + kMaxLineBytes;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(to - from));
    std::size_t got = readAt(fd_, bytes.data(), bytes.size(), from);
    for (uint32_t k = first; k <= last; ++k) {
        std::size_t at = static_cast<std::size_t>(record.offset + static_cast<uint64_t>(record.lineStarts[k]) - from);
        if (at >= got) {
            break;
        }
        std::size_t length = bytes[at];
        // What is left behind the length byte; at < got was checked above, so the subtraction
        // cannot wrap.
        std::size_t have = got - at - 1 < length ? got - at - 1 : length;
        const char* text = reinterpret_cast<const char*>(bytes.data() + at + 1);
        const void* nul = std::memchr(text, '\0', have);
        BodyLine& line = lines[k - first];
        line.text.assign(text, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : have);
        // Judged by the stored bytes, so a line cut at a NUL still counts as whole.
        line.whole = have == length;
    }
    return lines;
}

}  // namespace novu
