#include "qwk/rep_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frame/atomic_file.h"
#include "frame/format.h"
#include "frame/strings.h"
#include "packet/byte_fields.h"
#include "packet/board_conferences.h"
#include "packet/reply_packet.h"
#include "qwk/control_file.h"
#include "qwk/headers_file.h"
#include "qwk/outbox.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_header.h"
#include "qwk/whole_file.h"
#include "qwk/zip_archive.h"

namespace novu::qwk {

namespace {

// The largest reply text a REP takes: BBSID.MSG counts a message's blocks
// in six digits, and no board wants more.
constexpr uint64_t kMaxReplyText = 64u << 20;
constexpr std::size_t kReplyFieldMax = 30;  // the bytes of a reply header's text field

// A reply file read whole, or a QwkError saying why what (the file, as
// the message names it) cannot be exported, never a part of it.
std::string readReplyFile(const std::string& path, const std::string& what) {
    std::string bytes;
    switch (readWholeFile(path, kMaxReplyText, bytes)) {
        case WholeFile::kRead: return bytes;
        case WholeFile::kNotRegular:
            throw QwkError(what + " is a link or no regular file; it is not exported.");
        case WholeFile::kTooLarge:
            throw QwkError(what + " is larger than the " + std::to_string(kMaxReplyText >> 20) +
                           " MiB a REP takes of a text; it is not exported.");
        case WholeFile::kMissing: case WholeFile::kFailed: break;
    }
    throw QwkError(what + " cannot be read: " + std::strerror(errno) + ".");
}

// A reply text: CR dropped, a byte 0x1A ends the text, lines end at LF; a
// last line without one is kept. A line that is valid UTF-8 (the editor's)
// is turned into the code page; one that is not is taken as code page bytes
// (quoted lines). A UTF-8 reply's lines are made UTF-8 the other way round.
std::vector<std::string> replyLines(std::string text, bool utf8) {
    std::vector<std::string> lines;
    std::size_t end = text.find('\x1a');
    if (end != std::string::npos) text.resize(end);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (utf8) {
            line = toUtf8(line);
        } else {
            if (isUtf8WithNonAscii(line)) line = utf8ToCp437(line);
            // 0xE3 ends a line in the packet: the text cannot hold it.
            std::replace(line.begin(), line.end(), static_cast<char>(kLineEnd), '?');
        }
        lines.push_back(std::move(line));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return lines;
}

// A reply header's field of a UTF-8 reply: a field filled to its last byte
// may have been cut inside a character.
std::string utf8Field(const std::string& field) {
    return toUtf8(field.size() >= kReplyFieldMax ? withoutCutCharacter(field) : std::string_view(field));
}

// A field as a kludge line or a HEADERS.DAT value holds it: a line end
// (0xE3 in the code page's text, CR or LF) would end it early.
std::string oneLine(std::string text, bool utf8) {
    for (char& c : text) {
        if ((!utf8 && static_cast<unsigned char>(c) == kLineEnd) || c == '\r' || c == '\n') c = '?';
    }
    return text;
}

// The keys a reply's section of HEADERS.DAT holds: Utf8 for a UTF-8 reply,
// To and Subject whole (every section names them, so that none is empty),
// the sender when the header cuts it, and the Message-ID answered.
std::vector<HeaderLine> headerLinesOf(const RepMessage& r) {
    std::vector<HeaderLine> lines;
    if (r.utf8) lines.push_back({"Utf8", "true", " = "});
    lines.push_back({"To", oneLine(r.to, r.utf8)});
    lines.push_back({"Subject", oneLine(r.subject, r.utf8)});
    if (r.from.size() > kNameSize) lines.push_back({"Sender", oneLine(r.from, r.utf8)});
    if (!r.inReplyTo.empty()) lines.push_back({"In-Reply-To", r.inReplyTo});
    return lines;
}

// A field as the header's 25 bytes hold it: a UTF-8 one cut between
// characters.
std::string headerField(const std::string& text, bool utf8) {
    return utf8 ? cutCharacters(text, kNameSize) : text.substr(0, std::min(text.size(), kNameSize));
}

// The date of a reply: its text file's.
QwkDate dateOf(const std::string& textPath) {
    struct stat info {};
    std::time_t when = ::lstat(textPath.c_str(), &info) == 0 ? info.st_mtime : std::time(nullptr);
    std::tm local {};
    if (::localtime_r(&when, &local) == nullptr) return QwkDate{};
    return QwkDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

// The replies the export sends: the board's pending ones, and those of the
// prefix bound to none when the board is the only one to claim them (bound
// now, as they go).
std::vector<OutboxReply> repliesToSend(const QwkMap& map, const std::string& grabName) {
    std::vector<OutboxReply> replies = pendingReplies(map.bbsId);
    const std::string prefix = replyPrefix(grabName);
    std::vector<OutboxReply> unbound = unboundReplies(prefix);
    if (unbound.empty()) return replies;
    std::string names;
    for (std::size_t i = 0; i < unbound.size(); ++i) names += (i == 0 ? "" : ", ") + unbound[i].headerName;
    // The board exported claims them too, also when its grab file lies
    // elsewhere.
    std::vector<std::string> claimants = prefixClaimants(prefix);
    if (std::find(claimants.begin(), claimants.end(), map.bbsId) == claimants.end()) {
        claimants.insert(std::lower_bound(claimants.begin(), claimants.end(), map.bbsId), map.bbsId);
    }
    if (claimants.size() != 1) {
        std::string boards;
        for (std::size_t i = 0; i < claimants.size(); ++i) {
            boards += (i == 0 ? "" : i + 1 == claimants.size() ? " and " : ", ") + claimants[i];
        }
        throw QwkError(names + (unbound.size() == 1 ? " is" : " are") + " bound to no board, and " + boards +
                       " could each claim the prefix " + prefix + "; bind each to its board (grabtool bind " +
                       grabName + " " + unbound[0].headerName + ") or move it away.");
    }
    for (OutboxReply& r : unbound) {
        ReplyBinding b = bindThrough(map, grabName, r, std::nullopt, map.utf8);
        if (!writeBinding(r.bindingPath(), b)) {
            throw QwkError(r.bindingPath() + ": cannot be written: " + std::strerror(errno) + ".");
        }
        r.binding = std::move(b);
        replies.push_back(std::move(r));
    }
    return replies;
}

// Removes the file at path when it is a regular one: what an export that
// stopped must not leave to be uploaded.
bool removeStaleRep(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(path.c_str()) == 0;
}

ExportResult writeRep(const QwkMap& map, const std::string& grabName, const std::string& repPath) {
    std::vector<OutboxReply> sending = repliesToSend(map, grabName);
    if (sending.empty()) throw NothingToExport("no reply to " + map.bbsId + " waits here: nothing to export.");
    const RepForm form = repFormOf(map);
    ExportResult result;
    result.repPath = repPath;
    std::vector<RepMessage> replies;
    for (const OutboxReply& reply : sending) {
        const ReplyBinding& b = *reply.binding;
        RepMessage r;
        r.conference = b.conference;
        r.utf8 = b.utf8;
        r.to = r.utf8 ? utf8Field(reply.header.to) : reply.header.to;
        r.from = r.utf8 ? utf8Field(reply.header.from) : reply.header.from;
        r.subject = r.utf8 ? utf8Field(reply.header.subject) : reply.header.subject;
        if (b.parent) {
            r.reference = b.parent->number;
            r.isPrivate = b.parent->isPrivate;  // a private message is answered privately
            r.inReplyTo = b.parent->messageId;
        }
        const std::string textPath = reply.textPath();
        r.lines = replyLines(readReplyFile(textPath, reply.headerName + ": its text " + textPath), r.utf8);
        r.date = dateOf(textPath);
        std::vector<std::string> cut = cutFields(r, form);
        auto sent = [&cut, &r](const std::string& field, const std::string& text) {
            return std::find(cut.begin(), cut.end(), field) == cut.end() ? text : headerField(text, r.utf8);
        };
        result.replies.push_back({reply.headerName, r.utf8, b.conference, b.conferenceName, sent("to", r.to),
                                  sent("subject", r.subject), cut});
        replies.push_back(std::move(r));
    }

    RepFiles files = encodeRep(map.bbsId, replies, form);
    std::vector<std::pair<std::string, std::string>> members = {{map.bbsId + ".MSG", std::move(files.msg)}};
    if (form == RepForm::kHeaders) members.emplace_back("HEADERS.DAT", std::move(files.headers));
    std::string zip = zipArchive(members, std::time(nullptr));
    if (!writeFileAtomically(repPath, zip.data(), zip.size())) throw QwkError(repPath + ": cannot be written.");

    // Each reply notes the REP it went out in, and when: the next import
    // asks whether it was uploaded, `sent` finds it.
    struct stat info {};
    const int64_t written = ::stat(repPath.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime)
                                                                : static_cast<int64_t>(std::time(nullptr));
    for (const OutboxReply& reply : sending) {
        ReplyBinding b = *reply.binding;
        b.exported = ReplyExport{written, repPath};
        if (!writeBinding(reply.bindingPath(), b)) {
            result.notes.push_back(reply.bindingPath() + ": cannot be written: " + std::strerror(errno) +
                                   "; the next import will not ask whether " + reply.headerName + " was uploaded.");
        }
    }
    return result;
}

}  // namespace

RepForm repFormOf(const QwkMap& map) {
    return map.headers ? RepForm::kHeaders : map.qwke ? RepForm::kKludges : RepForm::kPlain;
}

std::vector<std::string> cutFields(const RepMessage& r, RepForm form) {
    std::vector<std::string> cut;
    auto check = [&](const char* name, const std::string& text, bool carried) {
        if (text.size() > kNameSize && !carried) cut.push_back(name);
    };
    check("to", r.to, form != RepForm::kPlain);
    check("from", r.from, form == RepForm::kHeaders);
    check("subject", r.subject, form != RepForm::kPlain);
    return cut;
}

RepFiles encodeRep(const std::string& bbsId, const std::vector<RepMessage>& replies, RepForm form) {
    RepFiles files;
    std::string& out = files.msg;
    out.assign(kBlockSize, ' ');
    std::memcpy(out.data(), bbsId.data(), std::min(bbsId.size(), kBlockSize));
    for (const RepMessage& r : replies) {
        const char lineEnd = r.utf8 ? '\n' : static_cast<char>(kLineEnd);
        std::string text;
        if (r.utf8 && form != RepForm::kHeaders) text += std::string("\x01" "CHRS: UTF-8 4") + lineEnd;
        if (form == RepForm::kKludges) {
            std::string kludges;
            if (r.to.size() > kNameSize) kludges += "To: " + oneLine(r.to, r.utf8) + lineEnd;
            if (r.subject.size() > kNameSize) kludges += "Subject: " + oneLine(r.subject, r.utf8) + lineEnd;
            if (!kludges.empty()) text += kludges + lineEnd;
        }
        if (form == RepForm::kHeaders) files.headers += headersSection(out.size(), headerLinesOf(r));
        for (const std::string& line : r.lines) {
            text += line;
            text += lineEnd;
        }
        if (text.empty()) text += lineEnd;  // at least one text block
        QwkHeader h;
        h.status = r.isPrivate ? '*' : ' ';
        h.number = fieldValue(r.conference);  // a REP's number field holds the conference
        h.date = r.date;
        h.to = headerField(r.to, r.utf8);
        h.from = headerField(r.from, r.utf8);
        h.subject = headerField(r.subject, r.utf8);
        h.reference = fieldValue(r.reference);
        h.conference = r.conference;
        appendQwkMessage(out, h, std::move(text));
    }
    return files;
}

ExportResult exportReplies(const std::string& grabName, const std::string& outPath) {
    QwkMap map = readQwkMap(mapNameFor(grabName));
    const std::string repPath = outPath.empty() ? map.bbsId + ".REP" : outPath;
    try {
        return writeRep(map, grabName, repPath);
    } catch (const NothingToExport& e) {
        std::string text = e.what();
        if (removeStaleRep(repPath)) text += " " + repPath + " removed: none of its replies waits any more.";
        throw NothingToExport(text);
    } catch (const QwkError& e) {
        std::string text = std::string(e.what()) + " Nothing written.";
        if (removeStaleRep(repPath)) text += " " + repPath + " removed, as it does not hold the replies to send.";
        throw QwkError(text);
    }
}

bool hasRepliesToExport(const std::string& grabName) {
    std::optional<BoardConferences> board = readBoardConferences(grabName);
    if (board && !pendingReplies(cleanBbsId(board->board)).empty()) return true;
    return !unboundReplies(replyPrefix(grabName)).empty();
}

std::vector<std::string> exportSummary(const ExportResult& result) {
    std::vector<std::string> lines;
    for (const ExportedReply& r : result.replies) {
        std::string line = describeReply(r.headerFile, r.conference, r.conferenceName, r.to, r.subject, r.utf8);
        if (!r.cut.empty()) {
            std::string fields;
            for (std::size_t i = 0; i < r.cut.size(); ++i) {
                fields += (i == 0 ? "" : i + 1 == r.cut.size() ? " and " : ", ") + r.cut[i];
            }
            line += " (" + fields + " cut to the board's 25 characters)";
        }
        lines.push_back(line);
    }
    std::size_t n = result.replies.size();
    lines.push_back(strFormat("%zu repl%s written to %s.", n, n == 1 ? "y" : "ies", result.repPath.c_str()));
    lines.insert(lines.end(), result.notes.begin(), result.notes.end());
    return lines;
}

}  // namespace novu::qwk
