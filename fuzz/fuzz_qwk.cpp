// The QWK import on arbitrary packet files and archives. Whatever the input,
// the conversion ends without a fault, writes a grab file whose records
// read back exactly (header, line count, body lines, nothing left over), no
// line wider than 79 columns (UTF-8 records by their characters, others a
// byte a column; TAB aside), and one record per message of the map, and the
// map reads back as written (the Message-IDs, and that UTF-8 came, too).
// The archive layer either gives members or refuses with a QwkError.
//
// MESSAGES.DAT fed in pieces (of a size the flags give) makes the same grab
// file and problems as fed whole.
//
// Input: a flags byte (bit 0: the rest is an archive; bit 1: the packet has
// TOREADER.EXT; bits 2..7: the piece size), then, without bit 0, two 24-bit
// little-endian lengths of CONTROL.DAT and HEADERS.DAT, those bytes, and
// MESSAGES.DAT as the rest. Inputs of up to a few MiB (fuzz/run allows
// them) reach a CONTROL.DAT that lists every one of the 65,536 conference
// numbers.
#include <algorithm>
#include <cstdint>
#include <string>

#include "frame/codepage_utf8.h"
#include "frame/utf8_text.h"
#include "fuzz_support.h"
#include "packet/byte_fields.h"
#include "packet/grab_record.h"
#include "qwk/packet_files.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_import.h"
#include "qwk/qwk_map.h"

namespace {

using novu::fuzz::require;

void checkConversion(const novu::qwk::PacketFiles& files, std::size_t piece) {
    std::string grab;
    novu::qwk::Conversion c = novu::qwk::convertPacket(files, [&grab](const unsigned char* bytes, std::size_t size) {
        grab.append(reinterpret_cast<const char*>(bytes), size);
    });
    std::string inPieces;
    novu::qwk::Conversion p = novu::qwk::convertPacket(
        files,
        [&files, piece](const novu::qwk::ByteSink& sink) {
            novu::qwk::StreamResult result;
            if (const std::string* data = files.find("MESSAGES.DAT")) {
                result.found = true;
                for (std::size_t at = 0; at < data->size(); at += piece) {
                    sink(data->data() + at, std::min(piece, data->size() - at));
                }
            }
            return result;
        },
        [&inPieces](const unsigned char* bytes, std::size_t size) {
            inPieces.append(reinterpret_cast<const char*>(bytes), size);
        },
        "");
    require(inPieces == grab, "fed in pieces, MESSAGES.DAT gives another grab file");
    require(p.problems.summary() == c.problems.summary(), "fed in pieces, MESSAGES.DAT gives other problems",
            p.problems.summary());
    const auto* bytes = reinterpret_cast<const unsigned char*>(grab.data());
    std::size_t at = 0;
    uint32_t records = 0;
    bool utf8 = false;
    while (at < grab.size()) {
        require(at + novu::kHeaderSize <= grab.size(), "a record's header is cut short");
        novu::MessageHeader h = novu::decodeHeader(bytes + at);
        require(h.conferenceNumber < 0xFFFE, "a message went into an unlisted conference number");
        require(h.month <= 12 && h.day <= 31 && h.hour <= 23 && h.minute <= 59, "a date out of range");
        const bool utf8Record = (h.flags & novu::kFlagUtf8) != 0;
        utf8 = utf8 || utf8Record;
        at += novu::kHeaderSize;
        for (uint32_t k = 0; k < h.lineCount; ++k) {
            require(at < grab.size(), "a body ends before its line count");
            const std::string_view line = std::string_view(grab).substr(at + 1, bytes[at]);
            const std::size_t columns = utf8Record ? novu::textColumns(line)
                                                   : novu::textColumns(novu::codePageToUtf8(line), novu::ColumnRule::kOneEach);
            require(columns <= 79 || line.find('\t') != std::string_view::npos, "a line wider than 79 columns",
                    std::string(line));
            at += 1 + bytes[at];
        }
        require(at <= grab.size(), "a body line runs past the end");
        require(records < c.map.messages.size(), "more records than messages in the map");
        const novu::qwk::MapMessage& m = c.map.messages[records];
        require(m.grabNumber == h.messageNumber && m.grabConference == h.conferenceNumber,
                "the map does not number the record as the grab file does");
        ++records;
    }
    require(records == c.messages && records == c.map.messages.size(), "records and messages disagree");
    require(utf8 == c.map.utf8, "the map and the records disagree on UTF-8");
    require(records <= 0xFFFF, "more records than a grab file holds");

    c.map.fingerprint = "0000000000000000";
    c.map.packetFile = "FUZZ.QWK";
    if (c.map.bbsId.empty()) c.map.bbsId = "FUZZ";
    novu::qwk::QwkMap back = novu::qwk::parseQwkMap(novu::qwk::formatQwkMap(c.map), "fuzz");
    require(back.conferences.size() == c.map.conferences.size() && back.messages.size() == c.map.messages.size() &&
                back.userName == c.map.userName && back.bbsId == c.map.bbsId && back.utf8 == c.map.utf8,
            "the map does not read back as written");
    for (std::size_t i = 0; i < back.messages.size(); ++i) {
        require(novu::qwk::messageIdOf(back, i) == novu::qwk::messageIdOf(c.map, i), "a Message-ID of the map does not read back",
                novu::qwk::messageIdOf(c.map, i));
    }
    for (std::size_t i = 0; i < back.conferences.size(); ++i) {
        require(back.conferences[i].name == c.map.conferences[i].name &&
                    back.conferences[i].boardNumber == c.map.conferences[i].boardNumber,
                "a conference of the map does not read back", c.map.conferences[i].name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    novu::qwk::PacketFiles files;
    if (flags & 1) {
        std::string_view archive(reinterpret_cast<const char*>(data + 1), size - 1);
        novu::qwk::PacketLimits limits;
        limits.maxMemberBytes = 4u << 20;  // keeps the run fast; the checks are the same
        limits.maxTotalBytes = 8u << 20;
        try {
            files = novu::qwk::readPacketBytes(archive, novu::qwk::isImportMember, "FUZZ.QWK", limits);
        } catch (const novu::qwk::QwkError&) {
            return 0;  // refused with a message: fine
        }
        for (const auto& [name, bytes] : files.members) {
            require(novu::qwk::isImportMember(name), "a member was read that the import does not use", name);
        }
    } else {
        if (size < 7) return 0;
        std::size_t rest = size - 7;
        auto get24 = [data](std::size_t at) { return novu::get16(data, at) | (std::size_t{data[at + 2]} << 16); };
        std::size_t controlSize = std::min<std::size_t>(get24(1), rest);
        std::size_t headersSize = std::min<std::size_t>(get24(4), rest - controlSize);
        const char* at = reinterpret_cast<const char*>(data + 7);
        if (controlSize > 0) files.members["CONTROL.DAT"] = std::string(at, controlSize);
        if (headersSize > 0) files.members["HEADERS.DAT"] = std::string(at + controlSize, headersSize);
        files.members["MESSAGES.DAT"] = std::string(at + controlSize + headersSize, rest - controlSize - headersSize);
    }
    if (flags & 2) files.members["TOREADER.EXT"] = "";
    checkConversion(files, 1 + (flags >> 2) * 29u);
    return 0;
}
