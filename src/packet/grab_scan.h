// The one pass over a grab file: record after record from offset 0, each
// header handed on, each body passed over by its length bytes. The file is
// read a block at a time into one buffer, so memory does not grow with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace novu {

// The file is read in blocks of this many bytes, each at an offset that is
// a multiple of it: small enough to stay in the CPU's second-level cache
// beside the index block being composed, large enough that the system
// calls do not count.
constexpr std::size_t kScanBlock = 128 * 1024;

// What a scan hands each record to.
class RecordSink {
public:
    virtual ~RecordSink() = default;

    // offset: the record's offset in the file; header: its 142 header
    // bytes, valid for this call. Returns false to end the scan.
    virtual bool take(uint64_t offset, const unsigned char* header) = 0;
};

// Scans the open grab file once from its start, on the calling thread. A
// file cut short or grown meanwhile is scanned as far as reading finds it.
void scanGrabFile(std::FILE* grab, RecordSink& sink);

}  // namespace novu
