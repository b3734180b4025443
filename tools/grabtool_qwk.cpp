// `grabtool import`, `grabtool export` and QWK packets made by `grabtool
// generate COUNT OUT.qwk`: the generator's records as the messages of a
// QWK packet, for benchmarks.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame/atomic_file.h"
#include "frame/format.h"
#include "grabtool.h"
#include "grabtool_generate.h"
#include "packet/grab_record.h"
#include "qwk/packet_files.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_fields.h"
#include "qwk/qwk_import.h"
#include "qwk/rep_writer.h"

namespace novu::grabtool {

namespace {

using namespace novu::qwk;

// One MESSAGES.DAT message from a grab record.
void appendMessage(std::string& out, const MessageHeader& h, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        for (char c : line) text += static_cast<unsigned char>(c) == kLineEnd ? '?' : c;
        text += static_cast<char>(kLineEnd);
    }
    std::size_t blocks = (text.size() + kBlockSize - 1) / kBlockSize;
    text.resize(blocks * kBlockSize, ' ');
    unsigned char b[kBlockSize];
    std::memset(b, ' ', sizeof b);
    b[kStatusAt] = (h.flags & kFlagPrivate) ? '*' : (h.flags & kFlagRead) ? '-' : ' ';
    putField(b, kNumberAt, kNumberSize, std::to_string(h.messageNumber));
    putField(b, kDateAt, kDateSize, strFormat("%02u-%02u-%02u", h.month, h.day, h.year % 100));
    putField(b, kTimeAt, kTimeSize, strFormat("%02u:%02u", h.hour, h.minute));
    putField(b, kToAt, kNameSize, h.to);
    putField(b, kFromAt, kNameSize, h.from);
    putField(b, kSubjectAt, kNameSize, h.subject);
    if (h.replyTo != 0) putField(b, kReferenceAt, kReferenceSize, std::to_string(h.replyTo));
    putField(b, kBlocksAt, kBlocksSize, std::to_string(1 + blocks));
    b[kActiveAt] = kActive;
    b[kConferenceAt] = static_cast<unsigned char>(h.conferenceNumber & 0xFF);
    b[kConferenceAt + 1] = static_cast<unsigned char>(h.conferenceNumber >> 8);
    out.append(reinterpret_cast<const char*>(b), sizeof b);
    out += text;
}

}  // namespace

int generateQwk(const GrabGenOptions& options, const std::string& outPath) {
    std::string messages(kBlockSize, ' ');
    std::memcpy(messages.data(), "Produced by grabtool generate", 29);
    std::map<uint16_t, std::string> conferences;
    std::vector<unsigned char> record;
    generateGrab(options, [&](const unsigned char* data, std::size_t size) {
        MessageHeader h = decodeHeader(data);
        std::vector<std::string> lines;
        std::size_t at = kHeaderSize;
        while (at < size) {
            std::size_t n = data[at];
            lines.emplace_back(reinterpret_cast<const char*>(data + at + 1), n);
            at += 1 + n;
        }
        if (h.conferenceNumber >= 0xFFFE) {
            h.conferenceNumber = 0;  // bulletins: the main board
            h.conference = "Main Board";
        }
        conferences.emplace(h.conferenceNumber, h.conference);
        appendMessage(messages, h, lines);
    });
    std::string control = "Generated Board\r\nNowhere\r\n000-000-0000\r\nSYSOP, Sysop\r\n0,GENBBS\r\n"
                          "01-02-1996,03:04:05\r\n" + options.userName + "\r\n\r\n0\r\n0\r\n" +
                          std::to_string(conferences.size() - 1) + "\r\n";
    for (const auto& [number, name] : conferences) control += std::to_string(number) + "\r\n" + name + "\r\n";
    control += "HELLO\r\nNEWS\r\nGOODBYE\r\n";
    std::string zip = zipArchive({{"CONTROL.DAT", control}, {"MESSAGES.DAT", messages}}, 820540800);
    if (!writeFileAtomically(outPath, zip.data(), zip.size())) {
        std::fprintf(stderr, "grabtool: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}

int importCommand(const std::string& packet, const std::string& name) {
    try {
        ImportResult result = importPacket(packet, name);
        std::printf("%s\n%s\n", importSummary(result).c_str(), importProblems(result).c_str());
        return 0;
    } catch (const QwkError& e) {
        std::fprintf(stderr, "grabtool: %s\n", e.what());
        return 1;
    }
}

int exportCommand(const std::string& name, const std::string& outPath) {
    try {
        ExportResult result = exportReplies(name, outPath);
        for (const std::string& line : exportSummary(result)) std::printf("%s\n", line.c_str());
        return 0;
    } catch (const QwkError& e) {
        std::fprintf(stderr, "grabtool: %s\n", e.what());
        return 1;
    }
}

}  // namespace novu::grabtool
