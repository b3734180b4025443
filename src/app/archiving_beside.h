// The archive taking the grab file a reader reads, on a thread of its own.
#pragma once

#include <string>
#include <thread>

#include "archive/archive_add.h"

namespace novu {

// The grab file added to the archive on a thread beside the reader: opened
// once its index is built, so that the first screen waits for nothing of
// it, and the very file read is added even when the reader deletes it at
// its end. The program's signals stay with the main thread.
class ArchivingBeside {
public:
    // Opens <grabName>.hg and starts adding it.
    explicit ArchivingBeside(const std::string& grabName);
    ~ArchivingBeside();
    ArchivingBeside(const ArchivingBeside&) = delete;
    ArchivingBeside& operator=(const ArchivingBeside&) = delete;

    // Waits for the archive; what to say after the farewell ("" when it went well).
    std::string finish();

private:
    archive::PendingAdd pending_;
    archive::PacketArchived result_;
    std::thread thread_;
};

}  // namespace novu
