// The two run modes: reading a grab file, and recounting reply packets.
#pragma once

#include <string>

namespace novu {

// Reads the configuration, builds the index of <grabName>.hg and runs the
// reader on it; returns its result (1 kept, 0 deleted). Throws StartupFault.
int readingMode(const std::string& grabName);

// Reads the configuration, imports the QWK packet into the board's grab
// file (unless it holds this packet already) and runs the reader on it;
// afterwards holds what to say after the farewell (the import's summary, the
// REP packet written from the replies). Throws StartupFault.
int qwkMode(const std::string& packet, std::string& afterwards);

// Reads the configuration and recounts the reply packets of the grab
// name's prefix; returns 0. Throws StartupFault.
int recountMode(const std::string& grabName);

}  // namespace novu
