/*
 * Reads members of a packet by base name, out of a ZIP archive or straight from a directory, and
 * checks size limits as the bytes come. A Packet is set up once: zip_ stays null for a directory,
 * and the later methods branch on that. Both read and stream go through lookUp, which refuses name
 * clashes and passes over entries that are no plain file, then readOne, which shows each piece to
 * count before the sink gets it. Large archive members in stream are unpacked on a second thread,
 * with PieceQueue carrying the pieces back to the caller's thread.
 */
#include "qwk/packet_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "frame/format.h"
#include "qwk/archive_kinds.h"
#include "qwk/fingerprint.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_fields.h"
#include "qwk/zip_archive.h"

namespace novu::qwk {

namespace {

constexpr uint64_t kFreeBytes = 4u << 20;  // unpacked before the ratio counts
constexpr std::size_t kPiece = 256u << 10;

// Rounds down to whole MiB, so a limit of 1.5 MiB would be shown as "1 MiB".
std::string mib(uint64_t bytes) { return strFormat("%llu MiB", static_cast<unsigned long long>(bytes >> 20)); }

std::string bombText(const std::string& label) {
    return label + ": the packet unpacks to hundreds of times its size, as an archive bomb does; refused";
}

const char* const kUnpackAdvice = "Unpack it into a directory and give NOVU the directory.";

// O_NONBLOCK keeps the opening of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
// from becoming the controlling one. The kind of file is not checked here: callers do that with
// fstat on the descriptor.
int openNoWait(int dir, const char* name, int flags) {
    for (;;) {
        int fd = ::openat(dir, name, flags | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> directoryNames(int dirFd, const std::string& label) {
    // closedir closes the descriptor it was given, so the listing works on a duplicate and dirFd
    // stays open for later calls. The duplicate shares its read position with dirFd; without the
    // rewinddir a second listing would start at the end and find nothing.
    int copy = ::dup(dirFd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (dir == nullptr) {
        if (copy >= 0) ::close(copy);
        throw QwkError(label + ": cannot read the directory: " + std::strerror(errno));
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    ::rewinddir(dir);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    return names;
}

// A member of a directory packet opened for reading: a plain file, never
// through a link, never one whose opening or reading could wait.
Descriptor openDirectoryMember(int dirFd, const std::string& name) {
    Descriptor fd(openNoWait(dirFd, name.c_str(), O_NOFOLLOW));
    struct stat info {};
    // Looks at the file actually opened, not at its name again, so a swap between listing and
    // opening cannot slip in another kind of file. An invalid Descriptor stands for every failure.
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Descriptor();
    return fd;
}

// Pieces of a member handed from an unpacking thread to the caller, so that
// inflating and walking the messages run side by side: three buffers of
// 128 KiB go round, one being filled, at most two waiting (fresh memory
// costs more here than handing a piece over).
class PieceQueue {
public:
    PieceQueue() {
        for (auto& b : buffers_) {
            b.bytes = std::make_unique_for_overwrite<char[]>(kPiece);
            free_.push_back(&b);
        }
    }

    // The unpacking thread's sink.
    void put(const char* data, std::size_t size) {
        // Splits or gathers what comes into full buffers: 300 KiB put at once passes on two pieces
        // of 128 KiB and leaves 44 KiB in filling_ for the next put or for close.
        while (size > 0) {
            if (filling_ == nullptr) filling_ = takeFree();
            std::size_t n = std::min(size, kPiece - filling_->size);
            std::memcpy(filling_->bytes.get() + filling_->size, data, n);
            filling_->size += n;
            data += n;
            size -= n;
            if (filling_->size == kPiece) pass();
        }
    }
    // The unpacking has ended, with its result or a fault.
    void close(const StreamResult& result, std::exception_ptr fault) {
        // The last, partly filled piece must be queued before closed_ is set, or drain could end
        // without it.
        if (filling_ != nullptr && filling_->size > 0) pass();
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        fault_ = fault;
        closed_ = true;
        changed_.notify_all();
    }
    // Hands each piece to sink as it comes; then the unpacking's result.
    StreamResult drain(const ByteSink& sink) {
        for (;;) {
            Buffer* piece = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !full_.empty() || closed_; });
                // Waiting pieces go first even when closed_ is set, so the sink gets all that was
                // unpacked before a fault, and only then is the fault thrown.
                if (full_.empty()) break;
                piece = full_.front();
                full_.erase(full_.begin());
            }
            // Called without the lock, so the unpacking thread can fill other buffers meanwhile.
            // The piece is in neither list now and belongs to this thread alone.
            sink(piece->bytes.get(), piece->size);
            std::lock_guard<std::mutex> lock(mutex_);
            // takeFree hands buffers out as they are, and put appends at size, so a buffer has to
            // be emptied before it goes back.
            piece->size = 0;
            free_.push_back(piece);
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (fault_) std::rethrow_exception(fault_);
        return result_;
    }
    // The caller stops taking: the unpacking ends at its next piece.
    void cancel() {
        // Wakes an unpacking thread that waits in takeFree for a buffer nobody will return any
        // more. After a drain that ran to its end this changes nothing.
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }

private:
    // Hides the 256 KiB kPiece of the namespace inside this class; the constructor and put use
    // this one.
    static constexpr std::size_t kPiece = 128u << 10;
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    struct Cancelled {};

    Buffer* takeFree() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty() || cancelled_; });
        if (cancelled_) throw Cancelled();  // caught by the unpacking thread
        Buffer* b = free_.back();
        free_.pop_back();
        return b;
    }
    void pass() {
        std::lock_guard<std::mutex> lock(mutex_);
        full_.push_back(filling_);
        filling_ = nullptr;
        changed_.notify_all();
    }

    Buffer buffers_[3];
    std::vector<Buffer*> free_, full_;
    // Touched by the unpacking thread alone, which is why put may use it without the lock. The two
    // lists, the flags, result_ and fault_ are shared and need mutex_.
    Buffer* filling_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    bool cancelled_ = false;
    StreamResult result_;
    std::exception_ptr fault_;
};

// Members this large are unpacked on a thread of their own; for smaller
// ones starting it would cost more than it wins.
constexpr uint64_t kThreadedBytes = 8u << 20;

}  // namespace

// The pointer leads into members and holds only while that entry stays there.
const std::string* PacketFiles::find(const std::string& upperName) const {
    auto it = members.find(upperName);
    return it == members.end() ? nullptr : &it->second;
}

// Compares exactly, so a name must be put in upper case first, as fingerprint does for directory
// entries.
bool isImportMember(const std::string& name) {
    return name == "CONTROL.DAT" || name == "MESSAGES.DAT" || name == "HEADERS.DAT" || name == "TOREADER.EXT" ||
           name == "DOOR.ID";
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
        // Only a whole path component counts: "A/../B.DAT" climbs, while "A..B.DAT" is an ordinary
        // name.
        if (path.compare(start, end - start, "..") == 0) climbs = true;
        start = end + 1;
    }
    if (drive || climbs || (!path.empty() && path[0] == '/')) {
        std::string shown;
        // Keeps the message short and printable: at most 200 bytes of the name, with control and
        // non-ASCII bytes shown as '?'.
        for (unsigned char c : pathInArchive.substr(0, 200)) {
            shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        throw QwkError(label + ": the packet holds a file named \"" + shown + "\", outside the packet; refused");
    }
    std::size_t slash = path.rfind('/');
    // A folder entry such as "DATA/" gives an empty base name, which read skips.
    return upperAscii(slash == std::string::npos ? path : path.substr(slash + 1));
}

Packet::Packet(const std::string& path, const PacketLimits& limits) : label_(path), limits_(limits) {
    // The packet itself is what the user named; only what lies in it is
    // never reached through a link.
    file_ = Descriptor(openNoWait(AT_FDCWD, path.c_str(), 0));
    struct stat info {};
    if (!file_.valid() || ::fstat(file_.get(), &info) != 0) {
        throw QwkError(path + ": cannot be read: " + std::strerror(errno));
    }
    // Leaves zip_ null and packedSize_ 0, the mark of a directory packet for all later calls.
    if (S_ISDIR(info.st_mode)) return;
    if (!S_ISREG(info.st_mode)) throw QwkError(path + ": not a packet file");
    packedSize_ = static_cast<uint64_t>(info.st_size);
    if (packedSize_ > limits_.maxPacketBytes) {
        throw QwkError(path + ": larger than " + mib(limits_.maxPacketBytes) + "; refused");
    }
    char head[kKindHeadSize];
    ssize_t got = ::pread(file_.get(), head, sizeof head, 0);
    // Comes before the ZipReader so that a known other format is refused by its name. A short or
    // failed read only makes the head shorter.
    refuseOtherKinds(std::string_view(head, got > 0 ? static_cast<std::size_t>(got) : 0));
    try {
        zip_ = std::make_unique<ZipReader>(file_.get(), packedSize_, path, limits_.maxMembers);
    } catch (const QwkError& e) {
        throw QwkError(std::string(e.what()) + ". " + kUnpackAdvice);
    }
}

// Here file_ stays invalid and zip_ is set whenever construction succeeds, so the directory
// branches are not reached.
Packet::Packet(std::string_view archive, const std::string& label, const PacketLimits& limits)
    : label_(label), limits_(limits), packedSize_(archive.size()) {
    if (packedSize_ > limits_.maxPacketBytes) {
        throw QwkError(label + ": larger than " + mib(limits_.maxPacketBytes) + "; refused");
    }
    refuseOtherKinds(archive.substr(0, kKindHeadSize));
    try {
        zip_ = std::make_unique<ZipReader>(archive, label, limits_.maxMembers);
    } catch (const QwkError& e) {
        throw QwkError(std::string(e.what()) + ". " + kUnpackAdvice);
    }
}

// Defined here, where ZipReader is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
Packet::~Packet() = default;

void Packet::refuseOtherKinds(std::string_view head) const {
    // An empty kind means ZIP or unrecognised; in both cases the ZipReader has the last word.
    std::string kind = looksLikeZip(head) ? std::string() : otherArchiveKind(head);
    if (!kind.empty()) {
        throw QwkError(label_ + " is " + kind + ", not a ZIP archive: NOVU reads a packet only as a ZIP archive " +
                       "or as a directory of its files. " + kUnpackAdvice);
    }
}

void Packet::count(const std::string& name, uint64_t memberBytes, uint64_t packedBytes, uint64_t added) {
    // memberBytes already includes added. The total is kept for the whole Packet, so a member read
    // twice counts twice.
    total_ += added;
    if (memberBytes > limits_.maxMemberBytes) {
        throw QwkError(label_ + ": " + name + " unpacks to more than " + mib(limits_.maxMemberBytes) + "; refused");
    }
    if (total_ > limits_.maxTotalBytes) {
        throw QwkError(label_ + ": the packet unpacks to more than " + mib(limits_.maxTotalBytes) + "; refused");
    }
    // Each member against its own packed bytes, so that a member left
    // unread lends no room to another; and all of them against the file.
    if (zip_ && ((memberBytes > kFreeBytes && memberBytes / limits_.maxRatio > packedBytes) ||
                 (total_ > kFreeBytes && total_ / limits_.maxRatio > packedSize_))) {
        // With a ratio of 200, a member at 10 MiB needs at least 52428 packed bytes (10485760 /
        // 200); with 50000 it is refused. Directory files have no packed size, so the ratio is not
        // applied to them.
        throw QwkError(bombText(label_));
    }
}

std::vector<Packet::Found> Packet::lookUp(const std::string& upperName, PacketFiles* files) {
    std::vector<Found> found;
    // Entries that are no plain file are dropped before the check for duplicates, so a link beside
    // a plain file of the same name does not make the packet ambiguous.
    auto match = [&](const std::string& base, bool regular, Found f) {
        if (base != upperName) return;
        if (!regular) {
            if (files != nullptr) ++files->passedOver;
            return;
        }
        found.push_back(std::move(f));
    };
    if (zip_) {
        const std::vector<ZipMember>& members = zip_->members();
        for (std::size_t i = 0; i < members.size(); ++i) {
            // memberBaseName runs on every entry, so one name leading outside refuses the archive
            // even when that entry is not wanted.
            match(memberBaseName(members[i].path, label_), members[i].regular, Found{i, ""});
        }
    } else {
        for (const std::string& name : directoryNames(file_.get(), label_)) {
            if (upperAscii(name) != upperName) continue;
            struct stat info {};
            // Without AT_SYMLINK_NOFOLLOW a link to a plain file would pass as one.
            bool regular = ::fstatat(file_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
            match(upperName, regular, Found{0, name});
        }
    }
    // Base names drop folders and case, so "A/DOOR.ID" with "B/door.id" in an archive, or
    // "DOOR.ID" with "door.id" in a directory, are two of one name.
    if (found.size() > 1) throw QwkError(label_ + ": the packet holds two files named " + upperName + "; refused");
    return found;
}

StreamResult Packet::readOne(const Found& found, const std::string& upperName, const ByteSink& sink) {
    StreamResult result;
    result.found = true;
    if (zip_) {
        const ZipMember& m = zip_->members()[found.index];
        // Refuses by the size the archive states before anything is unpacked; count then checks
        // the bytes that really come, in case the stated size is too small.
        if (m.size > limits_.maxMemberBytes) {
            throw QwkError(label_ + ": " + upperName + " would unpack to more than " + mib(limits_.maxMemberBytes) +
                           "; refused");
        }
        if (m.size > kFreeBytes && m.size / limits_.maxRatio > m.packedSize) throw QwkError(bombText(label_));
        uint64_t memberBytes = 0;
        ZipRead read = zip_->read(found.index, [&](const char* data, std::size_t size) {
            memberBytes += size;
            count(upperName, memberBytes, m.packedSize, size);
            sink(data, size);
        });
        result.cut = !read.whole;
        result.why = read.why.empty() ? std::string() : upperName + ": " + read.why;
        return result;
    }
    Descriptor fd = openDirectoryMember(file_.get(), found.entry);
    if (!fd.valid()) {
        // Replaced by a link or another kind of file since it was listed.
        result.found = false;
        return result;
    }
    std::unique_ptr<char[]> piece = std::make_unique_for_overwrite<char[]>(kPiece);
    uint64_t memberBytes = 0;
    for (;;) {
        ssize_t n = ::read(fd.get(), piece.get(), kPiece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // What was read before the error has already gone to the sink and stays there.
            result.cut = true;
            result.why = label_ + "/" + found.entry + ": " + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        memberBytes += static_cast<uint64_t>(n);
        count(upperName, memberBytes, 0, static_cast<uint64_t>(n));
        sink(piece.get(), static_cast<std::size_t>(n));
    }
    return result;
}

PacketFiles Packet::read(const MemberFilter& wanted) {
    PacketFiles files;
    std::vector<std::string> names;
    if (zip_) {
        for (const ZipMember& m : zip_->members()) names.push_back(memberBaseName(m.path, label_));
    } else {
        for (const std::string& name : directoryNames(file_.get(), label_)) names.push_back(upperAscii(name));
    }
    std::sort(names.begin(), names.end());
    // Each name is looked up once; a duplicate of a wanted name is then refused by lookUp, while
    // duplicates of unwanted names do no harm.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        if (name.empty() || !wanted(name)) continue;
        std::vector<Found> found = lookUp(name, &files);
        if (found.empty()) continue;
        std::string bytes;
        // Saves regrowing the string; the cap keeps an overstated size from reserving more than
        // one member may hold.
        if (zip_) bytes.reserve(static_cast<std::size_t>(
                      std::min(zip_->members()[found[0].index].size, limits_.maxMemberBytes)));
        StreamResult result =
            readOne(found[0], name, [&bytes](const char* data, std::size_t size) { bytes.append(data, size); });
        if (!result.found) continue;
        // Keeps the first damage in name order; later damaged members are still stored as far as
        // they were read.
        if (result.cut && files.damage.empty()) files.damage = result.why;
        files.members.emplace(name, std::move(bytes));
    }
    return files;
}

StreamResult Packet::stream(const std::string& upperName, const ByteSink& sink) {
    std::vector<Found> found = lookUp(upperName, nullptr);
    if (found.empty()) return StreamResult();
    // The size here is the one the archive states. Either way sink runs on the caller's thread.
    if (!zip_ || zip_->members()[found[0].index].size < kThreadedBytes) return readOne(found[0], upperName, sink);
    PieceQueue queue;
    // An exception leaving a thread's function would end the program, so each one is carried to
    // drain through close. That includes Cancelled, which nobody rethrows because drain has been
    // left by then.
    std::thread unpacker([&] {
        try {
            StreamResult result =
                readOne(found[0], upperName, [&queue](const char* data, std::size_t size) { queue.put(data, size); });
            queue.close(result, nullptr);
        } catch (...) {
            queue.close(StreamResult(), std::current_exception());
        }
    });
    struct Joiner {
        PieceQueue& queue;
        std::thread& thread;
        ~Joiner() {
            // Runs on return and when sink throws. The cancel must precede the join, which could
            // otherwise wait forever for a thread that is itself waiting for a buffer.
            queue.cancel();
            thread.join();
        }
    } joiner{queue, unpacker};
    return queue.drain(sink);
}

std::string Packet::fingerprint() {
    Fingerprint fp;
    if (zip_) {
        fp.addNumber(packedSize_);
        for (const ZipMember& m : zip_->members()) {
            // The extra byte is the string's closing NUL, which keeps a name apart from what
            // follows it. Only the archive's directory is used; no member is unpacked.
            fp.add(m.path.data(), m.path.size() + 1);
            fp.addNumber(m.size);
            fp.addNumber(m.packedSize);
            fp.addNumber(m.crc);
            fp.addNumber(m.method);
        }
        return fp.hex();
    }
    std::vector<std::string> names;
    for (const std::string& name : directoryNames(file_.get(), label_)) {
        if (isImportMember(upperAscii(name))) names.push_back(name);
    }
    // A directory lists its entries in no fixed order; sorting gives the same files the same
    // fingerprint each time.
    std::sort(names.begin(), names.end());
    std::unique_ptr<char[]> piece = std::make_unique_for_overwrite<char[]>(kPiece);
    for (const std::string& name : names) {
        // The name goes in as it is spelled on disk, so a change of letter case alone changes what
        // is hashed.
        fp.add(name.data(), name.size() + 1);
        Descriptor fd = openDirectoryMember(file_.get(), name);
        ssize_t n = 0;
        while (fd.valid() && ((n = ::read(fd.get(), piece.get(), kPiece)) > 0 || (n < 0 && errno == EINTR))) {
            if (n > 0) fp.add(piece.get(), static_cast<std::size_t>(n));
        }
    }
    return fp.hex();
}

PacketFiles readPacket(const std::string& path, const MemberFilter& wanted, const PacketLimits& limits) {
    // The Packet lives for this one call, so the total starts from 0 each time; reads that should
    // share one set of limits need a common Packet.
    Packet packet(path, limits);
    return packet.read(wanted);
}

PacketFiles readPacketBytes(std::string_view archive, const MemberFilter& wanted, const std::string& label,
                            const PacketLimits& limits) {
    Packet packet(archive, label, limits);
    return packet.read(wanted);
}

StreamResult streamMember(const std::string& path, const std::string& upperName, const ByteSink& sink,
                          const PacketLimits& limits) {
    Packet packet(path, limits);
    return packet.stream(upperName, sink);
}

}  // namespace novu::qwk
