#include "reader/reply_claim.h"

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

}  // namespace novu
