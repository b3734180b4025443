#include "archive/result_replies.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "archive/archive_db.h"
#include "archive/content_hash.h"
#include "archive/result_map.h"
#include "frame/file_open.h"
#include "packet/board_conferences.h"
#include "qwk/outbox.h"
#include "qwk/qwk_error.h"
#include "qwk/whole_file.h"

namespace novu::archive {

namespace {

// Far more than the map of the most results a search writes.
constexpr uint64_t kMaxMapBytes = 64u << 20;

// The hash of the open grab file, as the results' writer took it.
std::string hashOf(int fd, const std::string& label) {
    StreamHash hash;
    std::string buffer(64u << 10, '\0');
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ArchiveError(label + " cannot be read: " + std::strerror(errno));
        if (n == 0) return hash.hex();
        hash.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        at += n;
    }
}

// The results' map, and each board among them as the binding of a reply
// needs it: a map of the board's import, with the board's conferences and
// the results' messages in them.
struct Results {
    ResultMap map;
    std::vector<qwk::QwkMap> boards;  // in the order the map names them
    std::map<uint16_t, std::size_t> boardOfConference;  // the file's conference: its board
    std::map<std::pair<uint16_t, uint16_t>, std::size_t> messages;  // by the file's numbers, in map.messages
};

std::string packetName(const ResultMap& map, const std::string& fingerprint) {
    for (const ResultPacket& p : map.packets) {
        if (p.fingerprint == fingerprint) return p.name;
    }
    return "";
}

Results readResults(const std::string& grabName, int grab) {
    const std::string mapName = resultMapNameFor(grabName);
    std::string text;
    switch (qwk::readWholeFile(mapName, kMaxMapBytes, text)) {
        case qwk::WholeFile::kRead: break;
        case qwk::WholeFile::kMissing: throw ArchiveError(mapName + " is missing");
        case qwk::WholeFile::kNotRegular: throw ArchiveError(mapName + " is not an ordinary file");
        case qwk::WholeFile::kTooLarge: throw ArchiveError(mapName + " is too large for a map of results");
        case qwk::WholeFile::kFailed: throw ArchiveError(mapName + " cannot be read: " + std::strerror(errno));
    }
    Results r;
    r.map = parseResultMap(text, mapName);
    const std::string grabFile = grabName + ".hg";
    if (grab < 0) throw ArchiveError(grabFile + " could not be opened to check its map");
    if (hashOf(grab, grabFile) != r.map.grabHash) {
        throw ArchiveError(mapName + " is not the map of " + grabFile + " (a search writes both anew)");
    }
    std::map<std::string, std::size_t> byId;
    for (const ResultConference& c : r.map.conferences) {
        auto [at, added] = byId.try_emplace(c.bbsId, r.boards.size());
        if (added) {
            qwk::QwkMap board;
            board.bbsId = c.bbsId;
            for (const ResultBoard& b : r.map.boards) {
                if (b.bbsId == c.bbsId) {
                    board.userName = b.userName;
                    board.qwke = b.qwke;
                    board.utf8 = b.utf8;
                }
            }
            r.boards.push_back(std::move(board));
        }
        r.boards[at->second].conferences.push_back({c.qwkNumber, c.grabNumber, c.name});
        if (c.grabNumber != 0) r.boardOfConference.emplace(c.grabNumber, at->second);
    }
    for (std::size_t k = 0; k < r.map.messages.size(); ++k) {
        const ResultMessage& m = r.map.messages[k];
        auto board = r.boardOfConference.find(m.grabConference);
        if (board == r.boardOfConference.end()) continue;
        qwk::QwkMap& b = r.boards[board->second];
        b.messages.push_back({m.grabConference, m.grabNumber, m.qwkNumber, m.isPrivate});
        if (!m.messageId.empty()) {
            b.messageIds.resize(b.messages.size() - 1);
            b.messageIds.push_back(m.messageId);
        }
        // The newest packet of the board among the results (they stand
        // newest first) for its new messages.
        if (b.fingerprint.empty()) {
            b.fingerprint = m.packet;
            b.packetFile = packetName(r.map, m.packet);
        }
        r.messages.emplace(std::pair(m.grabConference, m.grabNumber), k);
    }
    return r;
}

// The board a reply goes to: the one of the message it answers, or for a
// new message the one whose conference its answer names. A QwkError naming
// the reply when there is none.
const qwk::QwkMap& boardOf(const Results& r, const std::optional<GrabMessageRef>& answered,
                          const qwk::OutboxReply& reply) {
    if (answered) {
        auto board = r.boardOfConference.find(answered->conference);
        if (board == r.boardOfConference.end()) {
            throw qwk::QwkError(reply.headerName + ": the message it answers came from no board's packet.");
        }
        return r.boards[board->second];
    }
    if (r.boards.empty()) throw qwk::QwkError(reply.headerName + ": no board's message is among the results.");
    std::vector<BoardConferences> lists;
    for (const qwk::QwkMap& b : r.boards) lists.push_back({b.bbsId, b.utf8, b.conferences});
    const BoardChoice choice = chooseBoardConference(lists, reply.header.conference);
    if (choice.kind == ConferenceChoice::kOne) return r.boards[static_cast<std::size_t>(choice.board - lists.data())];
    std::vector<const BoardConferences*> all;
    for (const BoardConferences& b : lists) all.push_back(&b);
    throw qwk::QwkError(reply.headerName + ": the conference \"" + reply.header.conference + "\" is " +
                        (choice.kind == ConferenceChoice::kSeveral ? "on " + boardNames(choice.boards, " and ")
                                                                   : "not on " + boardNames(all, " or ")) +
                        ".");
}

qwk::ReplyBinding bindingOf(const Results& r, const std::string& grabName, const WrittenReply& w) {
    const qwk::OutboxReply reply = qwk::loadReply("", w.headerName, replyPrefix(grabName));
    const std::optional<GrabMessageRef> answered = w.answered ? w.answered : w.parent;
    const qwk::QwkMap& board = boardOf(r, answered, reply);
    // The numbers of the message answered are the board's only by its line.
    auto message = answered ? r.messages.find(std::pair(answered->conference, answered->number)) : r.messages.end();
    if (answered && message == r.messages.end()) {
        throw qwk::QwkError(reply.headerName + ": the message it answers is not in " + resultMapNameFor(grabName) +
                            ".");
    }
    qwk::ReplyBinding b = qwk::bindThrough(board, grabName, reply, w.parent, w.utf8);
    if (answered) {
        // Written against the packet the message answered came in.
        const ResultMessage& m = r.map.messages[message->second];
        b.fingerprint = m.packet;
        b.packetFile = packetName(r.map, m.packet);
    }
    return b;
}

}  // namespace

ResultReplies::ResultReplies(const std::string& grabName)
    : grabName_(grabName), grab_(openRegularForReading(grabName + ".hg")) {}

std::string ResultReplies::bind(const std::vector<WrittenReply>& written) const {
    if (written.empty()) return "";
    Results results;
    try {
        results = readResults(grabName_, grab_.get());
    } catch (const std::exception& e) {
        return qwk::noneBoundBecause(std::string(e.what()) + ".") + "\n";
    }
    std::string notes;
    for (const std::string& note :
         qwk::writeBindings(written, [&](const WrittenReply& w) { return bindingOf(results, grabName_, w); })) {
        notes += note + "\n";
    }
    return notes;
}

}  // namespace novu::archive
