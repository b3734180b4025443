// Reply packets: <prefix><n>.zid (a 132-byte ReplyHeader) and <prefix><n>.zms
// (the message text), and recount mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace novu {

constexpr std::size_t kReplyHeaderSize = 132;

struct ReplyHeader {
    std::string conference;  // 0..30 characters each
    std::string subject;
    std::string to;
    std::string from;
    uint16_t replyTo = 0;
    uint16_t reserved = 0;   // bytes 126..127
    uint16_t lineCount = 0;  // bytes 128..129
    uint8_t tail[2] = {0, 0};
};

// A reply packet a reader run wrote, and the record it answers when it
// keeps the reference (that record's conference and message number in the
// grab file): what binds it to the board and the message it answers.
struct GrabMessageRef {
    uint16_t conference = 0;
    uint16_t number = 0;
};
struct WrittenReply {
    std::string headerName;
    std::optional<GrabMessageRef> parent;  // none for a new message
    // The record a reply was written to, also when it went to another
    // conference and keeps no reference: in search results, its board is
    // the reply's. None for a new message.
    std::optional<GrabMessageRef> answered;
    bool utf8 = false;                     // its texts are UTF-8, not the code page
};

void encodeReplyHeader(const ReplyHeader& header, unsigned char* bytes);
ReplyHeader decodeReplyHeader(const unsigned char* bytes);

// First three characters of the grab name's last path component, cut at a '.'.
std::string replyPrefix(const std::string& grabName);

// Ordinary files of the current directory whose names begin with prefix and
// end with ".zid", in directory order (no directories, no names beginning
// with '.').
std::vector<std::string> findReplyHeaders(const std::string& prefix);
// The same in another directory (names without the directory).
std::vector<std::string> findReplyHeadersIn(const std::string& directory, const std::string& prefix);

std::string nextReplyName(const std::string& grabName);
// The first reply number from nextReplyName's on for which neither a header
// nor a text file exists: a leftover text is never written over.
std::string nextFreeReplyName(const std::string& grabName);
std::string textNameFor(const std::string& headerName);

// Lines of a reply text file by the 126-character rule; nullopt when the
// file cannot be opened or holds more lines than a header can count.
std::optional<uint16_t> countTextLines(const std::string& textName);

// The same count, never cut to 16 bits.
std::optional<uint32_t> countAllTextLines(const std::string& textName);
constexpr uint32_t kMaxLineCount = 0xFFFF;  // the most a header's lineCount holds

// Writes the header through a temporary file put in place only where no
// file stands at the name; texts of at most 30 characters. Returns false
// (any file at the name untouched) on any failure.
bool writeReplyHeader(const std::string& headerName, const ReplyHeader& header);

// Brings the lineCount of every reply header of the prefix up to date.
void recountReplies(const std::string& grabName);

}  // namespace novu
