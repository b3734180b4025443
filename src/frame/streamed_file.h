// A file written through a temporary name beside it and put in place by a
// rename, so that it is never seen half-written; for files too large to be
// built in memory first. Dropped without commit, the temporary file goes,
// and a signal that ends the program removes it too (the removal list).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "frame/removal_list.h"

namespace novu {

class OutputFile {
public:
    // toDisk false: a file that can be made again, left to the system's
    // writeback; it is neither pushed to the disk as it is written nor
    // flushed at the end.
    explicit OutputFile(const std::string& path, bool toDisk = true);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return opened_; }
    void write(const void* data, std::size_t size);

    // Flushes (to disk, unless toDisk was false) and closes; false when
    // anything failed so far.
    bool finish();
    // Renames the finished file over the target; false when that failed.
    bool publish();

private:
    std::string path_;
    std::string temp_;
    RemovedOnSignal removal_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    uint64_t written_ = 0;
    uint64_t started_ = 0;  // bytes the disk has been asked to write
    bool toDisk_ = true;
    bool opened_ = false;
    bool ok_ = false;
    bool finished_ = false;
    bool published_ = false;
};

}  // namespace novu
