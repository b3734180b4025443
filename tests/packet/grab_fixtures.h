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
#include "support/run_program.h"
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

// Runs a command line of words, a word in single quotes (quoted) kept
// whole, without a shell; collects what it prints on both outputs.
inline Outcome run(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, inQuotes = false;
    for (char c : command) {
        if (c == '\'' ) {
            inQuotes = !inQuotes;
            inWord = true;
        } else if (c == ' ' && !inQuotes) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    Outcome result;
    if (words.empty()) return result;
    std::vector<std::string> args(words.begin() + 1, words.end());
    test::RunOptions options;
    options.limit = std::chrono::seconds(120);
    options.mergeErrors = true;
    test::ProgramRun ran = test::runProgram(words[0], args, ".", "", options);
    result.status = ran.status;
    result.output = ran.out;
    return result;
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// A packet made by grabtool generate in dir; args: COUNT [options].
inline std::string generated(const test::ScratchDir& dir, const std::string& args) {
    const std::size_t space = args.find(' ');
    const std::string count = args.substr(0, space);
    const std::string options = space == std::string::npos ? "" : args.substr(space);
    Outcome made = run(std::string(GRABTOOL_EXE) + " generate " + count + " " + quoted(dir.file("gen.hg")) + options);
    EXPECT_EQ(made.status, 0) << made.output;
    return dir.read("gen.hg");
}

// Bytes from a fixed seed (splitmix64).
inline std::string noise(uint64_t seed, std::size_t size) {
    std::string out(size, '\0');
    for (char& c : out) {
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        c = static_cast<char>((z ^ (z >> 31)) & 0xFF);
    }
    return out;
}

}  // namespace novu::grabtest
