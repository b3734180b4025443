// The conferences of the board a grab file came from, and what a
// conference answer names among them. An import leaves them in the grab
// file's map, NAME.qwkmap; this file writes and reads the map's first line,
// its board line ("bbs ID"), the line that says the board sent UTF-8
// ("utf8 1") and its conference lines ("conference BOARD GRAB NAME": the
// board's number, the grab file's number, the whole name).
// The rest of the map belongs to the packets' importer. The reader checks a
// conference answer with chooseConference, the export maps it with the same
// function: an answer the reader takes is one the export takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace novu {

struct BoardConference {
    uint16_t boardNumber = 0;  // the board's
    uint16_t grabNumber = 0;   // the grab file's
    std::string name;          // whole, code page 437
};

struct BoardConferences {
    std::string board;  // the board's ID, as the map names it
    bool utf8 = false;  // the board sent UTF-8 messages: what is written for it goes in UTF-8
    std::vector<BoardConference> list;
};

// The map's first line, and its name for a grab name.
inline constexpr std::string_view kMapFirstLine = "novu-qwkmap 1";
std::string mapNameFor(const std::string& grabName);

// The board's line, the UTF-8 line and a conference's line, each ended by a
// line feed.
std::string boardLine(std::string_view board);
std::string utf8Line();
std::string conferenceLine(const BoardConference& conference);

// One line of a map (without its line end): a board line, the UTF-8 line or
// a conference line goes into into; other lines are left to the caller.
enum class MapLine { kOther, kBoard, kUtf8, kConference, kDamaged };
MapLine readMapLine(std::string_view line, BoardConferences& into);

// The board and conferences of NAME.qwkmap, read only as far as its
// conference lines go. Nothing when there is no map (the grab file came
// from no board's packet) or when it cannot be read or is none.
std::optional<BoardConferences> readBoardConferences(const std::string& grabName);

// Whether what is written in grab file grabName goes to its board in UTF-8:
// its map says the board sent UTF-8.
bool boardTakesUtf8(const std::string& grabName);

// What a conference answer (upper-cased, cut at its first blank, as a reply
// header keeps it) names: the whole name of one conference, the number of
// one, or the first word of exactly one name (of the whole name, or of the
// part the grab file holds). kSeveral when a word or name fits more than
// one; candidates then holds them, and for kNone all conferences.
struct ConferenceChoice {
    enum Kind { kOne, kNone, kSeveral } kind = kNone;
    const BoardConference* conference = nullptr;      // for kOne
    std::vector<const BoardConference*> candidates;
};
ConferenceChoice chooseConference(const std::vector<BoardConference>& list, const std::string& answer);

}  // namespace novu
