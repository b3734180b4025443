/*
 * Checks for a reply: the directory lock, the line count and the conference. Each returns false
 * after offering a notice through tell(), which keeps one already standing.
 */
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

// Cuts at the first space: "12 General" gives "12". Without a space find returns npos, and the
// whole answer is kept.
std::string conferenceOfAnswer(const std::string& answer) { return answer.substr(0, answer.find(' ')); }

bool conferenceOnBoard(Reader& r, const std::string& answer, std::optional<uint16_t> answered) {
    const std::vector<BoardConferences> boards = boardsForAnswer(r.files.names.grabName, answered);
    const BoardChoice choice = chooseBoardConference(boards, conferenceOfAnswer(answer));
    // With no boards to compare against, every answer passes.
    if (boards.empty() || choice.kind == ConferenceChoice::kOne) return true;
    if (choice.kind == ConferenceChoice::kSeveral) {
        tell(r, "Conference " + answer + " is on " + boardNames(choice.boards, " and ") + "!");
        return false;
    }
    // Neither one match nor several: the notice names all the boards that were searched, joined by
    // "or".
    std::vector<const BoardConferences*> all;
    for (const BoardConferences& b : boards) all.push_back(&b);
    tell(r, "No conference " + answer + " on " + boardNames(all, " or ") + "!");
    return false;
}

}  // namespace novu
