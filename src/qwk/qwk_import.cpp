#include "qwk/qwk_import.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "frame/file_open.h"
#include "frame/format.h"
#include "frame/strings.h"
#include "packet/byte_fields.h"
#include "packet/grab_record.h"
#include "qwk/control_file.h"
#include "qwk/headers_file.h"
#include "frame/streamed_file.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_message.h"

namespace novu::qwk {

namespace {

constexpr uint32_t kMaxRecords = 0xFFFF;
constexpr std::size_t kGrabConferenceMax = 19;
constexpr std::size_t kGrabNameMax = 30;
constexpr std::size_t kGrabSubjectMax = 40;
constexpr uint32_t kNone = 0xFFFFFFFF;


// Records of pass one, kept until their order is known: in an unlinked
// temporary file beside the grab file, or in memory (in pieces of 4 MiB,
// never moved) where there is no directory or the file cannot be made.
class RecordSpool {
public:
    struct Ref {
        uint32_t piece = 0;
        uint64_t offset = 0;
        std::size_t size = 0;
    };

    explicit RecordSpool(const std::string& directory) {
        if (directory.empty()) return;
        // On the removal list until unlinked, so that no signal leaves it.
        TemporaryFile temp = createTemporaryBeside(directory + "/novu-import", 0600);
        if (temp.fd < 0) return;
        ::unlink(temp.name.c_str());
        file_ = ::fdopen(temp.fd, "w+b");
        if (file_ == nullptr) {
            ::close(temp.fd);
            return;
        }
        buffer_ = std::make_unique<char[]>(1 << 20);
        std::setvbuf(file_, buffer_.get(), _IOFBF, 1 << 20);
    }
    ~RecordSpool() {
        if (file_ != nullptr) std::fclose(file_);
    }
    RecordSpool(const RecordSpool&) = delete;
    RecordSpool& operator=(const RecordSpool&) = delete;

    Ref append(const unsigned char* header, const std::string& body) {
        const std::size_t size = kHeaderSize + body.size();
        if (file_ != nullptr) {
            Ref ref{0, written_, size};
            if (std::fwrite(header, 1, kHeaderSize, file_) != kHeaderSize ||
                std::fwrite(body.data(), 1, body.size(), file_) != body.size()) {
                failed_ = true;
            }
            written_ += size;
            return ref;
        }
        if (pieces_.empty() || pieces_.back().capacity() - pieces_.back().size() < size) {
            pieces_.emplace_back();
            pieces_.back().reserve(std::max<std::size_t>(kPiece, size));
        }
        std::vector<unsigned char>& piece = pieces_.back();
        Ref ref{static_cast<uint32_t>(pieces_.size() - 1), piece.size(), size};
        piece.insert(piece.end(), header, header + kHeaderSize);
        piece.insert(piece.end(), body.begin(), body.end());
        return ref;
    }

