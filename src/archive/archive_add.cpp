#include "archive/archive_add.h"

#include <pthread.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archive/content_hash.h"
#include "archive/message_text.h"
#include "archive/stored_record.h"
#include "frame/file_open.h"
#include "frame/format.h"
#include "packet/board_conferences.h"
#include "packet/grab_record.h"
#include "qwk/qwk_error.h"

namespace novu::archive {

namespace {

// Records are handed from the reading thread to the database in batches;
// at most kBatches of them exist, so memory does not grow with the packet.
constexpr std::size_t kBatchRecords = 256;
constexpr std::size_t kBatchBytes = 2u << 20;
constexpr std::size_t kBatches = 3;

// What the database takes of one record, made ready beside it.
struct Prepared {
    std::string stored;
    SearchText text;
    int64_t conference = 0;
    int64_t number = 0;
    int64_t reply = 0;
    int64_t written = 0;
    bool byDigest = true;
    int64_t digest = 0;
    const std::string* messageId = nullptr;  // the board's, from the map; nullptr for none
    uint32_t size = 0;  // of the record
};

struct Batch {
    std::vector<Prepared> items;
    std::size_t used = 0;
};

// Where a grab record stands on its board, from the map of the import.
class BoardPlaces {
public:
    explicit BoardPlaces(const qwk::QwkMap& map) : map_(map) {
        for (const qwk::MapConference& c : map.conferences) conferences_.emplace(c.grabNumber, c.boardNumber);
        numbers_.reserve(map.messages.size());
        for (std::size_t k = 0; k < map.messages.size(); ++k) {
            const qwk::MapMessage& m = map.messages[k];
            numbers_.emplace(key(m.grabConference, m.grabNumber), k);
        }
    }

    void place(const MessageHeader& h, Prepared& p) const {
        auto conference = conferences_.find(h.conferenceNumber);
        auto number = numbers_.find(key(h.conferenceNumber, h.messageNumber));
        p.conference = conference != conferences_.end() ? conference->second : h.conferenceNumber;
        p.byDigest = number == numbers_.end();
        p.number = p.byDigest ? h.messageNumber : map_.messages[number->second].qwkNumber;
        p.messageId = p.byDigest ? nullptr : &qwk::messageIdOf(map_, number->second);
        p.reply = h.replyTo;
        if (h.replyTo != 0) {
            // The import numbers a parent in the packet as the map says; one
            // outside it keeps the board's number.
            auto parent = numbers_.find(key(h.conferenceNumber, h.replyTo));
            if (parent != numbers_.end()) p.reply = map_.messages[parent->second].qwkNumber;
        }
    }

private:
    static uint32_t key(uint16_t conference, uint16_t number) { return (uint32_t{conference} << 16) | number; }

    const qwk::QwkMap& map_;
    std::unordered_map<uint16_t, uint16_t> conferences_;
    std::unordered_map<uint32_t, std::size_t> numbers_;  // in map_.messages
};

// "YYYYMMDDHHMM" of the header's date, as a number that sorts.
int64_t writtenOf(const MessageHeader& h) {
    return ((((1900 + int64_t{h.year}) * 100 + h.month) * 100 + h.day) * 100 + h.hour) * 100 + h.minute;
}

// Reads the grab file record after record and makes each ready for the
// database: the record in its stored form, its texts, its place.
class RecordSource {
public:
    RecordSource(GrabReader& reader, const BoardPlaces* places) : reader_(reader), places_(places) {}

    uint32_t records() const { return records_; }

    // Reads every record for the fingerprint of them all, and nothing more.
    std::string fingerprintPass() {
        ContentHash fingerprint;
        while (!ended_ && readRecord()) {
            if (!isPlaceholder()) fingerprint.add(record_);
        }
        return fingerprint.hex();
    }

