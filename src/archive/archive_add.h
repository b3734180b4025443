// Adding a grab file's messages to the archive: all of them in one
// transaction (a run killed halfway leaves the archive as it was), each kept
// once. A board's message (a grab file with the map of its QWK import) is
// known by board, conference and the board's message number; any other by
// its digest. A packet added before adds nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_db.h"
#include "qwk/qwk_map.h"

namespace novu::archive {

struct PacketArchived {
    std::string failure;   // one line for the user; empty when it went well
    bool known = false;    // the archive held this packet already: nothing added
    uint32_t records = 0;  // messages read from the grab file
    uint32_t added = 0;    // of them new to the archive
    bool ok() const { return failure.empty(); }
};

// Adds the records of the grab file at grabPath, read once from start to
// end and never held whole, with map the map of its import (nullptr for a
// grab file from anywhere else). label names the packet in the archive and
// in the failure ("GENBBS.QWK", "MYBBS.hg"). Never throws: what fails (the
// archive read-only, damaged, in use, a full disk, the grab file unreadable)
// comes back in failure, the archive left as it was.
PacketArchived archivePacket(const std::string& grabPath, const qwk::QwkMap* map, const std::string& label,
                             const std::string& archivePath = kArchiveFile);

// The same for NAME.hg, with NAME.qwkmap when one stands beside it. Search
// results (NAME.resultmap beside, and no NAME.qwkmap) are never added
// again: their messages came from the archive.
PacketArchived archiveGrabName(const std::string& name, const std::string& archivePath = kArchiveFile);

// archiveGrabName in two steps, for adding beside a reader: NAME.hg is
// opened when this is made (quickly: nothing is read yet), and add(), called
// once, perhaps on another thread, adds that very file, whatever becomes of
// the name meanwhile (a reader deletes the grab file as it ends).
class PendingAdd {
public:
    explicit PendingAdd(const std::string& name);  // never throws: add() says what failed
    ~PendingAdd();
    PendingAdd(const PendingAdd&) = delete;
    PendingAdd& operator=(const PendingAdd&) = delete;

    PacketArchived add(const std::string& archivePath = kArchiveFile);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// "GENBBS.QWK: 120 messages archived, 80 of them new." and the like.
std::string archivedSummary(const std::string& label, const PacketArchived& result);

}  // namespace novu::archive
