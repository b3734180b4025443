/*
 * Reads and writes ZIP archives through minizip, which is given callbacks over a Stream instead of
 * a file of its own. ZipReader lists the members when it is constructed and keeps each one's
 * directory position; read then goes to that position, lets minizip locate the data and unpacks it
 * itself with ISA-L, checking size and CRC. zipArchive runs the same callbacks over a growing
 * string. A reader's calls share one stream, inflater and set of buffers, so they must not
 * overlap, not even from within a sink.
 */
#include "qwk/zip_archive.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frame/format.h"
#include "qwk/qwk_error.h"

namespace novu::qwk {

namespace {

// The bytes minizip reads: a descriptor read with pread, or memory; for the
// writer, memory that grows as it is written (minizip seeks back to finish
// each member's local header).
struct Stream {
    // One source is in use at a time: fd when it is 0 or more, else grown when set, else bytes.
    int fd = -1;
    const char* bytes = nullptr;
    std::string* grown = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;
    // Set when pread fails, and handed to minizip by streamError; it tells an unreadable file from
    // a damaged archive.
    bool failed = false;
    // minizip reads the directory and the local headers a field, often a
    // byte, at a time: a file is read through a cache of 64 KiB.
    std::unique_ptr<char[]> cache;
    // The cache holds the file's bytes from cacheAt up to, but not including, cacheAt + cached.
    uint64_t cacheAt = 0;
    std::size_t cached = 0;
};

constexpr std::size_t kCacheSize = 64u << 10;

// Reads from the file at pos into buffer, whole, or less at its end.
uint64_t readFile(Stream& s, char* buffer, uint64_t want, uint64_t pos) {
    uint64_t got = 0;
    while (got < want) {
        ssize_t n = ::pread(s.fd, buffer + got, want - got, static_cast<off_t>(pos + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Reaching the end of the file is no failure; the caller sees it from the short count.
            s.failed = n < 0;
            break;
        }
        got += static_cast<uint64_t>(n);
    }
    return got;
}

// The stream already exists, so opening just hands back the opaque pointer, which minizip passes
// as the stream to the other callbacks.
voidpf streamOpen(voidpf opaque, const void*, int) { return opaque; }

uLong streamRead(voidpf, voidpf stream, void* buffer, uLong size) {
    Stream& s = *static_cast<Stream*>(stream);
    uint64_t want = s.pos >= s.size ? 0 : std::min<uint64_t>(size, s.size - s.pos);
    uint64_t got = 0;
    // A read of 64 KiB or more would not profit from the cache, so it goes straight to the
    // caller's buffer and leaves the cache as it was.
    if (s.fd >= 0 && want >= kCacheSize) {
        got = readFile(s, static_cast<char*>(buffer), want, s.pos);
    } else if (s.fd >= 0) {
        // Refills unless the whole request lies in the cache. With 65536 bytes cached from 0, a
        // read of 4 at 65534 would end at 65538, so the cache is loaded anew from 65534.
        if (s.pos < s.cacheAt || s.pos + want > s.cacheAt + s.cached) {
            if (!s.cache) s.cache = std::make_unique_for_overwrite<char[]>(kCacheSize);
            s.cacheAt = s.pos;
            s.cached = static_cast<std::size_t>(readFile(s, s.cache.get(), std::min<uint64_t>(kCacheSize, s.size - s.pos), s.pos));
        }
        // The refill can come up short if the file shrank, so no more is copied than the cache
        // holds.
        got = std::min<uint64_t>(want, s.cacheAt + s.cached - s.pos);
        std::memcpy(buffer, s.cache.get() + (s.pos - s.cacheAt), got);
    } else {
        const char* from = s.grown != nullptr ? s.grown->data() : s.bytes;
        std::memcpy(buffer, from + s.pos, want);
        got = want;
    }
    s.pos += got;
    return static_cast<uLong>(got);
}

// Grows the string only when the write passes its end; after a seek back, bytes are overwritten in
// place. A reading stream has no grown string, and the 0 tells minizip that nothing was written.
uLong streamWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
    Stream& s = *static_cast<Stream*>(stream);
    if (s.grown == nullptr) return 0;
    if (s.pos + size > s.grown->size()) s.grown->resize(s.pos + size);
    std::memcpy(s.grown->data() + s.pos, buffer, size);
    s.pos += size;
    s.size = s.grown->size();
    return size;
}

ZPOS64_T streamTell(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->pos; }

long streamSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    Stream& s = *static_cast<Stream*>(stream);
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? s.pos : s.size;
    // Testing the offset alone first keeps the sum from wrapping: a negative offset arrives as a
    // huge unsigned number and is refused here. Seeking exactly to the end is allowed.
    if (offset > s.size || base + offset > s.size) return -1;
    s.pos = base + offset;
    return 0;
}

// Closes nothing: the descriptor or memory stays with whoever handed it in.
int streamClose(voidpf, voidpf) { return 0; }

int streamError(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->failed ? 1 : 0; }

zlib_filefunc64_def streamFunctions(Stream& stream) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = streamOpen;
    functions.zread_file = streamRead;
    functions.zwrite_file = streamWrite;
    functions.ztell64_file = streamTell;
    functions.zseek64_file = streamSeek;
    functions.zclose_file = streamClose;
    functions.zerror_file = streamError;
    functions.opaque = &stream;
    return functions;
}

