// `grabtool dump`: packet files shown as text. A grab file is shown as a
// description that `grabtool make` turns back into the same records.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/file_handle.h"
#include "frame/file_open.h"
#include "frame/format.h"
#include "grabtool.h"
#include "grabtool_output.h"
#include "packet/grab_record.h"
#include "packet/index_builder.h"
#include "packet/reply_packet.h"

namespace novu::grabtool {

namespace {

void put(std::FILE* out, const std::string& text) { print(out, text); }

// Adds the file's bytes to those already in the vector. fread returns 0 both at the end and on an
// error, so ferror decides at the close which of the two it was.
bool readWhole(const std::string& path, std::vector<unsigned char>& bytes) {
    FileHandle f(openForReading(path));
    if (f == nullptr) {
        return false;
    }
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return !std::ferror(f.get());
}

// Returns the extension with its dot, in lower case for ASCII letters. A dot that belongs to a
// directory does not count: "a.b/file" gives an empty string.
std::string extensionOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string ext = path.substr(dot);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// Writes the flags in words that applyField understands. Bits without a name follow as one hex
// number, so none is lost. Each word brings a leading space, and the first one is cut off at the
// end.
std::string flagsText(uint8_t flags) {
    std::string text;
    if (flags & kFlagPrivate) text += " private";
    if (flags & kFlagRead) text += " read";
    if (flags & kFlagUtf8) text += " utf8";
    uint8_t rest = flags & static_cast<uint8_t>(~(kFlagPrivate | kFlagRead | kFlagUtf8));
    if (rest != 0) text += strFormat(" 0x%02x", rest);
    return text.empty() ? "none" : text.substr(1);
}

int dumpGrab(const std::string& path, bool utf8, std::FILE* out) {
    GrabReader reader(path);
    if (!reader.isOpen()) {
        complain("cannot open " + path);
        return 1;
    }
    // The size is taken through a separate handle. It bounds the record loop and shows how many
    // bytes are left over; it stays 0 if it cannot be found.
    uint64_t size = 0;
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        if (std::fseek(probe, 0, SEEK_END) == 0) {
            long end = std::ftell(probe);
            size = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
        std::fclose(probe);
    }

    // Remarks start with #, which `grabtool make` skips outside a body, so they do not disturb
    // reading the dump back.
    put(out, strFormat("# grab file %s, %llu bytes\n", path.c_str(),
                       static_cast<unsigned long long>(size)));
    uint64_t offset = 0;
    uint32_t record = 0;
    MessageHeader h;
    std::string line;
    // Goes on only while a whole header fits. The offset is kept in step with the body lines read
    // below, since it is where the next header is looked for.
    while (offset + kHeaderSize <= size && reader.readHeaderAt(static_cast<uint32_t>(offset), h)) {
        const bool utf8Record = (h.flags & kFlagUtf8) != 0;
        // Header texts have their outer spaces escaped because splitField trims values. Body lines
        // are read untrimmed and need no such care.
        auto text = [&](const std::string& t) { return showBytes(t, utf8, true, utf8Record); };
        put(out, strFormat("\n# record %u at offset %llu\n", record,
                           static_cast<unsigned long long>(offset)));
        put(out, "Conference: " + text(h.conference) + "\n");
        put(out, strFormat("Conference-Number: %u\n", h.conferenceNumber));
        put(out, strFormat("Number: %u\n", h.messageNumber));
        put(out, "Flags: " + flagsText(h.flags) + "\n");
        put(out, "From: " + text(h.from) + "\n");
        put(out, "To: " + text(h.to) + "\n");
        put(out, "Subject: " + text(h.subject) + "\n");
        put(out, strFormat("Date: %04u-%02u-%02u %02u:%02u\n", 1900u + h.year, h.month, h.day,
                           h.hour, h.minute));
        put(out, strFormat("Reply-To: %u\nNext-Reply: %u\nFirst-Reply: %u\n", h.replyTo,
                           h.nextReply, h.firstReply));
        if (h.reserved != 0) {
            put(out, strFormat("Reserved: %u\n", h.reserved));
        }
        // The count from the header is always written, even though the lines follow, so a record
        // cut off in its body keeps its original number when made again. The empty line ends the
        // header.
        put(out, strFormat("Lines: %u\n\n", h.lineCount));
        offset += kHeaderSize;
        uint32_t read = 0;
        for (; read < h.lineCount; ++read) {
            // A false result means the file ended inside this line; whatever was read of it is
            // still shown.
            bool complete = reader.readBodyBytes(line);
            if (!complete) {
                if (!line.empty()) {
                    put(out, showBytes(line, utf8, false, utf8Record) + "\n");
                }
                break;
            }
            // One length byte plus the text.
            offset += 1 + line.size();
            // A line of exactly two percent signs would end the message when read back, so the
            // first is written as \x25, its byte value.
            put(out, line == "%%" ? std::string("\\x25%\n") : showBytes(line, utf8, false, utf8Record) + "\n");
        }
        put(out, "%%\n");
        // Comes after the closing line on purpose: inside the body the remark would be read as
        // message text. Moving the offset to the end stops the loop and keeps the note about
        // leftover bytes from appearing too.
        if (read < h.lineCount) {
            put(out, strFormat("# the file ends inside body line %u of %u\n", read + 1,
                               h.lineCount));
            offset = size;
        }
        ++record;
    }
    if (offset < size) {
        put(out, strFormat("\n# %llu bytes at offset %llu hold no complete record\n",
                           static_cast<unsigned long long>(size - offset),
                           static_cast<unsigned long long>(offset)));
    }
    put(out, strFormat("\n# %u records\n", record));
    return 0;
}

// Entries have a fixed size, so the division gives the number of whole ones. A partial entry at
// the end is not decoded, only reported.
int dumpIndex(const std::vector<unsigned char>& bytes, bool utf8, std::FILE* out) {
    std::size_t count = bytes.size() / kEntrySize;
    for (std::size_t k = 0; k < count; ++k) {
        IndexEntry e = decodeEntry(bytes.data() + k * kEntrySize);
        put(out, strFormat("%5zu  offset %10u  \"%s\"\n", k, e.offset,
                           showBytes(e.listLine, utf8).c_str()));
    }
    put(out, strFormat("# %zu entries\n", count));
    if (bytes.size() % kEntrySize != 0) {
        put(out, strFormat("# %zu bytes after the last entry\n", bytes.size() % kEntrySize));
    }
    return 0;
}

int dumpReplyHeader(const std::vector<unsigned char>& bytes, bool utf8, std::FILE* out) {
    // Starts as zeros so that a short file can still be decoded, with its missing fields reading
    // as zero. Bytes beyond the header size are ignored apart from the remark.
    unsigned char raw[kReplyHeaderSize] = {};
    std::memcpy(raw, bytes.data(), bytes.size() < kReplyHeaderSize ? bytes.size() : kReplyHeaderSize);
    if (bytes.size() != kReplyHeaderSize) {
        put(out, strFormat("# %zu bytes, not %zu%s\n", bytes.size(), kReplyHeaderSize,
                           bytes.size() < kReplyHeaderSize ? " (the rest read as zeros)" : ""));
    }
    ReplyHeader h = decodeReplyHeader(raw);
    auto text = [&](const std::string& t) { return showBytes(t, utf8, true); };
    put(out, "Conference: " + text(h.conference) + "\n");
    put(out, "Subject: " + text(h.subject) + "\n");
    put(out, "To: " + text(h.to) + "\n");
    put(out, "From: " + text(h.from) + "\n");
    put(out, strFormat("Reply-To: %u\nReserved: %u\nLines: %u\nTail: 0x%02x 0x%02x\n", h.replyTo,
                       h.reserved, h.lineCount, h.tail[0], h.tail[1]));
    return 0;
}

// One byte per position, 0 for unread. Equal neighbours are joined into one line: 0 0 1 1 1 0
// prints "0-1: unread", "2-4: read (1)" and "5: unread". Different nonzero values are not joined,
// since the value itself is shown.
int dumpReadMarks(const std::vector<unsigned char>& bytes, std::FILE* out) {
    std::size_t read = 0;
    for (unsigned char b : bytes) {
        read += b != 0;
    }
    put(out, strFormat("# %zu positions, %zu marked read\n", bytes.size(), read));
    std::size_t k = 0;
    while (k < bytes.size()) {
        std::size_t end = k;
        while (end + 1 < bytes.size() && bytes[end + 1] == bytes[k]) {
            ++end;
        }
        std::string what = bytes[k] == 0 ? "unread" : strFormat("read (%u)", bytes[k]);
        put(out, end == k ? strFormat("%zu: %s\n", k, what.c_str())
                          : strFormat("%zu-%zu: %s\n", k, end, what.c_str()));
        k = end + 1;
    }
    return 0;
}

// The map and a reply's binding are text already: each line shown with its
// bytes escaped.
int dumpMap(const std::vector<unsigned char>& bytes, bool utf8, std::FILE* out) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t lines = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // Without a newline end is npos, and substr then takes the rest, so an unfinished last
        // line is shown and counted as well.
        put(out, showBytes(text.substr(0, end), utf8) + "\n");
        ++lines;
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    put(out, strFormat("# %zu lines\n", lines));
    return 0;
}

}  // namespace

