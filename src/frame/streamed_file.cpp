#include "frame/streamed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/file_open.h"

namespace novu {

OutputFile::OutputFile(const std::string& path, bool toDisk) : path_(path), toDisk_(toDisk) {
    TemporaryFile temp = createTemporaryBeside(path, newFileMode());
    if (temp.fd < 0) return;
    temp_ = std::move(temp.name);
    removal_ = std::move(temp.removal);
    file_ = ::fdopen(temp.fd, "wb");
    if (file_ == nullptr) {
        ::close(temp.fd);
        ::unlink(temp_.c_str());
        removal_.reset();
        return;
    }
    // Not zero-filled: its pages come as the file fills them.
    buffer_ = std::make_unique_for_overwrite<char[]>(1 << 20);
    std::setvbuf(file_, buffer_.get(), _IOFBF, 1 << 20);
    opened_ = true;
    ok_ = true;
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
    if ((file_ != nullptr || finished_) && !published_) ::unlink(temp_.c_str());
}

void OutputFile::write(const void* data, std::size_t size) {
    if (ok_ && file_ != nullptr && size > 0 && std::fwrite(data, 1, size, file_) != size) ok_ = false;
    written_ += size;
    // Large files: the disk starts on each 8 MiB as it is written, so that
    // the flush at the end has little left to wait for.
    constexpr uint64_t kStep = 8u << 20;
    if (toDisk_ && ok_ && file_ != nullptr && written_ - started_ >= kStep) {
        if (std::fflush(file_) != 0) {
            ok_ = false;
            return;
        }
        ::sync_file_range(::fileno(file_), static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                          SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }
}

bool OutputFile::finish() {
    if (file_ == nullptr) return false;
    bool ok = ok_ && std::fflush(file_) == 0 && (!toDisk_ || ::fsync(::fileno(file_)) == 0);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    finished_ = true;
    ok_ = ok;
    return ok;
}

bool OutputFile::publish() {
    if (!finished_ || !ok_ || published_) return false;
    published_ = std::rename(temp_.c_str(), path_.c_str()) == 0;
    if (published_) removal_.reset();  // the file at path is no temporary one
    return published_;
}

}  // namespace novu
