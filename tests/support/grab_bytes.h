// Grab file bytes made with the project's own header encoder: a record is the
// header's kHeaderSize bytes, then each body line as its length byte and its
// characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packet/grab_record.h"

namespace novu::test {

inline std::string headerBytes(const MessageHeader& header) {
    std::string bytes(kHeaderSize, '\0');
    encodeHeader(header, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

// Body lines as stored; a line is at most 255 bytes.
inline std::string bodyBytes(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += static_cast<char>(line.size());
        bytes += line;
    }
    return bytes;
}

// One record: its header with lineCount set to the body's number of lines,
// or to lineCount where one is given, then the body.
inline std::string recordBytes(MessageHeader header, const std::vector<std::string>& body = {},
                               int lineCount = -1) {
    header.lineCount = static_cast<uint16_t>(lineCount >= 0 ? lineCount : static_cast<int>(body.size()));
    return headerBytes(header) + bodyBytes(body);
}

// An ordinary message in conference 1, "Chat", from ANNA BERG to ALL,
// entered on 14 March 1996 at 09:05.
inline MessageHeader chatHeader(uint16_t number, const std::string& subject) {
    MessageHeader h;
    h.conference = "Chat";
    h.conferenceNumber = 1;
    h.messageNumber = number;
    h.from = "ANNA BERG";
    h.to = "ALL";
    h.subject = subject;
    h.year = 96;
    h.month = 3;
    h.day = 14;
    h.hour = 9;
    h.minute = 5;
    return h;
}

}  // namespace novu::test