    // The record's bytes, to be changed in place until the next load. The
    // file is read a window of 1 MiB at a time: records mostly come back in
    // the order they went in.
    unsigned char* load(const Ref& ref) {
        if (file_ == nullptr) return pieces_[ref.piece].data() + ref.offset;
        if (!flushed_) {
            failed_ = failed_ || std::fflush(file_) != 0;
            flushed_ = true;
        }
        if (ref.offset < windowAt_ || ref.offset + ref.size > windowAt_ + window_.size()) {
            std::size_t size = static_cast<std::size_t>(
                std::min<uint64_t>(std::max<uint64_t>(kWindow, ref.size), written_ - ref.offset));
            window_.resize(size);
            windowAt_ = ref.offset;
            std::size_t got = 0;
            while (!failed_ && got < size) {
                ssize_t n = ::pread(::fileno(file_), window_.data() + got, size - got,
                                    static_cast<off_t>(ref.offset + got));
                if (n <= 0) failed_ = true;
                got += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            if (failed_) std::fill(window_.begin() + static_cast<std::ptrdiff_t>(got), window_.end(), 0);
        }
        return window_.data() + (ref.offset - windowAt_);
    }

    // Whether a write or read of the file failed (a full disk).
    bool failed() const { return failed_; }

private:
    static constexpr std::size_t kPiece = 4u << 20;
    static constexpr std::size_t kWindow = 1u << 20;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    uint64_t written_ = 0;
    bool flushed_ = false;
    bool failed_ = false;
    std::vector<unsigned char> window_;
    uint64_t windowAt_ = 0;
    std::vector<std::vector<unsigned char>> pieces_;
};

// A message found in pass one: its record, and what orders and numbers it.
struct Entry {
    RecordSpool::Ref record;
    bool isPrivate = false;
    uint32_t number = 0;      // the board's
    uint32_t reference = 0;   // the board's, 0 for none
    uint16_t conference = 0;  // the board's
    uint32_t conferenceIndex = 0;
    uint32_t parent = kNone;  // entry answered, when it is in the packet
    uint32_t firstChild = kNone;
    uint32_t nextSibling = kNone;
    uint16_t grabNumber = 0;
};

struct ConferenceInfo {
    uint16_t qwkNumber = 0;
    uint16_t grabNumber = 0;
    std::string name;      // whole
    std::string grabName;  // as the grab file holds it
    std::vector<uint32_t> entries;  // in packet order
};

std::string firstWordUpper(const std::string& name) {
    std::string word = name.substr(0, name.find(' '));
    word = word.substr(0, 255);
    upcase(word.data());
    return word;
}

std::string cut(const std::string& text, std::size_t max) { return text.substr(0, std::min(text.size(), max)); }

// Grab conference numbers 0xFFFE and 0xFFFF mark records that are not
// listed: such board numbers get the highest numbers free below them.
void assignGrabNumbers(std::vector<ConferenceInfo>& conferences) {
    std::unordered_set<uint16_t> used;
    for (const ConferenceInfo& c : conferences) used.insert(c.qwkNumber);
    uint16_t next = 0xFFFD;
    for (ConferenceInfo& c : conferences) {
        c.grabNumber = c.qwkNumber;
        if (c.qwkNumber >= 0xFFFE) {
            while (used.count(next) != 0) --next;
            c.grabNumber = next;
            used.insert(next--);
        }
    }
}

// The grab file's conference name is what the reader offers as the answer
// to "Conference:" and what the reply packet keeps (upper-cased, cut at the
// first blank). Where that first word would not tell the conference from
// another one, the name begins with the number, which does.
void assignGrabNames(std::vector<ConferenceInfo>& conferences) {
    std::map<std::string, int> words;
    for (const ConferenceInfo& c : conferences) ++words[firstWordUpper(cut(c.name, kGrabConferenceMax))];
    for (ConferenceInfo& c : conferences) {
        std::string shortName = cut(c.name, kGrabConferenceMax);
        std::string word = firstWordUpper(shortName);
        bool numeric = !word.empty() && std::all_of(word.begin(), word.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        if (word.empty() || words[word] > 1 || numeric) {
            c.grabName = cut(std::to_string(c.qwkNumber) + " " + c.name, kGrabConferenceMax);
        } else {
            c.grabName = shortName;
        }
    }
}

// Fast 64-bit hash over bytes, fed piece by piece.
class Fingerprint {
public:
    // Eight bytes a step, the rest one by one; the same pieces of the same
    // bytes give the same value.
    void add(const char* data, std::size_t size) {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, data + i, 8);
            hash_ = (hash_ ^ word) * 0x100000001B3ull;
            hash_ ^= hash_ >> 29;
        }
        for (; i < size; ++i) {
            hash_ = (hash_ ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ull;
        }
        length_ += size;
    }
    std::string hex() const {
        uint64_t h = hash_ ^ (length_ * 0x9E3779B97F4A7C15ull);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return strFormat("%016llx", static_cast<unsigned long long>(h));
    }

private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
    uint64_t length_ = 0;
};

// Only ordinary files are read: a device or a pipe would never end.
bool hashFile(const std::string& path, Fingerprint& fp) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) fp.add(chunk, got);
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

std::string packetBbsId(const PacketFiles& files) {
    const std::string* control = files.find("CONTROL.DAT");
    return control != nullptr ? parseControl(*control).bbsId : std::string();
}

Conversion convertPacket(const PacketFiles& files, const RecordSink& sink) {
    return convertPacket(
        files,
        [&files](const ByteSink& bytes) {
            StreamResult result;
            if (const std::string* data = files.find("MESSAGES.DAT")) {
                result.found = true;
                bytes(data->data(), data->size());
            }
            return result;
        },
        sink, "");
}

Conversion convertPacket(const PacketFiles& files, const MessageSource& messages, const RecordSink& sink,
                         const std::string& spoolDirectory) {
    Conversion result;
    Problems& problems = result.problems;

    ControlInfo control;
    if (const std::string* text = files.find("CONTROL.DAT")) {
        control = parseControl(*text);
        result.readable = true;
        if (control.badBbsId) problems.add(problem::kBadBbsId);
        if (control.countDisagrees) problems.add(problem::kCountDisagrees);
        problems.add(problem::kBadConference, control.badConferences);
    } else {
        problems.add(problem::kNoControl);
    }
    const bool qwke = files.find("TOREADER.EXT") != nullptr;
    std::map<uint64_t, ExtendedHeader> extended;
    if (const std::string* text = files.find("HEADERS.DAT")) extended = parseHeadersDat(*text);
    std::vector<uint64_t> knownHeaders;
    knownHeaders.reserve(extended.size());
    for (const auto& section : extended) knownHeaders.push_back(section.first);

    // Conferences: those listed, in their order, then the others as found.
    std::vector<ConferenceInfo> conferences;
    std::unordered_map<uint16_t, std::size_t> conferenceAt;
    for (const ControlConference& c : control.conferences) {
        if (conferenceAt.count(c.number) != 0) continue;  // listed twice: the first name
        conferenceAt[c.number] = conferences.size();
        ConferenceInfo info;
        info.qwkNumber = c.number;
        info.name = c.name;
        conferences.push_back(std::move(info));
    }

    // Pass one, as MESSAGES.DAT comes: every message decoded into a record
    // whose numbers and conference are filled in once all are known.
    std::vector<Entry> entries;
    std::vector<std::size_t> appearance;  // conference indices in order of first message
    RecordSpool spool(spoolDirectory);
    unsigned char header[kHeaderSize];
    auto visit = [&](uint64_t offset, std::string_view message) {
        const unsigned char* block = reinterpret_cast<const unsigned char*>(message.data());
        HeaderKeys keys = readHeaderKeys(block);
        if (keys.active == kKilled || keys.status == 'V') {
            ++result.skipped;
            return;
        }
        if (entries.size() == kMaxRecords) {
            problems.add(problem::kTooManyMessages);
            return;
        }
        Entry e;
        if (keys.number.state == FieldNumber::Garbage) problems.add(problem::kBadNumber);
        if (keys.reference.state == FieldNumber::Garbage) problems.add(problem::kBadReference);
        e.number = static_cast<uint32_t>(std::min<uint64_t>(keys.number.value, 0xFFFFFFFF));
        e.reference = static_cast<uint32_t>(std::min<uint64_t>(keys.reference.value, 0xFFFFFFFF));
        uint16_t number = keys.conference();
        // Old packets kept the conference in byte 123 alone, and a blank in 124.
        if (keys.conferenceHigh == 0x20 && (conferenceAt.count(number) == 0 || number > 8191)) {
            number = keys.conferenceLow;
        }
        e.conference = number;
        auto found = conferenceAt.find(number);
        if (found == conferenceAt.end()) {
            problems.add(problem::kUnlisted);
            found = conferenceAt.emplace(number, conferences.size()).first;
            ConferenceInfo info;
            info.qwkNumber = number;
            info.name = "Conference " + std::to_string(number);
            conferences.push_back(std::move(info));
        }
        e.conferenceIndex = static_cast<uint32_t>(found->second);
        ConferenceInfo& conference = conferences[found->second];
        if (conference.entries.empty()) appearance.push_back(found->second);
        conference.entries.push_back(static_cast<uint32_t>(entries.size()));

        auto ext = extended.find(offset);
        QwkMessage m = decodeMessage(message, qwke, ext != extended.end() ? &ext->second : nullptr);
        MessageHeader h;
        e.isPrivate = statusIsPrivate(m.status);
        h.flags = static_cast<uint8_t>((e.isPrivate ? kFlagPrivate : 0) | (statusIsRead(m.status) ? kFlagRead : 0));
        h.from = cut(m.from, kGrabNameMax);
        h.to = cut(m.to, kGrabNameMax);
        h.subject = cut(m.subject, kGrabSubjectMax);
        std::optional<QwkDate> date = m.date ? m.date : control.packetDate;
        if (!m.date) problems.add(problem::kBadDate);
        if (date) {
            h.year = static_cast<uint8_t>(date->year - 1900);
            h.month = static_cast<uint8_t>(date->month);
            h.day = static_cast<uint8_t>(date->day);
            h.hour = static_cast<uint8_t>(date->hour);
            h.minute = static_cast<uint8_t>(date->minute);
        }
        if (m.body.cut) problems.add(problem::kTooManyLines);
        h.lineCount = static_cast<uint16_t>(m.body.lineCount);
        encodeHeader(h, header);
        e.record = spool.append(header, m.body.encoded);
        entries.push_back(e);
    };
    MessageWalker walker(knownHeaders, problems, visit);
    StreamResult streamed = messages([&walker](const char* data, std::size_t size) { walker.feed(data, size); });
    walker.finish();
    if (streamed.cut || !files.damage.empty()) problems.add(problem::kArchiveCut);
    result.readable = result.readable || !entries.empty();
    assignGrabNumbers(conferences);
    assignGrabNames(conferences);

    // Threads: the parent of each message, then children in packet order.
    std::unordered_map<uint64_t, uint32_t> byNumber;
    byNumber.reserve(entries.size());
    bool renumber = false;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        uint64_t key = (static_cast<uint64_t>(e.conference) << 32) | e.number;
        if (!byNumber.emplace(key, i).second || e.number == 0 || e.number > 0xFFFF) renumber = true;
    }
    for (uint32_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        if (e.reference == 0) continue;
        auto parent = byNumber.find((static_cast<uint64_t>(e.conference) << 32) | e.reference);
        if (parent != byNumber.end() && parent->second != i) e.parent = parent->second;
    }
    for (uint32_t i = static_cast<uint32_t>(entries.size()); i-- > 0;) {
        Entry& e = entries[i];
        if (e.parent == kNone) continue;
        e.nextSibling = entries[e.parent].firstChild;
        entries[e.parent].firstChild = i;
    }

