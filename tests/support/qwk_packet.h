// QWK packets for tests, written here byte by byte at the format's offsets
// (not with the importer's own encoders): a message is described by its
// fields as they stand in the 128-byte header, padding and all, and its raw
// text bytes; CONTROL.DAT by its lines. Archives are made and read with
// libarchive directly.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
};

// Lines each ended by 0xE3.
inline std::string qwkLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + kE3;
    return text;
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

// An archive of the members in a format libarchive writes ("zip", "tar",
// "7zip"), each a plain file; with gzip the whole is compressed too.
inline std::string archiveOf(const Members& members, const std::string& format = "zip", bool gzip = false) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_by_name(a, format.c_str());
    if (gzip) archive_write_add_filter_gzip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    auto append = [](archive*, void* target, const void* data, std::size_t size) -> la_ssize_t {
        static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
    };
    if (archive_write_open(a, &out, nullptr, append, nullptr) != ARCHIVE_OK) {
        archive_write_free(a);
        throw std::runtime_error("cannot open a test archive");
    }
    for (const auto& [name, bytes] : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
        archive_write_header(a, e);
        archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// The members of an archive, names as stored.
inline Members readArchive(const std::string& bytes) {
    Members members;
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        archive_read_free(a);
        return members;
    }
    archive_entry* e = nullptr;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string data;
        char chunk[8192];
        la_ssize_t got = 0;
        while ((got = archive_read_data(a, chunk, sizeof chunk)) > 0) data.append(chunk, static_cast<std::size_t>(got));
        members.emplace_back(archive_entry_pathname(e), data);
    }
    archive_read_free(a);
    return members;
}

// A plain QWK packet: CONTROL.DAT and MESSAGES.DAT, and more members.
inline std::string qwkPacket(const QwkTestControl& control, const std::vector<QwkTestMessage>& messages,
                             const Members& more = {}) {
    Members members = {{"CONTROL.DAT", controlDat(control)}, {"MESSAGES.DAT", messagesDat(messages)}};
    members.insert(members.end(), more.begin(), more.end());
    return archiveOf(members);
}

}  // namespace novu::test
