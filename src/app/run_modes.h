// The two run modes: reading a grab file, and recounting reply packets.
#pragma once

#include <string>

namespace novu {

// Reads the configuration, builds the index of <grabName>.hg and runs the
// reader on it; returns its result (1 kept, 0 deleted). Afterwards holds
// what to say after the farewell (replies that could not be bound to the
// board of the grab file's packet). Throws StartupFault.
int readingMode(const std::string& grabName, std::string& afterwards);

// Reads the configuration, imports the QWK packet into the board's grab
// file (unless it holds this packet already), asks whether the replies of
// an older REP were uploaded, and runs the reader on it; afterwards holds
// what to say after the farewell (the import's summary, the replies marked
// sent, the REP packet written from the replies). Throws StartupFault.
int qwkMode(const std::string& packet, std::string& afterwards);

// Reads the configuration and recounts the reply packets of the grab
// name's prefix; returns 0. Throws StartupFault.
int recountMode(const std::string& grabName);

// Prints a message to the user at once: in the terminal's character set,
// nothing in it a control (a grab name from the command line may hold any
// byte).
void sayToUser(const std::string& message);

}  // namespace novu
