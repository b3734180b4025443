#include "frame/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "frame/file_open.h"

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

// Writes the bytes to a new temporary file beside path, with the given
// permission bits, flushed to disk when asked, and closes it; temp names it,
// still on the removal list, until the caller has put it in place. False on
// failure, with nothing left.
bool writeTemporary(const std::string& path, const void* data, std::size_t size, mode_t mode, bool flush,
                    TemporaryFile& temp) {
    temp = createTemporaryBeside(path, mode);
    if (temp.fd < 0) {
        return false;
    }
    bool ok = writeAll(temp.fd, static_cast<const unsigned char*>(data), size) && (!flush || ::fsync(temp.fd) == 0);
    ok = (::close(temp.fd) == 0) && ok;
    temp.fd = -1;
    if (!ok) {
        ::unlink(temp.name.c_str());
    }
    return ok;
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
    TemporaryFile temp;
    if (!writeTemporary(path, data, size, mode & 0777, flushed, temp)) {
        return false;
    }
    if (std::rename(temp.name.c_str(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(temp.name.c_str());
    return false;
}

bool writeNewFileAtomically(const std::string& path, const void* data, std::size_t size) {
    TemporaryFile temp;
    if (!writeTemporary(path, data, size, newFileMode(), true, temp)) {
        return false;
    }
    if (renameNoReplace(temp.name, path)) {
        return true;
    }
    ::unlink(temp.name.c_str());
    return false;
}

}  // namespace novu
