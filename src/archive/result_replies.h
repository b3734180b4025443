// Replies written in a grab file of search results (NAME.hg with its map
// NAME.resultmap), bound when the reader ends to the board and message each
// answers, as a reply written in a board's own grab file is: its binding
// (qwk/reply_binding.h) names the board, the packet the message came in,
// the board's conference, and the board's number and privacy of the message
// answered, so that the board's export takes it into its REP. One run's
// replies may go to several boards. A reply goes to the board of the
// message it answers; a new message to the board whose conference its
// answer names (of exactly one board among the results).
//
//   ResultReplies results(grabName);     // before the reader: NAME.hg opened
//   <the reader on NAME.hg, noting the replies written>
//   print(results.bind(written));        // after the farewell
#pragma once

#include <string>
#include <vector>

#include "frame/file_handle.h"
#include "packet/reply_packet.h"

namespace novu::archive {

class ResultReplies {
public:
    // Opens NAME.hg, so that the map is checked against the very file the
    // reader reads, whatever becomes of the name (a reader deletes the
    // results as it ends). Never throws.
    explicit ResultReplies(const std::string& grabName);

    // Binds the replies written. Returns what to say after the farewell:
    // a line for each reply that stays bound to no board, and why (it
    // answers a message of a grab file without a map, its conference is on
    // none of the boards or on several, the map is not the grab file's).
    // Never throws.
    std::string bind(const std::vector<WrittenReply>& written) const;

private:
    std::string grabName_;
    Descriptor grab_;
};

}  // namespace novu::archive
