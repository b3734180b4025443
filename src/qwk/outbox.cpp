/*
 * Ties replies in the current folder to a board by a binding file beside header and text, lists
 * what waits, and moves uploaded replies into numbered folders under the board's ".sent" folder
 * and back. The state lives on disk: lists are read anew through loadReply, and the exported and
 * sent fields of a binding tell how far a reply has come. markSent and unsendReplies take the
 * directory lock before they read and move. What stops a whole call is thrown as QwkError, while
 * the failure to move or bind a single reply mostly comes back as a line of text.
 */
#include "qwk/outbox.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <tuple>

#include "frame/file_open.h"
#include "frame/format.h"
#include "packet/board_conferences.h"
#include "packet/packet_locks.h"
#include "qwk/control_file.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_fields.h"
#include "qwk/whole_file.h"

namespace novu::qwk {

namespace {

// Limit for loadReply: a larger header file gets a problem text and is not decoded.
constexpr uint64_t kMaxHeaderBytes = 4096;

// An empty folder stands for the current one and leaves the name bare, without "./".
std::string inFolder(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The number between the prefix and the first dot: with a prefix of 3 characters "ABC12.zid" gives
// 12. The result is -1 when nothing or anything but digits stands there. At most 9 digits are
// taken, so stol cannot overflow even a 32-bit long.
long replyNumberOf(const std::string& name, std::size_t prefixLength) {
    std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot <= prefixLength) return -1;
    std::string digits = name.substr(prefixLength, dot - prefixLength);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(digits);
}

// Reply name order: by prefix, then by number, names without one last.
void sortReplies(std::vector<OutboxReply>& replies) {
    // false sorts before true, which puts numbered names first. Comparing the number as a number
    // sets ABC2 before ABC10, which a comparison of names would turn round. Names without a number
    // share an empty prefix and -1, so the name alone decides among them.
    auto key = [](const OutboxReply& r) {
        std::string prefix = r.number >= 0 ? r.headerName.substr(0, r.headerName.find_first_of("0123456789.")) : "";
        return std::make_tuple(r.number < 0, prefix, r.number, r.headerName);
    };
    std::sort(replies.begin(), replies.end(),
              [&key](const OutboxReply& a, const OutboxReply& b) { return key(a) < key(b); });
}

std::vector<OutboxReply> repliesIn(const std::string& folder, const std::string& prefix) {
    std::vector<OutboxReply> replies;
    // The search needs "." for the current folder, but loadReply gets the folder as given, so that
    // the paths of replies there stay bare names.
    for (const std::string& name : findReplyHeadersIn(folder.empty() ? "." : folder, prefix)) {
        replies.push_back(loadReply(folder, name, prefix));
    }
    sortReplies(replies);
    return replies;
}

// The conference of a grab number in the map.
const MapConference* conferenceOfGrab(const QwkMap& map, uint16_t grabNumber) {
    // The pointer leads into the map's own vector and is good only while the map lives unchanged.
    for (const MapConference& c : map.conferences) {
        if (c.grabNumber == grabNumber) return &c;
    }
    return nullptr;
}

// The message of a grab conference and number in the map.
const MapMessage* messageOf(const QwkMap& map, uint16_t grabConference, uint16_t grabNumber) {
    // A message number alone is not enough, so both conference and number must match. bindThrough
    // works out the message's index from this pointer, so it must point into map.messages and not
    // to a copy.
    for (const MapMessage& m : map.messages) {
        if (m.grabConference == grabConference && m.grabNumber == grabNumber) return &m;
    }
    return nullptr;
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return strFormat("%zu %s", n, n == 1 ? one : many);
}

std::string sentFolderOf(const std::string& board) { return board + ".sent"; }

bool isDirectory(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a link to a folder does not count as a folder.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The numbered folders of a sent folder, in order.
std::vector<unsigned long> sentFolders(const std::string& base) {
    std::vector<unsigned long> numbers;
    DIR* dir = ::opendir(base.c_str());
    // A board with nothing marked sent yet may have no such folder; that gives an empty list, not
    // an error.
    if (dir == nullptr) return numbers;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // At most 9 digits keep stoul in range; the test also passes over "." and "..".
        if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (isDirectory(base + "/" + name)) numbers.push_back(std::stoul(name));
    }
    ::closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// A new numbered folder in the board's sent folder, made as needed.
std::string newSentFolder(const std::string& board) {
    const std::string base = sentFolderOf(board);
    // EEXIST is the usual case from the second marking on. It does not tell what exists there,
    // hence the folder check that follows.
    if (::mkdir(base.c_str(), 0777) != 0 && errno != EEXIST) {
        throw QwkError(base + ": cannot be made: " + std::strerror(errno) + "; nothing marked");
    }
    if (!isDirectory(base)) throw QwkError(base + " is no folder (a link or a file): nothing marked");
    std::vector<unsigned long> taken = sentFolders(base);
    // One past the highest number, not the first gap: with 1 and 3 present the next is 4, so a
    // higher number was made later.
    unsigned long next = taken.empty() ? 1 : taken.back() + 1;
    for (int tries = 0; tries < 100; ++tries, ++next) {
        std::string folder = base + "/" + std::to_string(next);
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        // EEXIST here means a name that sentFolders did not report, such as a plain file called
        // "4", or a folder made in the meantime; the next number is tried. Any other error would
        // only repeat, so it ends the search.
        if (errno != EEXIST) throw QwkError(folder + ": cannot be made: " + std::strerror(errno) + "; nothing marked");
    }
    throw QwkError(base + ": no new folder can be made in it; nothing marked");
}

void takeDirectoryLock(HeldLock& claim, const char* what) {
    // Only kBusy stops the call; with any other result the work goes on. The caller's words in
    // what end up in the message and tell the user that nothing was changed, so the lock has to be
    // asked for before the first change.
    if (lockReplyDirectory(claim) == Locking::kBusy) {
        throw QwkError(std::string("another NOVU is writing a reply here: ") + what +
                       "; try again once it has written it");
    }
}

// Moves a reply's three files from one place to another, the binding
// written anew there; false, with errno set and the reply where it was
// (as far as the system allows), on a failure.
bool moveReply(const OutboxReply& from, const std::string& folder, const std::string& name,
               const ReplyBinding& binding) {
    // Serves only to build the three paths at the new place.
    OutboxReply to;
    to.folder = folder;
    to.headerName = name;
    // The order is binding, text, header. Replies are found by their headers, so the reply shows
    // up at the new place only when its text and binding already stand there.
    if (!writeBinding(to.bindingPath(), binding)) return false;
    if (std::rename(from.textPath().c_str(), to.textPath().c_str()) != 0) {
        // The clean-up calls may set errno themselves, and callers print it as the reason of the
        // failure, so it is saved and put back.
        int why = errno;
        ::unlink(to.bindingPath().c_str());
        errno = why;
        return false;
    }
    if (std::rename(from.headerPath().c_str(), to.headerPath().c_str()) != 0) {
        int why = errno;
        // The text has moved already and must go back beside its header, or the reply would be
        // split between two folders.
        std::rename(to.textPath().c_str(), from.textPath().c_str());
        ::unlink(to.bindingPath().c_str());
        errno = why;
        return false;
    }
    ::unlink(from.bindingPath().c_str());
    // The old binding is removed only after both renames, so a failed move still finds it in
    // place. Whether its removal succeeds does not change the result.
    return true;
}

// The header's fields are used only with a binding present: loadReply reads a binding only after
// it has decoded the header, so without one they may be empty.
std::string describe(const OutboxReply& r, const std::string& name) {
    if (!r.binding) return name + ": bound to no board";
    return describeReply(name, r.binding->conference, r.binding->conferenceName, r.header.to, r.header.subject,
                         r.binding->utf8);
}

std::string wentOut(const ReplyExport& e) { return "went out in " + e.rep + " on " + shortDate(e.time); }

}  // namespace

OutboxReply loadReply(const std::string& folder, const std::string& name, const std::string& prefix) {
    OutboxReply r;
    r.folder = folder;
    r.headerName = name;
    // An unusable header file does not throw here; it yields a reply with problem set and no
    // binding, so one bad file does not end a listing. bindThrough turns the problem into an
    // error.
    switch (readWholeFile(r.headerPath(), kMaxHeaderBytes, r.headerBytes)) {
        case WholeFile::kRead:
            // decodeReplyHeader gets a pointer without a length, so shorter files must be sorted
            // out before it is called.
            if (r.headerBytes.size() < kReplyHeaderSize) {
                r.problem = strFormat("%zu bytes, too short for a reply header", r.headerBytes.size());
            }
            break;
        case WholeFile::kNotRegular: r.problem = "a link or no regular file"; break;
        case WholeFile::kTooLarge: r.problem = "larger than a reply header"; break;
        case WholeFile::kMissing: case WholeFile::kFailed:
            r.problem = std::string("cannot be read: ") + std::strerror(errno);
            break;
    }
    if (r.problem.empty()) {
        r.header = decodeReplyHeader(reinterpret_cast<const unsigned char*>(r.headerBytes.data()));
        r.binding = readBinding(r.bindingPath(), r.headerBytes);
    }
    // A bound reply is numbered by the prefix of the grab name in its binding, whatever prefix the
    // caller gave. An unbound one depends on the caller's: with an empty prefix "ABC12.zid" gets
    // -1, as "ABC12" is not all digits.
    r.number = replyNumberOf(name, (r.binding ? replyPrefix(r.binding->grabName) : prefix).size());
    return r;
}

std::string OutboxReply::headerPath() const { return inFolder(folder, headerName); }
std::string OutboxReply::textPath() const { return inFolder(folder, textNameFor(headerName)); }
std::string OutboxReply::bindingPath() const { return inFolder(folder, bindingNameFor(headerName)); }

ReplyBinding bindThrough(const QwkMap& map, const std::string& grabName, const OutboxReply& reply,
                         const std::optional<GrabMessageRef>& parent, bool utf8) {
    // This must come first: a reply without a problem has enough header bytes for headerCheckOf
    // below, and its decoded header can be relied on. The closing period matters too, since
    // writeBindings adds a sentence to the text.
    if (!reply.problem.empty()) throw QwkError(reply.headerName + ": " + reply.problem + ".");
    ReplyBinding b;
    b.board = map.bbsId;
    b.fingerprint = map.fingerprint;
    b.packetFile = map.packetFile;
    b.grabName = grabName;
    b.headerCheck = headerCheckOf(reinterpret_cast<const unsigned char*>(reply.headerBytes.data()));
    const MapConference& conference = findConference(map, reply.header.conference, reply.headerName);
    b.conference = conference.boardNumber;
    b.conferenceName = conference.name;
    b.utf8 = utf8;
    // A parent given by the caller wins, as it may lie in another conference. Otherwise the
    // header's replyTo is looked up in the reply's own conference, where 0 means that the reply
    // answers nothing.
    const GrabMessageRef answered = parent.value_or(GrabMessageRef{conference.grabNumber, reply.header.replyTo});
    if (parent || reply.header.replyTo != 0) {
        if (const MapMessage* m = messageOf(map, answered.conference, answered.number)) {
            // The parent's conference is translated from its grab number to the board's number. If
            // the map does not list it, the conference the reply goes to is taken.
            const MapConference* in = conferenceOfGrab(map, m->grabConference);
            b.parent = ReplyParent{m->qwkNumber, in != nullptr ? in->boardNumber : conference.boardNumber, m->isPrivate,
                                   messageIdOf(map, static_cast<std::size_t>(m - map.messages.data()))};
        } else {
            // Not in the map: the number as the reply header has it.
            b.parent = ReplyParent{reply.header.replyTo, conference.boardNumber, false, ""};
        }
    }
    return b;
}

std::vector<std::string> bindWrittenReplies(const std::string& grabName, const std::vector<WrittenReply>& written) {
    std::vector<std::string> notes;
    // Without a map there is nothing to bind to, and the caller gets no note. A map that cannot be
    // read gives one note for all replies instead of one each.
    if (written.empty() || !nameTaken(mapNameFor(grabName))) return notes;
    QwkMap map;
    try {
        map = readQwkMap(mapNameFor(grabName));
    } catch (const QwkError& e) {
        notes.push_back(noneBoundBecause(std::string(e.what()) + "."));
        return notes;
    }
    const std::string prefix = replyPrefix(grabName);
    return writeBindings(written, [&](const WrittenReply& w) {
        return bindThrough(map, grabName, loadReply("", w.headerName, prefix), w.parent, w.utf8);
    });
}

std::vector<std::string> writeBindings(const std::vector<WrittenReply>& written,
                                       const std::function<ReplyBinding(const WrittenReply&)>& bindingOf) {
    std::vector<std::string> notes;
    for (const WrittenReply& w : written) {
        // Each reply is tried by itself: whatever bindingOf throws becomes a note, and the replies
        // after it are still bound.
        try {
            const ReplyBinding b = bindingOf(w);
            const std::string path = bindingNameFor(w.headerName);
            if (!writeBinding(path, b)) {
                throw QwkError(path + ": cannot be written: " + std::strerror(errno) + ".");
            }
        } catch (const std::exception& e) {
            notes.push_back(std::string(e.what()) + " " + w.headerName + " stays bound to no board.");
        }
    }
    return notes;
}

std::string noneBoundBecause(const std::string& why) { return "The replies written stay bound to no board: " + why; }

std::vector<OutboxReply> pendingReplies(const std::string& board) {
    std::vector<OutboxReply> pending;
    // No prefix is needed, as the board in the binding decides and not the name of the file.
    for (OutboxReply& r : repliesIn("", "")) {
        if (r.binding && r.binding->board == board) pending.push_back(std::move(r));
    }
    return pending;
}

std::vector<OutboxReply> unboundReplies(const std::string& prefix) {
    std::vector<OutboxReply> unbound;
    // An unbound reply names no board, so the prefix of its file name is all that links it to one.
    for (OutboxReply& r : repliesIn("", prefix)) {
        if (!r.binding) unbound.push_back(std::move(r));
    }
    return unbound;
}

std::vector<std::string> prefixClaimants(const std::string& prefix) {
    std::set<std::string> boards;
    DIR* dir = ::opendir(".");
    if (dir == nullptr) return {};
    // A set, because a grab with both a ".hg" and a ".qwkmap" file would otherwise be looked at
    // twice.
    std::set<std::string> grabNames;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        for (const char* extension : {".qwkmap", ".hg"}) {
            std::size_t length = std::strlen(extension);
            if (name.size() > length && name.compare(name.size() - length, length, extension) == 0 && name[0] != '.') {
                grabNames.insert(name.substr(0, name.size() - length));
            }
        }
    }
    ::closedir(dir);
    for (const std::string& grab : grabNames) {
        if (replyPrefix(grab) != prefix) continue;
        std::optional<BoardConferences> board = readBoardConferences(grab);
        // Grabs of one board fall together under its ID. When no ID can be had, a grab without a
        // map is named by its ".hg" file, and one with a map is reported as damaged; either way it
        // still counts as a claimant of the prefix.
        if (board && !cleanBbsId(board->board).empty()) {
            boards.insert(cleanBbsId(board->board));
        } else if (!nameTaken(mapNameFor(grab))) {
            boards.insert(grab + ".hg");
        } else {
            boards.insert(mapNameFor(grab) + " (damaged)");
        }
    }
    return std::vector<std::string>(boards.begin(), boards.end());
}

std::string describeReply(const std::string& name, uint16_t conference, const std::string& conferenceName,
                          const std::string& to, const std::string& subject, bool utf8) {
    return name + ": conference " + std::to_string(conference) + " " + shownText(conferenceName) + ", to " +
           shownText(to, utf8) + ", \"" + shownText(subject, utf8) + "\"";
}

std::string shortDate(int64_t time) {
    std::time_t t = static_cast<std::time_t>(time);
    std::tm local {};
    if (::localtime_r(&t, &local) == nullptr) return "?";
    // Month, day, year in local time: 7 March 2025 gives "03-07-25", as tm_mon counts from 0 and
    // tm_year from 1900 (125 % 100 = 25).
    return strFormat("%02d-%02d-%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
}

std::vector<UploadQuestion> uploadQuestions(const std::string& board, int64_t time) {
    std::vector<UploadQuestion> questions;
    std::map<std::pair<std::string, int64_t>, std::size_t> byRep;
    for (const OutboxReply& r : pendingReplies(board)) {
        const std::optional<ReplyExport>& e = r.binding->exported;
        // Replies not yet in a REP raise no question, nor do those exported at the given time or
        // later.
        if (!e || e->time >= time) continue;
        // Maps a REP to its place in questions. Name and time together are the key, so two exports
        // under the same file name get a question each. A new key receives the current size, which
        // is the index of the element added next.
        auto [at, added] = byRep.try_emplace({e->rep, e->time}, questions.size());
        if (added) questions.emplace_back();
        questions[at->second].replies.push_back(r.headerName);
        std::size_t n = questions[at->second].replies.size();
        // A REP's name as long as the bar has room for.
        std::string rep = shownText(e->rep);
        // A name of 25 characters or more keeps its last 21 behind "...", which makes 24 again.
        if (rep.size() > 24) rep = "..." + rep.substr(rep.size() - 21);
        // Written anew with each reply, so the last one leaves the full count in the prompt.
        questions[at->second].prompt = plural(n, "reply", "replies") + " went out in " + rep + " on " +
                                       shortDate(e->time) + "; were they uploaded? ";
    }
    for (UploadQuestion& q : questions) {
        // The words and the length 9 must match the prompt built above; if find came back
        // empty-handed, replace would throw.
        if (q.replies.size() == 1) q.prompt.replace(q.prompt.find("were they"), 9, "was it");
    }
    return questions;
}

std::vector<std::string> settleUploads(const std::string& grabName, const std::string& board,
                                       const std::vector<UploadQuestion>& questions, const AskYesNo& ask,
                                       const std::function<void(const std::string&)>& say) {
    std::vector<std::string> lines;
    for (const UploadQuestion& q : questions) {
        // There are three outcomes: no answer possible (said aloud, taken as no), no (the replies
        // stay pending and go out again), and yes. No lock is taken here while the user thinks;
        // markSent takes it for each REP.
        std::optional<bool> yes = ask(q.prompt);
        if (!yes) {
            say(q.prompt + "No terminal to answer on: taken as no; " +
                (q.replies.size() == 1 ? "it goes" : "they go") + " out again with the next REP (grabtool sent " +
                grabName + " marks " + (q.replies.size() == 1 ? "it" : "them") + " sent).\n");
            continue;
        }
        if (!*yes) continue;
        try {
            std::vector<std::string> marked = markSent(board, q.replies);
            lines.insert(lines.end(), marked.begin(), marked.end());
        } catch (const QwkError& e) {
            lines.push_back(std::string("Nothing marked sent: ") + e.what() + ".");
        }
    }
    return lines;
}

std::optional<int64_t> packetTime(const std::string& path) {
    struct stat info {};
    // stat follows links, so for a link this is the time of the file it leads to.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<int64_t>(info.st_mtime);
}

std::vector<std::string> markSent(const std::string& board, const std::vector<std::string>& names) {
    HeldLock claim;
    // Taken before the pending replies are read, so that the list is made under the lock.
    takeDirectoryLock(claim, "nothing marked");
    std::vector<OutboxReply> pending = pendingReplies(board);
    std::vector<OutboxReply> marked;
    // All names are checked before the first move, so one wrong name leaves every reply where it
    // was.
    for (const std::string& name : names) {
        auto found = std::find_if(pending.begin(), pending.end(),
                                  [&name](const OutboxReply& r) { return r.headerName == name; });
        if (found == pending.end()) throw QwkError(name + " is no reply waiting to go to " + board + "; nothing marked");
    }
    for (OutboxReply& r : pending) {
        bool named = std::find(names.begin(), names.end(), r.headerName) != names.end();
        // Without names, the replies that went out in a REP are taken; with names, exactly those,
        // exported or not. The loop runs over the pending replies, so a name given twice still
        // moves its reply once.
        if (names.empty() ? r.binding->exported.has_value() : named) marked.push_back(std::move(r));
    }
    if (marked.empty()) throw QwkError("no reply to " + board + " went out in a REP: nothing marked");

    // Made only now that at least one reply is to be moved, so a refused call leaves no empty
    // folder behind.
    const std::string folder = newSentFolder(board);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    std::vector<std::string> lines;
    std::size_t moved = 0;
    std::set<std::pair<std::string, int64_t>> reps;
    for (const OutboxReply& r : marked) {
        ReplyBinding b = *r.binding;
        // The exported field stays as it is beside the new date, so the binding still tells which
        // REP carried the reply.
        b.sent = now;
        if (!moveReply(r, folder, r.headerName, b)) {
            lines.push_back(r.headerName + ": cannot be moved to " + folder + "/: " + std::strerror(errno) +
                            "; it stays to be sent.");
            continue;
        }
        ++moved;
        lines.push_back(describe(r, r.headerName) + (b.exported ? " (" + wentOut(*b.exported) + ")" : ""));
        if (b.exported) reps.insert({b.exported->rep, b.exported->time});
    }
    std::string summary = plural(moved, "reply", "replies") + " marked sent, kept in " + folder + "/";
    // With nothing moved the new folder has no use; rmdir removes it only if it is empty.
    if (moved == 0) ::rmdir(folder.c_str());
    // A REP none of whose replies waits any more is not to be uploaded again.
    const std::vector<OutboxReply> left = pendingReplies(board);
    for (const std::pair<std::string, int64_t>& wentIn : reps) {
        const std::string& rep = wentIn.first;
        const int64_t time = wentIn.second;
        bool stillHolds = std::any_of(left.begin(), left.end(), [&wentIn](const OutboxReply& r) {
            const std::optional<ReplyExport>& e = r.binding->exported;
            return e && e->rep == wentIn.first && e->time == wentIn.second;
        });
        struct stat info {};
        // The REP goes only if it is a regular file whose modification time equals the export time
        // in the binding. A REP written later under the same name has another time and stays.
        if (!stillHolds && ::lstat(rep.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_mtime == time &&
            ::unlink(rep.c_str()) == 0) {
            summary += "; " + rep + " removed";
        }
    }
    lines.push_back(summary + ".");
    return lines;
}

std::vector<std::string> unsendReplies(const std::string& board, const std::vector<std::string>& items) {
    HeldLock claim;
    takeDirectoryLock(claim, "nothing put back");
    const std::string base = sentFolderOf(board);
    std::vector<OutboxReply> chosen;
    std::set<std::string> folders;
    for (const std::string& item : items) {
        std::size_t slash = item.find('/');
        // "3" means all replies of folder 3, "3/ABC12" the one called ABC12.zid. Without a slash
        // substr gets npos as its length and takes the whole item.
        std::string number = item.substr(0, slash);
        std::string name = slash == std::string::npos ? "" : item.substr(slash + 1);
        if (!name.empty() && name.find('.') == std::string::npos) name += ".zid";
        const std::string folder = base + "/" + number;
        // Only digits can name a folder here, so an item such as ".." cannot lead out of the
        // board's sent folder.
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || !isDirectory(folder)) {
            throw QwkError(item + ": " + board + " has no sent folder " + folder + "/; nothing put back");
        }
        std::vector<OutboxReply> in = repliesIn(folder, "");
        std::size_t before = chosen.size();
        for (OutboxReply& r : in) {
            // "3/ABC12" followed by "3" must not choose the same reply twice. Paths are compared
            // because the same name may stand in several sent folders.
            bool taken = std::any_of(chosen.begin(), chosen.end(), [&r](const OutboxReply& c) {
                return c.headerPath() == r.headerPath();
            });
            if (!taken && (name.empty() || r.headerName == name)) chosen.push_back(std::move(r));
        }
        if (chosen.size() == before) throw QwkError(item + ": no reply in " + folder + "/; nothing put back");
        folders.insert(folder);
    }
    std::vector<std::string> lines;
    std::size_t back = 0;
    for (const OutboxReply& r : chosen) {
        std::string name = r.headerName;
        OutboxReply there;
        there.headerName = name;
        // One taken name of the three is enough to need a new one, as rename would replace a file
        // already there. The check runs just before each move, so it also sees the replies put
        // back earlier in this call.
        if (nameTaken(there.headerPath()) || nameTaken(there.textPath()) || nameTaken(there.bindingPath())) {
            name = nextFreeReplyName(r.binding ? r.binding->grabName : board);
        }
        ReplyBinding b = r.binding.value_or(ReplyBinding{});
        // With both fields cleared the reply counts as never exported: outboxListing shows it as
        // in no REP yet, and uploadQuestions does not ask about it.
        b.sent.reset();
        b.exported.reset();
        bool moved = false;
        if (r.binding) {
            moved = moveReply(r, "", name, b);
        } else {
            // A reply of no board (its binding lost): its two files only.
            there.headerName = name;
            // Text first and header last, as in moveReply; if the text cannot be moved, the header
            // is not touched.
            moved = std::rename(r.textPath().c_str(), there.textPath().c_str()) == 0 &&
                    std::rename(r.headerPath().c_str(), there.headerPath().c_str()) == 0;
        }
        if (!moved) {
            lines.push_back(r.headerPath() + ": cannot be put back: " + std::strerror(errno) + ".");
            continue;
        }
        ++back;
        lines.push_back(r.headerPath() + " put back as " + describe(r, name));
    }
    for (const std::string& folder : folders) {
        // Emptied folders are looked at after all moves, since several items may have taken
        // replies from the same one.
        if (repliesIn(folder, "").empty()) {
            // Whatever else stands in it stays, and the folder with it.
            ::rmdir(folder.c_str());
        }
    }
    lines.push_back(plural(back, "reply", "replies") + " put back; the next export takes " +
                    (back == 1 ? "it" : "them") + " into the REP.");
    return lines;
}

std::vector<std::string> bindNamed(const std::string& grabName, const std::vector<std::string>& names) {
    QwkMap map = readQwkMap(mapNameFor(grabName));
    std::vector<OutboxReply> replies;
    for (const std::string& name : names) {
        // Every name is checked before anything is written, so the errors thrown in this loop can
        // promise that nothing was bound.
        if (!nameTaken(name)) throw QwkError(name + ": no such reply packet; nothing bound");
        OutboxReply r = loadReply("", name, replyPrefix(grabName));
        if (r.binding) {
            throw QwkError(name + " is bound to " + r.binding->board + " already; nothing bound");
        }
        replies.push_back(std::move(r));
    }
    std::vector<ReplyBinding> bindings;
    // All bindings are worked out before the first is written, because bindThrough throws on a bad
    // header. No parent is given, so the header's own reply number decides, and the map tells
    // whether the text counts as UTF-8.
    for (const OutboxReply& r : replies) bindings.push_back(bindThrough(map, grabName, r, std::nullopt, map.utf8));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // From here on a failure concerns one reply only; bindings already written stay.
        if (!writeBinding(replies[i].bindingPath(), bindings[i])) {
            lines.push_back(replies[i].bindingPath() + ": cannot be written: " + std::strerror(errno) + ".");
            continue;
        }
        // describe reads the conference from the binding; without this the line would say "bound
        // to no board".
        replies[i].binding = bindings[i];
        lines.push_back(describe(replies[i], replies[i].headerName) + ": bound to " + map.bbsId + ".");
    }
    return lines;
}

std::vector<std::string> outboxListing(const std::string& grabName) {
    const std::string board = readQwkMap(mapNameFor(grabName)).bbsId;
    std::vector<std::string> lines;
    std::vector<OutboxReply> pending = pendingReplies(board);
    // Replies bound to no board are listed too when their name has this grab's prefix, and
    // describe marks them as such.
    std::vector<OutboxReply> unbound = unboundReplies(replyPrefix(grabName));
    lines.push_back(pending.empty() && unbound.empty() ? "No reply waits to go to " + board + "."
                                                       : "Waiting to go to " + board + ":");
    for (const OutboxReply& r : pending) {
        const std::optional<ReplyExport>& e = r.binding->exported;
        lines.push_back("  " + describe(r, r.headerName) + " (" + (e ? wentOut(*e) : "in no REP yet") + ")");
    }
    for (const OutboxReply& r : unbound) lines.push_back("  " + describe(r, r.headerName));
    const std::string base = sentFolderOf(board);
    std::vector<std::string> sent;
    for (unsigned long number : sentFolders(base)) {
        const std::string folder = base + "/" + std::to_string(number);
        for (const OutboxReply& r : repliesIn(folder, "")) {
            // A reply whose binding is lost still appears in its folder, just without a date.
            std::string when = r.binding && r.binding->sent ? " (sent " + shortDate(*r.binding->sent) + ")" : "";
            sent.push_back("  " + describe(r, std::to_string(number) + "/" + r.headerName) + when);
        }
    }
    // The lines were gathered first because the heading depends on whether there are any.
    lines.push_back(sent.empty() ? "No reply to " + board + " marked sent." : "Sent, kept in " + base + "/:");
    lines.insert(lines.end(), sent.begin(), sent.end());
    return lines;
}

}  // namespace novu::qwk
