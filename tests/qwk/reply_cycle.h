// A directory where the packets of boards arrive and are read, answered
// and exported, as a user goes through the reply cycle; packets for it,
// and what its REPs are checked for.
#pragma once

#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qwk_test_support.h"

namespace novu::test {

inline QwkTestMessage message(const std::string& number, uint16_t conference, const std::string& subject,
                              char status = ' ', const std::string& from = "SYSOP", const std::string& to = "ALL",
                              const std::string& reference = "") {
    QwkTestMessage m;
    m.number = number;
    m.conference = conference;
    m.subject = subject;
    m.status = status;
    m.from = from;
    m.to = to;
    m.reference = reference;
    m.text = qwkLines({"text of " + number});
    return m;
}

// The first packet: 101 and its private answer 106 in Programming, 701 on
// the main board.
inline std::vector<QwkTestMessage> firstMessages() {
    return {message("101", 7, "Hello world"), message("106", 7, "Re: Hello world", '*', "ANNA", "SAMPLE USER", "101"),
            message("701", 0, "Welcome", ' ', "BOB")};
}

// A later packet that lacks them all; renumbered, it has grab numbers 101
// and 106 in Programming and 701 on the main board, all other messages.
inline std::vector<QwkTestMessage> laterMessages(bool renumbered) {
    std::vector<QwkTestMessage> list;
    if (!renumbered) return {message("900", 7, "Later"), message("901", 0, "Later too")};
    for (int k = 1; k <= 800; ++k) {
        list.push_back(message(std::to_string(300000 + k), k <= 400 ? 7 : 0, "Topic " + std::to_string(k)));
    }
    return list;
}

// Today as listings give a date, MM-DD-YY.
inline std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%y", &local);
    return text;
}

// Replies without quoting, conference and subject as offered, sent.
inline std::string replyTo(const std::string& number) { return number + "\rF\r\r\r"; }
inline const std::string kQuit = "q\r\r";

// A directory where the packets of boards arrive, are read and answered.
struct Cycle {
    ScratchDir dir{"novu-cycle"};
    explicit Cycle(const std::string& user = "SAMPLE USER") {
        dir.write("editor.sh", "#!/bin/sh\nprintf 'line A\\n' >> \"$1\"\n", 0755);
        dir.write("novu.cfg", user + "\n" + dir.file("editor.sh") + "\n25\n8\n\"> \"\n");
    }
    // A packet downloaded after every REP written so far.
    void arrive(const std::string& file, const std::string& bytes) const {
        dir.write(file, bytes);
        std::time_t later = std::time(nullptr) + 120;
        utimbuf times{later, later};
        ::utime(dir.file(file).c_str(), &times);
    }
    ProgramRun import(const std::string& file, const std::string& bytes, const std::vector<std::string>& more = {}) const {
        arrive(file, bytes);
        std::vector<std::string> args = {"import", file};
        args.insert(args.end(), more.begin(), more.end());
        return grabtool(dir, args);
    }
    ProgramRun read(const std::string& grabName, const std::string& keys) const {
        return runProgram(NOVU_EXE, {grabName}, dir.path(), keys);
    }
    ProgramRun tool(const std::vector<std::string>& args) const {
        RunOptions options;
        options.mergeErrors = true;
        return runProgram(GRABTOOL_EXE, args, dir.path(), "", options);
    }
    std::vector<RepBlock> rep(const std::string& board = "GENBBS") const {
        return repBlocks(repMembers(dir.read(board + ".REP"))[board + ".MSG"]);
    }
};

// What a REP's reply is checked for: status, conference, reference, To.
struct Sent {
    char status;
    std::string conference;
    std::string reference;
    std::string to;
};
inline void expectRep(const std::vector<RepBlock>& rep, const std::vector<Sent>& expected) {
    ASSERT_EQ(rep.size(), expected.size());
    for (std::size_t i = 0; i < rep.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rep[i].status, expected[i].status);
        EXPECT_EQ(rep[i].number, expected[i].conference);
        EXPECT_EQ(std::to_string(rep[i].binaryConference), expected[i].conference);
        EXPECT_EQ(rep[i].reference, expected[i].reference);
        EXPECT_EQ(rep[i].to, expected[i].to);
        EXPECT_EQ(rep[i].lines, std::vector<std::string>{"line A"});
    }
}

}  // namespace novu::test