    // The order: per conference, roots in packet order, each followed by its
    // replies depth first. Messages caught in a loop of references start a
    // thread of their own where they stand.
    std::vector<uint32_t> order;
    order.reserve(entries.size());
    std::vector<char> placed(entries.size(), 0);
    std::vector<uint32_t> stack;
    auto place = [&](uint32_t root) {
        stack.push_back(root);
        while (!stack.empty()) {
            uint32_t i = stack.back();
            stack.pop_back();
            if (placed[i]) continue;
            placed[i] = 1;
            order.push_back(i);
            // Children pushed last to first, so the first comes out first.
            std::size_t mark = stack.size();
            for (uint32_t c = entries[i].firstChild; c != kNone; c = entries[c].nextSibling) {
                if (!placed[c]) stack.push_back(c);
            }
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
        }
    };
    for (std::size_t c : appearance) {
        for (uint32_t i : conferences[c].entries) {
            if (entries[i].parent == kNone) place(i);
        }
        for (uint32_t i : conferences[c].entries) {
            if (!placed[i]) place(i);
        }
    }
    result.renumbered = renumber;
    for (std::size_t k = 0; k < order.size(); ++k) {
        Entry& e = entries[order[k]];
        e.grabNumber = renumber ? static_cast<uint16_t>(k + 1) : static_cast<uint16_t>(e.number);
    }

