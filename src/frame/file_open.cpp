#include "frame/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace novu {

namespace {

int openFlagged(const std::string& path, int flags, mode_t mode) {
    for (;;) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// Keeps fd when it is a regular file, and makes it blocking again (it was
// opened non-blocking only so that the open itself could not wait).
int keepIfRegular(int fd) {
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int openRegularForReading(const std::string& path) {
    return keepIfRegular(openFlagged(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0));
}

int openRegularForAppending(const std::string& path) {
    return keepIfRegular(openFlagged(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666));
}

int createNewFile(const std::string& path, mode_t mode) {
    return openFlagged(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
}

int createAfresh(const std::string& path, mode_t mode) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return -1;  // a directory, or an entry we may not remove
    }
    return createNewFile(path, mode);
}

namespace {

std::FILE* asStdio(int fd, const char* mode) {
    std::FILE* file = fd >= 0 ? ::fdopen(fd, mode) : nullptr;
    if (file == nullptr && fd >= 0) ::close(fd);
    return file;
}

}  // namespace

std::FILE* openForAppending(const std::string& path) { return asStdio(openRegularForAppending(path), "a"); }

std::FILE* openNewFile(const std::string& path) { return asStdio(createNewFile(path), "w"); }

namespace {

FileIdentity identityFrom(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, static_cast<long long>(info.st_mtim.tv_sec),
            info.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileIdentity> identityOf(int fd) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) return std::nullopt;
    return identityFrom(info);
}

std::optional<FileIdentity> identityAt(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return identityFrom(info);
}

bool nameTaken(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

bool nameIsOpenFile(const std::string& path, int fd) {
    struct stat atName {};
    struct stat open {};
    return ::lstat(path.c_str(), &atName) == 0 && ::fstat(fd, &open) == 0 && S_ISREG(atName.st_mode) &&
           atName.st_dev == open.st_dev && atName.st_ino == open.st_ino;
}

mode_t permissionsOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }
    return info.st_mode & 0777;
}

}  // namespace novu
