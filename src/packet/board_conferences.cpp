#include "packet/board_conferences.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "frame/file_handle.h"
#include "frame/file_open.h"
#include "frame/format.h"
#include "frame/strings.h"
#include "packet/grab_record.h"

namespace novu {

namespace {

constexpr std::size_t kMaxConferenceBytes = 64u << 20;  // far more than 65,536 names take
constexpr std::size_t kGrabNameLength = header_field::kConferenceSize - 1;

// The next blank-separated word of rest.
std::string_view word(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::size_t end = rest.find(' ');
    std::string_view w = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return w;
}

bool number16(std::string_view text, uint16_t& value) {
    if (text.empty() || text.size() > 5) return false;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFF) return false;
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

std::string conferenceLine(const BoardConference& c) {
    return strFormat("conference %u %u ", c.boardNumber, c.grabNumber) + c.name + "\n";
}

MapLine readMapLine(std::string_view line, BoardConferences& into) {
    std::string_view rest = line;
    std::string_view keyword = word(rest);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (keyword == "bbs") {
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        into.board = std::string(rest);
        return MapLine::kBoard;
    }
    if (keyword != "conference") return MapLine::kOther;
    BoardConference c;
    if (!number16(word(rest), c.boardNumber) || !number16(word(rest), c.grabNumber)) return MapLine::kDamaged;
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    c.name = std::string(rest);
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
