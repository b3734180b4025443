// `grabtool import`, `grabtool export`, the outbox's `sent`, `unsend`,
// `bind` and `outbox`, and QWK packets made by `grabtool generate COUNT
// OUT.qwk`: the generator's records as the messages of a QWK packet, for
// benchmarks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_add.h"
#include "frame/atomic_file.h"
#include "frame/format.h"
#include "frame/utf8_text.h"
#include "grabtool.h"
#include "grabtool_generate.h"
#include "grabtool_output.h"
#include "packet/grab_record.h"
#include "qwk/control_file.h"
#include "qwk/packet_files.h"
#include "qwk/zip_archive.h"
#include "qwk/headers_file.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_fields.h"
#include "qwk/qwk_header.h"
#include "qwk/qwk_import.h"
#include "qwk/qwk_map.h"
#include "qwk/qwk_message.h"
#include "qwk/outbox.h"
#include "qwk/rep_writer.h"
#include "term/terminal_question.h"

namespace novu::grabtool {

namespace {

using namespace novu::qwk;

// One MESSAGES.DAT message from a grab record.
void appendMessage(std::string& out, const MessageHeader& h, const std::vector<std::string>& lines) {
    // Lines are joined into one string, each closed by kLineEnd, the last one too. A byte inside a
    // line that equals kLineEnd becomes '?', because a reader would otherwise break the line
    // there.
    std::string text;
    for (const std::string& line : lines) {
        for (char c : line) text += static_cast<unsigned char>(c) == kLineEnd ? '?' : c;
        text += static_cast<char>(kLineEnd);
    }
    QwkHeader q;
    // The status is a single character, so private wins over read: a private message that was read
    // gets '*', and its read flag does not reach the packet.
    q.status = (h.flags & kFlagPrivate) ? '*' : (h.flags & kFlagRead) ? '-' : ' ';
    q.number = fieldValue(h.messageNumber);
    // The record counts years from 1900, so 96 becomes 1996.
    q.date = QwkDate{1900 + h.year, h.month, h.day, h.hour, h.minute};
    q.to = h.to;
    q.from = h.from;
    q.subject = h.subject;
    q.reference = fieldValue(h.replyTo);
    q.conference = h.conferenceNumber;
    appendQwkMessage(out, q, std::move(text));
}

// A UTF-8 text shown as showBytes shows code page text: with utf8, its
// characters as themselves (but for C1 controls, as bytes).
std::string showUtf8Text(std::string_view text, bool utf8) {
    if (!utf8) return showBytes(text, false);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        Utf8Char c = utf8CharAt(text, i);
        // The length test leaves ASCII to showBytes, which also deals with control bytes. The
        // bound 0xA0 keeps out U+0080 to U+009F: U+0085, stored as C2 85, is valid and two bytes
        // long but is still shown as bytes.
        if (c.valid && c.length > 1 && c.codePoint >= 0xA0) {
            out.append(text.substr(i, c.length));
        } else {
            out += showBytes(text.substr(i, c.length), false);
        }
        i += c.length;
    }
    return out;
}

void printLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) print(stdout, line + "\n");
}

// A listing or a QwkError said, as the outbox's commands end.
int listed(const std::function<std::vector<std::string>()>& run) {
    // The work is passed in as a function so that it runs inside this try. Whatever a command
    // reads or writes must therefore happen in its lambda, or a QwkError would escape instead of
    // becoming a message and exit status 1.
    try {
        printLines(run());
        return 0;
    } catch (const QwkError& e) {
        complain(e.what());
        return 1;
    }
}

// The board of grab file name, by its map.
std::string boardOf(const std::string& name) { return readQwkMap(mapNameFor(name)).bbsId; }

}  // namespace

