/*
 * Opens, creates and identifies files through plain system calls. Existing files are opened
 * without blocking, then checked on the descriptor itself, so the answer concerns the file
 * actually opened and not whatever the name means later. New files rely on O_EXCL, and temporary
 * ones are put on the removal list before they are made. The stdio variants wrap the descriptors
 * of the other functions, while the identity functions compare or report what stat returns.
 */
#include "frame/file_open.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace novu {

namespace {

// Repeats an open that a signal interrupted; any other failure is returned with errno as open left
// it.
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
        const int why = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;  // for a message that names the cause
        ::close(fd);
        // Set after close, which may itself change errno.
        errno = why;
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int openRegularForReading(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer on a named pipe, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    return keepIfRegular(openFlagged(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0));
}

int openRegularForAppending(const std::string& path) {
    return keepIfRegular(openFlagged(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666));
}

int openRegularForUpdate(const std::string& path) {
    return keepIfRegular(openFlagged(path, O_RDWR | O_NONBLOCK | O_NOCTTY, 0));
}

int createNewFile(const std::string& path, mode_t mode) {
    return openFlagged(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
}

int createAfresh(const std::string& path, mode_t mode) {
    // unlink removes a symbolic link itself, not its target. A name that was already free (ENOENT)
    // is no failure.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return -1;  // a directory, or an entry we may not remove
    }
    return createNewFile(path, mode);
}

namespace {

// Six letters and digits for a temporary name: from the system's random
// source, or, should it fail, from the clock, the process and a count.
void fillRandomName(char* out) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    // GRND_NONBLOCK makes the call fail rather than wait when the random source is not ready. The
    // growing count in the fallback sets apart names made at the same clock reading.
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static uint64_t count = 0;
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        uint64_t mixed = (static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32)) +
                         0x9E3779B97F4A7C15ull * ++count;
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(mixed);
            mixed = mixed * 6364136223846793005ull + 1442695040888963407ull;
            b ^= static_cast<unsigned char>(mixed >> 56);
        }
    }
    // The terminating null is left out of the 62 characters: byte 65 gives index 3, 'D'.
    for (std::size_t i = 0; i < sizeof bytes; ++i) out[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
}

}  // namespace

TemporaryFile createTemporaryBeside(const std::string& path, mode_t mode) {
    const std::size_t slash = path.rfind('/');
    const std::size_t baseAt = slash == std::string::npos ? 0 : slash + 1;
    TemporaryFile temp;
    // For "a/b.txt" this gives "a/.b.txt.XXXXXX". Staying in the same directory keeps the file on
    // the same file system, which a later rename needs.
    std::string name = path.substr(0, baseAt) + "." + path.substr(baseAt) + ".XXXXXX";
    for (int attempt = 0; attempt < 100; ++attempt) {
        fillRandomName(name.data() + name.size() - 6);
        // Listed first: a signal between the two removes a name not yet made.
        temp.removal.reset(name);
        int fd = openFlagged(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
        // The name is taken, so another is tried, up to 100 times; other errors end the loop at
        // once.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        // fchmod is not subject to the umask, so the file gets exactly the bits asked for; until
        // then only the owner has access.
        if (::fchmod(fd, mode & 0777) != 0) {
            ::close(fd);
            ::unlink(name.c_str());
            break;
        }
        temp.fd = fd;
        temp.name = std::move(name);
        return temp;
    }
    temp.removal.reset();
    return temp;
}

namespace {

// Takes over fd: on success the stream owns it, and if fdopen fails it is closed here.
std::FILE* asStdio(int fd, const char* mode) {
    std::FILE* file = fd >= 0 ? ::fdopen(fd, mode) : nullptr;
    if (file == nullptr && fd >= 0) ::close(fd);
    return file;
}

}  // namespace

std::FILE* openForAppending(const std::string& path) { return asStdio(openRegularForAppending(path), "a"); }

std::FILE* openNewFile(const std::string& path) { return asStdio(createNewFile(path), "w"); }

std::FILE* openForReading(const std::string& path) { return asStdio(openRegularForReading(path), "rb"); }

std::FILE* openForUpdate(const std::string& path) { return asStdio(openRegularForUpdate(path), "r+b"); }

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
    // Any error but ENOENT counts as taken, so a name that cannot be examined is not reported
    // free.
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Inode numbers are unique only within one device, so both must match. lstat makes a symbolic link
// fail the regular-file test.
bool nameIsOpenFile(const std::string& path, int fd) {
    struct stat atName {};
    struct stat open {};
    return ::lstat(path.c_str(), &atName) == 0 && ::fstat(fd, &open) == 0 && S_ISREG(atName.st_mode) &&
           atName.st_dev == open.st_dev && atName.st_ino == open.st_ino;
}

mode_t newFileMode() {
    // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

mode_t permissionsOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return newFileMode();
    }
    return info.st_mode & 0777;
}

}  // namespace novu
