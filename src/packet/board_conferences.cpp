/*
 * Writes and parses the lines of two kinds of map beside a grab file, and decides which conference
 * and board an answer names. Both kinds go through readMapHead, which hands each line to a line
 * parser and gives up at the first damaged one. boardsForAnswer picks the map and returns the
 * boards by value; chooseConference and chooseBoardConference then return pointers into the lists
 * they were given. A caller must therefore keep those lists alive and unchanged while it uses a
 * choice.
 */
#include "packet/board_conferences.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "frame/file_handle.h"
#include "frame/file_open.h"
#include "frame/format.h"
#include "frame/strings.h"
#include "frame/word_lines.h"
#include "packet/grab_record.h"

namespace novu {

namespace {

constexpr std::size_t kMaxConferenceBytes = 64u << 20;  // far more than 65,536 names take
// One byte of the field is the length byte, so 19 characters of a name fit.
constexpr std::size_t kGrabNameLength = header_field::kConferenceSize - 1;

// wordNumber has already refused anything above 65,535, so the cast loses nothing. value stays as
// it was on failure.
bool number16(std::string_view text, uint16_t& value) {
    uint64_t v = 0;
    if (!wordNumber(text, 0xFFFF, v)) return false;
    value = static_cast<uint16_t>(v);
    return true;
}

std::string upper(std::string text) {
    upcase(text.data());
    return text;
}

// Without a blank, find gives npos and substr returns the whole text; a text that begins with a
// blank gives an empty word.
std::string firstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

// Hands take each line of the head of the map at path, up to its message
// lines, without its line end and the blanks at its end. False when there
// is no map, it cannot be read, its first line is not firstLine, or take
// found a damaged line (returned false).
bool readMapHead(const std::string& path, std::string_view firstLine,
                 const std::function<bool(std::string_view)>& take) {
    Descriptor fd(openRegularForReading(path));
    if (!fd.valid()) return false;
    std::string text;
    std::size_t done = 0;  // bytes of text taken as lines
    bool first = true;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        // Whole lines; at the end of the file the last one too.
        for (;;) {
            std::size_t end = text.find('\n', done);
            // No line feed yet and the file may go on: leave the piece in text until the next read
            // completes it.
            if (end == std::string::npos && n > 0) break;
            // End of file with all bytes taken. An empty file never got past its first line, so it
            // counts as no map.
            if (end == std::string::npos && done == text.size()) return !first;
            // The view points into text, which is erased and appended to later, so take has to
            // copy whatever it wants to keep.
            std::string_view line(text.data() + done, (end == std::string::npos ? text.size() : end) - done);
            done = end == std::string::npos ? text.size() : end + 1;
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
                line.remove_suffix(1);
            }
            if (first) {
                if (line != firstLine) return false;
                first = false;
                continue;
            }
            // The message lines follow the conferences: nothing more to read.
            if (line.substr(0, 8) == "message ") return true;
            if (!take(line)) return false;
        }
        // Dropping the taken lines leaves just an unfinished line in text. The size limit below
        // therefore bounds one line without a line feed, not the whole head.
        if (done > 0) {
            text.erase(0, done);
            done = 0;
        }
        if (text.size() > kMaxConferenceBytes) return false;
    }
}

}  // namespace

std::string mapNameFor(const std::string& grabName) { return grabName + ".qwkmap"; }

std::string boardLine(std::string_view board) { return "bbs " + std::string(board) + "\n"; }

std::string utf8Line() { return "utf8 1\n"; }

// The name goes in as it stands and must already be free of line feeds, because the reader splits
// the map at them.
std::string conferenceLine(const BoardConference& c) {
    return strFormat("conference %u %u ", c.boardNumber, c.grabNumber) + c.name + "\n";
}

