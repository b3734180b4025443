// Searching the archive, and the results as a grab file of their own.
//
// A search is FTS5's query syntax over the columns sender, recipient,
// subject and text: words (all of them must occur), "a phrase", OR, NOT,
// AND, parentheses, prefix*, column:word. It finds the newest messages that
// match, at most a given number; they stand newest packet first, and within
// a packet in the packet's own order, so that its threads stay together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_db.h"
#include "packet/grab_record.h"

namespace novu::archive {

constexpr uint32_t kDefaultResults = 1000;
// Below the 65,535 list positions of a grab file.
constexpr uint32_t kMostResults = 65000;
// Longer searches are refused.
constexpr std::size_t kLongestQuery = 1024;

struct SearchHit {
    int64_t message = 0;      // the archive's number of the message
    int64_t packet = 0;       // and of the packet it came in
    std::string packetName;
    std::string fingerprint;
    int64_t board = 0;        // 0: a grab file without a map
    std::string bbsId;
    bool onBoard = false;     // known by the board's message number
    uint16_t conference = 0;  // the board's conference (the grab file's without a map)
    uint32_t number = 0;      // the board's message number (the grab file's ...)
    uint32_t reply = 0;       // the number of the message it answers, 0 for none
    std::string messageId;    // the board's Message-ID, "" for none
    MessageHeader header;     // as the packet had it, where asked for
};

struct SearchResults {
    std::string failure;  // one line for the user; empty when the search ran
    std::string query;
    std::vector<SearchHit> hits;
    bool more = false;  // more messages match than were taken
    bool ok() const { return failure.empty(); }
};

// What is wrong with a search before it is run (empty, too long, control
// characters, not UTF-8), or "".
std::string queryProblem(std::string_view query);

// Whether a search reads each hit's header too (for a listing), or leaves
// that to the writing of the results.
enum class HitHeaders { kRead, kLeft };

// Runs query (UTF-8) and takes at most most (1..kMostResults) of the newest
// matching messages. Never throws: a query FTS5 does not understand, or an
// archive that cannot be read, comes back in failure.
SearchResults searchArchive(std::string_view query, uint32_t most = kDefaultResults,
                            HitHeaders headers = HitHeaders::kRead, const std::string& archivePath = kArchiveFile);

struct ResultsWritten {
    std::string failure;
    uint32_t records = 0;
    bool renumbered = false;  // the messages are numbered 1, 2, ... (their own numbers clash)
    bool ok() const { return failure.empty(); }
};

// Writes the hits as NAME.hg with its map NAME.resultmap (each whole or not
// at all; NAME.rdx, the marks of earlier results, goes). Every record is the
// stored one with the file's own conference number and, where the boards'
// numbers clash or do not fit, its own message and reply numbers. A name
// that holds another grab file (a board's packet: NAME.qwkmap beside), or
// one a reader has open, is refused. Each
// hit's header is filled in as written.
ResultsWritten writeSearchResults(SearchResults& results, const std::string& name,
                                  const std::string& archivePath = kArchiveFile);

}  // namespace novu::archive
