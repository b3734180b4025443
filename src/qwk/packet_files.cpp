#include "qwk/packet_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "frame/format.h"
#include "qwk/archive_calls.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_fields.h"

namespace novu::qwk {

namespace {



std::string mib(uint64_t bytes) {
    return strFormat("%llu MiB", static_cast<unsigned long long>(bytes >> 20));
}

// Adds a member, refusing a second one of the same name: which of the two
// the board meant cannot be told.
void addMember(PacketFiles& files, const std::string& name, std::string bytes, const std::string& label) {
    if (!files.members.emplace(name, std::move(bytes)).second) {
        throw QwkError(label + ": the packet holds two files named " + name + "; refused");
    }
}

// What the first bytes say about an archive libarchive could not read.
std::string kindHint(const unsigned char* b, std::size_t n) {
    if (n >= 2 && b[0] == 0x60 && b[1] == 0xEA) return " (it looks like an ARJ archive)";
    if (n >= 4 && std::memcmp(b, "ZOO ", 4) == 0) return " (it looks like a ZOO archive)";
    if (n >= 2 && b[0] == 0x1A && b[1] >= 1 && b[1] <= 0x1F) return " (it looks like an ARC archive)";
    return "";
}

struct ArchiveCloser {
    void operator()(archive* a) const { archiveCalls().read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

ArchiveReader newReader() {
    ArchiveReader a(archiveCalls().read_new());
    if (!a) throw QwkError("out of memory while opening a packet");
    archiveCalls().read_support_format_all(a.get());
    archiveCalls().read_support_filter_all(a.get());
    return a;
}

std::string archiveText(archive* a) {
    const char* text = archiveCalls().error_string(a);
    return text != nullptr ? text : "unreadable archive";
}

// Walks every entry of an opened archive and reads the wanted ones.
PacketFiles readEntries(archive* a, uint64_t packedSize, const MemberFilter& wanted,
                        const std::string& label, const PacketLimits& limits) {
    PacketFiles files;
    uint64_t total = 0;
    uint32_t entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        int status = archiveCalls().read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) {
            if (entries == 0) throw QwkError(label + ": cannot read the packet: " + archiveText(a));
            files.damage = archiveText(a);
            break;
        }
        if (++entries > limits.maxMembers) {
            throw QwkError(label + strFormat(": the packet holds more than %u files; refused",
                                             limits.maxMembers));
        }
        const char* path = archiveCalls().entry_pathname(entry);
        std::string name = memberBaseName(path != nullptr ? path : "", label);
        if (archiveCalls().entry_filetype(entry) != AE_IFREG || name.empty() || !wanted(name)) {
            continue;  // passed over unread
        }
        if (archiveCalls().entry_size_is_set(entry) &&
            static_cast<uint64_t>(archiveCalls().entry_size(entry)) > limits.maxMemberBytes) {
            throw QwkError(label + ": " + name + " would unpack to more than " +
                           mib(limits.maxMemberBytes) + "; refused");
        }
        std::string bytes;
        if (archiveCalls().entry_size_is_set(entry) && archiveCalls().entry_size(entry) > 0) {
            bytes.reserve(static_cast<std::size_t>(archiveCalls().entry_size(entry)));
        }
        char chunk[65536];
        for (;;) {
            la_ssize_t got = archiveCalls().read_data(a, chunk, sizeof chunk);
            if (got == 0) break;
            if (got < 0) {
                // What came of the member is kept; the rest of the archive is lost.
                files.damage = archiveText(a);
                addMember(files, name, std::move(bytes), label);
                return files;
            }
            total += static_cast<uint64_t>(got);
            if (bytes.size() + static_cast<std::size_t>(got) > limits.maxMemberBytes) {
                throw QwkError(label + ": " + name + " unpacks to more than " +
                               mib(limits.maxMemberBytes) + "; refused");
            }
            if (total > limits.maxTotalBytes) {
                throw QwkError(label + ": the packet unpacks to more than " +
                               mib(limits.maxTotalBytes) + "; refused");
            }
            if (total > (4u << 20) && total / limits.maxRatio > packedSize) {
                throw QwkError(label + ": the packet unpacks to hundreds of times its size, "
                                       "as an archive bomb does; refused");
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        addMember(files, name, std::move(bytes), label);
    }
    return files;
}

PacketFiles readDirectory(const std::string& path, const MemberFilter& wanted,
                          const PacketLimits& limits) {
    PacketFiles files;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        throw QwkError(path + ": cannot read the directory: " + std::strerror(errno));
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    uint64_t total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        std::string raw = entry->d_name;
        std::string name = upperAscii(raw);
        if (raw == "." || raw == ".." || !wanted(name)) continue;
        std::string full = path + "/" + raw;
        struct stat info {};
        // Only ordinary files: a device or a pipe under a member's name
        // would never end.
        if (::stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (static_cast<uint64_t>(info.st_size) > limits.maxMemberBytes) {
            throw QwkError(full + ": larger than " + mib(limits.maxMemberBytes) + "; refused");
        }
        std::FILE* file = std::fopen(full.c_str(), "rb");
        if (file == nullptr) {
            throw QwkError(full + ": cannot be read: " + std::strerror(errno));
        }
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(info.st_size));
        char chunk[65536];
        std::size_t got = 0;
        bool tooLarge = false;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            if (bytes.size() + got > limits.maxMemberBytes) {
                tooLarge = true;
                break;
            }
            bytes.append(chunk, got);
        }
        bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (tooLarge) throw QwkError(full + ": larger than " + mib(limits.maxMemberBytes) + "; refused");
        if (failed) throw QwkError(full + ": cannot be read");
        total += bytes.size();
        if (total > limits.maxTotalBytes) {
            throw QwkError(path + ": the packet's files hold more than " + mib(limits.maxTotalBytes) +
                           "; refused");
        }
        addMember(files, name, std::move(bytes), path);
    }
    return files;
}

}  // namespace

const std::string* PacketFiles::find(const std::string& upperName) const {
    auto it = members.find(upperName);
    return it == members.end() ? nullptr : &it->second;
}

bool isImportMember(const std::string& name) {
    return name == "CONTROL.DAT" || name == "MESSAGES.DAT" || name == "HEADERS.DAT" ||
           name == "TOREADER.EXT" || name == "DOOR.ID";
}

std::string memberBaseName(const std::string& pathInArchive, const std::string& label) {
    std::string path = pathInArchive;
    for (char& c : path) {
        if (c == '\\') c = '/';  // archives made on DOS keep backslashes
    }
    bool drive = path.size() >= 2 && path[1] == ':' &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    bool climbs = false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) climbs = true;
        start = end + 1;
    }
    if (drive || climbs || (!path.empty() && path[0] == '/')) {
        std::string shown;
        for (unsigned char c : pathInArchive.substr(0, 200)) {
            shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        throw QwkError(label + ": the packet holds a file named \"" + shown +
                       "\", outside the packet; refused");
    }
    std::size_t slash = path.rfind('/');
    return upperAscii(slash == std::string::npos ? path : path.substr(slash + 1));
}

