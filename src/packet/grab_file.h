// The grab file opened for the reader: records read by their offsets, the
// body lines of the message on screen, saved or quoted read by their places.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/file_open.h"
#include "packet/grab_record.h"

namespace novu {

// A body line as the reader takes it: a terminated text (cut at a NUL), and
// whether the file holds the whole line.
struct BodyLine {
    std::string text;
    bool whole = false;
};

// One record: its header and where its body lines start, found once by the
// length bytes. The lines the file holds whole are the message's text; a
// line the file ends in, and the lines past the end, are damage: the screen
// shows them as they stand (what the file holds, then empty lines), saved and
// quoted copies end before them.
struct MessageRecord {
    uint32_t offset = 0;
    bool read = false;                 // a record was read (offset is meaningful)
    MessageHeader header;              // zero fields where the file ends inside it
    std::vector<uint32_t> lineStarts;  // from the record's start, each line the file reaches
    uint32_t wholeLines = 0;
};

class GrabFile {
public:
    explicit GrabFile(const std::string& path);  // for reading
    ~GrabFile();
    GrabFile(const GrabFile&) = delete;
    GrabFile& operator=(const GrabFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The open file's identity (device, inode, size, modification time).
    std::optional<FileIdentity> identity() const { return identityOf(fd_); }
    void close();

    MessageRecord readRecord(uint32_t offset) const;

    // Up to size bytes of the file from offset on; returns how many it held.
    std::size_t read(uint64_t offset, unsigned char* bytes, std::size_t size) const;

    // Body lines first .. first + count - 1 of the record; a line past the
    // end of the file is an empty text.
    std::vector<BodyLine> readLines(const MessageRecord& record, uint32_t first, uint32_t count) const;

private:
    int fd_ = -1;
};

}  // namespace novu
