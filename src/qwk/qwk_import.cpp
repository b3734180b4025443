#include "qwk/qwk_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "frame/file_handle.h"
#include "frame/file_open.h"
#include "frame/format.h"
#include "frame/streamed_file.h"
#include "frame/strings.h"
#include "packet/byte_fields.h"
#include "packet/grab_record.h"
#include "packet/packet_locks.h"
#include "qwk/control_file.h"
#include "qwk/headers_file.h"
#include "qwk/qwk_message.h"

namespace novu::qwk {

namespace {

constexpr uint32_t kMaxRecords = 0xFFFF;
constexpr std::size_t kGrabConferenceMax = 19;
constexpr std::size_t kGrabNameMax = 30;
constexpr std::size_t kGrabSubjectMax = 40;
constexpr uint32_t kNone = 0xFFFFFFFF;
// Grab conference numbers 0xFFFE and 0xFFFF mark records that are not listed.
constexpr int kHighestGrabConference = 0xFFFD;

// Records of pass one, kept until their order is known: the first few MiB
// in memory, the rest in a file without a name (O_TMPFILE) in the grab
// file's directory, which nothing can leave behind. Where no such file can
// be made they all stay in memory.
class RecordSpool {
public:
    struct Ref {
        uint64_t offset = 0;
        std::size_t size = 0;
    };

    // The memory is taken at once, never moved: the pages count only as
    // they are filled.
    explicit RecordSpool(std::string directory) : directory_(std::move(directory)) { memory_.reserve(kInMemory); }

    Ref append(const unsigned char* header, const std::string& body) {
        Ref ref{written_, kHeaderSize + body.size()};
        written_ += ref.size;
        std::string& to = file_.valid() || (memory_.size() + ref.size > kInMemory && openFile()) ? pending_ : memory_;
        to.append(reinterpret_cast<const char*>(header), kHeaderSize);
        to.append(body);
        if (pending_.size() >= kFlushAt) flush();
        return ref;
    }