PacketFiles readPacket(const std::string& path, const MemberFilter& wanted, const PacketLimits& limits) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw QwkError(path + ": cannot be read: " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return readDirectory(path, wanted, limits);
    }
    if (!S_ISREG(info.st_mode)) {
        throw QwkError(path + ": not a packet file");
    }
    if (static_cast<uint64_t>(info.st_size) > limits.maxPacketBytes) {
        throw QwkError(path + ": larger than " + mib(limits.maxPacketBytes) + "; refused");
    }
    unsigned char head[8] = {};
    std::size_t headSize = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        headSize = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    ArchiveReader a = newReader();
    if (archiveCalls().read_open_filename(a.get(), path.c_str(), 65536) != ARCHIVE_OK) {
        throw QwkError(path + ": cannot open the packet: " + archiveText(a.get()) + kindHint(head, headSize));
    }
    try {
        return readEntries(a.get(), static_cast<uint64_t>(info.st_size), wanted, path, limits);
    } catch (const QwkError& e) {
        std::string hint = kindHint(head, headSize);
        if (hint.empty()) throw;
        throw QwkError(e.what() + hint);
    }
}

PacketFiles readPacketBytes(std::string_view bytes, const MemberFilter& wanted, const std::string& label,
                            const PacketLimits& limits) {
    if (bytes.size() > limits.maxPacketBytes) {
        throw QwkError(label + ": larger than " + mib(limits.maxPacketBytes) + "; refused");
    }
    ArchiveReader a = newReader();
    if (archiveCalls().read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        throw QwkError(label + ": cannot open the packet: " + archiveText(a.get()));
    }
    return readEntries(a.get(), bytes.size(), wanted, label, limits);
}

