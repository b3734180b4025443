// The one pass over a grab file: record after record from offset 0, each
// header handed on, each body passed over by its length bytes. Nothing of a
// record is kept, so memory does not grow with the file.
#pragma once

#include <cstdint>
#include <cstdio>

namespace novu {

// What a scan hands each record to.
class RecordSink {
public:
    virtual ~RecordSink() = default;

    // offset: the record's offset in the file; header: a copy of its 142
    // header bytes with kHeaderPadding readable bytes behind it, valid for
    // this call. Returns false to end the scan.
    virtual bool take(uint64_t offset, const unsigned char* header) = 0;

    // Everything taken so far is void: the scan starts again at offset 0.
    virtual void restart() = 0;
};

// How the file is taken in: mapped into memory where the file allows it
// (the quickest; a large file with a helper thread that maps its pages in
// ahead of the scan and out behind it), or read through a buffer only.
// Both hand on the same records.
enum class ScanMethod { kAny, kReadOnly };

// Scans the open grab file once, on the calling thread; any helper thread
// has ended when it returns. A mapped scan that cannot go on (the file
// cannot be mapped, or is cut short meanwhile) restarts the sink and scans
// again by reading, which sees the file as it is now.
void scanGrabFile(std::FILE* grab, ScanMethod method, RecordSink& sink);

}  // namespace novu
