/*
 * Wraps SQLite for the archive: opens or creates the file, checks and upgrades its schema, runs
 * prepared statements and scopes transactions. The ArchiveDb constructor leaves a usable archive
 * or throws; statements and transactions then work on its connection and must end before it does.
 * Errors from preparing, stepping or executing SQL become an ArchiveError with a one-line reason.
 */
#include "archive/archive_db.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "frame/format.h"

namespace novu::archive {

namespace {

constexpr int64_t kApplicationId = 0x4E4F5655;  // "NOVU"
// checkSchema takes this version and 1, and refuses higher ones as newer. The number set in
// kUpgradeFrom1 must agree with it.
constexpr int64_t kSchemaVersion = 2;
// A writer waits this long for another NOVU to finish with the archive.
constexpr int kBusyMilliseconds = 3000;

// Rows of messages, records and texts belong together by one id. The two partial unique indexes
// let INSERT OR IGNORE drop duplicates: a message without a digest is unique by board, conference
// and number, one with a digest by conference, number and digest, whatever its board. texts is
// contentless, so deleting from it needs the original texts. Its hashsize lets 8388608 bytes (8
// MiB) of index gather in memory before they are written out.
constexpr const char* kSchema = R"(
CREATE TABLE boards(
    id INTEGER PRIMARY KEY,
    bbs TEXT NOT NULL UNIQUE,
    user TEXT NOT NULL,
    qwke INTEGER NOT NULL,
    utf8 INTEGER NOT NULL DEFAULT 0);
CREATE TABLE conferences(
    board INTEGER NOT NULL,
    number INTEGER NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY(board, number)) WITHOUT ROWID;
CREATE TABLE packets(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    fingerprint TEXT NOT NULL UNIQUE,
    board INTEGER,
    added INTEGER NOT NULL,
    records INTEGER NOT NULL,
    kept INTEGER NOT NULL,
    bytes INTEGER NOT NULL);
CREATE TABLE messages(
    id INTEGER PRIMARY KEY,
    packet INTEGER NOT NULL,
    board INTEGER,
    conference INTEGER NOT NULL,
    number INTEGER NOT NULL,
    reply INTEGER NOT NULL,
    written INTEGER NOT NULL,
    digest INTEGER,
    message_id TEXT);
CREATE UNIQUE INDEX messages_on_board ON messages(board, conference, number) WHERE digest IS NULL;
CREATE UNIQUE INDEX messages_by_digest ON messages(conference, number, digest) WHERE digest IS NOT NULL;
CREATE TABLE records(
    id INTEGER PRIMARY KEY,
    data BLOB NOT NULL);
CREATE VIRTUAL TABLE texts USING fts5(sender, recipient, subject, text,
    content = '', columnsize = 0, detail = full,
    tokenize = 'unicode61 remove_diacritics 2');
INSERT INTO texts(texts, rank) VALUES('hashsize', 8388608);
INSERT INTO texts(texts, rank) VALUES('automerge', 8);
)";

// Version 1 lacked boards.utf8 (whether a board sent UTF-8).
constexpr const char* kUpgradeFrom1 = R"(
ALTER TABLE boards ADD COLUMN utf8 INTEGER NOT NULL DEFAULT 0;
PRAGMA user_version = 2;
)";

std::string baseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// SQLITE_ERROR is a catch-all, so the connection's own message is used for it. After a failed open
// db is nullptr, and the code alone gives the reason.
[[noreturn]] void fail(sqlite3* db, int code, const std::string& path) {
    std::string reason = reasonFor(code, path);
    if ((code & 0xFF) == SQLITE_ERROR && db != nullptr) {
        reason = baseName(path) + ": " + sqlite3_errmsg(db);
    }
    throw ArchiveError(reason);
}

int64_t pragmaValue(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    return s.step() ? s.integer(0) : 0;
}

}  // namespace

std::string reasonFor(int code, const std::string& path) {
    const std::string name = baseName(path);
    // The connection reports extended codes, whose low byte is the primary one: SQLITE_IOERR_READ
    // is 266 (0x10A), and 0x10A & 0xFF is 10, SQLITE_IOERR.
    switch (code & 0xFF) {
        case SQLITE_READONLY: return name + " is read-only";
        case SQLITE_CANTOPEN: return name + " cannot be opened";
        case SQLITE_PERM:
        case SQLITE_AUTH: return name + " may not be written";
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: return name + " is damaged or not an archive of NOVU";
        case SQLITE_FULL: return "the disk is full";
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return name + " is in use by another NOVU";
        case SQLITE_IOERR: return "reading or writing " + name + " failed";
        case SQLITE_NOMEM: return "out of memory";
        case SQLITE_INTERRUPT: return "interrupted";
        case SQLITE_TOOBIG: return "a message is too large for " + name;
        default: return name + ": " + sqlite3_errstr(code);
    }
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        fail(db, rc, sqlite3_db_filename(db, "main") ? sqlite3_db_filename(db, "main") : kArchiveFile);
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Parameters count from 1, result columns from 0. Bindings outlast a reset, so a value shared by
// many rows is bound once; a stepped statement must be reset before it is bound again.
Statement& Statement::bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

// With SQLITE_STATIC SQLite copies nothing: the text must stay alive and unchanged until the
// statement has run or the parameter is bound anew.
Statement& Statement::bindText(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    return *this;
}

Statement& Statement::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const char* file = sqlite3_db_filename(db_, "main");
    std::string path = file != nullptr && *file != '\0' ? file : kArchiveFile;
    sqlite3_reset(stmt_);
    fail(db_, rc, path);
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() { sqlite3_reset(stmt_); }

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

// The pointer is fetched before the length, since reading as text may convert the value and change
// its size. The view lasts until the next step, reset or the statement's end; NULL gives an empty
// one.
std::string_view Statement::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return bytes == nullptr ? std::string_view() : std::string_view(bytes, sqlite3_column_bytes(stmt_, column));
}