namespace {

// The archive part of streamMember: the member's bytes to deliver as
// libarchive unpacks them.
StreamResult unpackMember(const std::string& path, const std::string& upperName, uint64_t packed,
                          const PacketLimits& limits, const ByteSink& deliver) {
    StreamResult result;
    ArchiveReader a = newReader();
    if (archiveCalls().read_open_filename(a.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
        throw QwkError(path + ": cannot open the packet: " + archiveText(a.get()));
    }
    archive_entry* entry = nullptr;
    for (;;) {
        int status = archiveCalls().read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) {
            // Damage before the member: it is lost; behind it: it is whole.
            if (!result.found) {
                result.cut = true;
                result.why = archiveText(a.get());
            }
            break;
        }
        const char* entryPath = archiveCalls().entry_pathname(entry);
        std::string name = memberBaseName(entryPath != nullptr ? entryPath : "", path);
        if (archiveCalls().entry_filetype(entry) != AE_IFREG || name != upperName) continue;
        if (result.found) throw QwkError(path + ": the packet holds two files named " + name + "; refused");
        result.found = true;
        uint64_t total = 0;
        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            int got = archiveCalls().read_data_block(a.get(), &block, &size, &offset);
            if (got == ARCHIVE_EOF) break;
            if (got < ARCHIVE_WARN) {
                result.cut = true;
                result.why = archiveText(a.get());
                return result;
            }
            total += size;
            if (total > limits.maxMemberBytes) {
                throw QwkError(path + ": " + name + " unpacks to more than " + mib(limits.maxMemberBytes) +
                               "; refused");
            }
            if (total > (4u << 20) && total / limits.maxRatio > packed) {
                throw QwkError(path + ": the packet unpacks to hundreds of times its size, "
                                      "as an archive bomb does; refused");
            }
            deliver(static_cast<const char*>(block), size);
        }
    }
    return result;
}

// Pieces of a member handed from the unpacking thread to the caller: at
// most two pieces of 1 MiB wait at a time.
class Pipeline {
public:
    void put(const char* data, std::size_t size) {
        while (size > 0) {
            if (filling_.capacity() < kPiece) filling_.reserve(kPiece);
            std::size_t n = std::min(size, kPiece - filling_.size());
            filling_.append(data, n);
            data += n;
            size -= n;
            if (filling_.size() == kPiece) push();
        }
    }
    // The unpacking has ended, with its result or a fault.
    void close(const StreamResult& result, std::exception_ptr fault) {
        if (!filling_.empty()) push();
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        fault_ = fault;
        closed_ = true;
        changed_.notify_all();
    }
    // The next piece; false when there are no more.
    bool take(std::string& piece) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !full_.empty() || closed_; });
        if (full_.empty()) return false;
        piece.swap(full_.front());
        full_.pop_front();
        changed_.notify_all();
        return true;
    }
    // The caller stops taking: the unpacking ends at its next piece.
    void cancel() {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    StreamResult result() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fault_) std::rethrow_exception(fault_);
        return result_;
    }

private:
    static constexpr std::size_t kPiece = 1u << 20;
    static constexpr std::size_t kWaiting = 2;

    struct Cancelled {};

    void push() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return full_.size() < kWaiting || cancelled_; });
        if (cancelled_) {
            filling_.clear();
            throw Cancelled();  // caught in the unpacking thread's catch-all
        }
        full_.push_back(std::move(filling_));
        filling_ = std::string();
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> full_;
    std::string filling_;
    bool closed_ = false;
    bool cancelled_ = false;
    StreamResult result_;
    std::exception_ptr fault_;
};

}  // namespace

