// novu.archive opened: one SQLite connection, its statements, transactions
// and the schema. Every fault is an ArchiveError whose text says what went
// wrong in a user's words.
//
// The schema (application_id 'NOVU', user_version 2):
//   boards(id, bbs, user, qwke, utf8)            a board by its ID, with the
//                                                user and kind of its last
//                                                packet, 1 when it sent UTF-8
//   conferences(board, number, name)             the board's conferences
//   packets(id, name, fingerprint, board, added, records, kept, bytes)
//                                                every packet added, once: its
//                                                records, how many the archive
//                                                keeps from it, their bytes
//   messages(id, packet, board, conference, number, reply, written, digest,
//            message_id)                         a message, kept once: a board's
//                                                by (board, conference, number),
//                                                anything else by its digest
//                                                (indexed behind its conference
//                                                and number, so that a packet's
//                                                messages go in side by side);
//                                                a board's Message-ID, if any
//   records(id, data)                            its grab record, deflated
//   texts                                        FTS5 over sender, recipient,
//                                                subject and text, contentless
//                                                (the words' places only)
// Version 1 lacked boards.utf8: such an archive is read as it stands, and
// the column added when a packet is first added to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace novu::archive {

// The archive's file, in the working directory like every NOVU file.
inline constexpr const char* kArchiveFile = "novu.archive";

struct ArchiveError : std::runtime_error {
    explicit ArchiveError(const std::string& text) : std::runtime_error(text) {}
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Texts and blobs are bound as they stand, not copied: they must live
    // until the statement has run.
    Statement& bind(int index, int64_t value);
    Statement& bindText(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bindNull(int index);

    // The next row: true while there is one. Throws ArchiveError.
    bool step();
    // Runs a statement that gives no rows.
    void run();
    // Ready to run again, its bindings kept.
    void reset();

    bool isNull(int column) const;
    int64_t integer(int column) const;
    std::string_view text(int column) const;
    std::string_view blob(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// kExisting: an archive that is there (to search it, to forget in it);
// kAdding: one made where no file stands at the name.
enum class OpenFor { kExisting, kAdding };

class ArchiveDb {
public:
    // Opens the archive at path, for reading and writing where the file may
    // be written. Throws ArchiveError: not an ordinary file, no archive yet
    // (kExisting), damaged, not NOVU's, made by a newer NOVU.
    ArchiveDb(const std::string& path, OpenFor mode);
    ~ArchiveDb();
    ArchiveDb(const ArchiveDb&) = delete;
    ArchiveDb& operator=(const ArchiveDb&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    void exec(const char* sql);
    int64_t lastRowId() const;
    int changes() const;
    // Whether boards has its utf8 column (an archive of version 1 read as
    // it stands has not).
    bool boardsKeepUtf8() const { return boardsKeepUtf8_; }

private:
    void checkSchema(OpenFor mode);
    void upgrade();

    std::string path_;
    sqlite3* db_ = nullptr;
    bool boardsKeepUtf8_ = true;
};

// A read transaction: what the statements within it read is one state of
// the archive, and its pages stay cached from one to the next.
class ReadTransaction {
public:
    explicit ReadTransaction(ArchiveDb& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    ArchiveDb& db_;
};

// A write transaction taken at once (so that another writer shows now, not
// halfway); rolled back unless committed.
class Transaction {
public:
    explicit Transaction(ArchiveDb& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    ArchiveDb& db_;
    bool open_ = false;
};

// What an SQLite result code means for the archive at path, in a user's
// words ("novu.archive is read-only").
std::string reasonFor(int code, const std::string& path);

}  // namespace novu::archive
