// Helpers of the grab file and index tests: grab files built with the
// project's own encoder, a scratch directory, and running grabtool.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "packet/grab_record.h"
#include "packet/index_builder.h"

namespace novu::grabtest {

class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "novu-grab-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch directory");
        }
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

private:
    std::string path_;
};

inline MessageHeader header(uint16_t conference, uint16_t number, uint16_t replyTo = 0,
                            const std::string& to = "ALL") {
    MessageHeader h;
    h.conference = "Test";
    h.conferenceNumber = conference;
    h.messageNumber = number;
    h.replyTo = replyTo;
    h.from = "Sender";
    h.to = to;
    h.subject = "Subject " + std::to_string(number);
    return h;
}

// One record: the header with lineCount set to the body's size, then the body.
inline std::string record(MessageHeader h, const std::vector<std::string>& body = {}) {
    h.lineCount = static_cast<uint16_t>(body.size());
    unsigned char bytes[kHeaderSize];
    encodeHeader(h, bytes);
    std::string out(reinterpret_cast<const char*>(bytes), kHeaderSize);
    for (const std::string& line : body) {
        out += static_cast<char>(line.size());
        out += line;
    }
    return out;
}

inline std::vector<IndexEntry> readIndex(const std::string& bytes) {
    std::vector<IndexEntry> entries;
    for (std::size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
        entries.push_back(decodeEntry(reinterpret_cast<const unsigned char*>(bytes.data()) + at));
    }
    return entries;
}

inline Config config(uint16_t listRows = 8, const std::string& userName = "DEMO USER") {
    Config c;
    c.userName = userName;
    c.listRows = listRows;
    return c;
}

struct Outcome {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs a shell command line and collects what it prints.
inline Outcome run(const std::string& command) {
    Outcome result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.output.append(chunk, got);
    }
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace novu::grabtest
