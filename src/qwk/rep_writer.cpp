#include "qwk/rep_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "frame/atomic_file.h"
#include "frame/format.h"
#include "frame/strings.h"
#include "packet/byte_fields.h"
#include "packet/reply_packet.h"
#include "qwk/zip_archive.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_header.h"
#include "qwk/whole_file.h"

namespace novu::qwk {

namespace {

constexpr std::size_t kMaxListed = 24;  // candidates named in a message

std::string upper(std::string text) {
    upcase(text.data());
    return text;
}

std::string firstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

std::string conferenceList(const std::vector<const MapConference*>& list) {
    std::string text;
    for (std::size_t i = 0; i < list.size() && i < kMaxListed; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(list[i]->qwkNumber) + " " + list[i]->name;
    }
    if (list.size() > kMaxListed) text += strFormat(" and %zu more", list.size() - kMaxListed);
    return text;
}

// The largest reply text a REP takes: BBSID.MSG counts a message's blocks
// in six digits, and no board wants more.
constexpr uint64_t kMaxReplyText = 64u << 20;

// A reply file read whole, or a QwkError saying why what (the file, as
// the message names it) cannot be exported, never a part of it.
std::string readReplyFile(const std::string& path, const std::string& what) {
    std::string bytes;
    switch (readWholeFile(path, kMaxReplyText, bytes)) {
        case WholeFile::kRead: return bytes;
        case WholeFile::kNotRegular:
            throw QwkError(what + " is a link or no regular file; it is not exported. Nothing written.");
        case WholeFile::kTooLarge:
            throw QwkError(what + " is larger than the " + std::to_string(kMaxReplyText >> 20) +
                           " MiB a REP takes of a text; it is not exported. Nothing written.");
        case WholeFile::kMissing: case WholeFile::kFailed: break;
    }
    throw QwkError(what + " cannot be read: " + std::strerror(errno) + ". Nothing written.");
}

// A reply text: CR dropped, a byte 0x1A ends the text, lines end at LF; a
// last line without one is kept. A line that is valid UTF-8 (the editor's)
// is turned into the code page; one that is not is taken as code page bytes
// (quoted lines).
std::vector<std::string> replyLines(std::string text) {
    std::vector<std::string> lines;
    std::size_t end = text.find('\x1a');
    if (end != std::string::npos) text.resize(end);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (isUtf8WithNonAscii(line)) line = utf8ToCp437(line);
        // 0xE3 ends a line in the packet: the text cannot hold it.
        std::replace(line.begin(), line.end(), static_cast<char>(kLineEnd), '?');
        lines.push_back(std::move(line));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return lines;
}

long replyNumberOf(const std::string& name, std::size_t prefixLength) {
    std::size_t dot = name.find('.');
    std::string digits = name.substr(prefixLength, dot == std::string::npos ? std::string::npos : dot - prefixLength);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(digits);
}


}  // namespace

std::string encodeMsgFile(const std::string& bbsId, const std::vector<RepMessage>& replies, bool qwke) {
    std::string out(kBlockSize, ' ');
    std::memcpy(out.data(), bbsId.data(), std::min(bbsId.size(), kBlockSize));
    for (const RepMessage& r : replies) {
        std::string text;
        if (qwke) {
            if (r.to.size() > kNameSize) text += "To: " + r.to + static_cast<char>(kLineEnd);
            if (r.from.size() > kNameSize) text += "From: " + r.from + static_cast<char>(kLineEnd);
            if (r.subject.size() > kNameSize) text += "Subject: " + r.subject + static_cast<char>(kLineEnd);
            if (!text.empty()) text += static_cast<char>(kLineEnd);
        }
        for (const std::string& line : r.lines) {
            text += line;
            text += static_cast<char>(kLineEnd);
        }
        QwkHeader h;
        h.status = r.isPrivate ? '*' : ' ';
        h.number = fieldValue(r.conference);  // a REP's number field holds the conference
        h.date = r.date;
        h.to = r.to;
        h.from = r.from;
        h.subject = r.subject;
        h.reference = fieldValue(r.reference);
        h.conference = r.conference;
        appendQwkMessage(out, h, std::move(text));
    }
    return out;
}

const MapConference& findConference(const QwkMap& map, const std::string& answer, const std::string& replyName) {
    const std::string wanted = upper(answer);
    std::vector<const MapConference*> exact, byWord, all;
    for (const MapConference& c : map.conferences) {
        all.push_back(&c);
        std::string name = upper(c.name);
        if (name == wanted) exact.push_back(&c);
        std::string word = firstWord(name);
        // The grab file holds at most 19 characters of a name.
        std::string shortWord = firstWord(name.substr(0, std::min<std::size_t>(name.size(), 19)));
        if (!wanted.empty() && (word == wanted || shortWord == wanted)) byWord.push_back(&c);
    }
    if (exact.size() == 1) return *exact[0];
    if (!wanted.empty() && wanted.size() <= 5 && wanted.find_first_not_of("0123456789") == std::string::npos) {
        unsigned long number = std::stoul(wanted);
        for (const MapConference& c : map.conferences) {
            if (c.qwkNumber == number) return c;
        }
    }
    if (exact.size() > 1) byWord = exact;
    if (byWord.size() == 1) return *byWord[0];
    if (byWord.size() > 1) {
        throw QwkError(replyName + ": the conference \"" + answer + "\" could be any of " + conferenceList(byWord) +
                       "; answer the conference number instead. Nothing written.");
    }
    throw QwkError(replyName + ": the conference \"" + answer + "\" is not in the packet (" +
                   (all.empty() ? std::string("it lists none") : "it has " + conferenceList(all)) +
                   "). Nothing written.");
}

ExportResult exportReplies(const std::string& grabName, const std::string& outPath) {
    const std::string prefix = replyPrefix(grabName);
    std::vector<std::string> names = findReplyHeaders(prefix);
    if (names.empty()) {
        throw QwkError("no reply packets " + prefix + "*.zid here: nothing to export, nothing written");
    }
    QwkMap map = readQwkMap(grabName + ".qwkmap");
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        long na = replyNumberOf(a, prefix.size()), nb = replyNumberOf(b, prefix.size());
        if ((na < 0) != (nb < 0)) return na >= 0;
        return na != nb ? na < nb : a < b;
    });

    std::unordered_map<uint32_t, const MapMessage*> messages;
    messages.reserve(map.messages.size());
    for (const MapMessage& m : map.messages) {
        messages.emplace((static_cast<uint32_t>(m.grabConference) << 16) | m.grabNumber, &m);
    }

    ExportResult result;
    result.repPath = outPath.empty() ? map.bbsId + ".REP" : outPath;
    std::vector<RepMessage> replies;
    for (const std::string& name : names) {
        const std::string headerBytes = readReplyFile(name, name);
        if (headerBytes.size() < kReplyHeaderSize) {
            throw QwkError(name + strFormat(": %zu bytes, too short for a reply header. Nothing written.",
                                            headerBytes.size()));
        }
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(headerBytes.data());
        ReplyHeader header = decodeReplyHeader(bytes);
        const MapConference& conference = findConference(map, header.conference, name);

        RepMessage r;
        r.conference = conference.qwkNumber;
        r.to = header.to;
        r.from = header.from;
        r.subject = header.subject;
        if (header.replyTo != 0) {
            auto found = messages.find((static_cast<uint32_t>(conference.grabNumber) << 16) | header.replyTo);
            if (found != messages.end()) {
                r.reference = found->second->qwkNumber;
                r.isPrivate = found->second->isPrivate;  // a private message is answered privately
            } else {
                r.reference = header.replyTo;
            }
        }
        const std::string textName = textNameFor(name);
        r.lines = replyLines(readReplyFile(textName, name + ": its text " + textName));
        struct stat info {};
        std::time_t when = ::lstat(textName.c_str(), &info) == 0 ? info.st_mtime : std::time(nullptr);
        std::tm local {};
        if (::localtime_r(&when, &local) != nullptr) {
            r.date = QwkDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
        }
        replies.push_back(std::move(r));
        result.replies.push_back({name, conference.qwkNumber, conference.name, header.to, header.subject});
    }

    std::string msg = encodeMsgFile(map.bbsId, replies, map.qwke);
    std::string zip = zipArchive({{map.bbsId + ".MSG", msg}}, std::time(nullptr));
    if (!writeFileAtomically(result.repPath, zip.data(), zip.size())) {
        throw QwkError(result.repPath + ": cannot be written. Nothing written.");
    }
    return result;
}

std::vector<std::string> exportSummary(const ExportResult& result) {
    std::vector<std::string> lines;
    for (const ExportedReply& r : result.replies) {
        lines.push_back(r.headerFile + ": conference " + std::to_string(r.conference) + " " +
                        shownText(r.conferenceName) + ", to " + shownText(r.to) + ", \"" + shownText(r.subject) +
                        "\"");
    }
    std::size_t n = result.replies.size();
    lines.push_back(strFormat("%zu repl%s written to %s.", n, n == 1 ? "y" : "ies", result.repPath.c_str()));
    return lines;
}

}  // namespace novu::qwk
