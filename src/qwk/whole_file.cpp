/*
 * Reads a file into a string in one call, refusing whatever is not a regular file or exceeds the
 * limit. The checks are made on the opened descriptor, not on the path, so the file checked is the
 * file read.
 */
#include "qwk/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "frame/file_handle.h"

namespace novu::qwk {

WholeFile readWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes) {
    bytes.clear();
    Descriptor fd;
    do {
        // O_NONBLOCK keeps the open of a pipe without a writer from waiting; such a pipe is then
        // turned away by the S_ISREG check.
        fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) {
        if (errno == ENOENT) return WholeFile::kMissing;
        return errno == ELOOP ? WholeFile::kNotRegular : WholeFile::kFailed;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return WholeFile::kFailed;
    if (!S_ISREG(info.st_mode)) return WholeFile::kNotRegular;
    if (static_cast<uint64_t>(info.st_size) > maxBytes) return WholeFile::kTooLarge;
    // The extra byte leaves room for the read that finds the end: a file of 100 bytes gets 101,
    // and the second read returns 0 without growing the buffer.
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes) {  // it grew while being read
                bytes.clear();
                return WholeFile::kTooLarge;
            }
            bytes.resize(std::min<uint64_t>(maxBytes + 1, bytes.size() * 2));
        }
        ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            bytes.clear();
            return WholeFile::kFailed;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return WholeFile::kRead;
}

}  // namespace novu::qwk
