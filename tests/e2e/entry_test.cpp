// The program's command line and start-up faults, through the real executable
// run in a scratch directory: exit status and standard output byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace novu {
namespace {

using Names = std::vector<std::string>;
using Outcome = test::ProgramRun;

// Runs the executable in dir with nothing on its standard input; gives up
// after 20 s.
Outcome runNovu(const test::ScratchDir& dir, const std::vector<std::string>& args) {
    Outcome run = test::runProgram(NOVU_EXE, args, dir.path(), "", std::chrono::seconds(20));
    if (run.timedOut) {
        ADD_FAILURE() << "the program did not end";
    }
    return run;
}

const std::string kValidConfig = "first last\nedit\n25\n8\n>\n";
const std::string kUsagePrefix = "\nNOVU v0.04\n\nUsage: NOVU [grabfile]\n\n";

std::string describe(const std::vector<std::string>& args) {
    std::string text = "novu";
    for (const std::string& a : args) {
        text += " [" + a + "]";
    }
    return text;
}

void expectUsage(const Outcome& run, int status, const std::string& what) {
    EXPECT_EQ(run.status, status) << what;
    EXPECT_EQ(run.out.substr(0, kUsagePrefix.size()), kUsagePrefix) << what;
    // One or more description lines, each ended by a line feed.
    EXPECT_GT(run.out.size(), kUsagePrefix.size() + 1) << what;
    EXPECT_EQ(run.out.back(), '\n') << what;
    // Both forms of recount mode are shown.
    EXPECT_NE(run.out.find("--recount", kUsagePrefix.size()), std::string::npos) << what;
    EXPECT_NE(run.out.find('*', kUsagePrefix.size()), std::string::npos) << what;
}

TEST(Entry, WrongCommandLines) {
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"a", "b", "c"},
        {"*", "abc", "def"},
        {"**", "abc"},
        {"abc", "def"},
        {"x*", "abc"},
        {"*x", "abc"},
        {"-h", "abc"},
        {"--recount", "abc", "def"},
        {"", "abc"},
    };
    for (bool withConfig : {true, false}) {
        for (const auto& args : commandLines) {
            test::ScratchDir dir;
            if (withConfig) {
                dir.write("novu.cfg", kValidConfig);
            }
            Outcome run = runNovu(dir, args);
            expectUsage(run, 49,
                        describe(args) + (withConfig ? "" : " without novu.cfg"));
            EXPECT_EQ(dir.names(), withConfig ? Names{"novu.cfg"} : Names{});
        }
    }
}

// --recount without the name to recount is no grab name "--recount": the
// usage text, status 1, with or without a configuration, nothing created.
TEST(Entry, RecountWithoutANameShowsTheUsage) {
    for (bool withConfig : {true, false}) {
        test::ScratchDir dir;
        if (withConfig) {
            dir.write("novu.cfg", kValidConfig);
        }
        Outcome run = runNovu(dir, {"--recount"});
        expectUsage(run, 1, withConfig ? "--recount" : "--recount without novu.cfg");
        EXPECT_EQ(dir.names(), withConfig ? Names{"novu.cfg"} : Names{});
    }
}

TEST(Entry, HelpAndVersion) {
    test::ScratchDir dir;  // no novu.cfg: neither reads it
    for (const char* option : {"--help", "-h"}) {
        Outcome run = runNovu(dir, {option});
        expectUsage(run, 0, option);
    }
    Outcome usage = runNovu(dir, {});
    EXPECT_EQ(runNovu(dir, {"--help"}).out, usage.out) << "--help prints the usage text";

    Outcome version = runNovu(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "NOVU v0.04\n");
    EXPECT_TRUE(dir.names().empty());
}

TEST(Entry, MissingConfigurationInBothModes) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"abc"}, {"*", "abc"}, {"--recount", "abc"}, {"*"}}) {
        test::ScratchDir dir;
        Outcome run = runNovu(dir, args);
        EXPECT_EQ(run.status, 2) << describe(args);
        EXPECT_EQ(run.out, "\nNOVU.CFG not found!\n") << describe(args);
        EXPECT_TRUE(dir.names().empty()) << describe(args);
    }
}

// Configuration faults, in both modes; no grab file exists, and the
// configuration fault wins over that.
TEST(Entry, ConfigurationFaults) {
    struct Case {
        std::string config;
        int status;
        const char* message;
    } cases[] = {
        {"", 3, "\nInvalid NOVU.CFG file!\n"},
        {"first last\nedit\n25\n8\n>", 3, "\nInvalid NOVU.CFG file!\n"},
        {"first last\nedit\n19\n8\n>\n", 4, "\nInvalid screen length!\n"},
        {"first last\nedit\n0000\n2\n>\n", 4, "\nInvalid screen length!\n"},
        {"first last\nedit\n25\n21\n>\n", 5, "\nInvalid subject line value!\n"},
        {std::string(31, 'n') + "\nedit\n25\n8\n>\n", 6, "\nUser name longer than 30 characters!\n"},
        {"first last\nedit\n20\n16\n>\n", 7, "\nScreen length too small for the subject lines!\n"},
    };
    const std::vector<std::vector<std::string>> commandLines = {
        {"abc"}, {"*", "abc"}, {"--recount", "abc"}, {"*"}};
    for (const Case& c : cases) {
        for (const auto& args : commandLines) {
            test::ScratchDir dir;
            dir.write("novu.cfg", c.config);
            Outcome run = runNovu(dir, args);
            EXPECT_EQ(run.status, c.status) << describe(args) << " with " << c.message;
            EXPECT_EQ(run.out, c.message) << describe(args);
            EXPECT_EQ(dir.names(), Names{"novu.cfg"}) << describe(args);
            EXPECT_EQ(dir.read("novu.cfg"), c.config);
        }
    }
}

TEST(Entry, RecountModeWithoutReplyPackets) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"*", "abc"}, {"--recount", "abc"}, {"*", "*"}}) {
        test::ScratchDir dir;
        dir.write("novu.cfg", kValidConfig);
        Outcome run = runNovu(dir, args);
        EXPECT_EQ(run.status, 0) << describe(args);
        EXPECT_EQ(run.out, "") << describe(args);
        // The grab file need not exist, and nothing is created.
        EXPECT_EQ(dir.names(), Names{"novu.cfg"}) << describe(args);
    }
}

TEST(Entry, MissingGrabFile) {
    struct Case {
        std::string name;
        std::string out;
    } cases[] = {
        {"abc", "abc.HG not found!"},
        {"*", "*.HG not found!"},
        {"MixedCase", "MixedCase.HG not found!"},
        // A trailing ".hg", as shell completion types it, names the packet.
        {"abc.hg", "abc.HG not found!"},
        {"abc.hg.hg", "abc.hg.HG not found!"},
        {".hg", ".hg.HG not found!"},
        {"abc.HG", "abc.HG.HG not found!"},
        // A name shown in a message cannot act on the terminal.
        {"a\x1b]0;x\x07" "b", "a?]0;x?b.HG not found!"},
    };
    for (const Case& c : cases) {
        test::ScratchDir dir;
        dir.write("novu.cfg", kValidConfig);
        Outcome run = runNovu(dir, {c.name});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(dir.names(), Names{"novu.cfg"}) << c.name << ": nothing is created";
    }
}

}  // namespace
}  // namespace novu
