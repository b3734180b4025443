// What stands at the names NOVU uses: a closed standard input, symbolic
// links and named pipes at the index, read-marks, quote, save and grab
// names. NOVU never writes through a link, never waits on a pipe, and never
// takes a file of its own for the keyboard.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fault_support.h"

namespace novu::fault {
namespace {

// Long enough for a loaded machine, short enough that a hang fails soon.
constexpr double kWatchdog = 20.0;

// With descriptor 0 closed, the first file NOVU opens would become its
// keyboard: this grab file's first bytes type a save command.
TEST(FaultDescriptors, ClosedInputIsNotTheGrabFile) {
    Scratch s;
    writeConfig(s.path());
    std::string record = "oTYPED\r";
    record.resize(142, '\0');  // one record of no lines
    s.write("PKT.hg", record);
    const auto before = snapshot(s.path());

    Session novu(s.path(), {"-c", "exec \"$0\" PKT <&-", NOVU_EXE}, {}, "/bin/sh");
    Ending end = novu.finish(kWatchdog);

    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1) << "closed input ends the reader at once";
    EXPECT_FALSE(fs::exists(s.file("TYPED"))) << "no key came from the grab file";
    EXPECT_EQ(changedFiles(before, snapshot(s.path())), std::vector<std::string>{});
}

// The editor inherits no descriptor of NOVU's own files.
TEST(FaultDescriptors, EditorInheritsNoPacketFile) {
    Scratch s;
    Scratch aside;
    const std::string fds = aside.file("fds");
    writeConfig(s.path(), writeScript(aside.file("editor.sh"),
                                      "for f in /proc/$$/fd/*; do readlink \"$f\"; done > '" + fds + "'\n"));
    makeGrab(s.path(), "PKT", packetDescription());

    Ending end = runWithKeys(s.path(), {"PKT"}, "pCHAT\rALL\rHello\r\x11" "q\r\r");
    EXPECT_TRUE(end.exited);
    const std::string open = readFile(fds);
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open.find(s.path()), std::string::npos) << "open in the editor:\n" << open;
}

struct NameCase {
    const char* name;
    // Puts something at a name in dir; victim is a file outside it.
    std::function<void(const Scratch& dir, const std::string& victim)> place;
    const char* keys;
    const char* notice;  // expected on the screen, or ""
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class FaultNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FaultNames, NothingWrittenThroughALinkAndNothingWaits) {
    const NameCase& c = GetParam();
    Scratch s;
    Scratch aside;
    const std::string victim = aside.file("victim");
    writeFile(victim, "the user's own file\n");
    writeConfig(s.path());
    makeGrab(s.path(), "PKT", packetDescription());
    c.place(s, victim);

    Session novu(s.path(), {"PKT"}, {});
    novu.send(c.keys);
    Ending end = novu.finish(kWatchdog);

    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_LT(end.seconds, kWatchdog) << "NOVU waited on a name";
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(readFile(victim), "the user's own file\n") << "written through a link";
    EXPECT_FALSE(fs::exists(s.file("PKT.idx")));
    if (*c.notice != '\0') {
        EXPECT_NE(end.out.find(c.notice), std::string::npos) << end.out;
    }
}

