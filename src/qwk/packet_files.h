// The files of a QWK packet, read into memory: from an archive (ZIP and the
// other formats libarchive reads) or from a directory of unpacked files.
// Nothing is ever extracted to disk. Members are found by their base name,
// without letter case; names that try to leave the packet, members beyond
// the size limits and archives that unpack far beyond their own size are
// refused with a QwkError that says so.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace novu::qwk {

struct PacketLimits {
    uint64_t maxPacketBytes = 2ull << 30;    // the archive file itself
    uint64_t maxMemberBytes = 1ull << 30;    // one member, unpacked
    uint64_t maxTotalBytes = 1536ull << 20;  // every member read, unpacked
    uint32_t maxMembers = 20000;             // entries in the archive
    uint64_t maxRatio = 200;                 // unpacked per packed byte, past 4 MiB
};

// Members by base name in upper case ("MESSAGES.DAT").
struct PacketFiles {
    std::map<std::string, std::string> members;
    std::string damage;  // what stopped the reading of a damaged archive early, or ""

    // The member of that upper-case name, or nullptr.
    const std::string* find(const std::string& upperName) const;
};

// Tells, by upper-case base name, which members to read; the rest are passed
// over unread.
using MemberFilter = std::function<bool(const std::string& upperName)>;

// The members an import uses: CONTROL.DAT, MESSAGES.DAT, HEADERS.DAT,
// TOREADER.EXT and DOOR.ID.
bool isImportMember(const std::string& upperName);

// Reads a packet file or a directory of unpacked files. An archive damaged
// after its first entry is read as far as it goes (damage says why); one
// that cannot be read at all is a QwkError.
PacketFiles readPacket(const std::string& path, const MemberFilter& wanted,
                       const PacketLimits& limits = PacketLimits());

// Reads an archive held in memory; label names it in messages.
PacketFiles readPacketBytes(std::string_view archive, const MemberFilter& wanted,
                            const std::string& label, const PacketLimits& limits = PacketLimits());

// The base name of an archive member in upper case, or a QwkError when the
// name is absolute, carries a drive letter or climbs out with "..".
std::string memberBaseName(const std::string& pathInArchive, const std::string& label);

// Receives a member's bytes piece by piece.
using ByteSink = std::function<void(const char* data, std::size_t size)>;

struct StreamResult {
    bool found = false;  // the packet holds the member
    bool cut = false;    // its bytes ended early: the archive is damaged there
    std::string why;     // what the archive said then
};

// Hands the bytes of one member of a packet file or directory to sink, as
// they are unpacked, without holding them. A second member of that name,
// and the limits, are refused with a QwkError as readPacket refuses them.
StreamResult streamMember(const std::string& path, const std::string& upperName, const ByteSink& sink,
                          const PacketLimits& limits = PacketLimits());

// A ZIP archive of the members, in the order given, each with that time.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& members,
                       std::time_t modified);

}  // namespace novu::qwk