    // The map.
    QwkMap& map = result.map;
    map.bbsId = control.bbsId;
    map.userName = control.userName;
    map.qwke = qwke;
    for (const ConferenceInfo& c : conferences) map.conferences.push_back({c.qwkNumber, c.grabNumber, c.name});
    map.messages.reserve(order.size());

    // Pass two: the records in their order, numbers and conference filled in.
    for (uint32_t i : order) {
        const Entry& e = entries[i];
        const ConferenceInfo& conference = conferences[e.conferenceIndex];
        unsigned char* bytes = spool.load(e.record);
        putCounted(bytes, header_field::kConferenceAt, header_field::kConferenceSize, conference.grabName);
        put16(bytes, header_field::kConferenceNumberAt, conference.grabNumber);
        put16(bytes, header_field::kMessageNumberAt, e.grabNumber);
        uint16_t replyTo = 0;
        if (e.parent != kNone) {
            replyTo = entries[e.parent].grabNumber;
        } else if (!renumber && e.reference <= 0xFFFF) {
            replyTo = static_cast<uint16_t>(e.reference);  // the answered message is not here
        }
        put16(bytes, header_field::kReplyToAt, replyTo);
        put16(bytes, header_field::kNextReplyAt, e.nextSibling != kNone ? entries[e.nextSibling].grabNumber : 0);
        put16(bytes, header_field::kFirstReplyAt, e.firstChild != kNone ? entries[e.firstChild].grabNumber : 0);
        sink(bytes, e.record.size);
        map.messages.push_back({conference.grabNumber, e.grabNumber, e.number, e.isPrivate});
        ++result.messages;
    }
    result.spoolFailed = spool.failed();
    return result;
}

std::string packetFingerprint(const std::string& path) {
    Fingerprint fp;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (isImportMember(upperAscii(name))) names.push_back(name);
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            fp.add(name.data(), name.size() + 1);
            hashFile(path + "/" + name, fp);
        }
    } else {
        hashFile(path, fp);
    }
    return fp.hex();
}