// Numbers are taken as words, the name as the remainder, so "conference 12 3 Main Board" gives
// board number 12, grab number 3 and the name "Main Board". A line with an unknown keyword changes
// nothing in into.
MapLine readMapLine(std::string_view line, BoardConferences& into) {
    std::string_view rest = line;
    std::string_view keyword = nextWord(rest);
    rest = restOfLine(rest);
    if (keyword == "bbs") {
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        into.board = std::string(rest);
        return MapLine::kBoard;
    }
    if (keyword == "utf8") {
        // A value other than "1", or none at all, turns the flag off.
        into.utf8 = nextWord(rest) == "1";
        return MapLine::kUtf8;
    }
    if (keyword != "conference") return MapLine::kOther;
    // Filled apart from the list, so a damaged line adds no half-read conference.
    BoardConference c;
    if (!number16(nextWord(rest), c.boardNumber) || !number16(nextWord(rest), c.grabNumber)) return MapLine::kDamaged;
    // Just the one separating blank goes; further blanks in front belong to the name.
    c.name = std::string(restOfLine(rest));
    into.list.push_back(std::move(c));
    return MapLine::kConference;
}

std::optional<BoardConferences> readBoardConferences(const std::string& grabName) {
    BoardConferences result;
    // Lines of kinds the parser does not know pass as kOther and are skipped; a damaged one makes
    // the whole result empty.
    bool read = readMapHead(mapNameFor(grabName), kMapFirstLine, [&result](std::string_view line) {
        return readMapLine(line, result) != MapLine::kDamaged;
    });
    if (!read) return std::nullopt;
    return result;
}

bool boardTakesUtf8(const std::string& grabName, const std::string& answer, std::optional<uint16_t> answered) {
    const std::vector<BoardConferences> boards = boardsForAnswer(grabName, answered);
    // With a single board the answer is not looked at: its flag holds even when the answer names
    // no conference there.
    if (boards.size() == 1) return boards[0].utf8;
    const BoardChoice choice = chooseBoardConference(boards, answer);
    return choice.kind == ConferenceChoice::kOne && choice.board->utf8;
}

// Tries the answer in a fixed order, without regard to case: a single whole name, then a board
// number, then several equal names, then first words. The pointers in the result lead into list.
ConferenceChoice chooseConference(const std::vector<BoardConference>& list, const std::string& answer) {
    const std::string wanted = upper(answer);
    ConferenceChoice choice;
    std::vector<const BoardConference*> exact, byWord;
    for (const BoardConference& c : list) {
        std::string name = upper(c.name);
        if (name == wanted) exact.push_back(&c);
        std::string word = firstWord(name);
        // The grab file may hold the first word itself cut short: "TELECOMMUNICATIONS_FORUM"
        // stands there as "TELECOMMUNICATIONS_", 19 characters, and an answer taken from it must
        // still fit.
        std::string shortWord = firstWord(name.substr(0, std::min(name.size(), kGrabNameLength)));
        // An empty answer would otherwise match each name that is empty or begins with a blank.
        if (!wanted.empty() && (word == wanted || shortWord == wanted)) byWord.push_back(&c);
    }
    auto one = [&choice](const BoardConference* c) {
        choice.kind = ConferenceChoice::kOne;
        choice.conference = c;
        return choice;
    };
    // Comes before the number test, so a conference whose whole name is "5" wins over the one
    // numbered 5.
    if (exact.size() == 1) return one(exact[0]);
    uint16_t number = 0;
    if (number16(wanted, number)) {
        for (const BoardConference& c : list) {
            // The board's number counts here, not the grab file's; if two entries share it, the
            // first in the list is taken.
            if (c.boardNumber == number) return one(&c);
        }
    }
    // Equal whole names push out mere word matches: with two conferences "CHAT" and one "CHAT
    // ROOM", the answer "CHAT" leaves the first two as candidates.
    if (exact.size() > 1) byWord = exact;
    if (byWord.size() == 1) return one(byWord[0]);
    if (byWord.size() > 1) {
        choice.kind = ConferenceChoice::kSeveral;
        choice.candidates = std::move(byWord);
        return choice;
    }
    // Nothing fits: kind is still kNone, and the caller gets the full list to offer.
    for (const BoardConference& c : list) choice.candidates.push_back(&c);
    return choice;
}

std::string resultMapNameFor(const std::string& grabName) { return grabName + ".resultmap"; }

// The board is read back as one word, so its ID must not be empty or hold a blank. Grab number 7,
// board "ABC" and board number 12 give "conference 7 ABC 12 " and the name.
std::string resultConferenceLine(std::string_view board, const BoardConference& c) {
    return strFormat("conference %u ", c.grabNumber) + std::string(board) + strFormat(" %u ", c.boardNumber) +
           c.name + "\n";
}

std::string resultUtf8Line(std::string_view board) { return "utf8 " + std::string(board) + "\n"; }

