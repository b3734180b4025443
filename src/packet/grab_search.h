// Finding a text in the records of a grab file: one pass in file order from
// a record on, through a buffer of fixed size, so that memory does not grow
// with the file. A record holds the text when its sender, recipient or
// subject does, or one of its body lines (each line as the screen shows it:
// cut at a NUL byte); letters match in either case (the code page's letters
// as upcase knows them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packet/grab_file.h"
#include "packet/grab_record.h"

namespace novu {

struct TextHit {
    uint64_t offset = 0;        // the record's offset
    uint32_t listedBefore = 0;  // listed records passed since the pass began, this one not counted
    bool listed = false;        // the record gets a list entry (its conference number is below 0xFFFE)
    int32_t line = -1;          // the first body line that holds the text; -1 when a header field does
    MessageHeader header;
};

class TextFinder {
public:
    // A pass over grab from the record at offset start on, up to the
    // record at offset end (not included), for a text of at least one byte.
    TextFinder(const GrabFile& grab, std::string_view text, uint64_t start, uint64_t end = UINT64_MAX);

    // The next record that holds the text, or nothing once the pass reached
    // its end, the end of the file or an offset no list entry can hold.
    std::optional<TextHit> next();

private:
    bool ensure(std::size_t want);  // want bytes at pos_, where the file holds them
    void findMatches();             // the text's places in bytes not looked at yet
    bool matchBefore(std::size_t end) const { return next_ < matches_.size() && matches_[next_] < end; }
    void dropMatchesBefore(std::size_t end);
    bool lineHolds(std::size_t start, std::size_t length, std::size_t held);
    bool fieldHolds(std::string_view field) const;

    const GrabFile& grab_;
    std::string needle_;  // folded
    unsigned char firstBytes_[2] = {0, 0};
    unsigned char secondBytes_[2] = {0, 0};
    std::vector<unsigned char> buffer_;
    uint64_t base_;          // the file offset of buffer_[0]
    uint64_t end_;
    std::size_t have_ = 0;   // bytes in the buffer
    std::size_t pos_ = 0;    // the scan's place
    std::size_t looked_ = 0; // where findMatches goes on
    bool atEnd_ = false;     // the buffer holds the file's end
    std::vector<uint32_t> matches_;  // places of the text in the buffer, ascending
    std::size_t next_ = 0;
    uint32_t listed_ = 0;
};

}  // namespace novu
