// Finding a text in the records of a grab file: one pass in file order from
// a record on, through a buffer of fixed size, so that memory does not grow
// with the file. A record holds the text when its sender, recipient or
// subject does, or one of its body lines (each line as the screen shows it:
// cut at a NUL byte); letters match in either case (the code page's letters
// as upcase knows them). The text is given in the code page; a UTF-8 record
// is looked at for its UTF-8 form, where the code page's accented letters
// match in either case too.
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
    // The text as one kind of record holds it: at each place a byte or its
    // partner (the other case of a letter; the byte itself otherwise).
    struct Pattern {
        std::string bytes;
        std::string partners;
        bool at(const unsigned char* p) const;  // the text begins at p (size() bytes)
        bool within(std::string_view text) const;
        std::size_t size() const { return bytes.size(); }
    };

    bool ensure(std::size_t want);  // want bytes at pos_, where the file holds them
    void findCandidates();          // places in bytes not looked at yet where the text may begin
    bool candidateBefore(std::size_t end) const {
        return next_ < candidates_.size() && candidates_[next_] < end;
    }
    void dropCandidatesBefore(std::size_t end);
    bool lineHolds(std::size_t start, std::size_t length, std::size_t held, const Pattern& pattern);

    const GrabFile& grab_;
    Pattern codePage_;
    Pattern utf8_;
    std::vector<unsigned char> buffer_;
    uint64_t base_;          // the file offset of buffer_[0]
    uint64_t end_;
    std::size_t have_ = 0;   // bytes in the buffer
    std::size_t pos_ = 0;    // the scan's place
    std::size_t looked_ = 0; // where findCandidates goes on
    bool atEnd_ = false;     // the buffer holds the file's end
    // Places in the buffer, ascending, whose first bytes begin the text in
    // one of its patterns; the record's own pattern is checked there.
    std::vector<uint32_t> candidates_;
    std::size_t next_ = 0;
    uint32_t listed_ = 0;
};

}  // namespace novu
