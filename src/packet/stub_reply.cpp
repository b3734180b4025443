// TEMPORARY stub until reply packets land.
#include "packet/reply_packet.h"
namespace novu {
void recountReplies(const std::string&) {}
}  // namespace novu