    // The record's bytes, to be changed in place until the next load. From
    // the file each record is read by itself (with what follows it, up to
    // 8 KiB): the order of a thread jumps about the file.
    unsigned char* load(const Ref& ref) {
        if (ref.offset < memory_.size()) return reinterpret_cast<unsigned char*>(memory_.data() + ref.offset);
        if (!pending_.empty()) flush();
        const uint64_t at = ref.offset - memory_.size();
        if (at < windowAt_ || at + ref.size > windowAt_ + windowSize_) {
            std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(std::max(kWindow, ref.size), inFile_ - at));
            if (size > windowCapacity_) {
                window_ = std::make_unique_for_overwrite<unsigned char[]>(size);
                windowCapacity_ = size;
            }
            windowAt_ = at;
            windowSize_ = size;
            std::size_t got = 0;
            while (!failed_ && got < size) {
                ssize_t n = ::pread(file_.get(), window_.get() + got, size - got, static_cast<off_t>(at + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) failed_ = true;
                got += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            if (failed_) std::memset(window_.get() + got, 0, size - got);
        }
        return window_.get() + (at - windowAt_);
    }

    // Whether a write or read of the file failed (a full disk).
    bool failed() const { return failed_; }

private:
    static constexpr std::size_t kInMemory = 6u << 20;
    static constexpr std::size_t kFlushAt = 1u << 20;
    static constexpr std::size_t kWindow = 8u << 10;

    bool openFile() {
        if (directory_.empty()) return false;
        file_.reset(::open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (!file_.valid()) directory_.clear();  // memory it is
        return file_.valid();
    }

    void flush() {
        const char* data = pending_.data();
        std::size_t left = pending_.size();
        inFile_ += left;
        while (!failed_ && left > 0) {
            ssize_t n = ::write(file_.get(), data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed_ = true;
                break;
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        pending_.clear();
    }

    std::string directory_;
    Descriptor file_;
    std::string memory_;   // the records before the file was needed
    std::string pending_;  // records not yet written to the file
    uint64_t written_ = 0;
    uint64_t inFile_ = 0;
    bool failed_ = false;
    std::unique_ptr<unsigned char[]> window_;
    std::size_t windowCapacity_ = 0;
    uint64_t windowAt_ = 0;
    std::size_t windowSize_ = 0;
};

// HEADERS.DAT's Message-ID of a message and the one it answers (In-Reply-To).
struct MessageIds {
    std::string messageId;
    std::string inReplyTo;
};

// A message found in pass one: its record, and what orders and numbers it.
struct Entry {
    RecordSpool::Ref record;
    bool isPrivate = false;
    uint32_t number = 0;      // the board's
    uint32_t reference = 0;   // the board's, 0 for none
    uint32_t ids = kNone;     // its Message-IDs in Collected::ids, when HEADERS.DAT gave any
    uint16_t conference = 0;  // the board's
    uint32_t conferenceIndex = 0;
    uint32_t parent = kNone;  // entry answered, when it is in the packet
    uint32_t firstChild = kNone;
    uint32_t nextSibling = kNone;
    uint16_t grabNumber = 0;
};

struct ConferenceInfo {
    uint16_t qwkNumber = 0;
    int grabNumber = -1;   // -1: none was left for it
    std::string name;      // whole
    std::string utf8Name;  // whole, in UTF-8
    std::string grabName;  // as the grab file holds it
    std::string grabNameUtf8;  // as its UTF-8 records hold it
    std::vector<uint32_t> entries;  // in packet order
};

// The conferences: those CONTROL.DAT lists, in its order, then the others
// as their first messages come. Each board number stands once.
class ConferenceTable {
public:
    explicit ConferenceTable(const ControlInfo& control) : at_(0x10000, kNone) {
        list.reserve(control.conferences.size());
        for (const ControlConference& c : control.conferences) add(c.number, c.name, c.utf8Name);
    }

    bool listed(uint16_t number) const { return at_[number] != kNone; }

    // The conference of that number, made "Conference N" when the list
    // lacks it.
    uint32_t indexOf(uint16_t number, Problems& problems) {
        if (at_[number] == kNone) {
            problems.add(problem::kUnlisted);
            const std::string name = "Conference " + std::to_string(number);
            add(number, name, name);
        }
        return at_[number];
    }

    std::vector<ConferenceInfo> list;

private:
    void add(uint16_t number, const std::string& name, const std::string& utf8Name) {
        at_[number] = static_cast<uint32_t>(list.size());
        ConferenceInfo info;
        info.qwkNumber = number;
        info.name = name;
        info.utf8Name = utf8Name;
        list.push_back(std::move(info));
    }

    std::vector<uint32_t> at_;  // by board number
};

std::string firstWordUpper(const std::string& name) {
    std::string word = name.substr(0, name.find(' '));
    word = word.substr(0, 255);
    upcase(word.data());
    return word;
}

std::string cut(const std::string& text, std::size_t max) { return text.substr(0, std::min(text.size(), max)); }

// CONTROL.DAT and its problems.
ControlInfo readControl(const PacketFiles& files, Conversion& result) {
    ControlInfo control;
    Problems& problems = result.problems;
    if (const std::string* text = files.find("CONTROL.DAT")) {
        control = parseControl(*text);
        result.readable = true;
        if (control.badBbsId) problems.add(problem::kBadBbsId);
        if (control.countDisagrees) problems.add(problem::kCountDisagrees);
        problems.add(problem::kBadConference, control.badConferences);
    } else {
        problems.add(problem::kNoControl);
    }
    problems.add(problem::kNotAFile, files.passedOver);
    return control;
}

// The conference a header names. Old packets kept it in byte 123 alone,
// and a blank in 124.
uint16_t conferenceOf(const QwkHeader& header, const ConferenceTable& table) {
    uint16_t number = header.conference;
    if (header.blankHigh && (!table.listed(number) || number > 8191)) number = number & 0xFF;
    return number;
}

// Pass one: every message of MESSAGES.DAT, as it comes, decoded into a
// record whose numbers and conference are filled in once all are known.
struct Collected {
    std::vector<Entry> entries;
    std::vector<uint32_t> appearance;  // conference indices in order of first message
    std::vector<MessageIds> ids;       // of the entries that have any
    bool utf8 = false;                 // a message was UTF-8
    StreamResult streamed;
};

Collected collectMessages(const MessageSource& messages, const PacketFiles& files, const ControlInfo& control,
                          ConferenceTable& table, RecordSpool& spool, Conversion& result) {
    Collected out;
    Problems& problems = result.problems;
    const bool qwke = files.find("TOREADER.EXT") != nullptr;
    const std::string* headersText = files.find("HEADERS.DAT");
    const HeadersIndex extended = headersText != nullptr ? HeadersIndex(*headersText) : HeadersIndex();
    unsigned char record[kHeaderSize];
    auto visit = [&](uint64_t offset, std::string_view message) {
        const QwkHeader header = decodeQwkHeader(reinterpret_cast<const unsigned char*>(message.data()));
        if (header.active == kKilled || header.status == 'V') {
            ++result.skipped;
            return;
        }
        if (out.entries.size() == kMaxRecords) {
            problems.add(problem::kTooManyMessages);
            return;
        }
        Entry e;
        if (header.number.state == FieldNumber::Garbage) problems.add(problem::kBadNumber);
        if (header.reference.state == FieldNumber::Garbage) problems.add(problem::kBadReference);
        e.number = static_cast<uint32_t>(std::min<uint64_t>(header.number.value, 0xFFFFFFFF));
        e.reference = static_cast<uint32_t>(std::min<uint64_t>(header.reference.value, 0xFFFFFFFF));
        std::optional<ExtendedHeader> ext = extended.find(offset);
        QwkMessage m = decodeMessage(header, message.substr(kBlockSize), qwke, ext ? &*ext : nullptr);
        e.conference = conferenceOf(header, table);
        // HEADERS.DAT's conference only where the header's is none the
        // board lists.
        if (m.conference && table.listed(*m.conference) && !table.listed(e.conference)) e.conference = *m.conference;
        e.conferenceIndex = table.indexOf(e.conference, problems);
        ConferenceInfo& conference = table.list[e.conferenceIndex];
        if (conference.entries.empty()) out.appearance.push_back(e.conferenceIndex);
        conference.entries.push_back(static_cast<uint32_t>(out.entries.size()));
        if (!m.messageId.empty() || !m.inReplyTo.empty()) {
            e.ids = static_cast<uint32_t>(out.ids.size());
            out.ids.push_back({std::move(m.messageId), std::move(m.inReplyTo)});
        }

        MessageHeader h;
        e.isPrivate = statusIsPrivate(m.status);
        h.flags = static_cast<uint8_t>((e.isPrivate ? kFlagPrivate : 0) | (statusIsRead(m.status) ? kFlagRead : 0) |
                                       (m.utf8 ? kFlagUtf8 : 0));
        auto field = [&m](const std::string& text, std::size_t max) {
            return m.utf8 ? cutCharacters(text, max) : cut(text, max);
        };
        h.from = field(m.from, kGrabNameMax);
        h.to = field(m.to, kGrabNameMax);
        h.subject = field(m.subject, kGrabSubjectMax);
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
        out.utf8 = out.utf8 || m.utf8;
        h.lineCount = static_cast<uint16_t>(m.body.lineCount);
        encodeHeader(h, record);
        e.record = spool.append(record, m.body.encoded);
        out.entries.push_back(e);
    };
    MessageWalker walker(extended.offsets(), problems, visit);
    out.streamed = messages([&walker](const char* data, std::size_t size) { walker.feed(data, size); });
    walker.finish();
    if (out.streamed.cut || !files.damage.empty()) problems.add(problem::kArchiveCut);
    return out;
}

// The grab file's conference numbers: the board's own, but 0xFFFE and
// 0xFFFF, which get the highest numbers free below them. When all of those
// are taken, such a conference gets none: it and its messages are left out
// and counted.
void numberConferences(ConferenceTable& table, Problems& problems) {
    std::vector<bool> used(0x10000, false);
    for (const ConferenceInfo& c : table.list) used[c.qwkNumber] = true;
    int next = kHighestGrabConference;
    for (ConferenceInfo& c : table.list) {
        if (c.qwkNumber <= kHighestGrabConference) {
            c.grabNumber = c.qwkNumber;
            continue;
        }
        while (next >= 0 && used[static_cast<std::size_t>(next)]) --next;
        if (next < 0) {
            problems.add(problem::kNoGrabNumber);
            problems.add(problem::kInUnnumbered, static_cast<unsigned>(c.entries.size()));
            continue;
        }
        c.grabNumber = next;
        used[static_cast<std::size_t>(next--)] = true;
    }
}

// The grab file's conference name is what the reader offers as the answer
// to "Conference:" and what the reply packet keeps (upper-cased, cut at the
// first blank). Where that first word would not tell the conference from
// another one, the name begins with the number, which does. UTF-8 records
// hold the name in UTF-8, begun with the number also where its first word
// is not ASCII: the conferences of the map, which the answer is checked
// against, are in the code page.
void nameConferences(ConferenceTable& table) {
    std::map<std::string, int> words;
    for (const ConferenceInfo& c : table.list) ++words[firstWordUpper(cut(c.name, kGrabConferenceMax))];
    auto ascii = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    };
    for (ConferenceInfo& c : table.list) {
        std::string shortName = cut(c.name, kGrabConferenceMax);
        std::string word = firstWordUpper(shortName);
        bool numeric = !word.empty() && std::all_of(word.begin(), word.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        const std::string number = std::to_string(c.qwkNumber) + " ";
        const bool numbered = word.empty() || words[word] > 1 || numeric;
        c.grabName = numbered ? cut(number + c.name, kGrabConferenceMax) : shortName;
        const bool numberedUtf8 = numbered || !ascii(c.utf8Name.substr(0, c.utf8Name.find(' ')));
        c.grabNameUtf8 = cutCharacters(numberedUtf8 ? number + c.utf8Name : c.utf8Name, kGrabConferenceMax);
    }
}

// Threads: the parent of each message (the message of its In-Reply-To in
// its conference, else the one its reference number names there), then
// children in packet order. Whether the board's numbers cannot serve as the
// grab file's (0, past 65535, or twice in a conference).
bool linkThreads(std::vector<Entry>& entries, const std::vector<MessageIds>& ids) {
    std::unordered_map<uint64_t, uint32_t> byNumber;
    byNumber.reserve(entries.size());
    // Message-IDs after the conference's two bytes; the first of an ID counts.
    std::unordered_map<std::string, uint32_t> byId;
    auto idKey = [](uint16_t conference, const std::string& id) {
        std::string key(2, '\0');
        key[0] = static_cast<char>(conference & 0xFF);
        key[1] = static_cast<char>(conference >> 8);
        return key + id;
    };
    bool renumber = false;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        uint64_t key = (static_cast<uint64_t>(e.conference) << 32) | e.number;
        if (!byNumber.emplace(key, i).second || e.number == 0 || e.number > 0xFFFF) renumber = true;
        if (e.ids != kNone && !ids[e.ids].messageId.empty()) byId.emplace(idKey(e.conference, ids[e.ids].messageId), i);
    }
    for (uint32_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        if (e.ids != kNone && !ids[e.ids].inReplyTo.empty()) {
            auto parent = byId.find(idKey(e.conference, ids[e.ids].inReplyTo));
            if (parent != byId.end() && parent->second != i) {
                e.parent = parent->second;
                continue;
            }
        }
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
    return renumber;
}

// The order: per numbered conference, roots in packet order, each followed
// by its replies depth first. Messages caught in a loop of references start
// a thread of their own where they stand.
std::vector<uint32_t> threadOrder(const std::vector<Entry>& entries, const ConferenceTable& table,
                                  const std::vector<uint32_t>& appearance) {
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
    for (uint32_t c : appearance) {
        const ConferenceInfo& conference = table.list[c];
        if (conference.grabNumber < 0) continue;
        for (uint32_t i : conference.entries) {
            if (entries[i].parent == kNone) place(i);
        }
        for (uint32_t i : conference.entries) {
            if (!placed[i]) place(i);
        }
    }
    return order;
}

void numberMessages(std::vector<Entry>& entries, const std::vector<uint32_t>& order, bool renumber) {
    for (std::size_t k = 0; k < order.size(); ++k) {
        Entry& e = entries[order[k]];
        e.grabNumber = renumber ? static_cast<uint16_t>(k + 1) : static_cast<uint16_t>(e.number);
    }
}

void makeMap(QwkMap& map, const ControlInfo& control, const PacketFiles& files, const ConferenceTable& table) {
    map.bbsId = control.bbsId;
    map.userName = control.userName;
    map.qwke = files.find("TOREADER.EXT") != nullptr;
    map.headers = files.find("HEADERS.DAT") != nullptr;
    for (const ConferenceInfo& c : table.list) {
        if (c.grabNumber >= 0) map.conferences.push_back({c.qwkNumber, static_cast<uint16_t>(c.grabNumber), c.name});
    }
}

// Pass two: the records in their order, numbers and conference filled in.
void writeRecords(const std::vector<Entry>& entries, std::vector<MessageIds>& ids, const std::vector<uint32_t>& order,
                  const ConferenceTable& table, bool renumber, RecordSpool& spool, const RecordSink& sink,
                  Conversion& result) {
    std::vector<MapMessage>& messages = result.map.messages;
    std::vector<std::string>& messageIds = result.map.messageIds;
    messages.reserve(order.size());
    for (uint32_t i : order) {
        const Entry& e = entries[i];
        const ConferenceInfo& conference = table.list[e.conferenceIndex];
        const uint16_t grabConference = static_cast<uint16_t>(conference.grabNumber);
        unsigned char* bytes = spool.load(e.record);
        const bool utf8 = (bytes[header_field::kFlagsAt] & kFlagUtf8) != 0;
        putCounted(bytes, header_field::kConferenceAt, header_field::kConferenceSize,
                   utf8 ? conference.grabNameUtf8 : conference.grabName);
        put16(bytes, header_field::kConferenceNumberAt, grabConference);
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
        messages.push_back({grabConference, e.grabNumber, e.number, e.isPrivate});
        if (e.ids != kNone && !ids[e.ids].messageId.empty()) {
            messageIds.resize(messages.size() - 1);
            messageIds.push_back(std::move(ids[e.ids].messageId));
        }
        ++result.messages;
    }
    if (!messageIds.empty()) messageIds.resize(messages.size());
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
    const ControlInfo control = readControl(files, result);
    ConferenceTable table(control);
    RecordSpool spool(spoolDirectory);
    Collected collected = collectMessages(messages, files, control, table, spool, result);
    std::vector<Entry>& entries = collected.entries;
    result.readable = result.readable || !entries.empty();
    numberConferences(table, result.problems);
    nameConferences(table);
    result.renumbered = linkThreads(entries, collected.ids);
    const std::vector<uint32_t> order = threadOrder(entries, table, collected.appearance);
    numberMessages(entries, order, result.renumbered);
    makeMap(result.map, control, files, table);
    result.map.utf8 = collected.utf8;
    writeRecords(entries, collected.ids, order, table, result.renumbered, spool, sink, result);
    result.spoolFailed = spool.failed();
    return result;
}

std::string packetFingerprint(const std::string& path) {
    Packet packet(path);
    return packet.fingerprint();
}

namespace {

// The names of a grab name's files, this generation's and the one before.
struct GenerationNames {
    explicit GenerationNames(const std::string& name)
        : hg(name + ".hg"), map(name + ".qwkmap"), rdx(name + ".rdx"), oldHg(name + ".old.hg"),
          oldMap(name + ".old.qwkmap"), oldRdx(name + ".old.rdx") {}
    std::string hg, map, rdx, oldHg, oldMap, oldRdx;
};

// Whether NAME.hg, standing, came from an import of the board bbsId.
bool madeFromBoard(const GenerationNames& names, const std::string& bbsId) {
    struct stat info {};
    if (::lstat(names.hg.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    try {
        return readQwkMap(names.map).bbsId == bbsId;
    } catch (const QwkError&) {
        return false;
    }
}

// Moves what stands at from to to, replacing it; with nothing at from, to
// goes too, so that the old generation's files belong together.
bool moveAside(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != ENOENT) return false;
    return ::unlink(to.c_str()) == 0 || errno == ENOENT;
}

// The old grab file at NAME.old.hg while NAME.hg still names it, so that a
// reader never finds NAME.hg missing: a second link, or (where links cannot
// be made) a rename.
bool keepOldGrab(const GenerationNames& names) {
    if (::unlink(names.oldHg.c_str()) != 0 && errno != ENOENT) return false;
    if (::link(names.hg.c_str(), names.oldHg.c_str()) == 0) return true;
    return std::rename(names.hg.c_str(), names.oldHg.c_str()) == 0;
}

}  // namespace

ImportResult importPacket(Packet& packet, const ImportOptions& options) {
    ImportResult result;
    result.packet = packet.label();
    // MESSAGES.DAT is walked as it is unpacked, never held whole.
    PacketFiles files = packet.read([](const std::string& n) { return isImportMember(n) && n != "MESSAGES.DAT"; });
    std::string bbsId = packetBbsId(files);
    if (bbsId.empty()) {
        // Without CONTROL.DAT the file name is all there is to go by.
        std::string base = baseName(packet.label());
        bbsId = cleanBbsId(base.substr(0, base.find('.')));
        if (bbsId.empty()) bbsId = "QWK";
    }
    result.grabName = options.name.empty() ? bbsId : options.name;
    const GenerationNames names(result.grabName);

    // The reader's lock, before anything changes, until all is in place.
    HeldLock lock;
    if (lockGrabFile(names.hg, lock) == Locking::kBusy) throw GrabInUse(result.grabName);
    const bool standing = nameTaken(names.hg);
    if (standing && !options.replace && !madeFromBoard(names, bbsId)) {
        throw QwkError(names.hg + " was not made from a packet of " + bbsId + ": it is kept, nothing written " +
                       "(grabtool import --replace " + packet.label() + (options.name.empty() ? "" : " " + options.name) +
                       " replaces it)");
    }

    // Both files can be made again from the packet: the system's writeback
    // takes them to the disk, no flush is waited for. What they replace is
    // kept under the old names, never lost.
    OutputFile grab(names.hg, false);
    if (!grab.isOpen()) throw QwkError(names.hg + ": cannot be written: " + std::strerror(errno));
    result.conversion = convertPacket(
        files, [&packet](const ByteSink& bytes) { return packet.stream("MESSAGES.DAT", bytes); },
        [&grab](const unsigned char* bytes, std::size_t size) { grab.write(bytes, size); }, directoryOf(names.hg));
    Conversion& c = result.conversion;
    if (!c.readable) {
        throw QwkError(packet.label() + ": nothing in it could be read (" + c.problems.summary() + "); nothing written");
    }
    if (c.messages == 0 && standing) {
        throw QwkError(packet.label() + ": no message could be read from it (" + c.problems.summary() + "); " +
                       names.hg + " is kept, nothing written");
    }
    files.members.clear();
    c.map.fingerprint = options.fingerprint.empty() ? packet.fingerprint() : options.fingerprint;
    c.map.packetFile = baseName(packet.label());
    if (c.map.bbsId.empty()) c.map.bbsId = bbsId;
    const std::string mapText = formatQwkMap(c.map);
    OutputFile mapFile(names.map, false);
    mapFile.write(mapText.data(), mapText.size());
    if (c.spoolFailed || !grab.finish() || !mapFile.finish()) {
        throw QwkError("cannot write " + names.hg + " and " + names.map + " (is the disk full?); nothing written");
    }

    // The generation read so far goes aside: the read marks first (they
    // must never land on the new messages), the map, then the grab file,
    // which stays at its name until the new one takes it.
    struct stat info {};
    const bool hadRdx = ::lstat(names.rdx.c_str(), &info) == 0;
    const bool hadMap = ::lstat(names.map.c_str(), &info) == 0;
    if (standing) {
        if (!moveAside(names.rdx, names.oldRdx) || !moveAside(names.map, names.oldMap) || !keepOldGrab(names)) {
            throw QwkError(names.hg + ": cannot be kept as " + names.oldHg + ": " + std::strerror(errno) +
                           "; nothing written");
        }
        result.kept.push_back(names.oldHg);
        if (hadMap) result.kept.push_back(names.oldMap);
    } else if (hadRdx && std::rename(names.rdx.c_str(), names.oldRdx.c_str()) != 0) {
        // The marks of a grab file gone since.
        throw QwkError(names.rdx + ": cannot be moved to " + names.oldRdx + ": " + std::strerror(errno) +
                       "; nothing written");
    }
    if (hadRdx) result.kept.push_back(names.oldRdx);
    if (!mapFile.publish()) throw QwkError(names.map + ": cannot be put in place: " + std::strerror(errno));
    if (!grab.publish()) {
        // A map of this packet beside the grab file of the last would send
        // replies to wrong places.
        std::rename(names.oldMap.c_str(), names.map.c_str());
        throw QwkError(names.hg + ": cannot be put in place: " + std::strerror(errno));
    }
    return result;
}

ImportResult importPacket(const std::string& packetPath, const ImportOptions& options) {
    Packet packet(packetPath);
    return importPacket(packet, options);
}

std::string importSummary(const ImportResult& r) {
    const Conversion& c = r.conversion;
    std::string text = strFormat("%s: %u message%s in %zu conference%s written to %s.hg (map %s.qwkmap)",
                                 baseName(r.packet).c_str(), c.messages, c.messages == 1 ? "" : "s",
                                 c.map.conferences.size(), c.map.conferences.size() == 1 ? "" : "s",
                                 r.grabName.c_str(), r.grabName.c_str());
    if (c.skipped > 0) text += strFormat(", %u deleted or vote record%s left out", c.skipped, c.skipped == 1 ? "" : "s");
    if (c.renumbered) text += ", renumbered";
    if (!r.kept.empty()) {
        text += "; the previous files kept as ";
        for (std::size_t i = 0; i < r.kept.size(); ++i) {
            text += (i == 0 ? "" : i + 1 == r.kept.size() ? " and " : ", ") + r.kept[i];
        }
    }
    return text + ".";
}

std::string importProblems(const ImportResult& r) {
    const Problems& p = r.conversion.problems;
    return p.total() == 0 ? std::string("No problems.") : p.summary() + ".";
}

}  // namespace novu::qwk
