#include "packet/board_conferences.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "frame/file_handle.h"
#include "frame/file_open.h"
#include "frame/format.h"
#include "frame/strings.h"
#include "frame/word_lines.h"
#include "packet/grab_record.h"

namespace novu {

namespace {

constexpr std::size_t kMaxConferenceBytes = 64u << 20;  // far more than 65,536 names take
constexpr std::size_t kGrabNameLength = header_field::kConferenceSize - 1;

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

std::string firstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

}  // namespace

std::string mapNameFor(const std::string& grabName) { return grabName + ".qwkmap"; }

std::string boardLine(std::string_view board) { return "bbs " + std::string(board) + "\n"; }

std::string utf8Line() { return "utf8 1\n"; }

std::string conferenceLine(const BoardConference& c) {
    return strFormat("conference %u %u ", c.boardNumber, c.grabNumber) + c.name + "\n";
}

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
        into.utf8 = nextWord(rest) == "1";
        return MapLine::kUtf8;
    }
    if (keyword != "conference") return MapLine::kOther;
    BoardConference c;
    if (!number16(nextWord(rest), c.boardNumber) || !number16(nextWord(rest), c.grabNumber)) return MapLine::kDamaged;
    c.name = std::string(restOfLine(rest));
    into.list.push_back(std::move(c));
    return MapLine::kConference;
}

std::optional<BoardConferences> readBoardConferences(const std::string& grabName) {
    Descriptor fd(openRegularForReading(mapNameFor(grabName)));
    if (!fd.valid()) return std::nullopt;
    BoardConferences result;
    std::string text;
    std::size_t done = 0;  // bytes of text taken as lines
    bool first = true;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        // Whole lines; at the end of the file the last one too.
        for (;;) {
            std::size_t end = text.find('\n', done);
            if (end == std::string::npos && n > 0) break;
            if (end == std::string::npos && done == text.size()) {
                if (first) return std::nullopt;
                return result;
            }
            std::string_view line(text.data() + done, (end == std::string::npos ? text.size() : end) - done);
            done = end == std::string::npos ? text.size() : end + 1;
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
                line.remove_suffix(1);
            }
            if (first) {
                if (line != kMapFirstLine) return std::nullopt;
                first = false;
                continue;
            }
            // The message lines follow the conferences: nothing more to read.
            if (line.substr(0, 8) == "message ") return result;
            if (readMapLine(line, result) == MapLine::kDamaged) return std::nullopt;
        }
        if (done > 0) {
            text.erase(0, done);
            done = 0;
        }
        if (text.size() > kMaxConferenceBytes) return std::nullopt;
    }
}

bool boardTakesUtf8(const std::string& grabName) {
    std::optional<BoardConferences> board = readBoardConferences(grabName);
    return board && board->utf8;
}

ConferenceChoice chooseConference(const std::vector<BoardConference>& list, const std::string& answer) {
    const std::string wanted = upper(answer);
    ConferenceChoice choice;
    std::vector<const BoardConference*> exact, byWord;
    for (const BoardConference& c : list) {
        std::string name = upper(c.name);
        if (name == wanted) exact.push_back(&c);
        std::string word = firstWord(name);
        std::string shortWord = firstWord(name.substr(0, std::min(name.size(), kGrabNameLength)));
        if (!wanted.empty() && (word == wanted || shortWord == wanted)) byWord.push_back(&c);
    }
    auto one = [&choice](const BoardConference* c) {
        choice.kind = ConferenceChoice::kOne;
        choice.conference = c;
        return choice;
    };
    if (exact.size() == 1) return one(exact[0]);
    uint16_t number = 0;
    if (number16(wanted, number)) {
        for (const BoardConference& c : list) {
            if (c.boardNumber == number) return one(&c);
        }
    }
    if (exact.size() > 1) byWord = exact;
    if (byWord.size() == 1) return one(byWord[0]);
    if (byWord.size() > 1) {
        choice.kind = ConferenceChoice::kSeveral;
        choice.candidates = std::move(byWord);
        return choice;
    }
    for (const BoardConference& c : list) choice.candidates.push_back(&c);
    return choice;
}

}  // namespace novu
