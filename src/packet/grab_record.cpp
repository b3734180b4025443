/*
 * Converts between the 142 stored header bytes and their fields, and reads records in sequence
 * through a buffered stream. decodeHeader copies the texts, while viewHeaderFields leaves them in
 * the caller's bytes; both cut them by the same helper and so agree. With GrabReader the order of
 * calls matters: readHeaderAt places the stream at the first body line, and each body read moves
 * it one line on. The reader does not count lines, so the caller stops after lineCount of them.
 */
#include "packet/grab_record.h"

#include <cstring>

#include "packet/byte_fields.h"

namespace novu {

namespace {

using namespace header_field;

// A counted string of a field: the length byte is cut at the field's end,
// and a NUL among the characters ends the text.
std::string_view countedView(const unsigned char* bytes, std::size_t at, std::size_t size) {
    std::size_t n = bytes[at];
    // A damaged length byte must not reach into the next field: 200 in the 31-byte sender field is
    // cut to 30.
    if (n > size - 1) {
        n = size - 1;
    }
    const char* chars = reinterpret_cast<const char*>(bytes + at + 1);
    const char* nul = static_cast<const char*>(std::memchr(chars, '\0', n));
    return std::string_view(chars, nul != nullptr ? static_cast<std::size_t>(nul - chars) : n);
}

// Copies the view, so the text may outlive the header bytes.
std::string getCounted(const unsigned char* bytes, std::size_t at, std::size_t size) {
    return std::string(countedView(bytes, at, size));
}

}  // namespace

MessageHeader decodeHeader(const unsigned char* bytes) {
    MessageHeader h;
    h.conference = getCounted(bytes, kConferenceAt, kConferenceSize);
    h.conferenceNumber = get16(bytes, kConferenceNumberAt);
    h.messageNumber = get16(bytes, kMessageNumberAt);
    h.flags = bytes[24];
    h.from = getCounted(bytes, kFromAt, kFromSize);
    h.to = getCounted(bytes, kToAt, kToSize);
    h.subject = getCounted(bytes, kSubjectAt, kSubjectSize);
    h.year = bytes[kYearAt];
    h.month = bytes[kMonthAt];
    h.day = bytes[kDayAt];
    h.hour = bytes[kHourAt];
    h.minute = bytes[kMinuteAt];
    h.reserved = bytes[kReservedAt];
    h.replyTo = get16(bytes, kReplyToAt);
    h.nextReply = get16(bytes, kNextReplyAt);
    h.firstReply = get16(bytes, kFirstReplyAt);
    h.lineCount = get16(bytes, kLineCountAt);
    return h;
}

// The views die with bytes: a caller that reuses its buffer for the next header must be done with
// them, or have copied them, first.
HeaderFields viewHeaderFields(const unsigned char* bytes) {
    HeaderFields f;
    f.from = countedView(bytes, kFromAt, kFromSize);
    f.to = countedView(bytes, kToAt, kToSize);
    f.subject = countedView(bytes, kSubjectAt, kSubjectSize);
    f.conferenceNumber = get16(bytes, kConferenceNumberAt);
    f.messageNumber = get16(bytes, kMessageNumberAt);
    f.replyTo = get16(bytes, kReplyToAt);
    f.lineCount = get16(bytes, kLineCountAt);
    return f;
}

void encodeHeader(const MessageHeader& h, unsigned char* bytes) {
    // Must come first: putCounted leaves the bytes behind a text alone, and without this they
    // would keep the buffer's old content.
    std::memset(bytes, 0, kHeaderSize);
    putCounted(bytes, kConferenceAt, kConferenceSize, h.conference);
    put16(bytes, kConferenceNumberAt, h.conferenceNumber);
    put16(bytes, kMessageNumberAt, h.messageNumber);
    bytes[24] = h.flags;
    putCounted(bytes, kFromAt, kFromSize, h.from);
    putCounted(bytes, kToAt, kToSize, h.to);
    putCounted(bytes, kSubjectAt, kSubjectSize, h.subject);
    bytes[kYearAt] = h.year;
    bytes[kMonthAt] = h.month;
    bytes[kDayAt] = h.day;
    bytes[kHourAt] = h.hour;
    bytes[kMinuteAt] = h.minute;
    bytes[kReservedAt] = h.reserved;
    put16(bytes, kReplyToAt, h.replyTo);
    put16(bytes, kNextReplyAt, h.nextReply);
    put16(bytes, kFirstReplyAt, h.firstReply);
    put16(bytes, kLineCountAt, h.lineCount);
}

// lineCount stays 0, so the record is complete with its header alone. Year 0 counts from 1900,
// which makes the date 1 January 1900.
MessageHeader placeholderHeader(const std::string& userName) {
    MessageHeader h;
    h.conference = "Status";
    h.conferenceNumber = 0;
    h.messageNumber = 49;
    h.from = "NOVU";
    // Cut to the 30 characters the field holds, so that the header in memory equals what decoding
    // it would give.
    h.to = userName.substr(0, kToSize - 1);
    h.subject = "No messages.";
    h.year = 0;
    h.month = 1;
    h.day = 1;
    return h;
}

// The "e" in the mode asks for close-on-exec where the C library knows it. The buffer size has to
// be set before the first read on the stream.
GrabReader::GrabReader(const std::string& path) : file_(std::fopen(path.c_str(), "rbe")) {
    if (file_) {
        // A pane reads every line of its message in order: one read of the
        // file per 64 KiB rather than per 4 KiB.
        std::setvbuf(file_.get(), nullptr, _IOFBF, 64 * 1024);
    }
}

GrabReader::~GrabReader() { close(); }

void GrabReader::close() { file_.reset(); }

bool GrabReader::readHeaderAt(uint32_t offset, MessageHeader& header) {
    // Zeroed so that a short read, a failed seek or a file that is not open still decodes to
    // defined fields.
    unsigned char bytes[kHeaderSize] = {};
    std::size_t got = 0;
    if (file_ && std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) == 0) {
        got = std::fread(bytes, 1, kHeaderSize, file_.get());
    }
    header = decodeHeader(bytes);
    return got == kHeaderSize;
}

// Takes one length byte and then that many bytes. A length of 0 is a valid empty line and returns
// true; an empty line with false means the file had ended.
bool GrabReader::readBodyBytes(std::string& line) {
    line.clear();
    if (!file_) {
        return false;
    }
    int length = std::fgetc(file_.get());
    if (length == EOF) {
        return false;
    }
    // The largest value a length byte can have, so the read below cannot overrun it.
    char bytes[255];
    std::size_t got = std::fread(bytes, 1, static_cast<std::size_t>(length), file_.get());
    line.assign(bytes, got);
    return got == static_cast<std::size_t>(length);
}

bool GrabReader::readBodyLine(std::string& line) {
    bool complete = readBodyBytes(line);
    // The cut touches just the returned text. Ten stored bytes with a NUL at index 5 give five
    // characters, yet the stream has moved past all ten, and the result tells whether those ten
    // were there.
    std::size_t nul = line.find('\0');
    if (nul != std::string::npos) {
        line.resize(nul);
    }
    return complete;
}

}  // namespace novu
