// Locks that keep two NOVU processes apart: one reader per grab file, and
// one reply at a time being numbered and written in a directory.
#pragma once

#include <string>

namespace novu {

// An exclusive lock held on an open descriptor; released when it goes.
class HeldLock {
public:
    HeldLock() = default;
    explicit HeldLock(int fd) : fd_(fd) {}
    HeldLock(HeldLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HeldLock& operator=(HeldLock&& other) noexcept;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock();

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

enum class Locking {
    kTaken,        // the lock is ours
    kBusy,         // another process holds it
    kUnavailable,  // nothing to lock (no such regular file, no directory access)
};

// Locks the grab file at path (flock on a descriptor of its own) for the
// whole run; a name that is not a regular file is not opened for long.
Locking lockGrabFile(const std::string& path, HeldLock& lock);

// Locks the working directory (flock on its descriptor; no file is made)
// while a reply number is claimed and its packet written.
Locking lockReplyDirectory(HeldLock& lock);

}  // namespace novu