    // Fills batch with the next records; false when there were none left.
    bool fill(Batch& batch) {
        batch.used = 0;
        std::size_t bytes = 0;
        while (!ended_ && batch.used < kBatchRecords && bytes < kBatchBytes) {
            if (!readRecord()) {
                ended_ = true;
                break;
            }
            if (isPlaceholder()) continue;
            if (batch.items.size() == batch.used) batch.items.emplace_back();
            prepare(batch.items[batch.used++]);
            bytes += record_.size();
        }
        return batch.used > 0;
    }

private:
    // The next record as stored: its header with the lines the file holds
    // whole (a body cut short by the end of the file keeps those), then the
    // lines. False at the end of the file.
    bool readRecord() {
        if (offset_ > UINT32_MAX || !reader_.readHeaderAt(static_cast<uint32_t>(offset_), header_)) return false;
        record_.assign(kHeaderSize, '\0');
        uint16_t whole = 0;
        for (; whole < header_.lineCount; ++whole) {
            if (!reader_.readBodyBytes(line_)) {
                ended_ = true;
                break;
            }
            record_ += static_cast<char>(line_.size());
            record_ += line_;
        }
        header_.lineCount = whole;
        encodeHeader(header_, reinterpret_cast<unsigned char*>(record_.data()));
        offset_ += record_.size();
        return true;
    }

    // The record NOVU itself writes into a grab file that held none.
    bool isPlaceholder() const {
        unsigned char placeholder[kHeaderSize];
        encodeHeader(placeholderHeader(header_.to), placeholder);
        return std::memcmp(placeholder, record_.data(), kHeaderSize) == 0 && record_.size() == kHeaderSize;
    }

    void prepare(Prepared& p) {
        ++records_;
        p.stored.assign(packer_.pack(record_));
        p.size = static_cast<uint32_t>(record_.size());
        searchTextOf(record_, p.text);
        p.written = writtenOf(header_);
        if (places_ != nullptr) {
            places_->place(header_, p);
        } else {
            p.byDigest = true;
            p.messageId = nullptr;
            p.conference = header_.conferenceNumber;
            p.number = header_.messageNumber;
            p.reply = header_.replyTo;
        }
        p.digest = p.byDigest ? static_cast<int64_t>(messageDigest(record_)) : 0;
    }

    GrabReader& reader_;
    const BoardPlaces* places_;
    RecordPacker packer_;
    MessageHeader header_;
    std::string record_;
    std::string line_;
    uint64_t offset_ = 0;
    uint32_t records_ = 0;
    bool ended_ = false;
};

// Batches going from the reading thread to the database and back.
class Handover {
public:
    explicit Handover(RecordSource& source) : source_(source), batches_(kBatches) {
        for (Batch& b : batches_) free_.push_back(&b);
    }

    // The reading thread's work: fills free batches until the file ends or
    // the database gives up.
    void produce() {
        try {
            while (true) {
                Batch* batch = nullptr;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
                    if (stopped_) break;
                    batch = free_.front();
                    free_.pop_front();
                }
                bool more = source_.fill(*batch);
                std::lock_guard<std::mutex> lock(mutex_);
                if (more) full_.push_back(batch);
                if (!more || stopped_) break;
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    // The next full batch, nullptr at the end; rethrows the reader's fault.
    Batch* take() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || ended_; });
        if (!full_.empty()) {
            Batch* batch = full_.front();
            full_.pop_front();
            return batch;
        }
        if (error_) std::rethrow_exception(error_);
        return nullptr;
    }

    void giveBack(Batch* batch) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(batch);
        changed_.notify_all();
    }

    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    RecordSource& source_;
    std::vector<Batch> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch*> free_;
    std::deque<Batch*> full_;
    std::exception_ptr error_;
    bool stopped_ = false;
    bool ended_ = false;
};

// The database's side: each prepared record inserted, unless the archive
// holds the message already.
class Inserter {
public:
    Inserter(ArchiveDb& db, int64_t packet, int64_t board)
        : db_(db),
          message_(db.handle(),
                   "INSERT OR IGNORE INTO messages(packet, board, conference, number, reply, written, digest, "
                   "message_id) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"),
          record_(db.handle(), "INSERT INTO records(id, data) VALUES(?1, ?2)"),
          text_(db.handle(), "INSERT INTO texts(rowid, sender, recipient, subject, text) VALUES(?1, ?2, ?3, ?4, ?5)") {
        message_.bind(1, packet);
        if (board > 0) {
            message_.bind(2, board);
        } else {
            message_.bindNull(2);
        }
    }

    void insert(const Batch& batch) {
        for (std::size_t k = 0; k < batch.used; ++k) insert(batch.items[k]);
    }

