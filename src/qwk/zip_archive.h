// ZIP archives, the container of QWK and REP packets: the members of one
// read from an open file or from memory (stored and deflated members; the
// directory by minizip, the inflating by ISA-L), and one written into
// memory. Nothing here opens a file by name or unpacks to disk.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace novu::qwk {

// The most entries a packet's directory may list.
constexpr uint32_t kMaxZipMembers = 20000;

// One entry of the archive's central directory, as the archive says.
struct ZipMember {
    std::string path;          // as stored
    uint64_t packedSize = 0;   // bytes in the archive
    uint64_t size = 0;         // bytes unpacked, as declared
    uint32_t crc = 0;
    unsigned method = 0;       // 0 stored, 8 deflated, others not read
    bool encrypted = false;
    bool regular = true;       // false: a directory, a link or another kind of entry
};

// The name of a compression method NOVU does not read ("bzip2"), or "".
std::string zipMethodName(unsigned method);

// What reading a member gave.
struct ZipRead {
    bool whole = true;  // false: the archive is damaged inside the member
    std::string why;    // then: what was wrong
};

// Bytes of a member as they are unpacked; throwing stops the reading.
using ZipSink = std::function<void(const char* data, std::size_t size)>;

class ZipReader {
public:
    // Reads the archive on fd (not closed here) of size bytes, or in bytes
    // (which must outlive the reader). A QwkError naming label when it is no
    // ZIP archive, its directory cannot be read, or it lists more than
    // maxMembers entries.
    ZipReader(int fd, uint64_t size, const std::string& label, uint32_t maxMembers = kMaxZipMembers);
    ZipReader(std::string_view bytes, const std::string& label, uint32_t maxMembers = kMaxZipMembers);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The entries.
    const std::vector<ZipMember>& members() const { return members_; }

    // Hands the unpacked bytes of members()[index] to sink, never more than
    // its declared size, and checks them against the declared size and CRC.
    // A member NOVU cannot read (encrypted, another method) is a QwkError.
    ZipRead read(std::size_t index, const ZipSink& sink);

    struct Impl;

private:
    void open(uint32_t maxMembers);
    std::unique_ptr<Impl> impl_;
    std::vector<ZipMember> members_;
};

// A ZIP archive of the members, in the order given, deflated, each with
// that time.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& members, std::time_t modified);

}  // namespace novu::qwk
