// The run modes: reading a grab file (or a QWK packet, or the results of a
// search of the archive), and recounting reply packets.
#pragma once

#include <string>
#include <vector>

namespace novu {

// The grab name the results of `novu --search` are written to and read as.
inline constexpr const char* kSearchResults = "SEARCH";

// Reads the configuration, builds the index of <grabName>.hg and runs the
// reader on it, the grab file added to the archive beside it; returns its
// result (1 kept, 0 deleted). Afterwards holds what to say after the
// farewell (why the archive did not take the grab file, replies that could
// not be bound to the board of the grab file's packet, or in search results
// to the board of the message they answer). Throws StartupFault.
int readingMode(const std::string& grabName, std::string& afterwards);

// Reads the configuration, imports the QWK packet into the board's grab
// file (unless it holds this packet already), asks whether the replies of
// an older REP were uploaded, and runs the reader on it as readingMode does;
// afterwards holds what to say after the farewell (the import's summary, the
// replies marked sent, a failure of the archive, the REP packet written from
// the replies). Throws StartupFault.
int qwkMode(const std::string& packet, std::string& afterwards);

// Reads the configuration, searches the archive for the words (in the
// locale's set, taken as one query) and runs the reader on the results,
// written as SEARCH.hg with its map SEARCH.resultmap, each reply written
// there bound to the board of the message it answers; returns the reader's
// result (afterwards holding the replies that could not be bound), or 0
// with afterwards saying that no message matches. A search
// that fails, or results that cannot be written, throw StartupFault
// (status 1).
int searchMode(const std::vector<std::string>& words, std::string& afterwards);

// Reads the configuration and recounts the reply packets of the grab
// name's prefix; returns 0. Throws StartupFault.
int recountMode(const std::string& grabName);

// Prints a message to the user at once: in the terminal's character set,
// nothing in it a control (a grab name from the command line may hold any
// byte).
void sayToUser(const std::string& message);

}  // namespace novu