std::string_view Statement::blob(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return bytes == nullptr ? std::string_view() : std::string_view(bytes, sqlite3_column_bytes(stmt_, column));
}

ArchiveDb::ArchiveDb(const std::string& path, OpenFor mode) : path_(path) {
    const std::string name = baseName(path);
    // A link is followed to a regular file; nothing is made through one.
    struct stat entry {};
    struct stat target {};
    bool present = ::lstat(path.c_str(), &entry) == 0;
    // lstat sees a link itself and stat its target, so a dangling link counts as present and is
    // refused here.
    if (present && (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))) {
        throw ArchiveError(name + " is not an ordinary file");
    }
    if (!present && mode == OpenFor::kExisting) {
        throw ArchiveError("there is no archive yet (no " + name + " here)");
    }
    // Opened for writing even only to be read: a run killed while it wrote
    // left a journal, and the first to open the archive next rolls it back
    // (a file that cannot be written is opened for reading all the same).
    int flags = mode == OpenFor::kExisting ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // A connection is used by one thread only: none of SQLite's locking
    // around each call.
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can hand out a connection even when opening fails, so it is closed here, and fail()
    // gets nullptr.
    if (rc != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        fail(nullptr, rc, path);
    }
    try {
        sqlite3_busy_timeout(db_, kBusyMilliseconds);
        checkSchema(mode);
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

// sqlite3_close refuses while a statement is unfinalized, so each Statement must end before its
// ArchiveDb.
ArchiveDb::~ArchiveDb() { sqlite3_close(db_); }

void ArchiveDb::exec(const char* sql) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, path_);
}

// An ignored insert leaves the earlier id in place, so the adding code looks at changes() first.
int64_t ArchiveDb::lastRowId() const { return sqlite3_last_insert_rowid(db_); }

int ArchiveDb::changes() const { return sqlite3_changes(db_); }

void ArchiveDb::checkSchema(OpenFor mode) {
    const std::string name = baseName(path_);
    int64_t version = 0;
    // True for a usable archive, false for an empty file that may be filled; anything else throws.
    // Version 3 with the right id is newer; id 0 and version 0 with even one table is not an
    // archive.
    auto check = [&](bool mayCreate) {
        int64_t id = pragmaValue(db_, "PRAGMA application_id");
        version = pragmaValue(db_, "PRAGMA user_version");
        if (id == kApplicationId && (version == kSchemaVersion || version == 1)) return true;
        if (id == kApplicationId && version > kSchemaVersion) {
            throw ArchiveError(name + " was made by a newer NOVU");
        }
        bool empty = id == 0 && version == 0 && pragmaValue(db_, "SELECT count(*) FROM sqlite_schema") == 0;
        if (!empty) throw ArchiveError(name + " is damaged or not an archive of NOVU");
        if (!mayCreate) throw ArchiveError("the archive holds no messages yet");
        return false;
    };
    if (check(mode == OpenFor::kAdding)) {
        // An archive of version 1 is read as it stands (its boards as of
        // the code page) and brought up to date by the first to add to it.
        if (version == 1 && mode == OpenFor::kAdding) {
            upgrade();
        } else {
            boardsKeepUtf8_ = version == kSchemaVersion;
        }
        return;
    }
    // Set before the first table is made, outside a transaction: pages of
    // 16 KiB (a quarter of the writes and reads of the default's), and
    // forgetting messages gives their pages back to the file system.
    exec("PRAGMA page_size = 16384");
    exec("PRAGMA auto_vacuum = INCREMENTAL");
    // A new archive, made once even when two NOVUs start it together.
    exec("BEGIN IMMEDIATE");
    try {
        // Checked again under the write lock: another process may have made the tables since the
        // first check, and then nothing is left to create.
        if (!check(true)) {
            int rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                std::string why = sqlite3_errmsg(db_);
                if (why.find("fts5") != std::string::npos) {
                    throw ArchiveError("this system's SQLite has no full-text search (FTS5)");
                }
                fail(db_, rc, path_);
            }
            exec(strFormat("PRAGMA application_id = %lld", static_cast<long long>(kApplicationId)).c_str());
            exec(strFormat("PRAGMA user_version = %lld", static_cast<long long>(kSchemaVersion)).c_str());
        }
        exec("COMMIT");
    } catch (...) {
        // Called directly because exec() could throw here and replace the error being passed on.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void ArchiveDb::upgrade() {
    // Once even when two NOVUs open the archive together.
    exec("BEGIN IMMEDIATE");
    try {
        // The version is read again under the lock, and the new column and number are committed
        // together, so the ALTER runs once per file.
        if (pragmaValue(db_, "PRAGMA user_version") == 1) exec(kUpgradeFrom1);
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// A plain BEGIN takes no lock yet; the first read fixes the state that later reads see.
ReadTransaction::ReadTransaction(ArchiveDb& db) : db_(db) { db_.exec("BEGIN"); }

ReadTransaction::~ReadTransaction() { sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr); }

// IMMEDIATE takes the write lock at once, so waiting for another writer, or giving up, comes
// before any work.
Transaction::Transaction(ArchiveDb& db) : db_(db) {
    db_.exec("BEGIN IMMEDIATE");
    open_ = true;
}

Transaction::~Transaction() {
    if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// If COMMIT throws, open_ stays true and the destructor rolls back.
void Transaction::commit() {
    db_.exec("COMMIT");
    open_ = false;
}

}  // namespace novu::archive
