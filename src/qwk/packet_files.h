// The files of a QWK packet: a ZIP archive (stored and deflated members) or
// a directory of unpacked files. Any other archive or compressed file is
// refused, named where its first bytes tell what it is, with the advice to
// unpack it into a directory. Nothing is ever extracted to disk and no
// program is ever started. Members are found by their base name, without
// letter case; links and other entries that are no plain file are passed
// over, never followed. Names that try to leave the packet, members beyond
// the size limits and members that unpack far beyond their packed size are
// refused with a QwkError that says so.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/file_handle.h"

namespace novu::qwk {

class ZipReader;

struct PacketLimits {
    uint64_t maxPacketBytes = 2ull << 30;    // the archive file itself
    uint64_t maxMemberBytes = 1ull << 30;    // one member, unpacked
    uint64_t maxTotalBytes = 1536ull << 20;  // every member read, unpacked, together
    uint32_t maxMembers = 20000;             // entries in the archive
    uint64_t maxRatio = 200;                 // unpacked per packed byte, past 4 MiB
};

// Members by base name in upper case ("MESSAGES.DAT").
struct PacketFiles {
    std::map<std::string, std::string> members;
    std::string damage;     // what was wrong with a member read only in part, or ""
    unsigned passedOver = 0;  // entries of a wanted name that are links or no plain file

    // The member of that upper-case name, or nullptr.
    const std::string* find(const std::string& upperName) const;
};

// Tells, by upper-case base name, which members to read; the rest are passed
// over unread (in an archive they are not even unpacked).
using MemberFilter = std::function<bool(const std::string& upperName)>;

// The members an import uses: CONTROL.DAT, MESSAGES.DAT, HEADERS.DAT,
// TOREADER.EXT and DOOR.ID.
bool isImportMember(const std::string& upperName);

// The base name of an archive member in upper case, or a QwkError when the
// name is absolute, carries a drive letter or climbs out with "..".
std::string memberBaseName(const std::string& pathInArchive, const std::string& label);

// Receives a member's bytes piece by piece.
using ByteSink = std::function<void(const char* data, std::size_t size)>;

struct StreamResult {
    bool found = false;  // the packet holds the member
    bool cut = false;    // its bytes ended early: the archive is damaged there
    std::string why;     // what was wrong then
};

// An open packet. Every byte unpacked through it counts against one set of
// limits.
class Packet {
public:
    // Opens the packet file or directory at path; a QwkError when it is
    // neither a ZIP archive nor a directory, or cannot be read.
    explicit Packet(const std::string& path, const PacketLimits& limits = PacketLimits());
    // An archive held in memory (which must outlive the packet); label names
    // it in messages.
    Packet(std::string_view archive, const std::string& label, const PacketLimits& limits = PacketLimits());
    ~Packet();
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    const std::string& label() const { return label_; }

    // The wanted members, each read whole. A member damaged inside is kept
    // as far as it could be read (damage says why).
    PacketFiles read(const MemberFilter& wanted);

    // Hands the bytes of one member to sink as they are unpacked, without
    // holding them. A second member of that name is refused as read()
    // refuses it.
    StreamResult stream(const std::string& upperName, const ByteSink& sink);

    // 16 hexadecimal digits that tell one packet from another: of an
    // archive, its size and directory (names, sizes and CRCs of the
    // members); of a directory, its import members' names and bytes.
    std::string fingerprint();

private:
    struct Found {
        std::size_t index = 0;  // in the archive, or the entry's name in a directory
        std::string entry;
    };
    void refuseOtherKinds(std::string_view head) const;
    std::vector<Found> lookUp(const std::string& upperName, PacketFiles* files);
    StreamResult readOne(const Found& found, const std::string& upperName, const ByteSink& sink);
    void count(const std::string& name, uint64_t memberBytes, uint64_t packedBytes, uint64_t added);

    std::string label_;
    PacketLimits limits_;
    Descriptor file_;       // the archive file, or the directory
    uint64_t packedSize_ = 0;
    std::unique_ptr<ZipReader> zip_;  // null for a directory
    uint64_t total_ = 0;    // bytes unpacked so far
};

// The same as one-off calls: reads a packet file or directory; reads an
// archive held in memory; streams one member of a packet file or directory.
PacketFiles readPacket(const std::string& path, const MemberFilter& wanted,
                       const PacketLimits& limits = PacketLimits());
PacketFiles readPacketBytes(std::string_view archive, const MemberFilter& wanted, const std::string& label,
                            const PacketLimits& limits = PacketLimits());
StreamResult streamMember(const std::string& path, const std::string& upperName, const ByteSink& sink,
                          const PacketLimits& limits = PacketLimits());

}  // namespace novu::qwk
