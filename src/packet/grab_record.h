// Records of the grab file: a 142-byte MessageHeader followed by lineCount
// body lines (a length byte, then that many bytes). Fields are decoded and
// encoded byte by byte at their offsets, little-endian.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "frame/file_handle.h"

namespace novu {

constexpr std::size_t kHeaderSize = 142;
constexpr std::size_t kLineCountAt = 140;  // offset of lineCount in a header

// Offsets of the header's other fields (the four texts are counted strings
// of 20, 31, 31 and 41 bytes).
namespace header_field {
constexpr std::size_t kConferenceAt = 0;
constexpr std::size_t kConferenceSize = 20;
constexpr std::size_t kConferenceNumberAt = 20;
constexpr std::size_t kMessageNumberAt = 22;
constexpr std::size_t kFlagsAt = 24;
constexpr std::size_t kFromAt = 25, kFromSize = 31;
constexpr std::size_t kToAt = 56, kToSize = 31;
constexpr std::size_t kSubjectAt = 87, kSubjectSize = 41;
constexpr std::size_t kYearAt = 128, kMonthAt = 129, kDayAt = 130, kHourAt = 131, kMinuteAt = 132;
constexpr std::size_t kReservedAt = 133;
constexpr std::size_t kReplyToAt = 134;
constexpr std::size_t kNextReplyAt = 136;
constexpr std::size_t kFirstReplyAt = 138;
}  // namespace header_field

// Bits of MessageHeader::flags that are shown.
constexpr uint8_t kFlagPrivate = 0x04;
constexpr uint8_t kFlagRead = 0x10;
// A bit the format leaves uninterpreted: set by NOVU's import on a record
// whose text fields and body lines are UTF-8 (code page 437 otherwise).
constexpr uint8_t kFlagUtf8 = 0x80;

struct MessageHeader {
    std::string conference;          // 0..19 characters
    uint16_t conferenceNumber = 0;   // 0xFFFE, 0xFFFF: counted, not listed
    uint16_t messageNumber = 0;
    uint8_t flags = 0;
    std::string from;                // 0..30 characters
    std::string to;                  // 0..30 characters
    std::string subject;             // 0..40 characters
    uint8_t year = 0;                // minus 1900
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t reserved = 0;            // byte 133, not interpreted
    uint16_t replyTo = 0;
    uint16_t nextReply = 0;
    uint16_t firstReply = 0;
    uint16_t lineCount = 0;
};

// Decodes 142 bytes. Text fields are taken as terminated texts would be
// (a NUL among the characters ends them); a length byte beyond its field is
// cut at the field's end.
MessageHeader decodeHeader(const unsigned char* bytes);

// The fields of 142 header bytes that the index builder uses, taken without
// copying: the texts are those decodeHeader gives, as views into bytes.
struct HeaderFields {
    std::string_view from;
    std::string_view to;
    std::string_view subject;
    uint16_t conferenceNumber = 0;
    uint16_t messageNumber = 0;
    uint16_t replyTo = 0;
    uint16_t lineCount = 0;
};
HeaderFields viewHeaderFields(const unsigned char* bytes);

// Encodes into 142 bytes: texts as counted strings cut to their fields,
// zero bytes behind the characters.
void encodeHeader(const MessageHeader& header, unsigned char* bytes);

// The record NOVU writes into a grab file that holds none.
MessageHeader placeholderHeader(const std::string& userName);

// Reads records of an open grab file ("rb") at record offsets.
class GrabReader {
public:
    explicit GrabReader(const std::string& path);
    ~GrabReader();
    GrabReader(const GrabReader&) = delete;
    GrabReader& operator=(const GrabReader&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    void close();

    // Seeks to offset and reads the header; false when fewer than 142 bytes
    // were left (header then holds the decoded bytes read, zeros behind).
    bool readHeaderAt(uint32_t offset, MessageHeader& header);

    // Reads the next body line as a terminated text would be (cut at a NUL);
    // false, with line empty or partial, when the file ended first.
    bool readBodyLine(std::string& line);

    // Reads the next body line as stored, NUL bytes included; false, with
    // line empty or partial, when the file ended first.
    bool readBodyBytes(std::string& line);

private:
    FileHandle file_;
};

}  // namespace novu
