// The subject index file <grab name>.idx, owned by one object from its
// creation or opening on: written in large blocks while the index is built,
// read an entry range at a time by the reader, removed when the run ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "packet/index_entry.h"

namespace novu {

class IndexFile {
public:
    // Creates the file for writing: an entry at the name (a stale index, a
    // link) is removed and the file made new, never through a link.
    static std::optional<IndexFile> create(const std::string& path);
    // Opens an existing index for reading.
    static std::optional<IndexFile> open(const std::string& path);

    IndexFile(IndexFile&& other) noexcept;
    IndexFile& operator=(IndexFile&& other) noexcept;
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;
    ~IndexFile();  // closes the file; it stays on disk

    const std::string& path() const { return path_; }

    // Writing. Room for the next entry, which the caller fills completely;
    // behind it lie kLineScratch writable bytes of scratch space.
    unsigned char* nextEntry() {
        if (used_ >= kWriteBlock) {
            writeBlock();
        }
        unsigned char* entry = buffer_.get() + used_;
        used_ += kEntrySize;
        return entry;
    }
    void add(const IndexEntry& entry);
    // Writes what is collected and closes; false once any write failed.
    bool finish();

    // Reading: the entries from position first on, at most count of them;
    // fewer where the file ends.
    std::vector<IndexEntry> readEntries(uint32_t first, uint32_t count) const;

    // Closes the file and deletes it.
    void remove();

private:
    // Written out in blocks of whole pages at offsets of whole pages: the
    // page cache then takes each block in large pieces, where blocks of
    // whole entries would end and start within a page, which costs the
    // write and the removal of the index about half as much again.
    static constexpr std::size_t kWriteBlock = 128 * 1024;

    IndexFile(int fd, std::string path, bool writing);
    void writeBlock();
    bool flush();
    void close();

    int fd_ = -1;
    std::string path_;
    std::unique_ptr<unsigned char[]> buffer_;  // entries not yet written
    std::size_t used_ = 0;
    bool ok_ = true;
};

}  // namespace novu
