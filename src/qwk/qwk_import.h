// A QWK packet turned into a grab file NAME.hg and its map NAME.qwkmap.
//
// Conferences come from CONTROL.DAT; a message in a conference it does not
// list gets "Conference N". Within each conference (in the order they first
// appear) the messages stand in thread order: a message, then its replies,
// each followed by its own, so that the index shows chains as threads. The
// board's message numbers are kept when they fit the grab file's 16-bit
// space (1..65535, none twice in a conference); otherwise every message is
// numbered 1, 2, ... in grab file order. References follow the numbering;
// the board's numbers stay in the map for the reply packets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qwk/import_problems.h"
#include "qwk/packet_files.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_map.h"

namespace novu::qwk {

// Receives the grab file's bytes in order, a record at a time.
using RecordSink = std::function<void(const unsigned char* bytes, std::size_t size)>;

struct Conversion {
    QwkMap map;              // without fingerprint and packet file
    Problems problems;
    uint32_t messages = 0;   // records written
    uint32_t skipped = 0;    // killed on the board, and vote records
    bool renumbered = false;
    bool readable = false;   // CONTROL.DAT or at least one message was read
    bool spoolFailed = false; // the temporary file of the records failed
};

// The board's ID from CONTROL.DAT line 5, or "" when there is none.
std::string packetBbsId(const PacketFiles& files);

// Hands MESSAGES.DAT to the sink piece by piece.
using MessageSource = std::function<StreamResult(const ByteSink& sink)>;

// Turns a packet into grab records (to sink) and the map: the members
// other than MESSAGES.DAT from files, MESSAGES.DAT from messages as it
// comes, never held whole. The records wait for their order in memory and,
// past a few MiB, in a file without a name in spoolDirectory ("": in memory
// only). Never fails: what cannot be read is counted in the problems.
Conversion convertPacket(const PacketFiles& files, const MessageSource& messages, const RecordSink& sink,
                         const std::string& spoolDirectory);

// The same with MESSAGES.DAT among the files.
Conversion convertPacket(const PacketFiles& files, const RecordSink& sink);

// 16 hexadecimal digits that tell one packet from another (Packet::fingerprint).
std::string packetFingerprint(const std::string& path);

// The grab file is held by a running reader: nothing was written.
struct GrabInUse : QwkError {
    explicit GrabInUse(const std::string& grabName)
        : QwkError(grabName + ".hg is in use"), grabName(grabName) {}
    std::string grabName;
};

struct ImportOptions {
    std::string name;         // NAME; "" for the board's ID (or, without one, the packet's file name)
    bool replace = false;     // replace a NAME.hg of other origin too
    std::string fingerprint;  // the packet's, when already known
};

struct ImportResult {
    std::string packet;     // as given
    std::string grabName;   // NAME
    Conversion conversion;
    std::vector<std::string> kept;  // the files of the previous generation kept ("NAME.old.hg", ...)
};

// Reads the packet and writes NAME.hg and NAME.qwkmap, each whole or not at
// all, holding the lock a reader takes on NAME.hg throughout (GrabInUse
// when a reader holds it). NAME.hg is replaced only when it came from an
// earlier import of the same board (its map says so), or with
// options.replace; the files it was read with are kept as NAME.old.hg,
// NAME.old.qwkmap and NAME.old.rdx. A QwkError, with nothing written, when
// the packet cannot be read, nothing in it can, NAME.hg is of other origin,
// or the packet gave no message to replace an existing NAME.hg with.
ImportResult importPacket(Packet& packet, const ImportOptions& options);
ImportResult importPacket(const std::string& packetPath, const ImportOptions& options = ImportOptions());

// "GENBBS.QWK: 120 messages in 5 conferences written to GENBBS.hg (map GENBBS.qwkmap)"
std::string importSummary(const ImportResult& result);

// "Problems: none." or "Problems: 3 ...", the second summary line.
std::string importProblems(const ImportResult& result);

}  // namespace novu::qwk