int generateQwk(const GrabGenOptions& options, const std::string& outPath) {
    // The file opens with one block of blanks bearing a text, and the messages are appended behind
    // it. Exactly 29 characters are copied, without the closing NUL, so the rest of the block
    // stays blank.
    std::string messages(kBlockSize, ' ');
    std::memcpy(messages.data(), "Produced by grabtool generate", 29);
    std::map<uint16_t, std::string> conferences;
    std::vector<unsigned char> record;
    // The sink gets one whole record per call: a header of kHeaderSize bytes, then lines that each
    // have a length byte in front. The bytes 3 'a' 'b' 'c' 0 give "abc" and an empty line, with
    // the position moving by 4 and then by 1. The walk relies on the last line ending exactly at
    // size.
    generateGrab(options, [&](const unsigned char* data, std::size_t size) {
        MessageHeader h = decodeHeader(data);
        std::vector<std::string> lines;
        std::size_t at = kHeaderSize;
        while (at < size) {
            std::size_t n = data[at];
            lines.emplace_back(reinterpret_cast<const char*>(data + at + 1), n);
            at += 1 + n;
        }
        // Both special numbers, 0xFFFE and 0xFFFF, must be replaced before the conference is
        // listed and the message written, so that the two places agree on 0.
        if (h.conferenceNumber >= 0xFFFE) {
            h.conferenceNumber = 0;  // bulletins: the main board
            h.conference = "Main Board";
        }
        // emplace keeps the first name seen for a number and ignores later ones. The map also
        // sorts by number, which is the order of the list in CONTROL.DAT.
        conferences.emplace(h.conferenceNumber, h.conference);
        appendMessage(messages, h, lines);
    });
    // CONTROL.DAT is read by line position, so the order and the empty line matter. The count
    // before the conference list is one less than the number of conferences: 12 conferences are
    // announced as 11.
    std::string control = "Generated Board\r\nNowhere\r\n000-000-0000\r\nSYSOP, Sysop\r\n0,GENBBS\r\n"
                          "01-02-1996,03:04:05\r\n" + options.userName + "\r\n\r\n0\r\n0\r\n" +
                          std::to_string(conferences.size() - 1) + "\r\n";
    for (const auto& [number, name] : conferences) control += std::to_string(number) + "\r\n" + name + "\r\n";
    control += "HELLO\r\nNEWS\r\nGOODBYE\r\n";
    std::string zip = zipArchive({{"CONTROL.DAT", control}, {"MESSAGES.DAT", messages}}, 820540800);
    if (!writeFileAtomically(outPath, zip.data(), zip.size())) {
        complain("cannot write " + outPath);
        return 1;
    }
    return 0;
}

