// A grab record as the archive keeps it: a method byte (0 as it is, 1
// deflated), the record's length in 4 bytes little-endian, then its bytes
// (the 142-byte header as the packet layer encodes it, then the body lines,
// each a length byte and its bytes), deflated where that makes them shorter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace novu::archive {

// The largest record: a header and 65,535 lines of 255 bytes.
constexpr std::size_t kMaxRecordSize = 142 + 65535u * 256u;

// Packs records one after another, with buffers kept between them; one per
// thread.
class RecordPacker {
public:
    RecordPacker();
    ~RecordPacker();
    RecordPacker(const RecordPacker&) = delete;
    RecordPacker& operator=(const RecordPacker&) = delete;

    // The stored form of record (at most kMaxRecordSize bytes), valid until
    // the next call.
    std::string_view pack(std::string_view record);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string out_;
};

// Unpacks stored records; one per thread.
class RecordUnpacker {
public:
    RecordUnpacker();
    ~RecordUnpacker();
    RecordUnpacker(const RecordUnpacker&) = delete;
    RecordUnpacker& operator=(const RecordUnpacker&) = delete;

    // The record, valid until the next call. Throws ArchiveError when the
    // stored bytes are damaged.
    std::string_view unpack(std::string_view stored);

    // Only its first 142 bytes, the header; damaged as above.
    std::string_view unpackHeader(std::string_view stored);

private:
    std::string_view unpackUpTo(std::string_view stored, std::size_t most);

    struct State;
    std::unique_ptr<State> state_;
    std::string out_;
};

}  // namespace novu::archive
