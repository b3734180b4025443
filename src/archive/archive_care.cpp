/*
 * Reports what an archive holds, and deletes messages from it by board or by date. Both deletions
 * open an existing archive, start a transaction, pass a query for message ids to one shared
 * helper, and end in a common step that commits and shrinks the file. An error becomes the
 * result's failure text, and a transaction not yet committed is rolled back as it goes out of
 * scope.
 */
#include "archive/archive_care.h"

#include <sys/stat.h>

#include "archive/message_text.h"
#include "archive/stored_record.h"
#include "frame/format.h"

namespace novu::archive {

namespace {

// Forgets the messages the query selects (their ids, given its one
// binding), within the caller's transaction: each taken out of the index by
// the texts it was indexed with, then its record, its row, its packet's
// counts.
uint64_t forgetMessages(ArchiveDb& db, const char* selectIds, int64_t binding) {
    // The ids are collected before anything is deleted, so the query is not walking the messages
    // table while its rows go.
    std::vector<int64_t> ids;
    {
        Statement select(db.handle(), selectIds);
        select.bind(1, binding);
        while (select.step()) ids.push_back(select.integer(0));
    }
    Statement record(db.handle(), "SELECT m.packet, r.data FROM messages AS m JOIN records AS r ON r.id = m.id "
                                  "WHERE m.id = ?1");
    // The texts table holds an index but no copy of the texts, so FTS5 can take a row out only
    // when given the very values it was indexed with. searchTextOf makes them again from the
    // stored record, as it did when the message was added; if it came to yield something else, old
    // words would stay behind.
    Statement unindex(db.handle(),
                      "INSERT INTO texts(texts, rowid, sender, recipient, subject, text) "
                      "VALUES('delete', ?1, ?2, ?3, ?4, ?5)");
    Statement dropRecord(db.handle(), "DELETE FROM records WHERE id = ?1");
    Statement dropMessage(db.handle(), "DELETE FROM messages WHERE id = ?1");
    Statement counts(db.handle(), "UPDATE packets SET kept = kept - 1, bytes = bytes - ?2 WHERE id = ?1");
    RecordUnpacker unpacker;
    SearchText text;
    for (int64_t id : ids) {
        record.bind(1, id);
        if (!record.step()) {
            record.reset();
            continue;
        }
        const int64_t packet = record.integer(0);
        const std::string_view bytes = unpacker.unpack(record.blob(1));
        searchTextOf(bytes, text);
        const auto size = static_cast<int64_t>(bytes.size());
        // Texts and size are taken before this: SQLite may release the column's memory at the
        // reset, and bytes may point into it.
        record.reset();
        unindex.bind(1, id).bindText(2, text.sender).bindText(3, text.recipient).bindText(4, text.subject);
        unindex.bindText(5, text.text).run();
        dropRecord.bind(1, id).run();
        dropMessage.bind(1, id).run();
        // The size taken off is that of the unpacked record, the same measure the adding side
        // summed into packets.bytes.
        counts.bind(1, packet).bind(2, size).run();
    }
    return ids.size();
}

// Ends a forgetting: the index merged, so that no trace of the forgotten
// words stays in it, and the freed pages given back to the file system.
void finish(ArchiveDb& db, Transaction& transaction, uint64_t forgotten) {
    if (forgotten > 0) db.exec("INSERT INTO texts(texts) VALUES('optimize')");
    transaction.commit();
    db.exec("PRAGMA incremental_vacuum");
}

}  // namespace

ArchiveStatistics archiveStatistics(const std::string& archivePath) {
    ArchiveStatistics stats;
    try {
        ArchiveDb db(archivePath, OpenFor::kExisting);
        // Sums and extremes over no rows are NULL, hence coalesce: an archive without packets
        // gives zeros.
        Statement totals(db.handle(),
                         "SELECT count(*), coalesce(sum(kept), 0), coalesce(sum(bytes), 0), "
                         "coalesce(min(added), 0), coalesce(max(added), 0) FROM packets");
        if (totals.step()) {
            stats.packets = static_cast<uint64_t>(totals.integer(0));
            stats.messages = static_cast<uint64_t>(totals.integer(1));
            stats.recordBytes = static_cast<uint64_t>(totals.integer(2));
            stats.firstAdded = totals.integer(3);
            stats.lastAdded = totals.integer(4);
        }
        // Packets without a board have NULL in p.board. GROUP BY puts them in one group, which the
        // left join keeps and coalesce gives an empty name.
        Statement boards(db.handle(),
                         "SELECT coalesce(b.bbs, ''), count(*), sum(p.kept) FROM packets AS p "
                         "LEFT JOIN boards AS b ON b.id = p.board GROUP BY p.board ORDER BY b.bbs");
        while (boards.step()) {
            stats.boards.push_back({std::string(boards.text(0)), static_cast<uint64_t>(boards.integer(1)),
                                    static_cast<uint64_t>(boards.integer(2))});
        }
        struct stat info {};
        if (::stat(archivePath.c_str(), &info) == 0) stats.fileBytes = static_cast<uint64_t>(info.st_size);
    } catch (const std::exception& e) {
        stats.failure = std::string("The archive cannot be read: ") + e.what() + ".";
    }
    return stats;
}

Forgotten forgetBoard(const std::string& bbsId, const std::string& archivePath) {
    Forgotten result;
    try {
        ArchiveDb db(archivePath, OpenFor::kExisting);
        Statement board(db.handle(), "SELECT id FROM boards WHERE bbs = ?1");
        board.bindText(1, bbsId);
        if (!board.step()) throw ArchiveError("the archive holds no board " + bbsId);
        const int64_t id = board.integer(0);
        board.reset();
        Transaction transaction(db);
        // The messages go first, while their packets still have rows for the counts. The schema
        // declares no foreign keys, so the other tables are cleared by statements of their own.
        result.messages = forgetMessages(db, "SELECT id FROM messages WHERE board = ?1", id);
        for (const char* sql : {"DELETE FROM packets WHERE board = ?1", "DELETE FROM conferences WHERE board = ?1",
                                "DELETE FROM boards WHERE id = ?1"}) {
            Statement drop(db.handle(), sql);
            drop.bind(1, id).run();
        }
        finish(db, transaction, result.messages);
    } catch (const std::exception& e) {
        result.failure = "Forgetting " + bbsId + " failed: " + e.what() + ".";
    }
    return result;
}

Forgotten forgetBefore(int year, int month, int day, const std::string& archivePath) {
    Forgotten result;
    try {
        ArchiveDb db(archivePath, OpenFor::kExisting);
        // written has the form YYYYMMDDHHMM, so the day gets four zeros for midnight: 2024-03-05
        // becomes 20240305, then 202403050000. A message of 202403042359 is below that and goes;
        // one of 202403050000 stays.
        const int64_t before = ((int64_t{year} * 100 + month) * 100 + day) * 10000;
        Transaction transaction(db);
        result.messages = forgetMessages(db, "SELECT id FROM messages WHERE written < ?1", before);
        finish(db, transaction, result.messages);
    } catch (const std::exception& e) {
        result.failure = strFormat("Forgetting the messages before %04d-%02d-%02d failed: ", year, month, day) +
                         e.what() + ".";
    }
    return result;
}

}  // namespace novu::archive
