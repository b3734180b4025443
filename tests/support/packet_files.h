// The files a NOVU run starts from, made the one way every test makes them:
// novu.cfg with its five values, and a grab file from a description by the
// project's grabtool.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace novu::test {

// dir/novu.cfg: the user, the editor, the screen rows (25, or 0 for the
// terminal's), the list rows (8), quote prefix "> ".
inline void writeConfig(const std::string& dir, const std::string& editor = "/bin/true",
                        const std::string& userName = "SYSOP", int screenRows = 25, int listRows = 8) {
    writeFile(dir + "/novu.cfg", "; NOVU test configuration\n" + userName + "\n" + editor + "\n" +
                                     std::to_string(screenRows) + "\n" + std::to_string(listRows) + "\n\"> \"\n");
}

// dir/<name>.hg from a description; a failure with grabtool's output.
inline ::testing::AssertionResult makeGrab(const std::string& dir, const std::string& name,
                                           const std::string& description) {
    const std::string text = dir + "/" + name + ".txt";
    writeFile(text, description);
    RunOptions options;
    options.limit = std::chrono::seconds(60);
    options.mergeErrors = true;
    ProgramRun made = runProgram(GRABTOOL_EXE, {"make", text, dir + "/" + name + ".hg"}, dir, "", options);
    std::filesystem::remove(text);
    if (made.status != 0) {
        return ::testing::AssertionFailure() << "grabtool make failed: " << made.out;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace novu::test