ImportResult importPacket(const std::string& packetPath, const std::string& name, const std::string& fingerprint) {
    ImportResult result;
    result.packet = packetPath;
    // MESSAGES.DAT is walked as it is unpacked, never held whole.
    PacketFiles files =
        readPacket(packetPath, [](const std::string& n) { return isImportMember(n) && n != "MESSAGES.DAT"; });
    std::string bbsId = packetBbsId(files);
    if (bbsId.empty()) {
        // Without CONTROL.DAT the file name is all there is to go by.
        std::string base = baseName(packetPath);
        bbsId = cleanBbsId(base.substr(0, base.find('.')));
        if (bbsId.empty()) bbsId = "QWK";
    }
    result.grabName = name.empty() ? bbsId : name;
    const std::string hgPath = result.grabName + ".hg";
    const std::string mapPath = result.grabName + ".qwkmap";

    OutputFile grab(hgPath);
    if (!grab.isOpen()) {
        throw QwkError(hgPath + ": cannot be written: " + std::strerror(errno));
    }
    result.conversion = convertPacket(
        files,
        [&packetPath](const ByteSink& bytes) { return streamMember(packetPath, "MESSAGES.DAT", bytes); },
        [&grab](const unsigned char* bytes, std::size_t size) { grab.write(bytes, size); }, directoryOf(hgPath));
    Conversion& c = result.conversion;
    if (!c.readable) {
        throw QwkError(packetPath + ": nothing in it could be read (" + c.problems.summary() + "); nothing written");
    }
    files.members.clear();
    c.map.fingerprint = fingerprint.empty() ? packetFingerprint(packetPath) : fingerprint;
    c.map.packetFile = baseName(packetPath);
    if (c.map.bbsId.empty()) c.map.bbsId = bbsId;
    std::string mapText = formatQwkMap(c.map);
    OutputFile mapFile(mapPath);
    mapFile.write(mapText.data(), mapText.size());
    if (c.spoolFailed || !grab.finish() || !mapFile.finish()) {
        throw QwkError("cannot write " + hgPath + " and " + mapPath + " (is the disk full?); nothing written");
    }
    if (!grab.publish()) {
        throw QwkError(hgPath + ": cannot be put in place: " + std::strerror(errno) + "; nothing written");
    }
    if (!mapFile.publish()) {
        // A map of the previous packet would send replies to wrong places.
        std::remove(mapPath.c_str());
        throw QwkError(mapPath + ": cannot be put in place: " + std::strerror(errno));
    }
    const std::string rdx = result.grabName + ".rdx";
    struct stat info {};
    if (::stat(rdx.c_str(), &info) == 0) {
        result.readMarksMoved = std::rename(rdx.c_str(), (rdx + ".old").c_str()) == 0;
    }
    return result;
}

std::string importSummary(const ImportResult& r) {
    const Conversion& c = r.conversion;
    std::string text = strFormat("%s: %u message%s in %zu conference%s written to %s.hg (map %s.qwkmap)",
                                 baseName(r.packet).c_str(), c.messages, c.messages == 1 ? "" : "s",
                                 c.map.conferences.size(), c.map.conferences.size() == 1 ? "" : "s",
                                 r.grabName.c_str(), r.grabName.c_str());
    if (c.skipped > 0) text += strFormat(", %u deleted or vote record%s left out", c.skipped, c.skipped == 1 ? "" : "s");
    if (c.renumbered) text += ", renumbered";
    if (r.readMarksMoved) text += strFormat("; old read marks moved to %s.rdx.old", r.grabName.c_str());
    return text + ".";
}

std::string importProblems(const ImportResult& r) {
    const Problems& p = r.conversion.problems;
    return p.total() == 0 ? std::string("No problems.") : p.summary() + ".";
}

}  // namespace novu::qwk
