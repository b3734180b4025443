// Looking after the archive: what it holds, and forgetting a board or the
// messages written before a day. The file itself may be deleted at any time;
// the next packet starts a new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_db.h"

namespace novu::archive {

struct BoardShare {
    std::string bbsId;   // "" for the grab files without a map
    uint64_t packets = 0;
    uint64_t messages = 0;
};

struct ArchiveStatistics {
    std::string failure;
    uint64_t packets = 0;
    uint64_t messages = 0;
    uint64_t recordBytes = 0;   // the messages' grab records
    uint64_t fileBytes = 0;     // novu.archive
    int64_t firstAdded = 0;     // when the first and the last packet came (seconds since 1970)
    int64_t lastAdded = 0;
    std::vector<BoardShare> boards;
    bool ok() const { return failure.empty(); }
};

ArchiveStatistics archiveStatistics(const std::string& archivePath = kArchiveFile);

struct Forgotten {
    std::string failure;
    uint64_t messages = 0;
    bool ok() const { return failure.empty(); }
};

// Forgets every message of the board (its ID as the packets give it), and
// its packets: one of them added again comes in anew.
Forgotten forgetBoard(const std::string& bbsId, const std::string& archivePath = kArchiveFile);

// Forgets the messages written before the day (by their dates); the
// packets stay known, so adding one again does not bring them back.
Forgotten forgetBefore(int year, int month, int day, const std::string& archivePath = kArchiveFile);

}  // namespace novu::archive
