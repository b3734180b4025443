/*
 * Runs a full-text query over the archive and turns its hits into a grab file with a result map.
 * The search collects hits under a memory limit, sorts them and hands them back. The writing takes
 * those same hits, gives each its conference and message number in the new file, copies its stored
 * record with these patched in, and builds the map from the headers read on the way. Search and
 * writing each open the archive for themselves, so a message forgotten in between stops the
 * writing. The inner functions throw; the two public entry points turn exceptions into a failure
 * text.
 */
#include "archive/archive_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "archive/content_hash.h"
#include "archive/result_map.h"
#include "archive/stored_record.h"
#include "frame/atomic_file.h"
#include "frame/codepage.h"
#include "frame/file_open.h"
#include "frame/format.h"
#include "frame/streamed_file.h"
#include "packet/board_conferences.h"
#include "packet/byte_fields.h"
#include "packet/packet_locks.h"

namespace novu::archive {

namespace {

// Up to most hits, newest first (with the stored record where the headers
// are wanted).
constexpr const char* kHitsQuery =
    "SELECT m.id, m.packet, m.board, m.conference, m.number, m.reply, m.digest IS NULL, m.message_id "
    "FROM (SELECT rowid AS id FROM texts WHERE texts MATCH ?1 ORDER BY rowid DESC LIMIT ?2) AS t "
    "JOIN messages AS m ON m.id = t.id";
// Columns 0 to 7 stand as in the query above, so runSearch reads both alike; the record is column
// 8. The limit works inside the subquery, and the order of the joined rows is not promised, which
// is why runSearch sorts them itself.
constexpr const char* kHitsWithRecordsQuery =
    "SELECT m.id, m.packet, m.board, m.conference, m.number, m.reply, m.digest IS NULL, m.message_id, r.data "
    "FROM (SELECT rowid AS id FROM texts WHERE texts MATCH ?1 ORDER BY rowid DESC LIMIT ?2) AS t "
    "JOIN messages AS m ON m.id = t.id JOIN records AS r ON r.id = t.id";

// The names of packets and boards, asked once each.
class Names {
public:
    explicit Names(ArchiveDb& db)
        : packet_(db.handle(), "SELECT name, fingerprint FROM packets WHERE id = ?1"),
          board_(db.handle(), "SELECT bbs FROM boards WHERE id = ?1") {}

    // An id without a row gives two empty strings, and that answer is remembered too. The
    // reference stays good while more names are added, since an unordered_map does not move its
    // elements.
    const std::pair<std::string, std::string>& packet(int64_t id) {
        auto [at, added] = packets_.try_emplace(id);
        if (added) {
            packet_.bind(1, id);
            // The names are copied out while the row still stands; the reset below then frees the
            // statement to be bound to the next id.
            if (packet_.step()) at->second = {std::string(packet_.text(0)), std::string(packet_.text(1))};
            packet_.reset();
        }
        return at->second;
    }

