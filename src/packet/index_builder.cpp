#include "packet/index_builder.h"

#include <cstdio>
#include <cstring>
#include <string_view>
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

    // The next 142 bytes, in place in the buffer (valid until skipBody), or
    // nullptr when fewer were left.
    const unsigned char* nextHeader() {
        if (fill(kHeaderSize) < kHeaderSize) {
            return nullptr;
        }
        const unsigned char* header = buffer_.data() + pos_;
        pos_ += kHeaderSize;
        return header;
    }

    // Passes over lineCount body lines, or as many as the file holds.
    void skipBody(uint32_t lineCount) {
        const unsigned char* bytes = buffer_.data();
        while (lineCount > 0) {
            // A line takes at most 256 bytes: while that many are in the
            // buffer, lines are passed over by their length bytes alone.
            if (pos_ + 256 <= end_) {
                const unsigned char* at = bytes + pos_;
                const unsigned char* last = bytes + (end_ - 256);
                while (lineCount > 0 && at <= last) {
                    at += 1 + *at;
                    --lineCount;
                }
                pos_ = static_cast<std::size_t>(at - bytes);
            }
            if (lineCount == 0) {
                return;
            }
            if (fill(256) == 0) {
                return;  // the body runs past the end of the file
            }
            bytes = buffer_.data();
            std::size_t length = bytes[pos_];
            if (end_ - pos_ - 1 < length) {
                pos_ = end_;  // the file ends inside this line
                return;
            }
            pos_ += 1 + length;
            --lineCount;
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
    explicit EntryWriter(std::FILE* file) : file_(file), buffer_(kWriteBufferSize) {}

    // Room for the next entry, zero-filled; it is taken by the next call
    // of next() or flush().
    unsigned char* next() {
        if (used_ + kEntrySize > buffer_.size()) {
            flush();
        }
        unsigned char* entry = buffer_.data() + used_;
        std::memset(entry, 0, kEntrySize);
        used_ += kEntrySize;
        return entry;
    }

    void add(const IndexEntry& entry) { encodeEntry(entry, next()); }

    // Writes what is collected; false once any write failed.
    bool flush() {
        if (used_ != 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
            ok_ = false;
        }
        used_ = 0;
        return ok_;
    }

private:
    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

// Appends to a line that is cut after limit bytes: whatever would lie
// behind the cut is left out as it comes.
class CutLine {
public:
    CutLine(char* bytes, std::size_t limit) : bytes_(bytes), limit_(limit) {}

    void put(const char* text, std::size_t length) {
        std::size_t room = limit_ - size_;
        std::size_t n = length < room ? length : room;
        std::memcpy(bytes_ + size_, text, n);
        size_ += n;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    void blanks(std::size_t count) {
        std::size_t room = limit_ - size_;
        std::size_t n = count < room ? count : room;
        std::memset(bytes_ + size_, ' ', n);
        size_ += n;
    }
    // The number in decimal, right-aligned in five columns ("%5u").
    void number5(unsigned value) {
        char digits[10];
        std::size_t n = 0;
        do {
            digits[sizeof digits - 1 - n] = static_cast<char>('0' + value % 10);
            value /= 10;
            ++n;
        } while (value != 0);
        if (n < 5) {
            blanks(5 - n);
        }
        put(digits + sizeof digits - n, n);
    }
    // A field as the screen may show it (makeScreenSafe); texts without
    // control bytes, nearly all, are taken as they are.
    void putSafe(std::string_view text) {
        for (char c : text) {
            unsigned char u = static_cast<unsigned char>(c);
            if ((u < 0x20 && u != '\t') || u == 0x7F) {
                put(screenSafe(std::string(text)));
                return;
            }
        }
        put(text);
    }
    std::size_t size() const { return size_; }

private:
    char* bytes_;
    std::size_t limit_;
    std::size_t size_ = 0;
};

constexpr std::string_view kErase = "\x1b[K";

// Composes the list line into line (at least kListLineSize bytes), NUL
// terminated; returns its length.
std::size_t composeListLine(char* line, std::string_view indent, unsigned number,
                            std::string_view from, std::string_view to,
                            std::string_view subject, bool highlighted) {
    CutLine out(line, highlighted ? kHighlightedCut : kPlainCut);
    out.put(indent);
    out.blanks(2);
    out.number5(number);
    out.put(": ");
    out.putSafe(from);
    out.put(" -> ");
    if (highlighted) {
        out.put("\x1b[1;37m");
    }
    out.putSafe(to);
    if (highlighted) {
        out.put("\x1b[0;37m");
    }
    out.put("   [");
    out.putSafe(subject);
    out.put("]");
    std::size_t length = out.size();
    std::memcpy(line + length, kErase.data(), kErase.size());
    length += kErase.size();
    line[length] = '\0';
    return length;
}

// Whether a field can go to the screen as it is (makeScreenSafe would
// change none of its bytes).
bool isPlainText(std::string_view text) {
    unsigned control = 0;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        control |= static_cast<unsigned>((u < 0x20 && u != '\t') || u == 0x7F);
    }
    return control == 0;
}

// Copies a fixed count of bytes, of which the first length count; the rest
// is overwritten by what follows. Fixed-size copies compile to a few moves.
template <std::size_t Fixed>
char* putFixed(char* at, const char* text, std::size_t length) {
    std::memcpy(at, text, Fixed);
    return at + length;
}

constexpr std::size_t kPadding = 64;  // readable bytes behind a header copy
constexpr std::size_t kNameCopy = 32;
constexpr std::size_t kSubjectCopy = 48;

// The list line of one record, the way composeListLine makes it, for the
// common record whose texts hold no control bytes; false for any other.
// The texts must lie in a header copy with kPadding bytes behind it, so that
// a fixed-size copy from any of them stays inside that copy.
bool composeCommonLine(char* line, std::size_t indent, const HeaderFields& f, bool highlighted) {
    if (indent > kMaxIndent || f.from.size() > kNameCopy || f.to.size() > kNameCopy ||
        f.subject.size() > kSubjectCopy || !isPlainText(f.from) || !isPlainText(f.to) ||
        !isPlainText(f.subject)) {
        return false;
    }
    static constexpr char kBlanks[kNameCopy + 1] = "                                ";
    char whole[224];  // at most 162 bytes, the copies running past them, and
                      // the cleared span behind a line cut at 93 bytes
    char* p = putFixed<kNameCopy>(whole, kBlanks, indent);
    // "  %5u: "
    unsigned value = f.messageNumber;
    p[0] = ' ';
    p[1] = ' ';
    p[6] = static_cast<char>('0' + value % 10);
    value /= 10;
    for (int k = 5; k >= 2; --k) {
        p[k] = value != 0 ? static_cast<char>('0' + value % 10) : ' ';
        value /= 10;
    }
    p[7] = ':';
    p[8] = ' ';
    p += 9;
    p = putFixed<kNameCopy>(p, f.from.data(), f.from.size());
    p = putFixed<4>(p, " -> ", 4);
    if (highlighted) {
        p = putFixed<7>(p, "\x1b[1;37m", 7);
    }
    p = putFixed<kNameCopy>(p, f.to.data(), f.to.size());
    if (highlighted) {
        p = putFixed<7>(p, "\x1b[0;37m", 7);
    }
    p = putFixed<4>(p, "   [", 4);
    p = putFixed<kSubjectCopy>(p, f.subject.data(), f.subject.size());
    *p++ = ']';
    std::size_t length = static_cast<std::size_t>(p - whole);
    std::size_t cut = highlighted ? kHighlightedCut : kPlainCut;
    if (length > cut) {
        length = cut;
    }
    // The field's bytes behind the terminator are zero. Clearing a fixed
    // span behind the line and copying the whole field takes a few vector
    // moves, where copies of varying length take a loop.
    std::memset(whole + length, 0, kListLineSize);
    std::memcpy(whole + length, kErase.data(), kErase.size());
    std::memcpy(line, whole, kListLineSize);
    return true;
}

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
    char line[kListLineSize];
    std::size_t length = composeListLine(line, indent, header.messageNumber, header.from,
                                         header.to, header.subject, header.to == userName);
    return std::string(line, length);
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
    // The scanner and the entry writer buffer by themselves.
    std::setvbuf(grab, nullptr, _IONBF, 0);
    std::setvbuf(index, nullptr, _IONBF, 0);

    GrabScanner scanner(grab);
    EntryWriter writer(index);
    const std::string_view userName = config.userName;
    std::size_t indent = 0;  // blanks of thread indentation
    uint16_t lastConference = 0xFFFF;
    uint16_t lastNumber = 0xFFFF;
    uint32_t records = 0;
    uint32_t entries = 0;
    static constexpr char kIndentBlanks[kMaxIndent + 1] = "                              ";
    unsigned char headerCopy[kHeaderSize + kPadding] = {};

    // Past 65,535 records a list position could not be numbered.
    while (records < kMaxPositions) {
        uint64_t offset = scanner.offset();
        const unsigned char* bytes = scanner.nextHeader();
        if (bytes == nullptr) {
            break;
        }
        std::memcpy(headerCopy, bytes, kHeaderSize);
        HeaderFields header = viewHeaderFields(headerCopy);
        if (header.conferenceNumber == lastConference && header.replyTo == lastNumber &&
            indent < kMaxIndent) {
            indent += 3;
        } else {
            indent = 0;
        }
        if (header.conferenceNumber < kFirstUnlisted) {
            unsigned char* entry = writer.next();
            for (int i = 0; i < 4; ++i) {
                entry[i] = static_cast<unsigned char>((offset >> (8 * i)) & 0xFF);
            }
            char* line = reinterpret_cast<char*>(entry + 4);
            bool highlighted = header.to == userName;
            if (!composeCommonLine(line, indent, header, highlighted)) {
                composeListLine(line, std::string_view(kIndentBlanks, indent), header.messageNumber,
                                header.from, header.to, header.subject, highlighted);
            }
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