    uint32_t added() const { return added_; }
    uint64_t bytes() const { return bytes_; }

private:
    void insert(const Prepared& p) {
        message_.bind(3, p.conference).bind(4, p.number).bind(5, p.reply).bind(6, p.written);
        if (p.byDigest) {
            message_.bind(7, p.digest);
        } else {
            message_.bindNull(7);
        }
        if (p.messageId != nullptr && !p.messageId->empty()) {
            message_.bindText(8, *p.messageId);
        } else {
            message_.bindNull(8);
        }
        message_.run();
        if (db_.changes() == 0) return;  // kept already
        const int64_t id = db_.lastRowId();
        record_.bind(1, id).bindBlob(2, p.stored).run();
        text_.bind(1, id)
            .bindText(2, p.text.sender)
            .bindText(3, p.text.recipient)
            .bindText(4, p.text.subject)
            .bindText(5, p.text.text)
            .run();
        ++added_;
        bytes_ += p.size;
    }

    ArchiveDb& db_;
    Statement message_;
    Statement record_;
    Statement text_;
    uint32_t added_ = 0;
    uint64_t bytes_ = 0;
};

// The board of the map, its user and conferences as the map has them; a
// board that sent UTF-8 once is one that takes it.
int64_t boardOf(ArchiveDb& db, const qwk::QwkMap& map) {
    Statement board(db.handle(),
                    "INSERT INTO boards(bbs, user, qwke, utf8) VALUES(?1, ?2, ?3, ?4) "
                    "ON CONFLICT(bbs) DO UPDATE SET user = excluded.user, qwke = excluded.qwke, "
                    "utf8 = max(utf8, excluded.utf8)");
    board.bindText(1, map.bbsId).bindText(2, map.userName).bind(3, map.qwke ? 1 : 0).bind(4, map.utf8 ? 1 : 0).run();
    Statement id(db.handle(), "SELECT id FROM boards WHERE bbs = ?1");
    id.bindText(1, map.bbsId);
    if (!id.step()) throw ArchiveError("the board " + map.bbsId + " was not kept");
    const int64_t boardId = id.integer(0);
    Statement conference(db.handle(),
                         "INSERT INTO conferences(board, number, name) VALUES(?1, ?2, ?3) "
                         "ON CONFLICT(board, number) DO UPDATE SET name = excluded.name");
    conference.bind(1, boardId);
    for (const qwk::MapConference& c : map.conferences) {
        conference.bind(2, c.boardNumber).bindText(3, c.name).run();
    }
    return boardId;
}

bool packetKnown(ArchiveDb& db, const std::string& fingerprint) {
    Statement known(db.handle(), "SELECT 1 FROM packets WHERE fingerprint = ?1");
    known.bindText(1, fingerprint);
    return known.step();
}

// Feeds the inserter from the source, on a reading thread where one can be
// started, else taking turns on this one.
void transfer(RecordSource& source, Inserter& inserter) {
    Handover handover(source);
    std::thread reading;
    try {
        reading = std::thread([&handover] {
            pthread_setname_np(pthread_self(), "archive-read");
            handover.produce();
        });
    } catch (const std::system_error&) {
        Batch batch;
        while (source.fill(batch)) inserter.insert(batch);
        return;
    }
    try {
        while (Batch* batch = handover.take()) {
            inserter.insert(*batch);
            handover.giveBack(batch);
        }
    } catch (...) {
        handover.stop();
        reading.join();
        throw;
    }
    reading.join();
}

