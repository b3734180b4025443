/*
 * Builds an index through one memory buffer and reads ranges of entries back by position. Entries
 * gather in the buffer; once a full block has collected, the next request for room writes it out,
 * and finish writes the rest. A failed write only clears a flag, so the caller learns of it from
 * finish.
 */
#include "packet/index_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/file_open.h"
#include "packet/list_line.h"

namespace novu {

namespace {

// An entry that starts on the block's last byte runs 100 bytes past it, so the room behind the
// block must hold that much.
static_assert(kLineScratch >= kEntrySize);

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than asked for; the next round goes on behind them.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

IndexFile::IndexFile(int fd, std::string path, bool writing) : fd_(fd), path_(std::move(path)) {
    if (writing) {
        // Not cleared: every entry is written whole before it is written
        // out, and pages never reached are never touched.
        buffer_.reset(new unsigned char[kWriteBlock + kLineScratch]);
    }
}

std::optional<IndexFile> IndexFile::create(const std::string& path) {
    // Never through a link left at the name: what stands there goes first.
    int fd = createAfresh(path);
    if (fd < 0) {
        return std::nullopt;
    }
    return IndexFile(fd, path, true);
}

std::optional<IndexFile> IndexFile::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return IndexFile(fd, path, false);
}

IndexFile::IndexFile(IndexFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), buffer_(std::move(other.buffer_)), used_(other.used_),
      ok_(other.ok_) {
    // The moved-from object's destructor then leaves the descriptor open for its new owner.
    other.fd_ = -1;
}

IndexFile& IndexFile::operator=(IndexFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        used_ = other.used_;
        ok_ = other.ok_;
        other.fd_ = -1;
    }
    return *this;
}

IndexFile::~IndexFile() { close(); }

void IndexFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void IndexFile::writeBlock() {
    // The entry that crossed the block's end went on into the room behind
    // it; what stands past the block moves to the front once it is written.
    if (!writeAll(fd_, buffer_.get(), kWriteBlock)) {
        ok_ = false;
    }
    // After 1298 entries used_ is 131098: the last 26 bytes move to the front, and the next entry
    // starts behind them.
    used_ -= kWriteBlock;
    std::memmove(buffer_.get(), buffer_.get() + kWriteBlock, used_);
}

void IndexFile::add(const IndexEntry& entry) { encodeEntry(entry, nextEntry()); }

bool IndexFile::flush() {
    if (used_ != 0 && !writeAll(fd_, buffer_.get(), used_)) {
        ok_ = false;
    }
    used_ = 0;
    return ok_;
}

bool IndexFile::finish() {
    bool written = flush();
    // The close stands first in the expression, so the descriptor is released even when the flush
    // failed.
    written = ::close(fd_) == 0 && written;
    fd_ = -1;
    buffer_.reset();
    return written;
}

std::vector<IndexEntry> IndexFile::readEntries(uint32_t first, uint32_t count) const {
    std::vector<IndexEntry> entries;
    if (fd_ < 0 || count == 0) {
        return entries;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * kEntrySize);
    std::size_t got = 0;
    // Widened before multiplying: a 32-bit product would wrap from position 42524429 on.
    off_t at = static_cast<off_t>(static_cast<uint64_t>(first) * kEntrySize);
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd_, bytes.data() + got, bytes.size() - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Only whole entries are decoded: 250 bytes read give two entries, and the last 48 bytes are
    // ignored.
    for (std::size_t k = 0; (k + 1) * kEntrySize <= got; ++k) {
        entries.push_back(decodeEntry(bytes.data() + k * kEntrySize));
    }
    return entries;
}

void IndexFile::remove() {
    close();
    if (!path_.empty()) {
        std::remove(path_.c_str());
    }
}

}  // namespace novu