// Whether an entry is a plain file: not a directory, and, when made on a
// system that records the kind of file, of the regular kind.
bool isRegularEntry(const unz_file_info64& info, const std::string& path) {
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) return false;
    // The high byte of the version field names the system the entry was made on, which decides how
    // the external attributes are read.
    const unsigned system = static_cast<unsigned>(info.version >> 8) & 0xFF;
    if (system == 3 || system == 19) {  // Unix, OS X: st_mode in the high half
        const unsigned kind = static_cast<unsigned>(info.external_fa >> 16) & S_IFMT;
        // Kind 0 means that the archiver recorded no file type, and counts as regular.
        return kind == 0 || kind == S_IFREG;
    }
    return (info.external_fa & 0x10) == 0;  // the DOS directory attribute
}

// Pieces of 64 KiB: the inflater's output stays in the cache until it is
// handed on.
constexpr std::size_t kRawPiece = 64u << 10;
constexpr std::size_t kOutPiece = 64u << 10;

}  // namespace

std::string zipMethodName(unsigned method) {
    switch (method) {
        case 1: return "shrinking";
        case 2: case 3: case 4: case 5: return "reducing";
        case 6: return "imploding";
        case 9: return "Deflate64";
        case 12: return "bzip2";
        case 14: return "LZMA";
        case 93: return "zstd";
        case 95: return "xz";
        case 96: return "JPEG";
        case 97: return "WavPack";
        case 98: return "PPMd";
        case 99: return "AES encryption";
        default: return strFormat("method %u", method);
    }
}

// The functions hold the address of stream, and minizip keeps using it until unzClose, so an Impl
// must stay where it was made. The destructor's body closes the archive before the members, stream
// among them, are destroyed.
struct ZipReader::Impl {
    Stream stream;
    zlib_filefunc64_def functions{};
    unzFile zip = nullptr;
    std::string label;
    std::vector<unz64_file_pos> positions;
    // The inflater and the two buffers are made when a read first needs them and kept for later
    // members.
    std::unique_ptr<inflate_state> inflater;
    std::unique_ptr<unsigned char[]> raw;
    std::unique_ptr<unsigned char[]> out;
    ~Impl() {
        if (zip != nullptr) unzClose(zip);
    }
};

ZipReader::ZipReader(int fd, uint64_t size, const std::string& label, uint32_t maxMembers)
    : impl_(std::make_unique<Impl>()) {
    impl_->stream.fd = fd;
    impl_->stream.size = size;
    impl_->label = label;
    open(maxMembers);
}

// The bytes are not copied, so they must outlive the reader.
ZipReader::ZipReader(std::string_view bytes, const std::string& label, uint32_t maxMembers)
    : impl_(std::make_unique<Impl>()) {
    impl_->stream.bytes = bytes.data();
    impl_->stream.size = bytes.size();
    impl_->label = label;
    open(maxMembers);
}

ZipReader::~ZipReader() = default;

