/*
 * Writes a results map as lines of text and reads such text back. Both directions leave the
 * conference and utf8 lines to shared helpers and handle the other keywords here. Order matters:
 * board lines are written ahead of the utf8 lines, because the parser sets that flag only on
 * boards it has already read. The parser insists on the exact first line, throws on a damaged line
 * of a keyword it checks, and passes over unknown keywords.
 */
#include "archive/result_map.h"

#include "archive/archive_db.h"
#include "frame/format.h"
#include "frame/word_lines.h"
#include "packet/board_conferences.h"

namespace novu::archive {

namespace {

// Splits off the next blank-separated field of a line.
class Fields {
public:
    explicit Fields(std::string_view line) : rest_(line) {}

    // Without a blank left, the whole remainder is the field and nothing remains. Two blanks in a
    // row give an empty field. From "1 Ann Lee" this takes "1" and leaves "Ann Lee" for rest(),
    // which is why names that may hold blanks stand last on their line.
    std::string_view next() {
        std::size_t end = rest_.find(' ');
        std::string_view field = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        return field;
    }
    // A decimal number of at most max; false for anything else.
    bool number(uint64_t max, uint64_t& value) {
        std::string_view digits = next();
        // Ten digits hold any 32-bit number and cannot overflow the 64-bit sum; the range itself
        // is checked at the end, so 65536 fails against a max of 0xFFFF.
        if (digits.empty() || digits.size() > 10) return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        return value <= max;
    }
    // The rest of the line, blanks and all.
    std::string rest() const { return std::string(rest_); }

private:
    std::string_view rest_;
};

// A text of the archive as one field of a line: a damaged archive's line
// break must not start a line of its own.
std::string oneLine(std::string_view text) { return onOneLine(text, ' '); }

}  // namespace

std::string formatResultMap(const ResultMap& map) {
    std::string out;
    out.reserve(64 + map.conferences.size() * 48 + map.messages.size() * 40);
    out += kResultMapFirstLine;
    out += "\nquery " + oneLine(map.query) + "\n";
    out += "grab " + map.grabHash + "\n";
    for (const ResultBoard& b : map.boards) {
        out += "board " + oneLine(b.bbsId) + (b.qwke ? " 1 " : " 0 ") + oneLine(b.userName) + "\n";
    }
    for (const ResultPacket& p : map.packets) out += "packet " + oneLine(p.fingerprint) + " " + oneLine(p.name) + "\n";
    for (const ResultConference& c : map.conferences) {
        out += resultConferenceLine(oneLine(c.bbsId), {c.qwkNumber, c.grabNumber, oneLine(c.name)});
    }
    for (const ResultBoard& b : map.boards) {
        if (b.utf8) out += resultUtf8Line(oneLine(b.bbsId));
    }
    for (const ResultMessage& m : map.messages) {
        out += strFormat("message %u %u %lu %d ", m.grabConference, m.grabNumber,
                         static_cast<unsigned long>(m.qwkNumber), m.isPrivate ? 1 : 0) +
               oneLine(m.packet);
        // Without an ID the blank is left out too, and the parser then finds an empty rest.
        if (!m.messageId.empty()) out += " " + oneLine(m.messageId);
        out += "\n";
    }
    return out;
}

ResultMap parseResultMap(std::string_view text, const std::string& label) {
    ResultMap map;
    std::size_t lineNumber = 0;
    bool first = true;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // Lets a map whose lines end in CR LF pass, the first line's exact comparison included.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (line != kResultMapFirstLine) {
                throw ArchiveError(label + ": not a results map of NOVU (its first line is not \"novu-resultmap 1\")");
            }
            first = false;
            continue;
        }
        Fields fields(line);
        const std::string_view keyword = fields.next();
        // Only builds the error; each caller throws it. Lines count from 1, blank ones included.
        auto damaged = [&] { return ArchiveError(label + strFormat(":%zu: damaged line", lineNumber)); };
        uint64_t a = 0, b = 0, c = 0, d = 0;
        if (keyword == "query") {
            map.query = fields.rest();
        } else if (keyword == "grab") {
            map.grabHash = std::string(fields.next());
        } else if (keyword == "board") {
            ResultBoard board;
            board.bbsId = std::string(fields.next());
            if (board.bbsId.empty() || !fields.number(1, a)) throw damaged();
            board.qwke = a == 1;
            board.userName = fields.rest();
            map.boards.push_back(std::move(board));
        } else if (keyword == "packet") {
            ResultPacket packet;
            packet.fingerprint = std::string(fields.next());
            if (packet.fingerprint.empty()) throw damaged();
            packet.name = fields.rest();
            map.packets.push_back(std::move(packet));
        } else if (keyword == "conference" || keyword == "utf8") {
            std::string board;
            BoardConference c;
            // Takes the whole line, keyword included, not what is left in fields. The c here is
            // the conference and hides the number c above.
            const MapLine kind = readResultMapLine(line, board, c);
            if (kind == MapLine::kDamaged) throw damaged();
            if (kind == MapLine::kConference) {
                map.conferences.push_back({c.grabNumber, std::move(board), c.boardNumber, std::move(c.name)});
            } else if (kind == MapLine::kUtf8) {
                // Marks each board read so far with this ID; a utf8 line ahead of its board line
                // has no effect.
                for (ResultBoard& named : map.boards) named.utf8 = named.utf8 || named.bbsId == board;
            }
        } else if (keyword == "message") {
            // Read in the order they stand on the line. The limits are those of the types the
            // values are cast to below, so no cast cuts a number short.
            if (!fields.number(0xFFFF, a) || !fields.number(0xFFFF, b) || !fields.number(0xFFFFFFFF, c) ||
                !fields.number(1, d)) {
                throw damaged();
            }
            std::string packet(fields.next());
            map.messages.push_back({static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint32_t>(c),
                                    d == 1, std::move(packet), fields.rest()});
        }
    }
    // Reached with the flag still set only when the text had no bytes at all, as any first line
    // either clears it or throws.
    if (first) throw ArchiveError(label + ": empty, not a results map of NOVU");
    return map;
}

}  // namespace novu::archive
