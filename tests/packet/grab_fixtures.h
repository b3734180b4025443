// Helpers of the grab file and index tests: headers, index entries,
// configurations, and running grabtool; with the shared scratch directory
// and grab file bytes.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "packet/grab_record.h"
#include "packet/index_builder.h"
#include "support/grab_bytes.h"
#include "support/scratch_dir.h"

namespace novu::grabtest {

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
