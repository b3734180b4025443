#include "reader/reply_claim.h"

#include "packet/board_conferences.h"
#include "packet/reply_packet.h"

namespace novu {

bool claimReplyDirectory(Reader& r, HeldLock& claim) {
    if (lockReplyDirectory(claim) == Locking::kBusy) {
        tell(r, "Another NOVU is writing a reply here!");
        return false;
    }
    return true;  // taken, or no lock to be had: the write itself never replaces a header
}

bool lineCountFits(Reader& r, uint32_t lines) {
    if (lines > kMaxLineCount) {
        tell(r, "Message not sent: more than 65535 lines!");
        return false;
    }
    return true;
}

std::string conferenceOfAnswer(const std::string& answer) { return answer.substr(0, answer.find(' ')); }

bool conferenceOnBoard(Reader& r, const std::string& answer) {
    std::optional<BoardConferences> board = readBoardConferences(r.files.names.grabName);
    if (!board || chooseConference(board->list, conferenceOfAnswer(answer)).kind == ConferenceChoice::kOne) {
        return true;
    }
    tell(r, "No conference " + answer + " on " + board->board + "!");
    return false;
}

}  // namespace novu
