/*
 * Turns a QwkMap into the text of a map file and back, and finds a conference in a map for a
 * reply. Writing builds the text in memory; reading loads the file whole under a size limit, then
 * parses it line by line. The board's own lines go through the shared board_conferences helpers in
 * both directions, the other keywords are handled here. Failures leave as a QwkError whose text
 * starts with the file or reply packet concerned.
 */
#include "qwk/qwk_map.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/format.h"
#include "frame/word_lines.h"
#include "qwk/control_file.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_fields.h"
#include "qwk/whole_file.h"

namespace novu::qwk {

namespace {

// Checked by readWholeFile, so that an oversized file is refused rather than parsed: 64 MiB,
// 67108864 bytes.
constexpr uint64_t kMaxMapBytes = 64u << 20;

}  // namespace

// Values are written without escaping, so none may hold a line break. File and user names stand
// last on their lines because parseQwkMap takes the rest of the line for them, blanks included;
// the fingerprint is read back as a single word.
std::string formatQwkMap(const QwkMap& map) {
    std::string out;
    // An estimate that only saves reallocations; long names or Message-IDs let the string grow
    // past it.
    out.reserve(64 + map.conferences.size() * 40 + map.messages.size() * 24);
    out += kMapFirstLine;
    out += '\n';
    out += "packet " + map.fingerprint + " " + map.packetFile + "\n";
    out += boardLine(map.bbsId);
    out += "user " + map.userName + "\n";
    out += map.qwke ? "qwke 1\n" : "qwke 0\n";
    out += map.headers ? "headers 1\n" : "headers 0\n";
    if (map.utf8) out += utf8Line();
    for (const MapConference& c : map.conferences) out += conferenceLine(c);
    // A line per message: written digit by digit, as there are many.
    auto number = [&out](uint32_t value) {
        // Ten digits hold the largest uint32_t, 4294967295.
        char digits[10];
        int n = 0;
        // Digits come out lowest first and are appended backwards: 407 is stored as 7, 0, 4. The
        // test stands at the end so that 0 still gives one digit.
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) out += digits[--n];
    };
    for (std::size_t i = 0; i < map.messages.size(); ++i) {
        const MapMessage& m = map.messages[i];
        out += "message ";
        number(m.grabConference);
        out += ' ';
        number(m.grabNumber);
        out += ' ';
        number(m.qwkNumber);
        out += m.isPrivate ? " 1" : " 0";
        // messageIds may be empty or shorter than messages, hence the bounds test; without an ID
        // the line ends after the private flag.
        if (i < map.messageIds.size() && !map.messageIds[i].empty()) {
            out += ' ';
            out += map.messageIds[i];
        }
        out += '\n';
    }
    return out;
}

