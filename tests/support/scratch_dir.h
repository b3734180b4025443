// Files for tests: a fresh scratch directory under the temp directory that
// goes with everything in it at the end, a guard that makes a directory the
// working directory for a while, and whole-file reads and writes.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace novu::test {

// Writes a whole file; throws when not every byte could be written, so that a
// test never goes on with a fixture that is not there.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A whole file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Names of everything in a directory, sorted.
inline std::vector<std::string> listDir(const std::string& dir = ".") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The archive every NOVU run adds its grab file to, and the journal a run
// ended while it wrote leaves for the next to roll back. A run's files are
// the packet's and the user's: listings of them leave these two out (the
// archive's own tests look at them).
inline bool isArchiveFile(const std::string& name) {
    return name == "novu.archive" || name == "novu.archive-journal";
}

// Removes a tree that a test made; true when it is gone. Directories the
// test closed to its owner are opened again first. A process of the test
// that is still ending may add or remove a file meanwhile, so it tries again
// until the tree is gone.
inline bool removeTree(const std::string& path) {
    namespace fs = std::filesystem;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::error_code ignored;
        ::chmod(path.c_str(), 0700);
        for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            if (!it->is_symlink(ignored) && it->is_directory(ignored)) ::chmod(it->path().c_str(), 0700);
        }
        fs::remove_all(path, ignored);
        if (!fs::exists(path, ignored)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A fresh directory <under>/<prefix>-XXXXXX, removed with all it holds when
// the object ends.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "novu-test",
                        const std::filesystem::path& under = std::filesystem::temp_directory_path()) {
        std::string pattern = (under / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch directory");
        path_ = pattern;
    }
    ~ScratchDir() { remove(); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Removes the directory now, not only at the end; true when it is gone.
    bool remove() {
        if (!removed_) removed_ = removeTree(path_);
        return removed_;
    }

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& bytes) const { writeFile(file(name), bytes); }
    // The same, then the file's permission bits set to mode.
    void write(const std::string& name, const std::string& bytes, mode_t mode) const {
        write(name, bytes);
        ::chmod(file(name).c_str(), mode);
    }
    std::string read(const std::string& name) const { return readFile(file(name)); }
    bool exists(const std::string& name) const { return test::exists(file(name)); }
    // Its files but the archive's.
    std::vector<std::string> names() const {
        std::vector<std::string> names = listDir(path_);
        names.erase(std::remove_if(names.begin(), names.end(), isArchiveFile), names.end());
        return names;
    }

private:
    std::string path_;
    bool removed_ = false;
};

// Makes a directory the working directory while it lives, then goes back to
// the one before.
class WorkingDir {
public:
    explicit WorkingDir(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
        inside_ = true;
    }
    ~WorkingDir() { leave(); }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

    // Goes back now; false when that failed.
    bool leave() {
        if (!inside_) return true;
        inside_ = false;
        std::error_code failed;
        std::filesystem::current_path(previous_, failed);
        return !failed;
    }

private:
    std::filesystem::path previous_;
    bool inside_ = false;
};

// A scratch directory that is the working directory while it lives.
class ScratchWorkingDir : public ScratchDir {
public:
    explicit ScratchWorkingDir(const std::string& prefix = "novu-test") : ScratchDir(prefix), inside_(path()) {}

    bool leave() { return inside_.leave(); }

private:
    WorkingDir inside_;
};

}  // namespace novu::test
