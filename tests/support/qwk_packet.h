// QWK packets for tests, written here byte by byte at the format's offsets
// (not with the importer's own encoders): a message is described by its
// fields as they stand in the 128-byte header, padding and all, and its raw
// text bytes; CONTROL.DAT by its lines. ZIP archives are made by the
// project's ZIP writer, or, for entries no writer makes (links, stored
// members, lying sizes), here byte by byte.
#pragma once

#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "qwk/zip_archive.h"

namespace novu::test {

constexpr char kE3 = '\xE3';

struct QwkTestMessage {
    char status = ' ';
    std::string number = "1";      // bytes 1..7
    std::string date = "03-15-24"; // bytes 8..15
    std::string time = "13:45";    // bytes 16..20
    std::string to = "ALL";
    std::string from = "SYSOP";
    std::string subject = "Hello";
    std::string reference;         // bytes 108..115, blank by default
    std::string blocks;            // bytes 116..121; "" = the right count
    unsigned char active = 0xE1;
    uint16_t conference = 0;
    int conferenceHigh = -1;       // byte 124 as given (>= 0), else the high byte
    std::string text;              // the text bytes, padded to whole blocks
    char fieldPad = ' ';           // padding of the fields
    char textPad = ' ';            // padding of the last text block
    std::vector<std::string> headers;  // its section's lines in HEADERS.DAT ("Utf8 = true"), none: no section
};

// Lines each ended by 0xE3.
inline std::string qwkLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + kE3;
    return text;
}

// Lines each ended by LF, as UTF-8 messages end them.
inline std::string lfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A UTF-8 message as boards send them: HEADERS.DAT says so (and gives the
// fields whole), the lines end with LF; the header's 25-byte fields hold
// the first 25 bytes, cut wherever they fall.
struct Utf8Fields {
    std::string from = "SYSOP", to = "ALL", subject = "Hello";
    std::string messageId, inReplyTo;  // "" for none
};
inline void makeUtf8(QwkTestMessage& m, const Utf8Fields& f, const std::vector<std::string>& lines) {
    m.from = f.from.substr(0, 25);
    m.to = f.to.substr(0, 25);
    m.subject = f.subject.substr(0, 25);
    m.text = lfLines(lines);
    m.headers = {"Utf8 = true", "Format = flowed", "Sender: " + f.from, "To: " + f.to, "Subject: " + f.subject};
    if (!f.messageId.empty()) m.headers.push_back("Message-ID: " + f.messageId);
    if (!f.inReplyTo.empty()) m.headers.push_back("In-Reply-To: " + f.inReplyTo);
}

inline void putTestField(std::string& block, std::size_t at, std::size_t size, const std::string& text, char pad) {
    std::string field = text.substr(0, size);
    field.resize(size, pad);
    block.replace(at, size, field);
}

inline std::size_t textBlocksOf(const QwkTestMessage& m) { return (m.text.size() + 127) / 128; }

inline std::string qwkHeaderBlock(const QwkTestMessage& m) {
    std::string b(128, ' ');
    b[0] = m.status;
    putTestField(b, 1, 7, m.number, m.fieldPad);
    putTestField(b, 8, 8, m.date, m.fieldPad);
    putTestField(b, 16, 5, m.time, m.fieldPad);
    putTestField(b, 21, 25, m.to, m.fieldPad);
    putTestField(b, 46, 25, m.from, m.fieldPad);
    putTestField(b, 71, 25, m.subject, m.fieldPad);
    putTestField(b, 96, 12, "", ' ');
    putTestField(b, 108, 8, m.reference, m.fieldPad);
    putTestField(b, 116, 6, m.blocks.empty() ? std::to_string(1 + textBlocksOf(m)) : m.blocks, ' ');
    b[122] = static_cast<char>(m.active);
    b[123] = static_cast<char>(m.conference & 0xFF);
    b[124] = static_cast<char>(m.conferenceHigh >= 0 ? m.conferenceHigh : m.conference >> 8);
    return b;
}

inline std::string qwkMessageBytes(const QwkTestMessage& m) {
    std::string text = m.text;
    text.resize(textBlocksOf(m) * 128, m.textPad);
    return qwkHeaderBlock(m) + text;
}

inline std::string messagesDat(const std::vector<QwkTestMessage>& messages,
                               const std::string& producer = "Produced by the NOVU tests") {
    std::string out = producer;
    out.resize(128, ' ');
    for (const QwkTestMessage& m : messages) out += qwkMessageBytes(m);
    return out;
}

// HEADERS.DAT of the messages as messagesDat lays them out: a section for
// each message with header lines, named by its header block's offset in
// hexadecimal, lines ended by CR LF.
inline std::string headersDat(const std::vector<QwkTestMessage>& messages) {
    std::string out;
    std::size_t offset = 128;
    for (const QwkTestMessage& m : messages) {
        if (!m.headers.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "[%zx]\r\n", offset);
            out += name;
            for (const std::string& line : m.headers) out += line + "\r\n";
            out += "\r\n";
        }
        offset += 128 * (1 + textBlocksOf(m));
    }
    return out;
}

