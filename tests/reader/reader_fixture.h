// Packets, configuration and a scratch working directory for reader tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/config.h"
#include "packet/grab_record.h"
#include "packet/index_builder.h"
#include "reader/reader_state.h"
#include "term/scripted_console.h"

namespace novu::test {

struct Record {
    MessageHeader header;
    std::vector<std::string> body;
};

inline MessageHeader makeHeader(uint16_t number, const std::string& subject) {
    MessageHeader h;
    h.conference = "Chat";
    h.conferenceNumber = 1;
    h.messageNumber = number;
    h.from = "ANNA BERG";
    h.to = "ALL";
    h.subject = subject;
    h.year = 96;
    h.month = 3;
    h.day = 14;
    h.hour = 9;
    h.minute = 5;
    return h;
}

inline std::string encodeRecord(Record record) {
    record.header.lineCount = static_cast<uint16_t>(record.body.size());
    std::string bytes(kHeaderSize, '\0');
    encodeHeader(record.header, reinterpret_cast<unsigned char*>(bytes.data()));
    for (const std::string& line : record.body) {
        bytes += static_cast<char>(line.size());
        bytes += line;
    }
    return bytes;
}

inline Config testConfig(uint16_t screenRows = 25, uint16_t listRows = 8) {
    Config c;
    c.userName = "SYSOP";
    c.editorCommand = "/bin/true";
    c.screenRows = screenRows;
    c.listRows = listRows;
    c.quotePrefix = "> ";
    return c;
}

// A fresh directory that is the working directory while the object lives.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "novu-reader-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch directory");
        }
        path_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }

    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool exists(const std::string& name) { return std::filesystem::exists(name); }

private:
    std::string path_;
    std::filesystem::path old_;
};

// Writes grab file "g.hg" from records, and an index "g.idx" with the given
// list lines (one entry per record, then fillers up to count entries).
// Returns the record offsets.
inline std::vector<uint32_t> writePacket(const std::vector<Record>& records,
                                         const std::vector<std::string>& listLines, uint16_t count) {
    std::string grab;
    std::vector<uint32_t> offsets;
    for (const Record& r : records) {
        offsets.push_back(static_cast<uint32_t>(grab.size()));
        grab += encodeRecord(r);
    }
    ScratchDir::write("g.hg", grab);
    std::string index;
    for (uint16_t k = 0; k < count; ++k) {
        IndexEntry e;
        if (k < listLines.size()) {
            e.offset = k < offsets.size() ? offsets[k] : 0;
            e.listLine = listLines[k];
        } else {
            e.listLine = kFillerLine;
        }
        std::string bytes(kEntrySize, '\0');
        encodeEntry(e, reinterpret_cast<unsigned char*>(bytes.data()));
        index += bytes;
    }
    ScratchDir::write("g.idx", index);
    return offsets;
}

// A reader over g.hg / g.idx with the files open, as runReader leaves it
// before its first pass.
struct OpenReader {
    OpenReader(const Config& config, uint16_t count, std::string keys = {})
        : console(std::move(keys)), reader(console, config, "g", count) {
        reader.readFlags.assign(count, 0);
        reader.readFlags[0] = 1;
        reader.index = std::fopen("g.idx", "rb");
    }
    ScriptedConsole console;
    Reader reader;
};

}  // namespace novu::test