QwkMap parseQwkMap(std::string_view text, const std::string& label) {
    QwkMap map;
    // Collects what readMapLine recognises; it is moved into the map after the last line.
    BoardConferences board;
    std::size_t k = 0;
    forEachLine(text, [&](std::string_view line, std::size_t) {
        // k is both the line number for error texts and, when still 0 after the loop, the sign of
        // a text without lines.
        if (++k == 1) {
            if (line != kMapFirstLine) {
                throw QwkError(label + ": not a QWK map of NOVU (its first line is not \"novu-qwkmap 1\")");
            }
            return true;
        }
        auto bad = [&] { return QwkError(label + strFormat(":%zu: damaged line", k)); };
        switch (readMapLine(line, board)) {
            case MapLine::kBoard: case MapLine::kUtf8: case MapLine::kConference: return true;
            case MapLine::kDamaged: throw bad();
            case MapLine::kOther: break;
        }
        std::string_view keyword = nextWord(line);
        uint64_t a = 0, b = 0, c = 0, d = 0;
        if (keyword == "packet") {
            map.fingerprint = std::string(nextWord(line));
            map.packetFile = std::string(restOfLine(line));
        } else if (keyword == "user") {
            map.userName = std::string(restOfLine(line));
        } else if (keyword == "qwke") {
            map.qwke = nextWord(line) == "1";
        } else if (keyword == "headers") {
            map.headers = nextWord(line) == "1";
        } else if (keyword == "message") {
            // The words are taken strictly left to right, as || guarantees. The limits make the
            // narrowing casts below lossless: a grab number of 65536 is damage, not 0.
            if (!wordNumber(nextWord(line), 0xFFFF, a) || !wordNumber(nextWord(line), 0xFFFF, b) ||
                !wordNumber(nextWord(line), 0xFFFFFFFF, c) || !wordNumber(nextWord(line), 1, d)) {
                throw bad();
            }
            map.messages.push_back({static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint32_t>(c), d == 1});
            if (std::string_view id = trimBlanks(restOfLine(line)); !id.empty()) {
                // Fills the gap left by earlier messages without an ID, so that places match. If
                // the third message is the first with one, the list grows to two empty entries and
                // the ID lands at index 2. The message must already be in map.messages.
                map.messageIds.resize(map.messages.size() - 1);
                map.messageIds.emplace_back(id);
            }
        }
        // Other keywords are for later versions: passed over.
        return true;
    });
    if (k == 0) throw QwkError(label + ": not a QWK map of NOVU (its first line is not \"novu-qwkmap 1\")");
    map.bbsId = cleanBbsId(board.board);
    map.utf8 = board.utf8;
    // Messages after the last ID get empty entries; a map without IDs keeps the list empty.
    if (!map.messageIds.empty()) map.messageIds.resize(map.messages.size());
    map.conferences = std::move(board.list);
    // Tested after cleanBbsId, so an ID of which nothing remains is refused like a missing line.
    if (map.bbsId.empty()) {
        throw QwkError(label + ": the map names no board (no line \"bbs ID\")");
    }
    return map;
}

// The shared empty string lets a reference be returned for places without an entry; otherwise the
// reference lasts only as long as the map's list is unchanged.
const std::string& messageIdOf(const QwkMap& map, std::size_t index) {
    static const std::string none;
    return index < map.messageIds.size() ? map.messageIds[index] : none;
}

QwkMap readQwkMap(const std::string& path) {
    std::string text;
    switch (readWholeFile(path, kMaxMapBytes, text)) {
        case WholeFile::kRead: return parseQwkMap(text, path);
        case WholeFile::kNotRegular: throw QwkError(path + ": not an ordinary file");
        case WholeFile::kTooLarge: throw QwkError(path + ": larger than any map; refused");
        case WholeFile::kMissing: case WholeFile::kFailed: break;
    }
    throw QwkError(path + ": cannot be read: " + std::strerror(errno));
}

namespace {

constexpr std::size_t kMaxListed = 24;  // candidates named in a message

std::string conferenceList(const std::vector<const MapConference*>& list) {
    std::string text;
    // Of 30 conferences the first 24 are named, followed by " and 6 more".
    for (std::size_t i = 0; i < list.size() && i < kMaxListed; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(list[i]->boardNumber) + " " + list[i]->name;
    }
    if (list.size() > kMaxListed) text += strFormat(" and %zu more", list.size() - kMaxListed);
    return text;
}

}  // namespace

// Returns only on a single match; both other outcomes throw. With no match, the candidates serve
// to tell the user what the packet does have.
const MapConference& findConference(const QwkMap& map, const std::string& answer, const std::string& replyName) {
    ConferenceChoice choice = chooseConference(map.conferences, answer);
    switch (choice.kind) {
        case ConferenceChoice::kOne: return *choice.conference;
        case ConferenceChoice::kSeveral:
            throw QwkError(replyName + ": the conference \"" + answer + "\" could be any of " +
                           conferenceList(choice.candidates) + "; answer the conference number instead.");
        case ConferenceChoice::kNone: break;
    }
    throw QwkError(replyName + ": the conference \"" + answer + "\" is not in the packet (" +
                   (choice.candidates.empty() ? std::string("it lists none")
                                              : "it has " + conferenceList(choice.candidates)) +
                   ").");
}

}  // namespace novu::qwk