    const std::string& board(int64_t id) {
        auto [at, added] = boards_.try_emplace(id);
        if (added) {
            board_.bind(1, id);
            if (board_.step()) at->second = std::string(board_.text(0));
            board_.reset();
        }
        return at->second;
    }

private:
    Statement packet_;
    Statement board_;
    std::unordered_map<int64_t, std::pair<std::string, std::string>> packets_;
    std::unordered_map<int64_t, std::string> boards_;
};

// What a search may take of memory. Prefix searches gather the messages
// of every word they cover (a one-letter prefix over a million messages
// some 70 MiB, twenty-six of them 380 MiB and ten seconds): beyond this
// one stops with a message rather than the machine running out.
constexpr int64_t kSearchMemory = int64_t{256} << 20;

// SQLite's limit of memory for the process, set for one search.
class MemoryLimit {
public:
    // The call returns the limit that held before, which the destructor puts back. The limit is
    // the whole process's, so other SQLite connections are held to it as well while this object
    // lives.
    explicit MemoryLimit(int64_t bytes) : before_(sqlite3_hard_heap_limit64(bytes)) {}
    ~MemoryLimit() { sqlite3_hard_heap_limit64(before_); }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;

private:
    sqlite3_int64 before_;
};

SearchResults runSearch(std::string_view query, uint32_t most, HitHeaders headers, const std::string& archivePath) {
    SearchResults results;
    results.query = std::string(query);
    // Declared before the connection and its statements, so that the old limit returns only after
    // they are gone.
    MemoryLimit memory(kSearchMemory);
    ArchiveDb db(archivePath, OpenFor::kExisting);
    const bool withHeaders = headers == HitHeaders::kRead;
    Statement hits(db.handle(), withHeaders ? kHitsWithRecordsQuery : kHitsQuery);
    // One more than wanted is asked for, to learn whether there are more: with most at 1000, a
    // 1001st row sets more and is cut off below. The query is bound without a copy and must
    // outlive the statement.
    hits.bindText(1, query).bind(2, int64_t{most} + 1);
    Names names(db);
    RecordUnpacker unpacker;
    try {
        while (hits.step()) {
            SearchHit hit;
            hit.message = hits.integer(0);
            hit.packet = hits.integer(1);
            hit.board = hits.isNull(2) ? 0 : hits.integer(2);
            hit.conference = static_cast<uint16_t>(hits.integer(3));
            hit.number = static_cast<uint32_t>(hits.integer(4));
            hit.reply = static_cast<uint32_t>(hits.integer(5));
            // Column 6 is 1 where the message has no digest, that is, where it is kept by its
            // board's number. placeHits and mapOf go by this flag, not by board alone.
            hit.onBoard = hits.integer(6) != 0 && hit.board != 0;
            hit.messageId = std::string(hits.text(7));
            // Without headers the hit's header stays at its defaults until writeResults fills it
            // in.
            if (withHeaders) {
                hit.header = decodeHeader(reinterpret_cast<const unsigned char*>(unpacker.unpackHeader(hits.blob(8)).data()));
            }
            const auto& packet = names.packet(hit.packet);
            hit.packetName = packet.first;
            hit.fingerprint = packet.second;
            if (hit.board != 0) hit.bbsId = names.board(hit.board);
            results.hits.push_back(std::move(hit));
        }
    } catch (const ArchiveError& e) {
        // An allocation refused by the limit shows up as SQLITE_NOMEM on the connection. The shift
        // turns the bytes back into MiB, 256 here.
        if (sqlite3_errcode(db.handle()) == SQLITE_NOMEM) {
            throw ArchiveError(strFormat("the search needs more than %lld MiB (fewer prefix* words will do)",
                                         static_cast<long long>(kSearchMemory >> 20)));
        }
        // The query is bound as a value, so FTS5 parses it only at the first step, inside this
        // try, and reports a bad one as SQLITE_ERROR. Other codes, such as for a locked or damaged
        // file, keep the text they were thrown with.
        if (sqlite3_errcode(db.handle()) != SQLITE_ERROR) throw;
        // The query itself: FTS5 says what it did not understand.
        std::string why = sqlite3_errmsg(db.handle());
        // FTS5 takes a word before a colon for a column, so from:bob ends here, and the user is
        // told which columns there are.
        if (why.rfind("no such column", 0) == 0) why += " (the columns are sender, recipient, subject and text)";
        throw ArchiveError("the search is not understood (" + why + ")");
    }
    // The newest most of them (by the order they came in), then newest
    // packet first and each packet in its own order.
    std::sort(results.hits.begin(), results.hits.end(),
              [](const SearchHit& a, const SearchHit& b) { return a.message > b.message; });
    // With the highest ids in front, the cut drops the oldest: ids 9, 7 and 4 with most at 2 leave
    // 9 and 7.
    if (results.hits.size() > most) {
        results.hits.resize(most);
        results.more = true;
    }
    // Packet 3 with message 7 and packet 5 with messages 9 and 8 come out as 5/8, 5/9, 3/7.
    std::sort(results.hits.begin(), results.hits.end(), [](const SearchHit& a, const SearchHit& b) {
        return a.packet != b.packet ? a.packet > b.packet : a.message < b.message;
    });
    return results;
}

// The numbers a hit gets in the results file.
struct Placed {
    uint16_t conference = 0;
    uint16_t number = 0;
    uint16_t reply = 0;
};

// The file's conferences: one per board conference (one per packet and
// conference for grab files without a map), numbered 1, 2, ... as they come.
// Message numbers stay the boards' where they fit 16 bits and none comes
// twice in a conference; otherwise all are numbered 1, 2, ... in file order,
// replies pointing at their parents where those are among the results.
std::vector<Placed> placeHits(const std::vector<SearchHit>& hits, bool& renumbered) {
    using Group = std::tuple<bool, int64_t, uint16_t>;
    std::map<Group, uint16_t> conferences;
    // The index of the first hit with each number in its conference: it shows clashes in the first
    // pass and finds parents in the second.
    std::map<std::pair<uint16_t, uint32_t>, std::size_t> byNumber;
    std::vector<Placed> placed(hits.size());
    renumbered = false;
    for (std::size_t k = 0; k < hits.size(); ++k) {
        const SearchHit& h = hits[k];
        // A board's conference is shared by all its packets, while one without a board number
        // belongs to its packet alone. The flag in front keeps board 5 and packet 5 apart.
        Group group{h.onBoard, h.onBoard ? h.board : h.packet, h.conference};
        // The size is taken before the insertion, so the first group gets 1; a group already there
        // keeps its number.
        auto [at, added] = conferences.try_emplace(group, static_cast<uint16_t>(conferences.size() + 1));
        placed[k].conference = at->second;
        if (h.number == 0 || h.number > 0xFFFF || !byNumber.emplace(std::pair(at->second, h.number), k).second) {
            renumbered = true;
        }
    }
    // A second pass, because a single clash anywhere renumbers the whole file, and that is known
    // only once every hit has been seen.
    for (std::size_t k = 0; k < hits.size(); ++k) {
        const SearchHit& h = hits[k];
        if (!renumbered) {
            placed[k].number = static_cast<uint16_t>(h.number);
            // The reply number stays even if its parent is not among the results; one beyond 16
            // bits becomes 0, no reply.
            placed[k].reply = h.reply <= 0xFFFF ? static_cast<uint16_t>(h.reply) : 0;
            continue;
        }
        // The hit at index 2 becomes message 3; if it answers number 40 of its conference, and
        // that hit stands at index 0, its reply becomes 1. The 65,000 results a search may take
        // keep k + 1 within 16 bits.
        placed[k].number = static_cast<uint16_t>(k + 1);
        auto parent = byNumber.find(std::pair(placed[k].conference, h.reply));
        placed[k].reply = h.reply != 0 && parent != byNumber.end() ? static_cast<uint16_t>(parent->second + 1) : 0;
    }
    return placed;
}

// Needs placed in step with results.hits, and the headers already filled in, since the private
// flag and missing conference names come from them. Hits not known by a board's number are left
// out of the map.
ResultMap mapOf(ArchiveDb& db, const SearchResults& results, const std::vector<Placed>& placed) {
    ResultMap map;
    map.query = results.query;
    // An archive of version 1 has no utf8 column; the constant 0 stands in for it, so that column
    // 3 can be read either way.
    Statement board(db.handle(), db.boardsKeepUtf8() ? "SELECT bbs, qwke, user, utf8 FROM boards WHERE id = ?1"
                                                     : "SELECT bbs, qwke, user, 0 FROM boards WHERE id = ?1");
    Statement conference(db.handle(), "SELECT name FROM conferences WHERE board = ?1 AND number = ?2");
    std::map<int64_t, std::string> boards;  // by the archive's number, the board's ID
    std::map<uint16_t, bool> conferences;
    std::set<std::pair<int64_t, uint16_t>> held;  // the boards' conferences among the results
    std::set<int64_t> packets;
    for (std::size_t k = 0; k < results.hits.size(); ++k) {
        const SearchHit& h = results.hits[k];
        if (!h.onBoard) continue;
        if (boards.emplace(h.board, h.bbsId).second) {
            board.bind(1, h.board);
            if (board.step()) {
                map.boards.push_back({std::string(board.text(0)), board.integer(1) != 0, std::string(board.text(2)),
                                      board.integer(3) != 0});
            }
            board.reset();
        }
        if (packets.insert(h.packet).second) map.packets.push_back({h.fingerprint, h.packetName});
        if (conferences.emplace(placed[k].conference, true).second) {
            conference.bind(1, h.board).bind(2, h.conference);
            // A conference the archive has no name for takes the one in the message's header.
            std::string name = conference.step() ? std::string(conference.text(0)) : h.header.conference;
            conference.reset();
            map.conferences.push_back({placed[k].conference, h.bbsId, h.conference, name});
            held.emplace(h.board, h.conference);
        }
        // Pairs the number in the file with the one on the board: a message 70000 renumbered to 3
        // is entered with both.
        map.messages.push_back({placed[k].conference, placed[k].number, h.number,
                                (h.header.flags & kFlagPrivate) != 0, h.fingerprint, h.messageId});
    }
    // A new message may go to any conference of the boards.
    Statement others(db.handle(), "SELECT number, name FROM conferences WHERE board = ?1 ORDER BY number");
    for (const auto& [id, bbsId] : boards) {
        others.bind(1, id);
        while (others.step()) {
            const auto number = static_cast<uint16_t>(others.integer(0));
            if (held.count(std::pair(id, number)) == 0) {
                // Conferences in the file count from 1, so 0 marks one that holds none of the
                // results.
                map.conferences.push_back({0, bbsId, number, std::string(others.text(1))});
            }
        }
        others.reset();
    }
    return map;
}

ResultsWritten writeResults(SearchResults& results, const std::string& name, const std::string& archivePath) {
    ResultsWritten written;
    const std::string grab = name + ".hg";
    const std::string mapPath = resultMapNameFor(name);
    // Results replace only results: never a board's packet (its import's
    // map beside it, whatever map of results was left) or another grab file.
    if (nameTaken(grab) && nameTaken(mapNameFor(name))) {
        throw ArchiveError(grab + " is a board's packet, not search results; it stays");
    }
    // Past both tests, a name is either free or has a result map and no packet map beside it.
    if (nameTaken(grab) && !nameTaken(mapPath)) {
        throw ArchiveError(grab + " is a grab file of its own, not search results; it stays");
    }
    // Taken before the output is opened and declared ahead of it, so that it is let go last.
    HeldLock lock;
    if (lockGrabFile(grab, lock) == Locking::kBusy) throw ArchiveError(grab + " is in use by a reader");

    std::vector<Placed> placed = placeHits(results.hits, written.renumbered);
    ArchiveDb db(archivePath, OpenFor::kExisting);
    // Keeps the records and the names for the map to one state of the archive, even if another
    // program writes to it meanwhile.
    ReadTransaction reading(db);
    Statement record(db.handle(), "SELECT data FROM records WHERE id = ?1");
    RecordUnpacker unpacker;
    StreamHash grabHash;
    OutputFile out(grab);
    if (!out.isOpen()) throw ArchiveError(grab + " cannot be written");
    std::string bytes;
    for (std::size_t k = 0; k < results.hits.size(); ++k) {
        record.bind(1, results.hits[k].message);
        if (!record.step()) throw ArchiveError("a message went from the archive while it was searched");
        bytes.assign(unpacker.unpack(record.blob(0)));
        record.reset();
        auto* header = reinterpret_cast<unsigned char*>(bytes.data());
        // Decoded before the three fields below are overwritten, so the hit's header keeps the
        // numbers of the stored record, while the file gets the new ones.
        results.hits[k].header = decodeHeader(header);
        put16(header, header_field::kConferenceNumberAt, placed[k].conference);
        put16(header, header_field::kMessageNumberAt, placed[k].number);
        put16(header, header_field::kReplyToAt, placed[k].reply);
        out.write(bytes.data(), bytes.size());
        // Hashes the patched bytes, just as they go to the file, so that the map's grabHash fits
        // the grab file and not the stored records.
        grabHash.add(bytes);
        ++written.records;
    }
    // The map reads the headers just filled in.
    ResultMap map = mapOf(db, results, placed);
    map.grabHash = grabHash.hex();
    const std::string mapText = formatResultMap(map);
    // The order matters: the map is written only once the grab file is finished, and the grab file
    // published only once the map is written. A failure at one step keeps the later ones from
    // running.
    if (!out.finish() ||
        !writeFileAtomically(mapPath, mapText.data(), mapText.size(), permissionsOf(mapPath), DiskFlush::kWhenReplacing) ||
        !out.publish()) {
        throw ArchiveError(grab + " cannot be written");
    }
    // Marks of earlier results would mark other messages.
    std::remove((name + ".rdx").c_str());
    return written;
}

}  // namespace

std::string queryProblem(std::string_view query) {
    // Only spaces count as empty here; a lone tab is refused below as a control character.
    if (query.find_first_not_of(' ') == std::string_view::npos) return "there are no words to search for";
    if (query.size() > kLongestQuery) return strFormat("the search is longer than %zu bytes", kLongestQuery);
    for (std::size_t i = 0; i < query.size();) {
        unsigned char c = static_cast<unsigned char>(query[i]);
        if (c < 0x20 || c == 0x7F) return "the search holds a control character";
        if (c < 0x80) {
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        // A length of 0 means no valid sequence and must end the loop, since i would not move on.
        // An é takes two bytes and moves i by 2.
        std::size_t length = decodeUtf8(query, i, codePoint);
        if (length == 0) return "the search is not UTF-8 text";
        i += length;
    }
    return "";
}

SearchResults searchArchive(std::string_view query, uint32_t most, HitHeaders headers,
                            const std::string& archivePath) {
    SearchResults failed;
    failed.query = std::string(query);
    std::string problem = queryProblem(query);
    // The query's own fault is reported first; the range is looked at only when the query passes.
    if (problem.empty() && (most == 0 || most > kMostResults)) {
        problem = strFormat("at most 1 to %u results can be taken", kMostResults);
    }
    try {
        if (problem.empty()) return runSearch(query, most, headers, archivePath);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    // Reached with the reason from the checks or from an exception. The result carries the query
    // but no hits, even if some had been read.
    failed.failure = "Search failed: " + problem + ".";
    return failed;
}

ResultsWritten writeSearchResults(SearchResults& results, const std::string& name,
                                  const std::string& archivePath) {
    try {
        return writeResults(results, name, archivePath);
    } catch (const std::exception& e) {
        // A fresh result, so records is 0 however many were written before the fault. Headers
        // already filled into the caller's hits stay.
        ResultsWritten failed;
        failed.failure = "Writing the results failed: " + std::string(e.what()) + ".";
        return failed;
    }
}

}  // namespace novu::archive