// Fills members_ and positions in step, so that one index serves both. The limit is tested on the
// declared count first, before any entry is read, and again during the walk, which does not rely
// on that count.
void ZipReader::open(uint32_t maxMembers) {
    Impl& z = *impl_;
    z.functions = streamFunctions(z.stream);
    z.zip = unzOpen2_64(z.label.c_str(), &z.functions);
    if (z.zip == nullptr) {
        throw QwkError(z.label + (z.stream.failed ? ": cannot be read: " + std::string(std::strerror(errno))
                                                  : ": not a ZIP archive, or one cut short (the directory at its "
                                                    "end is missing or damaged)"));
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(z.zip, &global) != UNZ_OK) throw QwkError(z.label + ": the ZIP directory is damaged");
    if (global.number_entry > maxMembers) {
        throw QwkError(z.label + strFormat(": the packet holds more than %u files; refused", maxMembers));
    }
    // A ZIP name's length is a 16-bit field, at most 65535 bytes, so the longest one fits with its
    // closing zero.
    std::vector<char> name(0x10000);
    int status = unzGoToFirstFile(z.zip);
    while (status == UNZ_OK) {
        if (members_.size() == maxMembers) {
            throw QwkError(z.label + strFormat(": the packet holds more than %u files; refused", maxMembers));
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(z.zip, &info, name.data(), name.size() - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            break;
        }
        ZipMember m;
        m.path.assign(name.data(), std::min<std::size_t>(info.size_filename, name.size() - 1));
        m.packedSize = info.compressed_size;
        m.size = info.uncompressed_size;
        m.crc = static_cast<uint32_t>(info.crc);
        m.method = static_cast<unsigned>(info.compression_method);
        m.encrypted = (info.flag & 1) != 0;
        m.regular = isRegularEntry(info, m.path);
        unz64_file_pos position{};
        unzGetFilePos64(z.zip, &position);
        z.positions.push_back(position);
        members_.push_back(std::move(m));
        status = unzGoToNextFile(z.zip);
    }
    if (status != UNZ_END_OF_LIST_OF_FILE && status != UNZ_OK) {
        throw QwkError(z.label + ": the ZIP directory is damaged");
    }
}

// Throws for a member that NOVU cannot read at all, encrypted or of another method; damage is
// returned as a result with its reason. The sink gets data before the CRC and the final size are
// known, so what it received counts only if the result is whole.
ZipRead ZipReader::read(std::size_t index, const ZipSink& sink) {
    Impl& z = *impl_;
    const ZipMember& m = members_.at(index);
    if (m.encrypted) throw QwkError(z.label + ": " + m.path + " is encrypted; NOVU cannot read it");
    if (m.method != 0 && m.method != 8) {
        throw QwkError(z.label + ": " + m.path + " is compressed with " + zipMethodName(m.method) +
                       ", which NOVU does not read; unpack the packet into a directory and give NOVU the directory");
    }
    ZipRead result;
    auto damaged = [&result](const std::string& why) {
        result.whole = false;
        result.why = why;
        return result;
    };
    if (unzGoToFilePos64(z.zip, &z.positions[index]) != UNZ_OK) return damaged("its entry cannot be found");
    // minizip checks the local header against the directory and finds the
    // member's data; the data itself is read here, straight from the file
    // or the memory, without minizip's copy and checksum of it.
    int method = 0, level = 0;
    // The last argument opens the member raw, so minizip sets up no inflater of its own.
    if (unzOpenCurrentFile2(z.zip, &method, &level, 1) != UNZ_OK) return damaged("its local header is damaged");
    // Must be asked while the member is open; the position stays good after the close.
    const uint64_t dataAt = unzGetCurrentFileZStreamPos64(z.zip);
    unzCloseCurrentFile(z.zip);
    // Holds the data's end within the archive: data at 1000 with a declared 5000 bytes in an
    // archive of 4000 ends at 4000. If dataAt lies past the archive, the end equals dataAt and the
    // first piece is empty.
    const uint64_t dataEnd = dataAt + std::min(m.packedSize, z.stream.size - std::min(dataAt, z.stream.size));
    if (z.stream.fd >= 0 && !z.raw) z.raw = std::make_unique_for_overwrite<unsigned char[]>(kRawPiece);
    // The next piece of the data at, of at most kRawPiece bytes; 0 at its
    // end or on a failed read.
    auto rawPiece = [&z, dataEnd](uint64_t at, const unsigned char*& data) -> std::size_t {
        const uint64_t want = std::min<uint64_t>(kRawPiece, dataEnd - at);
        if (want == 0) return 0;
        if (z.stream.fd < 0) {
            // Data in memory is handed on in place, without a copy.
            data = reinterpret_cast<const unsigned char*>(z.stream.bytes) + at;
            return static_cast<std::size_t>(want);
        }
        data = z.raw.get();
        return static_cast<std::size_t>(readFile(z.stream, reinterpret_cast<char*>(z.raw.get()), want, at));
    };
    uint64_t packed = 0;
    uint64_t delivered = 0;
    uint32_t crc = 0;
    bool over = false;  // more bytes than the directory declares
    auto deliver = [&](const unsigned char* data, std::size_t size) {
        // Cuts what exceeds the declared size: with 90 of 100 bytes delivered, a piece of 20
        // passes on 10 and sets over. The sink thus never gets more than m.size bytes.
        if (delivered + size > m.size) {
            over = true;
            size = static_cast<std::size_t>(m.size - delivered);
        }
        if (size == 0) return;
        crc = crc32_gzip_refl(crc, data, size);
        delivered += size;
        sink(reinterpret_cast<const char*>(data), size);
    };
    // Stored data has no end mark, so it counts as ended from the start, and a short one is caught
    // by the size check after the loop.
    bool ended = m.method == 0;
    if (m.method == 8) {
        if (!z.inflater) z.inflater = std::make_unique<inflate_state>();
        if (!z.out) z.out = std::make_unique_for_overwrite<unsigned char[]>(kOutPiece);
        // The inflater may hold the state of an earlier member, so it is reset for each one.
        isal_inflate_init(z.inflater.get());
    }
    inflate_state* s = z.inflater.get();
    for (;;) {
        const unsigned char* raw = nullptr;
        std::size_t got = rawPiece(dataAt + packed, raw);
        if (z.stream.failed) return damaged("it cannot be read to its end");
        if (got == 0) break;
        packed += got;
        if (m.method == 0) {
            deliver(raw, got);
        } else {
            s->next_in = const_cast<unsigned char*>(raw);
            s->avail_in = static_cast<uint32_t>(got);
            do {
                s->next_out = z.out.get();
                s->avail_out = kOutPiece;
                if (isal_inflate(s) < 0) return damaged("its compressed data is damaged");
                deliver(z.out.get(), kOutPiece - s->avail_out);
                ended = s->block_state == ISAL_BLOCK_FINISH;
            } while (!ended && !over && (s->avail_in > 0 || s->avail_out == 0));
        }
        if (over) return damaged("it unpacks to more than its size");
        // The final deflate block ends the member; packed bytes after it are not read.
        if (ended && m.method == 8) break;
    }
    if (!ended) return damaged("its compressed data ends early");
    if (delivered != m.size) return damaged("it is shorter than it says");
    if (crc != m.crc) return damaged("its CRC does not match");
    return result;
}

// Builds the archive in memory and gives every member the same local time. A failure stops further
// members and ends in a QwkError, so no partial archive is returned.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& members, std::time_t modified) {
    std::string out;
    Stream stream;
    stream.grown = &out;
    zlib_filefunc64_def functions = streamFunctions(stream);
    zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    if (zip == nullptr) throw QwkError("cannot write the archive");
    std::tm local{};
    ::localtime_r(&modified, &local);
    zip_fileinfo info{};
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    // std::tm counts years from 1900, so 125 becomes 2025; the month stays 0 to 11, as minizip
    // expects.
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    bool ok = true;
    for (const auto& [name, bytes] : members) {
        // The last argument asks for ZIP64 sizes, needed once a member reaches the limit of the
        // 32-bit size fields.
        ok = ok && zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, bytes.size() >= 0xFFFFFFFFu) == ZIP_OK;
        // minizip takes the length as an unsigned int, so the bytes go in pieces of at most 1 GiB;
        // an empty member skips the loop and is still opened and closed.
        for (std::size_t at = 0; ok && at < bytes.size(); at += 1u << 30) {
            std::size_t n = std::min<std::size_t>(bytes.size() - at, 1u << 30);
            ok = zipWriteInFileInZip(zip, bytes.data() + at, static_cast<unsigned>(n)) == ZIP_OK;
        }
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first so that it runs even after a failure and frees the handle; it also
    // writes the directory, so out is complete only after it.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok) throw QwkError("cannot write the archive");
    return out;
}

}  // namespace novu::qwk
