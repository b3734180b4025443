#include "packet/reply_packet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/atomic_file.h"
#include "frame/file_open.h"
#include "frame/format.h"
#include "frame/strings.h"
#include "frame/text_file.h"
#include "packet/byte_fields.h"

namespace novu {

namespace {

constexpr std::size_t kConferenceAt = 0;
constexpr std::size_t kSubjectAt = 31;
constexpr std::size_t kToAt = 62;
constexpr std::size_t kFromAt = 93;
constexpr std::size_t kReplyToAt = 124;
constexpr std::size_t kReservedAt = 126;
constexpr std::size_t kLineCountAt = 128;
constexpr std::size_t kTailAt = 130;
constexpr std::size_t kTextFieldMax = 30;
constexpr std::size_t kTextFieldSize = kTextFieldMax + 1;
constexpr uint32_t kFreeNameTries = 100000;

// A counted string of at most 30 characters; the bytes behind it stay zero.
void putText(unsigned char* bytes, std::size_t at, const std::string& text) {
    putCounted(bytes, at, kTextFieldSize, text);
}

// A length byte above 30 would reach into the next field: it is taken as 30.
std::string getText(const unsigned char* bytes, std::size_t at) {
    std::size_t n = bytes[at];
    if (n > kTextFieldMax) {
        n = kTextFieldMax;
    }
    return std::string(reinterpret_cast<const char*>(bytes + at + 1), n);
}

// Reply number of a header name: the text between the prefix and the first
// '.', read as a decimal number (-1 for text that is no number).
int32_t replyNumber(const std::string& name, const std::string& prefix) {
    std::vector<char> nameText(name.begin(), name.end());
    nameText.push_back('\0');
    std::vector<char> numberText(nameText.size(), '\0');
    uint16_t prefixLength = textLength(prefix.c_str());
    uint16_t dot = strPos(".", nameText.data());
    // Every name found ends with ".zid" and the prefix holds no '.', so the
    // dot stands behind the prefix; anything else reads as no number.
    if (dot <= prefixLength) {
        return -1;
    }
    strCopy(numberText.data(), nameText.data(), static_cast<uint16_t>(prefixLength + 1),
            static_cast<int16_t>(dot - 1 - prefixLength));
    return parseNumber(numberText.data());
}

}  // namespace

void encodeReplyHeader(const ReplyHeader& header, unsigned char* bytes) {
    std::memset(bytes, 0, kReplyHeaderSize);
    putText(bytes, kConferenceAt, header.conference);
    putText(bytes, kSubjectAt, header.subject);
    putText(bytes, kToAt, header.to);
    putText(bytes, kFromAt, header.from);
    put16(bytes, kReplyToAt, header.replyTo);
    put16(bytes, kReservedAt, header.reserved);
    put16(bytes, kLineCountAt, header.lineCount);
    bytes[kTailAt] = header.tail[0];
    bytes[kTailAt + 1] = header.tail[1];
}

ReplyHeader decodeReplyHeader(const unsigned char* bytes) {
    ReplyHeader header;
    header.conference = getText(bytes, kConferenceAt);
    header.subject = getText(bytes, kSubjectAt);
    header.to = getText(bytes, kToAt);
    header.from = getText(bytes, kFromAt);
    header.replyTo = get16(bytes, kReplyToAt);
    header.reserved = get16(bytes, kReservedAt);
    header.lineCount = get16(bytes, kLineCountAt);
    header.tail[0] = bytes[kTailAt];
    header.tail[1] = bytes[kTailAt + 1];
    return header;
}

std::string replyPrefix(const std::string& grabName) {
    // Reply packets live in the current directory, so only the last path
    // component names them.
    std::size_t slash = grabName.rfind('/');
    std::string base = slash == std::string::npos ? grabName : grabName.substr(slash + 1);
    // The first three characters are all that is looked at; cutting here
    // keeps an arbitrarily long argument within the 16-bit text operations.
    base = base.substr(0, 3);
    base = base.substr(0, base.find('\0'));

    char prefix[4] = {0, 0, 0, 0};
    strCopy(prefix, base.c_str(), 1, 3);
    uint16_t dot = strPos(".", prefix);
    if (dot != 0) {
        strDelete(prefix, dot, 3);
    }
    return prefix;
}

namespace {

// One more than the highest reply number among the prefix's header files.
uint32_t nextReplyNumber(const std::string& prefix) {
    int32_t best = 0;
    for (const std::string& name : findReplyHeaders(prefix)) {
        int32_t v = replyNumber(name, prefix);
        if (v > best) {
            best = v;
        }
    }
    // best + 1 in unsigned 32-bit arithmetic: the largest number present may
    // be the largest signed one.
    return static_cast<uint32_t>(best) + 1u;
}

std::string numberedHeaderName(const std::string& prefix, uint32_t number) {
    return strFormat("%s%lu.zid", prefix.c_str(), static_cast<unsigned long>(number));
}

}  // namespace

std::string nextReplyName(const std::string& grabName) {
    std::string prefix = replyPrefix(grabName);
    return numberedHeaderName(prefix, nextReplyNumber(prefix));
}

std::string nextFreeReplyName(const std::string& grabName) {
    std::string prefix = replyPrefix(grabName);
    uint32_t number = nextReplyNumber(prefix);
    // A text left without its header (a message not sent) keeps its number.
    for (uint32_t tries = 0; tries < kFreeNameTries; ++tries, ++number) {
        std::string name = numberedHeaderName(prefix, number);
        if (!nameTaken(name) && !nameTaken(textNameFor(name))) {
            return name;
        }
    }
    return numberedHeaderName(prefix, number);
}

std::string textNameFor(const std::string& headerName) {
    std::string name;
    if (headerName.size() < 0xFFFF && headerName.find('\0') == std::string::npos) {
        std::vector<char> text(headerName.begin(), headerName.end());
        text.push_back('\0');
        uint16_t dot = strPos(".", text.data());
        if (dot != 0) {
            strDelete(text.data(), dot, 4);
        }
        name = text.data();
    } else {
        // Beyond the reach of the 16-bit text operations: the same rule.
        name = headerName;
        std::size_t dot = name.find('.');
        if (dot != std::string::npos) {
            name.erase(dot, 4);
        }
    }
    return name + ".zms";
}

std::optional<uint16_t> countTextLines(const std::string& textName) {
    std::optional<uint32_t> count = countAllTextLines(textName);
    if (!count || *count > kMaxLineCount) {
        return std::nullopt;  // a count that the header could not hold
    }
    return static_cast<uint16_t>(*count);
}

std::optional<uint32_t> countAllTextLines(const std::string& textName) {
    // Only an ordinary file holds a text: a directory reads as nothing, and
    // opening a named pipe would wait for a writer that never comes.
    struct stat info {};
    if (::stat(textName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    TextReader reader(textName);
    if (!reader.isOpen()) {
        return std::nullopt;
    }
    uint32_t count = 0;
    std::string piece;
    while (reader.readPiece(piece)) {
        ++count;
    }
    reader.close();
    return count;
}

bool writeReplyHeader(const std::string& headerName, const ReplyHeader& header) {
    unsigned char bytes[kReplyHeaderSize];
    encodeReplyHeader(header, bytes);
    return writeNewFileAtomically(headerName, bytes, sizeof bytes);
}

void recountReplies(const std::string& grabName) {
    std::string prefix = replyPrefix(grabName);
    for (const std::string& name : findReplyHeaders(prefix)) {
        unsigned char bytes[kReplyHeaderSize];
        std::FILE* file = std::fopen(name.c_str(), "rb");
        if (file == nullptr) {
            continue;
        }
        std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
        std::fclose(file);
        if (got < sizeof bytes) {
            continue;  // too short to be a header: left as it is
        }
        std::optional<uint16_t> count = countTextLines(textNameFor(name));
        if (!count) {
            continue;  // no text to count: the header keeps its count
        }
        // A header the user made read-only stays as it is, as it would when
        // opened for writing in place.
        struct stat before {};
        if (::stat(name.c_str(), &before) != 0 || ::access(name.c_str(), W_OK) != 0) {
            continue;
        }
        put16(bytes, kLineCountAt, *count);
        // The replacement is a new file with the old one's permission bits,
        // given before it takes the name.
        writeFileAtomically(name, bytes, sizeof bytes, before.st_mode & 0777);
    }
}

}  // namespace novu
