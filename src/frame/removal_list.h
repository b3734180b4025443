// Files that must not outlive the process when a signal ends it: temporary
// files half written, the reader's index. Each is listed by an owner object
// for as long as it may stand; the handlers of the ending signals call
// removeListedFiles(). The list lies in fixed storage and is read without a
// lock, so that a signal handler may walk it at any moment.
#pragma once

#include <cstddef>
#include <string>

namespace novu {

// How many files can be listed at once, and the longest name (a name the
// system would refuse, PATH_MAX and up, is never listed).
constexpr std::size_t kListedFilesMax = 32;
constexpr std::size_t kListedNameMax = 4095;

// One file on the list, from construction (or reset) to destruction: the
// file itself is left alone when the entry goes. A name is taken as given:
// relative names mean the working directory at the time of the signal, and
// the program never changes it. An entry that finds the list full lists
// nothing (listed() is false).
class RemovedOnSignal {
public:
    RemovedOnSignal() = default;
    explicit RemovedOnSignal(const std::string& path) { reset(path); }
    ~RemovedOnSignal() { reset(); }
    RemovedOnSignal(RemovedOnSignal&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    RemovedOnSignal& operator=(RemovedOnSignal&& other) noexcept;
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

    // Lists path in place of what this entry listed; an empty path lists nothing.
    void reset(const std::string& path = {});
    bool listed() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

// Removes every listed file (unlink only: async-signal-safe, no allocation).
// For the handlers of the signals that end the program.
void removeListedFiles() noexcept;

}  // namespace novu