// Gets the bytes of a message file either out of a packet (".qwk" or ".rep") or, for any other
// kind, straight from the file at path, then walks them message by message. Only failing to get
// the bytes returns 1; damage found during the walk is counted in the closing summary and the
// result is still 0.
int dumpQwkMessages(const std::string& path, const std::string& kind, bool utf8, std::FILE* out) {
    std::string bytes;
    std::string name;
    std::string headers;  // the packet's HEADERS.DAT, shown after the messages
    try {
        if (kind == ".qwk" || kind == ".rep") {
            auto isMessages = [&kind](const std::string& member) {
                return kind == ".qwk" ? member == "MESSAGES.DAT"
                                      : member.size() > 4 && member.compare(member.size() - 4, 4, ".MSG") == 0;
            };
            PacketFiles files = readPacket(path, [&isMessages](const std::string& member) {
                return isMessages(member) || member == "HEADERS.DAT";
            });
            // The text is copied before the erase, which destroys the string that found points to.
            // After the erase only message files are left, so an empty container means there is
            // none, and begin() cannot be HEADERS.DAT.
            if (const std::string* found = files.find("HEADERS.DAT")) headers = *found;
            files.members.erase("HEADERS.DAT");
            if (files.members.empty()) {
                complain(path + " holds no " + (kind == ".qwk" ? "MESSAGES.DAT" : "BBSID.MSG"));
                return 1;
            }
            name = files.members.begin()->first;
            bytes = std::move(files.members.begin()->second);
        } else {
            PacketFiles files;
            // "a/b/x.dat" splits into "a/b" and "x.dat"; a bare "x.dat" is looked for in ".". The
            // member is asked for in upper case, while the heading shows the name as it was typed.
            std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
            std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
            StreamResult read = streamMember(dir, upperAscii(base), [&bytes](const char* data, std::size_t size) {
                bytes.append(data, size);
            });
            // Thrown so that a file that is not found ends in the same catch as a packet that
            // cannot be read.
            if (!read.found) throw QwkError(path + ": cannot be read");
            name = base;
        }
    } catch (const QwkError& e) {
        complain(e.what());
        return 1;
    }
    auto put = [out](const std::string& text) { print(out, text); };
    // The division rounds down, so an incomplete last block shows only in the byte count.
    put(strFormat("# %s, %zu bytes, %zu blocks\n", name.c_str(), bytes.size(), bytes.size() / kBlockSize));
    put("# block 0: [" + showBytes(std::string_view(bytes).substr(0, std::min(bytes.size(), kBlockSize)), utf8) +
        "]\n");
    Problems problems;
    uint32_t count = 0;
    // With no HEADERS.DAT the text is empty, and whether a message is UTF-8 then depends on its
    // body alone.
    const HeadersIndex sections(headers);
    // Whether the message at offset is UTF-8, as the import takes it.
    auto isUtf8 = [&sections](uint64_t offset, std::string_view text) {
        std::optional<ExtendedHeader> h = sections.find(offset);
        return (h && h->utf8) || decodeBody(text, false, false).utf8;
    };
    // The walker hands over the header block and the text as one piece, so the message must be at
    // least kBlockSize long for the substr below. Messages are numbered from 0.
    MessageWalker walker({}, problems, [&](uint64_t offset, std::string_view message) {
        const auto* b = reinterpret_cast<const unsigned char*>(message.data());
        std::string_view text = message.substr(kBlockSize);
        // UTF-8 messages end their lines with LF.
        const bool utf8Text = isUtf8(offset, text);
        auto shown = [&](std::string_view bytes) {
            return utf8Text ? showUtf8Text(bytes, utf8) : showBytes(bytes, utf8);
        };
        // Each field whole, between brackets, so that its padding shows.
        auto field = [&](std::size_t at, std::size_t size) {
            return "[" + shown(std::string_view(message).substr(at, size)) + "]";
        };
        put(strFormat("\n# message %u at block %llu (offset %llu)\n", count++,
                      static_cast<unsigned long long>(offset / kBlockSize), static_cast<unsigned long long>(offset)));
        put("Status: " + field(kStatusAt, 1) + "\n");
        put("Number: " + field(kNumberAt, kNumberSize) + "\n");
        put("Date: " + field(kDateAt, kDateSize) + field(kTimeAt, kTimeSize) + "\n");
        put("To: " + field(kToAt, kNameSize) + "\n");
        put("From: " + field(kFromAt, kNameSize) + "\n");
        put("Subject: " + field(kSubjectAt, kNameSize) + "\n");
        put("Reference: " + field(kReferenceAt, kReferenceSize) + "\n");
        put("Blocks: " + field(kBlocksAt, kBlocksSize) + "\n");
        // The conference is stored low byte first: 0x34 0x12 is 0x1234, printed as 4660. Reading
        // through unsigned char keeps bytes above 0x7F from turning negative.
        put(strFormat("Active: 0x%02x\nConference: %u\n\n", b[kActiveAt],
                      static_cast<unsigned>(b[kConferenceAt] | (b[kConferenceAt + 1] << 8))));
        // Trailing blanks are taken as block padding and only counted. For "ab", a line end and
        // three blanks, end is 3: one line is printed, start reaches end so no empty line follows,
        // and the padding is 3 bytes.
        std::size_t end = text.size();
        while (end > 0 && text[end - 1] == ' ') --end;
        if (utf8Text) put("# UTF-8, lines ended by LF\n");
        std::size_t start = 0;
        while (start < end) {
            std::size_t stop = text.find(utf8Text ? '\n' : static_cast<char>(kLineEnd), start);
            // A last line without a line end runs up to the padding.
            if (stop == std::string_view::npos || stop > end) stop = end;
            put(shown(text.substr(start, stop - start)) + "\n");
            start = stop + 1;
        }
        put(strFormat("# %zu bytes of padding\n", text.size() - end));
    });
    walker.feed(bytes.data(), bytes.size());
    // Must come before the totals are printed, since count and problems are complete only once the
    // walk is finished.
    walker.finish();
    put(strFormat("\n# %u messages; %s\n", count, problems.summary().c_str()));
    if (!headers.empty()) {
        put(strFormat("\n# HEADERS.DAT, %zu bytes\n", headers.size()));
        bool utf8Section = false;  // the section says Utf8 = true
        // A section's name is the hexadecimal offset of its message: strtoull reads "1f80]" as
        // 8064 and stops at the bracket. The flag holds until the next section begins, and lines
        // before the first section are shown as not UTF-8.
        forEachLine(headers, [&](std::string_view line, std::size_t) {
            if (!line.empty() && line.front() == '[') {
                std::optional<ExtendedHeader> h = sections.find(std::strtoull(std::string(line.substr(1)).c_str(), nullptr, 16));
                utf8Section = h && h->utf8;
            }
            put((utf8Section ? showUtf8Text(line, utf8) : showBytes(line, utf8)) + "\n");
            return true;
        });
    }
    return 0;
}