// Chooses the format by the extension alone; the contents are not examined. Returns 0 when done, 1
// when the file cannot be read and 2 for an unknown extension.
int dumpFile(const std::string& path, bool utf8, std::FILE* out) {
    std::string ext = extensionOf(path);
    if (ext == ".hg") {
        return dumpGrab(path, utf8, out);
    }
    if (ext == ".qwk" || ext == ".rep" || ext == ".msg" || ext == ".dat") {
        return dumpQwkMessages(path, ext, utf8, out);
    }
    // Tested before reading, so an unknown kind is refused without opening the file. A new
    // extension must be added here as well as to the choices below.
    if (ext != ".idx" && ext != ".zid" && ext != ".rdx" && ext != ".qwkmap" && ext != ".bind") {
        complain(path + ": unknown kind of file (the name must end in .hg, .idx, .zid, .rdx, .qwkmap, .bind, "
                        ".qwk, .rep, .msg or .dat)");
        return 2;
    }
    std::vector<unsigned char> bytes;
    if (!readWhole(path, bytes)) {
        complain("cannot read " + path);
        return 1;
    }
    if (ext == ".idx") return dumpIndex(bytes, utf8, out);
    if (ext == ".zid") return dumpReplyHeader(bytes, utf8, out);
    if (ext == ".qwkmap" || ext == ".bind") return dumpMap(bytes, utf8, out);
    // Only .rdx is left at this point.
    return dumpReadMarks(bytes, out);
}

}  // namespace novu::grabtool
