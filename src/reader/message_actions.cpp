#include "reader/message_actions.h"

#include <cstdio>
#include <functional>
#include <optional>

#include "frame/codepage_utf8.h"
#include "frame/file_handle.h"
#include "frame/file_open.h"
#include "frame/format.h"
#include "frame/strings.h"
#include "frame/utf8_text.h"
#include "packet/board_conferences.h"
#include "packet/reply_packet.h"
#include "reader/reply_claim.h"
#include "reader/screen.h"
#include "reader/questions.h"
#include "reader/user_files.h"
#include "term/editor_process.h"
#include "term/line_editor.h"

namespace novu {

namespace {

constexpr std::size_t kReplyFieldLength = 30;
constexpr uint32_t kLinesPerRead = 1024;
inline constexpr const char* kSendQuestion = "Are you sure to send this message: ";


// A text as a header field holds it; a UTF-8 text (an answer asked in
// UTF-8, a UTF-8 message's name) is cut between characters.
std::string fitField(std::string text, bool utf8) {
    text.resize(utf8 ? wholeCharactersLength(text, kReplyFieldLength) : std::min(text.size(), kReplyFieldLength));
    return text;
}

// A conference answer typed over a UTF-8 message's conference name, as the
// board's conference names are matched: in the code page, upper-cased.
std::string conferenceInCodePage(const std::string& utf8Answer) {
    std::string answer = utf8ToCodePage(utf8Answer);
    upcase(answer.data());
    return answer;
}

// A reply packet as the user knows it: the header's name without ".zid".
std::string packetNameOf(const std::string& headerName) {
    std::size_t dot = headerName.rfind('.');
    return dot == std::string::npos ? headerName : headerName.substr(0, dot);
}

bool writeText(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// The answer to a question, or nothing when it was refused (Escape, or an
// empty answer).
std::optional<std::string> ask(Reader& r, const Question& question) {
    std::string answer;
    if (askQuestion(r, question, answer) != 1) {
        return std::nullopt;
    }
    return answer;
}

// Runs the editor on the text; says so when it cannot be started (the
// confirmation follows all the same).
void edit(Reader& r, const std::string& textName) {
    if (!runEditor(r.console, r.config.editorCommand, textName)) {
        tell(r, "Cannot start " + r.config.editorCommand + "!");
    }
}

// The message of the highlighted row, as save and quote take it.
MessageRecord selectedMessage(const Reader& r) { return r.files.grab.readRecord(r.rows.offsets[r.list.row]); }

// Hands each line of the message's text to take, in order, a piece of the
// body at a time; ends early when take returns false.
void forEachTextLine(const Reader& r, const MessageRecord& m, const std::function<bool(const std::string&)>& take) {
    for (uint32_t first = 0; first < m.wholeLines; first += kLinesPerRead) {
        uint32_t count = m.wholeLines - first < kLinesPerRead ? m.wholeLines - first : kLinesPerRead;
        for (const BodyLine& line : r.files.grab.readLines(m, first, count)) {
            if (!take(line.text)) {
                return;
            }
        }
    }
}

// After the editor: confirm, count and write the header. Without
// confirmation the text file goes; when it cannot be read nothing is sent;
// when the header cannot be written the text stays for another try. A
// packet written goes on the run's list, with the record it answers. A
// utf8 packet is sent as written, in UTF-8; the rest in the code page. The
// header's subject and To come fitted to their fields.
void sendPacket(Reader& r, const std::string& headerName, const std::string& textName, ReplyHeader header,
                std::optional<GrabMessageRef> parent, std::optional<GrabMessageRef> answered, bool utf8) {
    if (!askYesNo(r, kSendQuestion)) {
        std::remove(textName.c_str());
        return;
    }
    if (!utf8 && !replyTextToCodePage(r.console, textName)) {
        tell(r, "Message not sent: cannot write " + textName + "!");
        return;
    }
    std::optional<uint32_t> lines = countAllTextLines(textName);
    if (!lines) {
        tell(r, "Message not sent: no text!");
        return;
    }
    if (!lineCountFits(r, *lines)) {
        return;
    }
    header.conference = fitField(header.conference, false);
    header.from = fitField(r.config.userName, false);
    header.lineCount = static_cast<uint16_t>(*lines);
    if (!writeReplyHeader(headerName, header)) {
        tell(r, "Message not sent: cannot write " + headerName + "!");
        return;
    }
    r.written.push_back({headerName, parent, answered, utf8});
    tell(r, "Sent as " + packetNameOf(headerName) + strFormat(" (%u lines)", *lines));
}

}  // namespace

bool writeQuoteFile(const Reader& r, const MessageRecord& m, const std::string& textName) {
    FileHandle file(openNewFile(textName));
    if (!file) {
        return false;
    }
    const MessageHeader& h = m.header;
    bool ok = true;
    if (h.to == r.config.userName) {
        ok = writeText(file.get(), userTextOf(r.console, h, strFormat("Orig. was to %s\n\n", h.to.c_str())));
    }
    forEachTextLine(r, m, [&](const std::string& line) {
        ok = ok && writeText(file.get(), userTextOf(r.console, h, quoteLine(r.config.quotePrefix, line)));
        return ok;
    });
    ok = (std::fclose(file.release()) == 0) && ok;
    if (!ok) {
        std::remove(textName.c_str());
    }
    return ok;
}

std::string quoteLine(const std::string& quotePrefix, const std::string& bodyLine) {
    std::size_t start = bodyLine.find_first_not_of(' ');
    std::string rest = start == std::string::npos ? std::string() : bodyLine.substr(start);
    // The first byte is tested as a signed byte: 0x80..0xFF are below 0x40.
    signed char c = rest.empty() ? 0 : static_cast<signed char>(rest[0]);
    bool spaced = c >= 0x40 || (c >= '0' && c <= '9');
    return quotePrefix + (spaced ? "  " : "") + rest + "\n";
}

void saveMessage(Reader& r) {
    std::optional<std::string> name = ask(r, {"Filename: ", "", 68, false});
    if (!name) {
        return;
    }
    const std::string fileName = fileNameForUser(r.console, *name);
    FileHandle file(openForAppending(fileName));
    if (!file) {
        tell(r, "Cannot write " + *name + "!");
        return;
    }
    MessageRecord m = selectedMessage(r);
    std::string block = headerSentence(m.header) + ".\n" + "Subject: " + m.header.subject + "\n\n";
    forEachTextLine(r, m, [&](const std::string& line) {
        block += line;
        block += '\n';
        return true;
    });
    block += '\n';
    bool written = writeText(file.get(), userTextOf(r.console, m.header, block));
    if (std::fclose(file.release()) != 0 || !written) {
        tell(r, "Cannot write " + *name + "!");  // the disk is full, say
        return;
    }
    tell(r, "Saved to " + *name);
}

void postMessage(Reader& r) {
    std::optional<std::string> conference = ask(r, {"Conference: ", "", 30, true});
    if (!conference || !conferenceOnBoard(r, *conference, std::nullopt)) return;
    // What goes to a board that sent UTF-8 is written in UTF-8.
    const bool utf8 = boardTakesUtf8(r.files.names.grabName, conferenceOfAnswer(*conference), std::nullopt);
    std::optional<std::string> to = ask(r, {"Message to: ", "", 30, true, false, utf8});
    if (!to) return;
    std::optional<std::string> subject = ask(r, {"Subject: ", "", 30, false, false, utf8});
    if (!subject) return;

    HeldLock claim;
    if (!claimReplyDirectory(r, claim)) return;
    std::string headerName = nextReplyName(r.files.names.grabName);
    std::string textName = textNameFor(headerName);
    edit(r, textName);
    ReplyHeader header;
    header.conference = conferenceOfAnswer(*conference);
    header.subject = fitField(*subject, utf8);
    header.to = fitField(*to, utf8);
    sendPacket(r, headerName, textName, header, std::nullopt, std::nullopt, utf8);
}

void replyMessage(Reader& r, uint8_t key) {
    const bool quoting = key == 'f';
    MessageRecord m = selectedMessage(r);
    const MessageHeader& h = m.header;
    HeldLock claim;
    if (!claimReplyDirectory(r, claim)) return;
    const std::string& grabName = r.files.names.grabName;
    std::string headerName = quoting ? nextFreeReplyName(grabName) : nextReplyName(grabName);
    std::string textName = textNameFor(headerName);
    if (quoting && !writeQuoteFile(r, m, textName)) {
        return;
    }

    // A UTF-8 message's conference name and subject are offered as UTF-8;
    // the conference answer is matched in the code page, as the board's
    // names are kept.
    const bool answersUtf8 = (h.flags & kFlagUtf8) != 0;
    std::optional<std::string> conference;
    std::optional<std::string> subject;
    try {
        conference = ask(r, {"Conference: ", h.conference, 30, true, false, answersUtf8});
        if (conference && answersUtf8) conference = conferenceInCodePage(*conference);
        if (conference && conferenceOnBoard(r, *conference, h.conferenceNumber)) {
            subject = ask(r, {"Subject: ", h.subject, 30, false, false, answersUtf8});
        }
    } catch (const EndOfInput&) {
        if (quoting) {
            std::remove(textName.c_str());  // only our quote was in it
        }
        throw;
    }
    if (!conference || !subject) {
        if (quoting) {
            std::remove(textName.c_str());
        }
        return;
    }

    std::string ownConference = answersUtf8 ? utf8ToCodePage(h.conference) : h.conference;
    upcase(ownConference.data());
    ReplyHeader header;
    header.replyTo = ownConference == *conference ? h.messageNumber : 0;
    header.conference = conferenceOfAnswer(*conference);
    header.subject = fitField(*subject, answersUtf8);
    header.to = fitField(h.from, answersUtf8);

    edit(r, textName);
    const GrabMessageRef answered{h.conferenceNumber, h.messageNumber};
    std::optional<GrabMessageRef> parent;
    if (header.replyTo != 0) parent = answered;
    // A reply to a UTF-8 message, and whatever goes to a board that sent
    // UTF-8, goes in UTF-8.
    const bool utf8 = answersUtf8 || boardTakesUtf8(grabName, header.conference, h.conferenceNumber);
    sendPacket(r, headerName, textName, header, parent, answered, utf8);
}

}  // namespace novu
