#include "packet/index_builder.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/format.h"
#include "frame/screen_safe.h"
#include "frame/startup_fault.h"

namespace novu {

namespace {

constexpr std::size_t kReadBufferSize = 256 * 1024;
constexpr std::size_t kWriteBufferSize = 2500 * kEntrySize;  // about 247 KiB
constexpr std::size_t kPlainCut = 79;
constexpr std::size_t kHighlightedCut = 93;
constexpr std::size_t kMaxIndent = 30;
constexpr uint16_t kFirstUnlisted = 0xFFFE;
constexpr uint32_t kMaxPositions = 0xFFFF;

// Reads the grab file front to back through one large buffer. Bodies are
// passed over inside the buffer; nothing of a record is kept.
class GrabScanner {
public:
    explicit GrabScanner(std::FILE* file) : file_(file), buffer_(kReadBufferSize) {}

    uint64_t offset() const { return start_ + pos_; }

    // Takes the next 142 bytes; false when fewer were left.
    bool readHeader(unsigned char* bytes) {
        if (fill(kHeaderSize) < kHeaderSize) {
            return false;
        }
        std::memcpy(bytes, buffer_.data() + pos_, kHeaderSize);
        pos_ += kHeaderSize;
        return true;
    }

    // Passes over lineCount body lines, or as many as the file holds.
    void skipBody(uint16_t lineCount) {
        for (uint32_t i = 0; i < lineCount; ++i) {
            if (end_ - pos_ < 256 && fill(256) == 0) {
                return;  // the body runs past the end of the file
            }
            std::size_t length = buffer_[pos_];
            std::size_t available = end_ - pos_ - 1;
            if (available < length) {
                pos_ = end_;  // the file ends inside this line
                return;
            }
            pos_ += 1 + length;
        }
    }

private:
    // Makes at least want bytes available from pos_ if the file holds them;
    // returns how many are available.
    std::size_t fill(std::size_t want) {
        std::size_t have = end_ - pos_;
        if (have >= want || eof_) {
            return have;
        }
        std::memmove(buffer_.data(), buffer_.data() + pos_, have);
        start_ += pos_;
        pos_ = 0;
        end_ = have;
        while (end_ < want && !eof_) {
            std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
            if (got == 0) {
                eof_ = true;
            }
            end_ += got;
        }
        return end_;
    }

    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    uint64_t start_ = 0;  // file offset of buffer_[0]
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
};

// Collects entries and writes them to the index file in large blocks.
class EntryWriter {
public:
    explicit EntryWriter(std::FILE* file) : file_(file) { buffer_.reserve(kWriteBufferSize); }

    void add(const IndexEntry& entry) {
        std::size_t at = buffer_.size();
        buffer_.resize(at + kEntrySize);
        encodeEntry(entry, buffer_.data() + at);
        if (buffer_.size() + kEntrySize > kWriteBufferSize) {
            flush();
        }
    }

    // Writes what is collected; false once any write failed.
    bool flush() {
        if (!buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            ok_ = false;
        }
        buffer_.clear();
        return ok_;
    }

private:
    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    bool ok_ = true;
};

}  // namespace

void encodeEntry(const IndexEntry& entry, unsigned char* bytes) {
    std::memset(bytes, 0, kEntrySize);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>((entry.offset >> (8 * i)) & 0xFF);
    }
    std::size_t n = entry.listLine.size() < kListLineSize - 1 ? entry.listLine.size()
                                                              : kListLineSize - 1;
    std::memcpy(bytes + 4, entry.listLine.data(), n);
}

IndexEntry decodeEntry(const unsigned char* bytes) {
    IndexEntry entry;
    entry.offset = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                   (static_cast<uint32_t>(bytes[2]) << 16) |
                   (static_cast<uint32_t>(bytes[3]) << 24);
    const char* line = reinterpret_cast<const char*>(bytes + 4);
    std::size_t length = 0;
    while (length < kListLineSize && line[length] != '\0') {
        ++length;
    }
    entry.listLine.assign(line, length);
    return entry;
}

