// Shared helpers of the reply packet tests: a scratch directory that is the
// current directory while a test runs, and small file utilities.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace novu::test {

class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        home_ = cwd;
        std::string pattern = (std::filesystem::temp_directory_path() / "novu-reply-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
    }

    void TearDown() override {
        if (!home_.empty()) {
            EXPECT_EQ(::chdir(home_.c_str()), 0);
        }
        if (!dir_.empty()) {
            // Undo any permission a test took away before removing the tree.
            std::error_code ignored;
            for (auto it = std::filesystem::recursive_directory_iterator(dir_, ignored);
                 it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
                if (!it->is_symlink(ignored)) {
                    ::chmod(it->path().c_str(), 0700);
                }
            }
            ::chmod(dir_.c_str(), 0700);
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    const std::string& dir() const { return dir_; }

private:
    std::string home_;
    std::string dir_;
};

inline void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
}

inline std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& name) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0;
}

// Names in the current directory, sorted.
inline std::vector<std::string> listDir(const std::string& path = ".") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
