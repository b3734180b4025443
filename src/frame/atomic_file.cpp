#include "frame/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace novu {

namespace {

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

mode_t newFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes the bytes to a new temporary file beside path, with the given
// permission bits, flushed to disk when asked; its name, or "" on failure
// (nothing left).
std::string writeTemporary(const std::string& path, const void* data, std::size_t size, mode_t mode,
                           bool flush = true) {
    std::string slash = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
    std::string base = path.substr(slash.size());
    std::string temp = slash + "." + base + ".XXXXXX";
    // mkostemp creates with O_EXCL: never through a link.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    bool ok = ::fchmod(fd, mode) == 0;
    ok = ok && writeAll(fd, static_cast<const unsigned char*>(data), size) && (!flush || ::fsync(fd) == 0);
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return "";
    }
    return temp;
}

// Puts temp in place at path only when nothing stands there.
bool renameNoReplace(const std::string& temp, const std::string& path) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
    // A file system without the flag: a hard link is made only where no
    // entry stands either.
    if (::link(temp.c_str(), path.c_str()) != 0) {
        return false;
    }
    ::unlink(temp.c_str());
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    return writeFileAtomically(path, data, size, newFileMode());
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, mode_t mode) {
    return writeFileAtomically(path, data, size, mode, DiskFlush::kAlways);
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, mode_t mode,
                         DiskFlush flush) {
    struct stat standing {};
    const bool flushed = flush == DiskFlush::kAlways || ::lstat(path.c_str(), &standing) == 0;
    std::string temp = writeTemporary(path, data, size, mode & 0777, flushed);
    if (temp.empty()) {
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

bool writeNewFileAtomically(const std::string& path, const void* data, std::size_t size) {
    std::string temp = writeTemporary(path, data, size, newFileMode());
    if (temp.empty()) {
        return false;
    }
    if (renameNoReplace(temp, path)) {
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

}  // namespace novu