void linkAt(const std::string& name, const Scratch& s, const std::string& victim) {
    ASSERT_EQ(::symlink(victim.c_str(), s.file(name).c_str()), 0);
}
void pipeAt(const std::string& name, const Scratch& s) { ASSERT_EQ(::mkfifo(s.file(name).c_str(), 0644), 0); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultNames,
    ::testing::Values(
        NameCase{"LinkAtTheIndex", [](const Scratch& s, const std::string& v) { linkAt("PKT.idx", s, v); },
                 "q\r\r", ""},
        // 'f' refused at its first question (Ctrl-Q): the quote went to a file of its own.
        NameCase{"LinkAtTheQuoteFile", [](const Scratch& s, const std::string& v) { linkAt("PKT1.zms", s, v); },
                 "f\x11" "q\r\r", ""},
        NameCase{"PipeAtTheIndex", [](const Scratch& s, const std::string&) { pipeAt("PKT.idx", s); },
                 "q\r\r", ""},
        NameCase{"LinkAtTheReadMarks", [](const Scratch& s, const std::string& v) { linkAt("PKT.rdx", s, v); },
                 "q\r\r", ""},
        NameCase{"PipeAtTheReadMarks", [](const Scratch& s, const std::string&) { pipeAt("PKT.rdx", s); },
                 "q\r\r", ""},
        NameCase{"PipeAtTheQuoteFile", [](const Scratch& s, const std::string&) { pipeAt("PKT1.zms", s); },
                 "f\x11" "q\r\r", ""},
        NameCase{"PipeAsTheSaveName", [](const Scratch& s, const std::string&) { pipeAt("SAVED", s); },
                 "oSAVED\rq\r\r", "Cannot write SAVED!"},
        NameCase{"DirectoryAsTheSaveName",
                 [](const Scratch& s, const std::string&) { fs::create_directory(s.file("SAVED")); },
                 "oSAVED\rq\r\r", "Cannot write SAVED!"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// What is no regular file at the grab file's name or at novu.cfg (a named
// pipe, a directory, a device) is refused unread, as a missing file is: the
// start never waits on it, and a device is never read as a packet.
struct NotRegularCase {
    const char* name;
    const char* at;  // "PKT.hg" or "novu.cfg"
    std::function<void(const std::string& path)> place;
    int status;
    const char* out;  // standard output, byte for byte
};

void PrintTo(const NotRegularCase& c, std::ostream* os) { *os << c.name; }

class FaultNotRegular : public ::testing::TestWithParam<NotRegularCase> {};

TEST_P(FaultNotRegular, RefusedAsMissingAndNothingWaits) {
    const NotRegularCase& c = GetParam();
    Scratch s;
    writeConfig(s.path());
    makeGrab(s.path(), "PKT", packetDescription());
    fs::remove(s.file(c.at));
    c.place(s.file(c.at));
    const auto before = snapshot(s.path());

    Session novu(s.path(), {"PKT"}, {});
    novu.send("q\r\r");
    Ending end = novu.finish(kWatchdog);

    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_LT(end.seconds, kWatchdog) << "NOVU waited on " << c.at;
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.out, c.out);
    EXPECT_EQ(changedFiles(before, snapshot(s.path())), std::vector<std::string>{});
}

void pipeAtPath(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }
void directoryAtPath(const std::string& path) { ASSERT_TRUE(fs::create_directory(path)); }
void deviceAtPath(const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultNotRegular,
    ::testing::Values(
        NotRegularCase{"PipeAtTheGrabFile", "PKT.hg", pipeAtPath, 1, "PKT.HG not found!"},
        NotRegularCase{"DirectoryAtTheGrabFile", "PKT.hg", directoryAtPath, 1, "PKT.HG not found!"},
        NotRegularCase{"DeviceAtTheGrabFile", "PKT.hg", deviceAtPath, 1, "PKT.HG not found!"},
        NotRegularCase{"PipeAtTheConfiguration", "novu.cfg", pipeAtPath, 2, "\nNOVU.CFG not found!\n"},
        NotRegularCase{"DirectoryAtTheConfiguration", "novu.cfg", directoryAtPath, 2, "\nNOVU.CFG not found!\n"},
        NotRegularCase{"DeviceAtTheConfiguration", "novu.cfg", deviceAtPath, 2, "\nNOVU.CFG not found!\n"}),
    [](const ::testing::TestParamInfo<NotRegularCase>& info) { return std::string(info.param.name); });

// An empty grab file reached through a link: the placeholder record is not
// written into the file elsewhere.
TEST(FaultPlaceholder, NotWrittenThroughALink) {
    Scratch s;
    Scratch aside;
    const std::string target = aside.file("EMPTY.hg");
    writeFile(target, "");
    writeConfig(s.path());
    ASSERT_EQ(::symlink(target.c_str(), s.file("PKT.hg").c_str()), 0);

    Ending end = runWithKeys(s.path(), {"PKT"}, "q\r\r", {}, NOVU_EXE);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(readFile(target), "");
}

}  // namespace
}  // namespace novu::fault