std::string listLineFor(const MessageHeader& header, const std::string& indent,
                        const std::string& userName) {
    std::string from = screenSafe(header.from);
    std::string to = screenSafe(header.to);
    std::string subject = screenSafe(header.subject);
    bool highlighted = header.to == userName;
    std::string line =
        highlighted
            ? strFormat("%s  %5u: %s -> \x1b[1;37m%s\x1b[0;37m   [%s]", indent.c_str(),
                        static_cast<unsigned>(header.messageNumber), from.c_str(), to.c_str(),
                        subject.c_str())
            : strFormat("%s  %5u: %s -> %s   [%s]", indent.c_str(),
                        static_cast<unsigned>(header.messageNumber), from.c_str(), to.c_str(),
                        subject.c_str());
    std::size_t cut = highlighted ? kHighlightedCut : kPlainCut;
    if (line.size() > cut) {
        line.resize(cut);
    }
    line += "\x1b[K";
    return line;
}

uint16_t buildIndex(const std::string& grabName, const Config& config) {
    std::FILE* grab = std::fopen(strFormat("%s.hg", grabName.c_str()).c_str(), "r+b");
    if (grab == nullptr) {
        throw StartupFault(1, strFormat("%s.HG not found!", grabName.c_str()));
    }
    std::string indexName = strFormat("%s.idx", grabName.c_str());
    std::FILE* index = std::fopen(indexName.c_str(), "wb");
    if (index == nullptr) {
        std::fclose(grab);
        throw StartupFault(8, strFormat("\nCannot create %s.idx!\n", grabName.c_str()));
    }
    std::setvbuf(grab, nullptr, _IONBF, 0);  // the scanner buffers by itself

    GrabScanner scanner(grab);
    EntryWriter writer(index);
    std::string indent;
    uint16_t lastConference = 0xFFFF;
    uint16_t lastNumber = 0xFFFF;
    uint32_t records = 0;
    uint32_t entries = 0;
    unsigned char bytes[kHeaderSize];

    // Past 65,535 records a list position could not be numbered.
    while (records < kMaxPositions) {
        uint64_t offset = scanner.offset();
        if (!scanner.readHeader(bytes)) {
            break;
        }
        MessageHeader header = decodeHeader(bytes);
        if (header.conferenceNumber == lastConference && header.replyTo == lastNumber &&
            indent.size() < kMaxIndent) {
            indent += "   ";
        } else {
            indent.clear();
        }
        if (header.conferenceNumber < kFirstUnlisted) {
            writer.add({static_cast<uint32_t>(offset), listLineFor(header, indent, config.userName)});
            ++entries;
            lastConference = header.conferenceNumber;
            lastNumber = header.messageNumber;
        }
        ++records;
        scanner.skipBody(header.lineCount);
    }

    uint32_t messageCount = records > config.listRows ? records : config.listRows;
    for (; entries < messageCount; ++entries) {
        writer.add({0, kFillerLine});
    }
    bool written = writer.flush();
    written = std::fclose(index) == 0 && written;
    if (!written) {
        std::fclose(grab);
        std::remove(indexName.c_str());
        throw StartupFault(8, strFormat("\nCannot create %s.idx!\n", grabName.c_str()));
    }

    if (records == 0) {
        // No complete record: the placeholder goes to offset 0, over any
        // short rest, where the filler entries point.
        unsigned char placeholder[kHeaderSize];
        encodeHeader(placeholderHeader(config.userName), placeholder);
        if (std::fseek(grab, 0, SEEK_SET) == 0) {
            std::fwrite(placeholder, 1, kHeaderSize, grab);
        }
    }
    std::fclose(grab);
    return static_cast<uint16_t>(messageCount);
}

}  // namespace novu
