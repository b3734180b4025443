#include "reader/message_actions.h"

#include <cstdio>
#include <optional>

#include "frame/format.h"
#include "frame/strings.h"
#include "packet/reply_packet.h"
#include "reader/screen.h"
#include "term/editor_process.h"
#include "term/line_editor.h"

namespace novu {

namespace {

constexpr std::size_t kReplyFieldLength = 30;
inline constexpr const char* kSendQuestion = "Are you sure to send this message: ";

void beginAction(Reader& r) {
    r.redraw = true;
    r.markRead();
}

std::string cutAtFirstBlank(const std::string& text) {
    std::size_t blank = text.find(' ');
    return blank == std::string::npos ? text : text.substr(0, blank);
}

std::string fitField(std::string text) {
    if (text.size() > kReplyFieldLength) {
        text.resize(kReplyFieldLength);
    }
    return text;
}

bool writeText(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

std::string ask(Reader& r, const std::string& prompt, const std::string& initial, unsigned maxLength,
                bool upperCase, bool& answered) {
    std::string answer;
    answered = editLine(r.console, r.config.screenRows, answer, prompt, initial, maxLength, upperCase) == 1;
    return answer;
}

// After the editor: confirm, count and write the header. Without
// confirmation the text file goes; when it cannot be read nothing is sent;
// when the header cannot be written the text stays for another try.
void sendPacket(Reader& r, const std::string& headerName, const std::string& textName,
                const std::string& conference, const std::string& subject, const std::string& to,
                uint16_t replyTo) {
    if (!confirm(r.console, r.config.screenRows, kSendQuestion)) {
        std::remove(textName.c_str());
        return;
    }
    std::optional<uint16_t> lines = countTextLines(textName);
    if (!lines) {
        return;
    }
    writeReplyHeader(headerName, fitField(conference), fitField(subject), fitField(to),
                     fitField(r.config.userName), replyTo, *lines);
}

bool writeQuoteFile(Reader& r, const MessageHeader& h, const std::string& textName) {
    std::FILE* file = std::fopen(textName.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    bool ok = true;
    if (h.to == r.config.userName) {
        ok = writeText(file, strFormat("Orig. was to %s\n\n", h.to.c_str()));
    }
    std::string line;
    for (uint32_t k = 0; k < h.lineCount && ok; ++k) {
        if (!r.grab.readBodyLine(line)) {
            break;  // a damaged record ends early
        }
        ok = writeText(file, quoteLine(r.config.quotePrefix, line));
    }
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) {
        std::remove(textName.c_str());
    }
    return ok;
}

}  // namespace

std::string quoteLine(const std::string& quotePrefix, const std::string& bodyLine) {
    std::size_t start = bodyLine.find_first_not_of(' ');
    std::string rest = start == std::string::npos ? std::string() : bodyLine.substr(start);
    // The first byte is tested as a signed byte: 0x80..0xFF are below 0x40.
    signed char c = rest.empty() ? 0 : static_cast<signed char>(rest[0]);
    bool spaced = c >= 0x40 || (c >= '0' && c <= '9');
    return quotePrefix + (spaced ? "  " : "") + rest + "\n";
}

void saveMessage(Reader& r) {
    beginAction(r);
    bool answered = false;
    std::string name = ask(r, "Filename: ", "", 68, false, answered);
    if (!answered) {
        return;
    }
    std::FILE* file = std::fopen(name.c_str(), "a");
    if (file == nullptr) {
        file = std::fopen(name.c_str(), "w");
    }
    if (file == nullptr) {
        return;
    }
    MessageHeader h;
    r.grab.readHeaderAt(r.rowOffsets[r.row], h);
    std::string block = headerSentence(h) + ".\n" + "Subject: " + h.subject + "\n\n";
    std::string line;
    for (uint32_t k = 0; k < h.lineCount; ++k) {
        if (!r.grab.readBodyLine(line)) {
            break;
        }
        block += line;
        block += '\n';
    }
    block += '\n';
    writeText(file, block);
    std::fclose(file);
}

void postMessage(Reader& r) {
    beginAction(r);
    bool answered = false;
    std::string conference = ask(r, "Conference: ", "", 30, true, answered);
    if (!answered) return;
    std::string to = ask(r, "Message to: ", "", 30, true, answered);
    if (!answered) return;
    std::string subject = ask(r, "Subject: ", "", 30, false, answered);
    if (!answered) return;
    conference = cutAtFirstBlank(conference);

    std::string headerName = nextReplyName(r.grabName);
    std::string textName = textNameFor(headerName);
    runEditor(r.console, r.config.editorCommand, textName);
    sendPacket(r, headerName, textName, conference, subject, to, 0);
}

void replyMessage(Reader& r, uint8_t key) {
    beginAction(r);
    const bool quoting = key == 'f';
    MessageHeader h;
    r.grab.readHeaderAt(r.rowOffsets[r.row], h);
    std::string headerName = nextReplyName(r.grabName);
    std::string textName = textNameFor(headerName);
    if (quoting && !writeQuoteFile(r, h, textName)) {
        return;
    }

    bool answered = false;
    std::string conference;
    std::string subject;
    try {
        conference = ask(r, "Conference: ", h.conference, 30, true, answered);
        if (answered) {
            subject = ask(r, "Subject: ", h.subject, 30, false, answered);
        }
    } catch (const EndOfInput&) {
        if (quoting) {
            std::remove(textName.c_str());  // only our quote was in it
        }
        throw;
    }
    if (!answered) {
        if (quoting) {
            std::remove(textName.c_str());
        }
        return;
    }

    std::string ownConference = h.conference;
    upcase(ownConference.data());
    uint16_t replyTo = ownConference == conference ? h.messageNumber : 0;
    conference = cutAtFirstBlank(conference);

    runEditor(r.console, r.config.editorCommand, textName);
    sendPacket(r, headerName, textName, conference, subject, h.from, replyTo);
}

}  // namespace novu