struct QwkTestControl {
    std::string bbsName = "Example BBS";
    std::string bbsId = "GENBBS";
    std::string userName = "SAMPLE USER";
    std::string date = "03-15-2024,14:05:00";
    std::vector<std::pair<int, std::string>> conferences = {{0, "Main Board"}, {7, "Programming"}};
    std::string countLine;  // line 11; "" = the number of pairs minus one
    std::string lineEnd = "\r\n";
};

inline std::string controlDat(const QwkTestControl& c) {
    std::vector<std::string> lines = {c.bbsName, "Springfield, USA", "555-555-0100", "SYSOP, Sysop",
                                      "0000," + c.bbsId, c.date, c.userName, "", "0", "1",
                                      c.countLine.empty() ? std::to_string(static_cast<int>(c.conferences.size()) - 1)
                                                          : c.countLine};
    for (const auto& [number, name] : c.conferences) {
        lines.push_back(std::to_string(number));
        lines.push_back(name);
    }
    for (const char* file : {"HELLO", "NEWS", "GOODBYE"}) lines.push_back(file);
    std::string text;
    for (const std::string& line : lines) text += line + c.lineEnd;
    return text;
}

using Members = std::vector<std::pair<std::string, std::string>>;

// A ZIP archive of the members, deflated, by the project's writer.
inline std::string archiveOf(const Members& members) { return qwk::zipArchive(members, 820540800); }

// An entry of a ZIP archive written here field by field.
struct ZipTestEntry {
    std::string name;
    std::string bytes;       // as they unpack
    bool deflate = false;    // stored otherwise
    unsigned method = 0;     // written as the method when not 0 (a method NOVU does not read)
    unsigned unixMode = 0;   // when not 0: made on Unix with this st_mode (S_IFLNK | 0777 for a link)
    unsigned flags = 0;      // general purpose flags (1: encrypted)
    int64_t size = -1;       // the declared unpacked size, when not the true one
};

inline void putLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string rawDeflate(const std::string& bytes) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string zipOf(const std::vector<ZipTestEntry>& entries) {
    std::string out, central;
    for (const ZipTestEntry& e : entries) {
        const std::string data = e.deflate ? rawDeflate(e.bytes) : e.bytes;
        const unsigned method = e.method != 0 ? e.method : e.deflate ? 8 : 0;
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.bytes.data()), static_cast<uInt>(e.bytes.size())));
        const uint64_t size = e.size >= 0 ? static_cast<uint64_t>(e.size) : e.bytes.size();
        const uint64_t at = out.size();
        auto common = [&](std::string& h) {
            putLe(h, 20, 2);  // version needed
            putLe(h, e.flags, 2);
            putLe(h, method, 2);
            putLe(h, 0, 2);       // time
            putLe(h, 0x2021, 2);  // date: 1996-01-01
            putLe(h, crc, 4);
            putLe(h, data.size(), 4);
            putLe(h, size, 4);
            putLe(h, e.name.size(), 2);
            putLe(h, 0, 2);  // extra field
        };
        putLe(out, 0x04034b50, 4);
        common(out);
        out += e.name + data;
        putLe(central, 0x02014b50, 4);
        putLe(central, e.unixMode != 0 ? (3u << 8) | 20 : 20, 2);  // made by
        common(central);
        putLe(central, 0, 2);  // comment
        putLe(central, 0, 2);  // disk
        putLe(central, 0, 2);  // internal attributes
        putLe(central, static_cast<uint64_t>(e.unixMode) << 16, 4);
        putLe(central, at, 4);
        central += e.name;
    }
    const uint64_t centralAt = out.size();
    out += central;
    putLe(out, 0x06054b50, 4);
    putLe(out, 0, 4);
    putLe(out, entries.size(), 2);
    putLe(out, entries.size(), 2);
    putLe(out, central.size(), 4);
    putLe(out, centralAt, 4);
    putLe(out, 0, 2);
    return out;
}

// The members of a ZIP archive, names as stored.
inline Members readArchive(const std::string& bytes) {
    Members members;
    qwk::ZipReader zip(bytes, "archive");
    for (std::size_t i = 0; i < zip.members().size(); ++i) {
        std::string data;
        zip.read(i, [&data](const char* piece, std::size_t size) { data.append(piece, size); });
        members.emplace_back(zip.members()[i].path, data);
    }
    return members;
}

// A QWK packet: CONTROL.DAT and MESSAGES.DAT, HEADERS.DAT when a message
// has header lines, and more members.
inline std::string qwkPacket(const QwkTestControl& control, const std::vector<QwkTestMessage>& messages,
                             const Members& more = {}) {
    Members members = {{"CONTROL.DAT", controlDat(control)}, {"MESSAGES.DAT", messagesDat(messages)}};
    const std::string headers = headersDat(messages);
    if (!headers.empty()) members.emplace_back("HEADERS.DAT", headers);
    members.insert(members.end(), more.begin(), more.end());
    return archiveOf(members);
}

}  // namespace novu::test