// Fields are stored as they are parsed, so after kDamaged board and c may be partly overwritten
// and should not be used.
MapLine readResultMapLine(std::string_view line, std::string& board, BoardConference& c) {
    std::string_view rest = line;
    const std::string_view keyword = nextWord(rest);
    if (keyword == "utf8") {
        board = std::string(nextWord(rest));
        return board.empty() ? MapLine::kDamaged : MapLine::kUtf8;
    }
    if (keyword != "conference") return MapLine::kOther;
    if (!number16(nextWord(rest), c.grabNumber)) return MapLine::kDamaged;
    board = std::string(nextWord(rest));
    if (board.empty() || !number16(nextWord(rest), c.boardNumber)) return MapLine::kDamaged;
    c.name = std::string(restOfLine(rest));
    return MapLine::kConference;
}

std::optional<std::vector<BoardConferences>> readResultBoards(const std::string& grabName) {
    std::vector<BoardConferences> boards;
    std::string board;
    bool read = readMapHead(resultMapNameFor(grabName), kResultMapFirstLine, [&](std::string_view line) {
        BoardConference c;
        MapLine kind = readResultMapLine(line, board, c);
        if (kind != MapLine::kConference && kind != MapLine::kUtf8) return kind != MapLine::kDamaged;
        auto at = std::find_if(boards.begin(), boards.end(),
                               [&board](const BoardConferences& b) { return b.board == board; });
        // insert may move the vector's elements, hence the iterator is taken anew from its result.
        // A board first met in a UTF-8 line starts with an empty list.
        if (at == boards.end()) at = boards.insert(boards.end(), BoardConferences{board, false, {}});
        if (kind == MapLine::kUtf8) {
            at->utf8 = true;
        } else {
            at->list.push_back(std::move(c));
        }
        return true;
    });
    if (!read) return std::nullopt;
    return boards;
}

bool holdsSearchResults(const std::string& grabName) {
    return nameTaken(resultMapNameFor(grabName)) && !nameTaken(mapNameFor(grabName));
}

// Gives an empty vector when the map is missing or unreadable, which callers cannot tell from a
// reply whose conference belongs to no board.
std::vector<BoardConferences> boardsForAnswer(const std::string& grabName, std::optional<uint16_t> answered) {
    if (!holdsSearchResults(grabName)) {
        std::optional<BoardConferences> board = readBoardConferences(grabName);
        if (!board) return {};
        return {std::move(*board)};
    }
    std::optional<std::vector<BoardConferences>> boards = readResultBoards(grabName);
    if (!boards) return {};
    if (!answered) return std::move(*boards);
    for (BoardConferences& b : *boards) {
        for (const BoardConference& c : b.list) {
            // Number 0 marks a conference that none of the results stands in, and many entries may
            // carry it, so it must not match an answered 0.
            if (c.grabNumber != 0 && c.grabNumber == *answered) return {std::move(b)};
        }
    }
    return {};
}

BoardChoice chooseBoardConference(const std::vector<BoardConferences>& boards, const std::string& answer) {
    BoardChoice choice;
    for (const BoardConferences& b : boards) {
        ConferenceChoice one = chooseConference(b.list, answer);
        // A board on which the answer fits several conferences is passed over like one where it
        // fits none.
        if (one.kind != ConferenceChoice::kOne) continue;
        choice.boards.push_back(&b);
        choice.board = &b;
        // Points into the board's own list, not into the local one, so it outlives this pass.
        choice.conference = one.conference;
    }
    // board and conference hold the last match, which is the right one just when there was a
    // single match; otherwise they are cleared below.
    if (choice.boards.size() == 1) {
        choice.kind = ConferenceChoice::kOne;
        choice.boards.clear();
    } else {
        choice.kind = choice.boards.empty() ? ConferenceChoice::kNone : ConferenceChoice::kSeveral;
        choice.board = nullptr;
        choice.conference = nullptr;
    }
    return choice;
}

std::string boardNames(const std::vector<const BoardConferences*>& boards, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        // With three boards, the second is preceded by ", " and the third by last; with two, last
        // is the sole separator.
        if (i > 0) text += i + 1 == boards.size() ? last : std::string_view(", ");
        text += boards[i]->board;
    }
    return text;
}

}  // namespace novu
