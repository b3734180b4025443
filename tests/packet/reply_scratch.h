// Shared helpers of the reply packet tests: a fixture whose scratch directory
// is the current directory while a test runs, and reply header bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/scratch_dir.h"

namespace novu::test {

// A fixture whose tests run in a scratch directory of their own that is the
// working directory while they run.
class ScratchDirTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(scratch_.leave()) << "cannot go back to the directory before"; }

    const std::string& dir() const { return scratch_.path(); }

private:
    ScratchWorkingDir scratch_{"novu-reply"};
};

// 132 header bytes in which every byte differs from its neighbours, the
// "meaningless" ones included, so that any stray change shows.
inline std::string patternedHeader(uint16_t lineCount = 0) {
    std::string bytes(132, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(0x30 + (i * 7) % 200);
    }
    bytes[128] = static_cast<char>(lineCount & 0xFF);
    bytes[129] = static_cast<char>(lineCount >> 8);
    return bytes;
}

inline std::string withLineCount(std::string bytes, uint16_t lineCount) {
    bytes[128] = static_cast<char>(lineCount & 0xFF);
    bytes[129] = static_cast<char>(lineCount >> 8);
    return bytes;
}

inline std::string lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    return text;
}

}  // namespace novu::test
