// Building the subject index <grab name>.idx from the grab file: one pass,
// one entry per listed record with its ready-made list line, threads
// indented, messages to the user highlighted, fillers behind.
#pragma once

#include <cstdint>
#include <string>

#include "frame/config.h"
#include "packet/grab_record.h"
#include "packet/grab_scan.h"
#include "packet/index_entry.h"
#include "packet/list_line.h"

namespace novu {

// Scans <grabName>.hg once and writes <grabName>.idx; returns messageCount
// (max(records, listRows)). Throws StartupFault: status 1 with
// "%s.HG not found!" when the grab file cannot be opened for reading and
// writing, status 8 when the index file cannot be created or written.
// unlisted, when given, tells whether the grab file holds records the list
// cannot reach (more than 65,535, or at an offset beyond 32 bits), behind
// which the scan stopped.
uint16_t buildIndex(const std::string& grabName, const Config& config, bool* unlisted = nullptr);

}  // namespace novu