StreamResult streamMember(const std::string& path, const std::string& upperName, const ByteSink& sink,
                          const PacketLimits& limits) {
    StreamResult result;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw QwkError(path + ": cannot be read: " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) throw QwkError(path + ": cannot read the directory: " + std::strerror(errno));
        std::string found;
        bool twice = false;
        while (const dirent* entry = ::readdir(dir)) {
            if (upperAscii(entry->d_name) != upperName) continue;
            twice = twice || !found.empty();
            found = entry->d_name;
        }
        ::closedir(dir);
        if (twice) throw QwkError(path + ": the packet holds two files named " + upperName + "; refused");
        std::string full = path + "/" + found;
        struct stat member {};
        if (found.empty() || ::stat(full.c_str(), &member) != 0 || !S_ISREG(member.st_mode)) return result;
        if (static_cast<uint64_t>(member.st_size) > limits.maxMemberBytes) {
            throw QwkError(full + ": larger than " + mib(limits.maxMemberBytes) + "; refused");
        }
        std::FILE* file = std::fopen(full.c_str(), "rb");
        if (file == nullptr) throw QwkError(full + ": cannot be read: " + std::strerror(errno));
        result.found = true;
        std::unique_ptr<char[]> chunk = std::make_unique<char[]>(1 << 20);
        std::size_t got = 0;
        uint64_t total = 0;
        while ((got = std::fread(chunk.get(), 1, 1 << 20, file)) > 0 && total < limits.maxMemberBytes) {
            total += got;
            sink(chunk.get(), got);
        }
        if (std::ferror(file) != 0) {
            result.cut = true;
            result.why = std::strerror(errno);
        }
        std::fclose(file);
        return result;
    }
    if (!S_ISREG(info.st_mode)) throw QwkError(path + ": not a packet file");
    // Unpacking runs in a thread of its own, ahead of the sink by a few
    // pieces: inflating and walking the messages take turns no longer.
    Pipeline pipeline;
    std::thread unpacker([&] {
        try {
            StreamResult unpacked = unpackMember(path, upperName, static_cast<uint64_t>(info.st_size), limits,
                                                 [&pipeline](const char* data, std::size_t size) {
                                                     pipeline.put(data, size);
                                                 });
            pipeline.close(unpacked, nullptr);
        } catch (...) {
            pipeline.close(StreamResult(), std::current_exception());
        }
    });
    struct Joiner {
        Pipeline& pipeline;
        std::thread& thread;
        ~Joiner() {
            pipeline.cancel();
            thread.join();
        }
    } joiner{pipeline, unpacker};
    std::string piece;
    while (pipeline.take(piece)) sink(piece.data(), piece.size());
    return pipeline.result();
}

namespace {

struct ArchiveWriterCloser {
    void operator()(archive* a) const { archiveCalls().write_free(a); }
};

la_ssize_t appendToString(archive*, void* target, const void* data, std::size_t size) {
    static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

}  // namespace

std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& members, std::time_t modified) {
    std::string out;
    std::unique_ptr<archive, ArchiveWriterCloser> a(archiveCalls().write_new());
    if (!a) throw QwkError("out of memory while writing an archive");
    auto check = [&](int status, const char* what) {
        if (status < ARCHIVE_WARN) {
            const char* text = archiveCalls().error_string(a.get());
            throw QwkError(std::string("cannot write the archive (") + what + "): " +
                           (text != nullptr ? text : "unknown fault"));
        }
    };
    check(archiveCalls().write_set_format_zip(a.get()), "format");
    check(archiveCalls().write_set_bytes_in_last_block(a.get(), 1), "blocking");
    check(archiveCalls().write_open(a.get(), &out, nullptr, appendToString, nullptr), "open");
    for (const auto& [name, bytes] : members) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archiveCalls().entry_new(),
                                                                       archiveCalls().entry_free);
        archiveCalls().entry_set_pathname(entry.get(), name.c_str());
        archiveCalls().entry_set_filetype(entry.get(), AE_IFREG);
        archiveCalls().entry_set_perm(entry.get(), 0644);
        archiveCalls().entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
        archiveCalls().entry_set_mtime(entry.get(), modified, 0);
        check(archiveCalls().write_header(a.get(), entry.get()), "header");
        if (!bytes.empty() &&
            archiveCalls().write_data(a.get(), bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size())) {
            check(ARCHIVE_FATAL, "data");
        }
    }
    check(archiveCalls().write_close(a.get()), "close");
    return out;
}

}  // namespace novu::qwk
