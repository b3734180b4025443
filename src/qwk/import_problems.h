// The problems an import meets in a damaged packet, counted by kind and
// reported in one line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace novu::qwk {

// The kinds, as the summary names them.
namespace problem {
// These texts are also the keys Problems counts under: two constants with the same text would
// share one count, and a changed text changes what the summary shows.
inline constexpr std::string_view kNoControl = "CONTROL.DAT missing";
inline constexpr std::string_view kBadBbsId = "no usable BBS ID on line 5 of CONTROL.DAT";
inline constexpr std::string_view kCountDisagrees = "conference count in CONTROL.DAT disagrees with the list";
inline constexpr std::string_view kBadConference = "conference number past 65535 in CONTROL.DAT";
inline constexpr std::string_view kUnlisted = "conference not listed in CONTROL.DAT";
inline constexpr std::string_view kArchiveCut = "damaged archive, read as far as it goes";
inline constexpr std::string_view kNotAFile = "link or other entry that is no plain file, passed over";
inline constexpr std::string_view kNoGrabNumber = "conference past the 65,534 numbers a grab file has";
inline constexpr std::string_view kInUnnumbered = "message of such a conference, left out";
inline constexpr std::string_view kGarbageBlock = "block that is no message header";
inline constexpr std::string_view kBadCount = "block count 0 or unreadable";
inline constexpr std::string_view kPastEnd = "block count past the end of MESSAGES.DAT";
inline constexpr std::string_view kIntoNext = "block count running into the next message";
inline constexpr std::string_view kPartialBlock = "partial block at the end of MESSAGES.DAT";
inline constexpr std::string_view kBadNumber = "unreadable message number";
inline constexpr std::string_view kBadReference = "unreadable reference number";
inline constexpr std::string_view kBadDate = "unreadable date";
inline constexpr std::string_view kTooManyLines = "message cut at 65,535 lines";
inline constexpr std::string_view kTooManyMessages = "message past the 65,535 a grab file holds";
}  // namespace problem

// Finds a kind by comparing its text and keeps a copy of it, so the view given to add need not
// outlive the call.
class Problems {
public:
    // Counts of the same kind add up: add(kBadDate) and then add(kBadDate, 2) leave one entry of
    // 3. A count of 0 changes nothing.
    void add(std::string_view kind, unsigned count = 1);
    unsigned total() const;
    // 0 for a kind that was never added.
    unsigned count(std::string_view kind) const;

    // "no problems" or "3 problems: block count 0 or unreadable (2), unreadable date (1)"
    std::string summary() const;

private:
    // Each kind once, in the order of its first add; a map sorted by text would lose that order.
    std::vector<std::pair<std::string, unsigned>> kinds_;
};

}  // namespace novu::qwk
