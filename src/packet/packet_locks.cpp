/*
 * Takes exclusive locks without waiting and hands the locked descriptor to a HeldLock, which
 * closes it, and so ends the lock, when destroyed or assigned over. Both public functions open a
 * descriptor and pass it to one helper, which closes it again when the lock cannot be taken.
 */
#include "packet/packet_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "frame/file_open.h"

namespace novu {

namespace {

Locking lockDescriptor(int fd, HeldLock& lock) {
    if (fd < 0) {
        return Locking::kUnavailable;
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock = HeldLock(fd);
            return Locking::kTaken;
        }
        if (errno == EINTR) continue;
        // Read before the close, which may change errno.
        bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Locking::kBusy : Locking::kUnavailable;
    }
}

}  // namespace

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

HeldLock::~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
}

Locking lockGrabFile(const std::string& path, HeldLock& lock) {
    return lockDescriptor(openRegularForReading(path), lock);
}

Locking lockReplyDirectory(HeldLock& lock) {
    return lockDescriptor(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), lock);
}

}  // namespace novu
