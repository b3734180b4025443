// The conferences of the board a grab file came from, and what a
// conference answer names among them. An import leaves them in the grab
// file's map, NAME.qwkmap; this file writes and reads the map's first line,
// its board line ("bbs ID"), the line that says the board sent UTF-8
// ("utf8 1") and its conference lines ("conference BOARD GRAB NAME": the
// board's number, the grab file's number, the whole name).
// The rest of the map belongs to the packets' importer. The reader checks a
// conference answer with chooseConference, the export maps it with the same
// function: an answer the reader takes is one the export takes.
//
// A grab file of search results holds messages of several boards. Its map,
// NAME.resultmap, begins with its own first line; this file writes and reads
// its conference lines, every conference of each board among the results:
// "conference GRAB BBSID QWK NAME" (the file's conference that holds the
// board's conference QWK, 0 for one that none of the results stands in; the
// board; the board's number; the whole name). The rest of that map belongs
// to the archive, but for the line that says a board sent UTF-8, "utf8
// BBSID", which follows the conference lines.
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
// the map says the board sent UTF-8. In search results the board is the one
// of the message answered (answered: the file's conference it stands in),
// or for a new message the one whose conference answer names.
bool boardTakesUtf8(const std::string& grabName, const std::string& answer, std::optional<uint16_t> answered);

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

// A results map's first line and name, its conference line for a board's
// conference and its line for a board that sent UTF-8 (each ended by a line
// feed).
inline constexpr std::string_view kResultMapFirstLine = "novu-resultmap 1";
std::string resultMapNameFor(const std::string& grabName);
std::string resultConferenceLine(std::string_view board, const BoardConference& conference);
std::string resultUtf8Line(std::string_view board);

// One line of a results map (without its line end): a conference line goes
// into board and conference, a UTF-8 line's board into board (kUtf8);
// other lines are left to the caller.
MapLine readResultMapLine(std::string_view line, std::string& board, BoardConference& conference);

// The boards of the results in NAME.resultmap, each with its conferences,
// in the order the map names them; read only as far as its conference
// lines go. Nothing when there is no such map, or it cannot be read.
std::optional<std::vector<BoardConferences>> readResultBoards(const std::string& grabName);

// Whether NAME.hg holds search results: NAME.resultmap beside it, and no
// NAME.qwkmap (a board's packet imported under the name since).
bool holdsSearchResults(const std::string& grabName);

// The boards a conference answer written in grab file grabName may name:
// the board of a board's packet; in search results every board among them,
// or for a reply the board of the message answered (answered: the file's
// conference it stands in), none when that came from no board. Empty when
// the file came from no board: the answer cannot be checked.
std::vector<BoardConferences> boardsForAnswer(const std::string& grabName, std::optional<uint16_t> answered);

// What a conference answer names among the conferences of several boards:
// the one conference of exactly one board (as chooseConference takes it);
// kSeveral when it names one on more than one board (boards then holds
// them), kNone when it names one on none.
struct BoardChoice {
    ConferenceChoice::Kind kind = ConferenceChoice::kNone;
    const BoardConferences* board = nullptr;     // for kOne
    const BoardConference* conference = nullptr;  // for kOne
    std::vector<const BoardConferences*> boards;  // for kSeveral
};
BoardChoice chooseBoardConference(const std::vector<BoardConferences>& boards, const std::string& answer);

// The boards' IDs for a message: "A", "A or B", "A, B and C" (last: " or ",
// " and ").
std::string boardNames(const std::vector<const BoardConferences*>& boards, std::string_view last);

}  // namespace novu
