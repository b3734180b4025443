#include "qwk/reply_binding.h"

#include "frame/atomic_file.h"
#include "frame/format.h"
#include "packet/reply_packet.h"
#include "qwk/control_file.h"
#include "qwk/fingerprint.h"
#include "qwk/qwk_error.h"
#include "qwk/whole_file.h"

namespace novu::qwk {

namespace {

constexpr std::string_view kFirstLine = "novu-binding 1";
constexpr uint64_t kMaxBindingBytes = 64u << 10;
// The line count: recount mode rewrites it.
constexpr std::size_t kCheckedBytes = 128;

// A value as one line holds it: a line end in it (a grab name may hold any
// byte) becomes '?'.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = '?';
    }
    return text;
}

std::string_view word(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::size_t end = rest.find(' ');
    std::string_view w = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return w;
}

std::string_view rest(std::string_view text) {
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

template <typename Number>
bool number(std::string_view text, uint64_t max, Number& value) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) return false;
    value = static_cast<Number>(v);
    return true;
}

constexpr uint64_t kMaxTime = uint64_t{1} << 62;

}  // namespace

std::string formatBinding(const ReplyBinding& b) {
    std::string out(kFirstLine);
    out += '\n';
    out += "board " + b.board + "\n";
    out += "packet " + b.fingerprint + " " + oneLine(b.packetFile) + "\n";
    out += "grab " + oneLine(b.grabName) + "\n";
    out += "header " + b.headerCheck + "\n";
    out += strFormat("conference %u ", b.conference) + oneLine(b.conferenceName) + "\n";
    if (b.parent) {
        out += strFormat("parent %lu %u %d\n", static_cast<unsigned long>(b.parent->number), b.parent->conference,
                         b.parent->isPrivate ? 1 : 0);
    }
    if (b.exported) {
        out += strFormat("exported %lld ", static_cast<long long>(b.exported->time)) + oneLine(b.exported->rep) + "\n";
    }
    if (b.sent) out += strFormat("sent %lld\n", static_cast<long long>(*b.sent));
    return out;
}

ReplyBinding parseBinding(std::string_view text, const std::string& label) {
    ReplyBinding b;
    std::size_t k = 0;
    bool conference = false;
    forEachLine(text, [&](std::string_view line, std::size_t) {
        auto bad = [&] { return QwkError(label + strFormat(":%zu: damaged line", k)); };
        if (++k == 1) {
            if (line != kFirstLine) throw QwkError(label + ": not a reply binding of NOVU");
            return true;
        }
        std::string_view keyword = word(line);
        if (keyword == "board") {
            b.board = cleanBbsId(rest(line));
        } else if (keyword == "packet") {
            b.fingerprint = std::string(word(line));
            b.packetFile = std::string(rest(line));
        } else if (keyword == "grab") {
            b.grabName = std::string(rest(line));
        } else if (keyword == "header") {
            b.headerCheck = std::string(word(line));
        } else if (keyword == "conference") {
            if (!number(word(line), 0xFFFF, b.conference)) throw bad();
            b.conferenceName = std::string(rest(line));
            conference = true;
        } else if (keyword == "parent") {
            ReplyParent p;
            int isPrivate = 0;
            if (!number(word(line), 0xFFFFFFFF, p.number) || !number(word(line), 0xFFFF, p.conference) ||
                !number(word(line), 1, isPrivate)) {
                throw bad();
            }
            p.isPrivate = isPrivate == 1;
            b.parent = p;
        } else if (keyword == "exported") {
            ReplyExport e;
            if (!number(word(line), kMaxTime, e.time)) throw bad();
            e.rep = std::string(rest(line));
            b.exported = e;
        } else if (keyword == "sent") {
            int64_t when = 0;
            if (!number(word(line), kMaxTime, when)) throw bad();
            b.sent = when;
        }
        return true;
    });
    if (k == 0) throw QwkError(label + ": not a reply binding of NOVU");
    if (b.board.empty() || !conference) throw QwkError(label + ": binds to no board");
    return b;
}

std::string bindingNameFor(const std::string& headerName) {
    std::string text = textNameFor(headerName);
    return text.substr(0, text.size() - 4) + ".bind";
}

std::string headerCheckOf(const unsigned char* headerBytes) {
    Fingerprint check;
    check.add(headerBytes, kCheckedBytes);
    return check.hex();
}

std::optional<ReplyBinding> readBinding(const std::string& path, const std::string& headerBytes) {
    if (headerBytes.size() < kReplyHeaderSize) return std::nullopt;
    std::string text;
    if (readWholeFile(path, kMaxBindingBytes, text) != WholeFile::kRead) return std::nullopt;
    try {
        ReplyBinding b = parseBinding(text, path);
        if (b.headerCheck != headerCheckOf(reinterpret_cast<const unsigned char*>(headerBytes.data()))) {
            return std::nullopt;
        }
        return b;
    } catch (const QwkError&) {
        return std::nullopt;
    }
}

bool writeBinding(const std::string& path, const ReplyBinding& binding) {
    const std::string text = formatBinding(binding);
    return writeFileAtomically(path, text.data(), text.size());
}

}  // namespace novu::qwk