// The grab file at grabPath, opened.
std::unique_ptr<GrabReader> openGrab(const std::string& grabPath) {
    struct stat info {};
    if (::stat(grabPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw ArchiveError(grabPath + " is not an ordinary file that can be read");
    }
    auto grab = std::make_unique<GrabReader>(grabPath);
    if (!grab->isOpen()) throw ArchiveError(grabPath + " cannot be read");
    return grab;
}

PacketArchived addPacket(GrabReader& grab, const qwk::QwkMap* map, const std::string& label,
                         const std::string& archivePath) {
    PacketArchived result;
    ArchiveDb db(archivePath, OpenFor::kAdding);
    // An imported packet's fingerprint is its map's; a grab file's is that
    // of its records, found in a pass that only reads them (a fifth of an
    // add's time), so that a file added before costs no more than that.
    const std::string fingerprint = map != nullptr && !map->fingerprint.empty()
                                        ? map->fingerprint
                                        : RecordSource(grab, nullptr).fingerprintPass();
    if (packetKnown(db, fingerprint)) {
        result.known = true;
        return result;
    }
    std::unique_ptr<BoardPlaces> places = map != nullptr ? std::make_unique<BoardPlaces>(*map) : nullptr;
    RecordSource source(grab, places.get());
    Transaction transaction(db);
    const int64_t board = map != nullptr ? boardOf(db, *map) : 0;
    Statement packet(db.handle(),
                     "INSERT OR IGNORE INTO packets(name, fingerprint, board, added, records, kept, bytes) "
                     "VALUES(?1, ?2, ?3, ?4, 0, 0, 0)");
    packet.bindText(1, label).bindText(2, fingerprint).bind(4, std::time(nullptr));
    if (board > 0) {
        packet.bind(3, board);
    } else {
        packet.bindNull(3);
    }
    packet.run();
    if (db.changes() == 0) {
        result.known = true;  // another NOVU added it meanwhile
        return result;
    }
    const int64_t packetId = db.lastRowId();
    Inserter inserter(db, packetId, board);
    transfer(source, inserter);
    result.records = source.records();
    result.added = inserter.added();
    Statement counts(db.handle(), "UPDATE packets SET records = ?1, kept = ?2, bytes = ?3 WHERE id = ?4");
    counts.bind(1, result.records).bind(2, result.added);
    counts.bind(3, static_cast<int64_t>(inserter.bytes())).bind(4, packetId).run();
    transaction.commit();
    return result;
}

// What failed, in one line for the user, the archive left as it was.
PacketArchived failedAdd(const std::string& label, const std::string& why, const std::string& archivePath) {
    PacketArchived failed;
    failed.failure = "Archiving " + label + " failed: " + why + ".";
    // A write that failed (a full disk) can leave the transaction to be
    // rolled back from its journal by the next to open the archive:
    // opened once more now, it is as it was before.
    try {
        if (nameTaken(archivePath)) ArchiveDb settled(archivePath, OpenFor::kExisting);
    } catch (const std::exception&) {
    }
    return failed;
}

}  // namespace

struct PendingAdd::State {
    std::string grab;                   // NAME.hg
    std::string map;                    // NAME.qwkmap, "" for none
    bool results = false;               // search results: nothing to add
    std::unique_ptr<GrabReader> opened;
    std::string failure;                // why it could not be opened
};

PendingAdd::PendingAdd(const std::string& name) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.grab = name + ".hg";
    if (nameTaken(name + ".qwkmap")) {
        s.map = name + ".qwkmap";
    } else if (nameTaken(resultMapNameFor(name))) {
        // Search results: their messages came from the archive. (A board's
        // packet imported under their name has its own map.)
        s.results = true;
        return;
    }
    try {
        s.opened = openGrab(s.grab);
    } catch (const std::exception& e) {
        s.failure = e.what();
    }
}

PendingAdd::~PendingAdd() = default;

PacketArchived PendingAdd::add(const std::string& archivePath) {
    State& s = *state_;
    if (s.results) {
        PacketArchived known;
        known.known = true;
        return known;
    }
    std::string label = s.grab;
    qwk::QwkMap map;
    if (!s.map.empty()) {
        try {
            map = qwk::readQwkMap(s.map);
        } catch (const qwk::QwkError& e) {
            PacketArchived failed;
            failed.failure = "Archiving " + label + " failed: " + e.what() + ".";
            return failed;
        }
        if (!map.packetFile.empty()) label = map.packetFile;
    }
    try {
        if (!s.opened) throw ArchiveError(s.failure);
        return addPacket(*s.opened, s.map.empty() ? nullptr : &map, label, archivePath);
    } catch (const std::exception& e) {
        return failedAdd(label, e.what(), archivePath);
    }
}

PacketArchived archivePacket(const std::string& grabPath, const qwk::QwkMap* map, const std::string& label,
                             const std::string& archivePath) {
    try {
        std::unique_ptr<GrabReader> grab = openGrab(grabPath);
        return addPacket(*grab, map, label, archivePath);
    } catch (const std::exception& e) {
        return failedAdd(label, e.what(), archivePath);
    }
}

PacketArchived archiveGrabName(const std::string& name, const std::string& archivePath) {
    return PendingAdd(name).add(archivePath);
}

std::string archivedSummary(const std::string& label, const PacketArchived& result) {
    if (!result.ok()) return result.failure;
    if (result.known) return label + " is in the archive already.";
    return strFormat("%s: %u message%s archived, %u of them new.", label.c_str(), result.records,
                     result.records == 1 ? "" : "s", result.added);
}

}  // namespace novu::archive
