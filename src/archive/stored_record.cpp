#include "archive/stored_record.h"

#include <isa-l/igzip_lib.h>

#include <cstring>

#include "archive/archive_db.h"
#include "packet/byte_fields.h"
#include "packet/grab_record.h"

namespace novu::archive {

namespace {

constexpr unsigned char kAsItIs = 0;
constexpr unsigned char kDeflated = 1;
constexpr std::size_t kPrefix = 5;  // the method byte and the length
// The fastest level, with deflate's fixed codes: message text to about 63%
// at some 300 MB/s, and no code table written before each message (level 1
// makes 52% of it, but builds a table for every message, four times as
// slowly: longer than the full-text index takes the same messages).
constexpr int kLevel = 0;

[[noreturn]] void damaged() { throw ArchiveError("a stored message is damaged (" + std::string(kArchiveFile) + ")"); }

}  // namespace

struct RecordPacker::State {
    isal_zstream stream{};
};

RecordPacker::RecordPacker() : state_(std::make_unique<State>()) {}
RecordPacker::~RecordPacker() = default;

std::string_view RecordPacker::pack(std::string_view record) {
    // Deflated data can be a little longer than its input: room for the
    // worst case, and the record as it is when deflating does not pay.
    out_.resize(kPrefix + record.size() + record.size() / 8 + 1024);
    auto* out = reinterpret_cast<unsigned char*>(out_.data());
    put32(out, 1, static_cast<uint32_t>(record.size()));
    isal_zstream& s = state_->stream;
    isal_deflate_stateless_init(&s);
    s.level = kLevel;
    isal_deflate_set_hufftables(&s, nullptr, IGZIP_HUFFTABLE_STATIC);
    s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(record.data()));
    s.avail_in = static_cast<uint32_t>(record.size());
    s.next_out = out + kPrefix;
    s.avail_out = static_cast<uint32_t>(out_.size() - kPrefix);
    s.end_of_stream = 1;
    s.flush = NO_FLUSH;
    if (isal_deflate_stateless(&s) == COMP_OK && s.total_out < record.size()) {
        out[0] = kDeflated;
        return std::string_view(out_.data(), kPrefix + s.total_out);
    }
    out[0] = kAsItIs;
    std::memcpy(out + kPrefix, record.data(), record.size());
    return std::string_view(out_.data(), kPrefix + record.size());
}

struct RecordUnpacker::State {
    inflate_state inflate{};
};

RecordUnpacker::RecordUnpacker() : state_(std::make_unique<State>()) {}
RecordUnpacker::~RecordUnpacker() = default;

std::string_view RecordUnpacker::unpack(std::string_view stored) { return unpackUpTo(stored, kMaxRecordSize); }

std::string_view RecordUnpacker::unpackHeader(std::string_view stored) { return unpackUpTo(stored, kHeaderSize); }

std::string_view RecordUnpacker::unpackUpTo(std::string_view stored, std::size_t most) {
    if (stored.size() < kPrefix) damaged();
    const auto* in = reinterpret_cast<const unsigned char*>(stored.data());
    const std::size_t size = get32(in, 1);
    if (size < kHeaderSize || size > kMaxRecordSize) damaged();
    const std::size_t wanted = size < most ? size : most;
    std::string_view data = stored.substr(kPrefix);
    if (in[0] == kAsItIs) {
        if (data.size() != size) damaged();
        return data.substr(0, wanted);
    }
    if (in[0] != kDeflated) damaged();
    // For the whole record a byte more than it holds, so that the end of
    // the deflated data is reached and checked.
    const std::size_t room = wanted == size ? wanted + 1 : wanted;
    out_.resize(room);
    inflate_state& s = state_->inflate;
    isal_inflate_init(&s);
    s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uint32_t>(data.size());
    s.next_out = reinterpret_cast<uint8_t*>(out_.data());
    s.avail_out = static_cast<uint32_t>(room);
    int rc = isal_inflate(&s);
    if (rc < 0 || s.total_out != wanted) damaged();
    // The whole record must end where the stored length says.
    if (wanted == size && s.block_state != ISAL_BLOCK_FINISH) damaged();
    return std::string_view(out_.data(), wanted);
}

}  // namespace novu::archive
