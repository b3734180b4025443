/*
 * Turns a reply's binding into lines of text and back, and ties it to one reply header by a check
 * of that header's bytes. formatBinding and parseBinding are the two directions of one format, so
 * a keyword changed in one must change in the other. readBinding reads the file under a size
 * limit, parses it and compares the stored check with one computed from the header it is given.
 * parseBinding reports bad text by throwing, while readBinding turns that into no binding.
 */
#include "qwk/reply_binding.h"

#include "frame/atomic_file.h"
#include "frame/format.h"
#include "frame/word_lines.h"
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

// A value as one line holds it: a line end in it becomes '?'.
std::string oneLine(std::string_view text) { return onOneLine(text, '?'); }

// 2 to the power 62, so a time accepted by parseBinding fits int64_t and its cast cannot turn
// negative.
constexpr uint64_t kMaxTime = uint64_t{1} << 62;

}  // namespace

// Lines for unset values are left out, and parseBinding then keeps the default. Free text stands
// last on its line because it may hold blanks and is read back as the rest of the line.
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
        if (!b.parent->messageId.empty()) out += "parent-id " + oneLine(b.parent->messageId) + "\n";
    }
    if (b.utf8) out += "utf8 1\n";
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
    std::string parentId;
    forEachLine(text, [&](std::string_view line, std::size_t) {
        // Captures the outer k by reference, which counts lines from 1, so the message names the
        // line being parsed. The k declared below for the parent's private mark is another
        // variable.
        auto bad = [&] { return QwkError(label + strFormat(":%zu: damaged line", k)); };
        if (++k == 1) {
            if (line != kFirstLine) throw QwkError(label + ": not a reply binding of NOVU");
            return true;
        }
        std::string_view keyword = nextWord(line);
        uint64_t n = 0, m = 0, k = 0;
        if (keyword == "board") {
            b.board = cleanBbsId(restOfLine(line));
        } else if (keyword == "packet") {
            b.fingerprint = std::string(nextWord(line));
            b.packetFile = std::string(restOfLine(line));
        } else if (keyword == "grab") {
            b.grabName = std::string(restOfLine(line));
        } else if (keyword == "header") {
            b.headerCheck = std::string(nextWord(line));
        } else if (keyword == "conference") {
            if (!wordNumber(nextWord(line), 0xFFFF, n)) throw bad();
            b.conference = static_cast<uint16_t>(n);
            b.conferenceName = std::string(restOfLine(line));
            // Conference 0 passes as a number, so this flag, not the value, tells whether the line
            // was there.
            conference = true;
        } else if (keyword == "parent") {
            if (!wordNumber(nextWord(line), 0xFFFFFFFF, n) || !wordNumber(nextWord(line), 0xFFFF, m) ||
                !wordNumber(nextWord(line), 1, k)) {
                throw bad();
            }
            b.parent = ReplyParent{static_cast<uint32_t>(n), static_cast<uint16_t>(m), k == 1, ""};
        } else if (keyword == "parent-id") {
            parentId = std::string(restOfLine(line));
        } else if (keyword == "utf8") {
            b.utf8 = nextWord(line) == "1";
        } else if (keyword == "exported") {
            if (!wordNumber(nextWord(line), kMaxTime, n)) throw bad();
            b.exported = ReplyExport{static_cast<int64_t>(n), std::string(restOfLine(line))};
        } else if (keyword == "sent") {
            if (!wordNumber(nextWord(line), kMaxTime, n)) throw bad();
            b.sent = static_cast<int64_t>(n);
        }
        return true;
    });
    if (k == 0) throw QwkError(label + ": not a reply binding of NOVU");
    if (b.board.empty() || !conference) throw QwkError(label + ": binds to no board");
    // The ID was kept aside until all lines were read, so parent-id may stand before or after
    // parent; without a parent line it is dropped.
    if (b.parent) b.parent->messageId = std::move(parentId);
    return b;
}

std::string bindingNameFor(const std::string& headerName) {
    std::string text = textNameFor(headerName);
    // Drops the four characters of the extension with its dot: GEN1.zms gives GEN1.bind.
    return text.substr(0, text.size() - 4) + ".bind";
}

// Reads the first 128 bytes whatever the caller passes, so the caller must have made sure of the
// length.
std::string headerCheckOf(const unsigned char* headerBytes) {
    Fingerprint check;
    check.add(headerBytes, kCheckedBytes);
    return check.hex();
}

std::optional<ReplyBinding> readBinding(const std::string& path, const std::string& headerBytes) {
    // Must come before headerCheckOf, which is given a bare pointer and cannot notice a short
    // header.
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