// Imports first, then settles earlier uploads, then archives. Returns 0 once the packet is
// imported, 8 when the grab file is in use, so that a calling script can tell this case apart, and
// 1 for other QwkErrors.
int importCommand(const std::string& packet, const std::string& name, bool replace) {
    try {
        ImportOptions options;
        options.name = name;
        options.replace = replace;
        ImportResult result = importPacket(packet, options);
        print(stdout, importSummary(result) + "\n" + importProblems(result) + "\n");
        // Were the replies of an older REP uploaded? Asked on the terminal.
        if (std::optional<int64_t> time = packetTime(packet)) {
            const std::string& board = result.conversion.map.bbsId;
            // From here on the grab name and the board come from the import's result, not from the
            // arguments.
            printLines(settleUploads(result.grabName, board, uploadQuestions(board, *time), askOnTerminal,
                                     [](const std::string& text) { print(stdout, text); }));
        }
        // The packet is imported whatever becomes of archiving it.
        archive::PacketArchived archived = archive::archiveGrabName(result.grabName);
        if (archived.ok()) {
            print(stdout, archive::archivedSummary(result.packet, archived) + "\n");
        } else {
            // A failed archiving is only reported; the status stays 0.
            complain(archived.failure);
        }
        return 0;
    } catch (const GrabInUse& e) {
        print(stderr, "\n" + e.grabName + ".hg is in use!\n");
        return 8;
    } catch (const QwkError& e) {
        complain(e.what());
        return 1;
    }
}

int exportCommand(const std::string& name, const std::string& outPath) {
    return listed([&] { return exportSummary(exportReplies(name, outPath)); });
}

// The board is looked up inside the lambda, so an unreadable map is reported like any other error.
// The closing hint is added only after markSent has succeeded; for board ABC it names ABC.sent/N/.
int sentCommand(const std::string& name, const std::vector<std::string>& replies) {
    return listed([&] {
        const std::string board = boardOf(name);
        std::vector<std::string> lines = markSent(board, replies);
        lines.push_back("(grabtool unsend " + name + " N puts back what " + board + ".sent/N/ holds; grabtool outbox " +
                        name + " lists it.)");
        return lines;
    });
}

int unsendCommand(const std::string& name, const std::vector<std::string>& items) {
    return listed([&] { return unsendReplies(boardOf(name), items); });
}

int bindCommand(const std::string& name, const std::vector<std::string>& replies) {
    return listed([&] { return bindNamed(name, replies); });
}

int outboxCommand(const std::string& name) {
    return listed([&] { return outboxListing(name); });
}

}  // namespace novu::grabtool
