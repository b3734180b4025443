// The grab scan and the index builder on arbitrary grab file bytes, with the
// smallest and the largest list pane. Checked against a walk of the records
// made here: the list positions, the index file's size and entries, the grab
// file left alone (or holding just the placeholder), and screen-safe list
// lines. The fixed-size composer must make the plain composer's list lines.
// A UTF-8 record (flag 0x80) gets an entry of its indent, number and mark,
// and the line the screen composes from it is checked by columns.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/config.h"
#include "frame/startup_fault.h"
#include "frame/utf8_text.h"
#include "fuzz_support.h"
#include "packet/grab_record.h"
#include "packet/byte_fields.h"
#include "packet/index_builder.h"
#include "packet/list_line.h"

namespace {

using novu::fuzz::require;

unsigned le16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

uint32_t le32(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    for (int k = 3; k >= 0; --k) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    }
    return value;
}

struct Walk {
    std::vector<uint32_t> records;  // every record's offset
    std::vector<uint32_t> listed;   // offsets of the records that get an entry
};

bool isUtf8Record(const std::string& grab, uint32_t at) {
    return (static_cast<unsigned char>(grab[at + novu::header_field::kFlagsAt]) & novu::kFlagUtf8) != 0;
}

// A UTF-8 record's list line as the screen gets it, by either rule: whole
// characters of valid UTF-8, no C1 control, no control byte but the
// program's sequences, within 79 columns, a blank first and the erase last.
void requireUtf8Line(const std::string& line, novu::ColumnRule rule) {
    require(!line.empty() && line[0] == ' ', "a UTF-8 list line does not begin with a blank", line);
    require(line.size() >= 3 && line.compare(line.size() - 3, 3, "\x1b[K") == 0,
            "a UTF-8 list line does not end in ESC [ K", line);
    novu::fuzz::requireScreenSafe(line);
    for (std::size_t i = 0; i < line.size();) {
        novu::Utf8Char c = novu::utf8CharAt(line, i);
        require(c.valid, "a UTF-8 list line holds a byte that is no part of a character", line);
        require(!(c.codePoint >= 0x80 && c.codePoint <= 0x9F), "a UTF-8 list line holds a C1 control", line);
        i += c.length;
    }
    require(novu::textColumns(std::string_view(line).substr(0, line.size() - 3), rule) <= novu::kListColumns,
            "a UTF-8 list line is wider than 79 columns", line);
}

// Record after record: a header needs 142 bytes; a body may run past the end.
Walk walkRecords(const std::string& grab) {
    Walk walk;
    std::size_t at = 0;
    while (at <= grab.size() && grab.size() - at >= novu::kHeaderSize) {
        walk.records.push_back(static_cast<uint32_t>(at));
        if (le16(grab, at + 20) < 0xFFFE) {
            walk.listed.push_back(static_cast<uint32_t>(at));
        }
        unsigned lines = le16(grab, at + 140);
        at += novu::kHeaderSize;
        for (unsigned k = 0; k < lines && at < grab.size(); ++k) {
            at += 1 + static_cast<unsigned char>(grab[at]);
        }
    }
    return walk;
}

void indexOnce(const std::string& grab, uint16_t listRows) {
    const std::string name = novu::fuzz::scratchDir() + "/g";
    novu::fuzz::writeFile(name + ".hg", grab);

    novu::Config config;
    config.userName = "DEMO USER";
    config.editorCommand = "/bin/true";
    config.screenRows = 25;
    config.listRows = listRows;
    config.quotePrefix = "> ";

    uint16_t count = 0;
    try {
        count = novu::buildIndex(name, config);
    } catch (const novu::StartupFault&) {
        require(false, "buildIndex refused a readable, writable grab file");
    }

    const Walk walk = walkRecords(grab);
    const std::size_t records = walk.records.size();
    require(count == std::max<std::size_t>(records, listRows), "messageCount is not max(records, listRows)");

    std::string after = novu::fuzz::readFile(name + ".hg");
    if (records == 0) {
        unsigned char placeholder[novu::kHeaderSize];
        novu::encodeHeader(novu::placeholderHeader(config.userName), placeholder);
        require(after == std::string(reinterpret_cast<char*>(placeholder), sizeof placeholder),
                "a grab file without records does not hold just the placeholder");
    } else {
        require(after == grab, "the index builder changed a grab file that holds records");
    }

    const std::string index = novu::fuzz::readFile(name + ".idx");
    require(index.size() == static_cast<std::size_t>(count) * novu::kEntrySize,
            "the index does not hold one entry per list position");
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = k * novu::kEntrySize;
        uint32_t offset = le32(index, at);
        novu::IndexEntry entry =
            novu::decodeEntry(reinterpret_cast<const unsigned char*>(index.data()) + at);
        if (k < walk.listed.size()) {
            require(offset == walk.listed[k], "an entry's record offset is not its record's");
            require(!entry.listLine.empty() && entry.listLine[0] == ' ', "a list line does not begin with a blank");
            require(entry.listLine.size() <= 96 && entry.listLine.size() >= 3 &&
                        entry.listLine.compare(entry.listLine.size() - 3, 3, "\x1b[K") == 0,
                    "a list line does not end in ESC [ K within its field", entry.listLine);
            const unsigned char* header = reinterpret_cast<const unsigned char*>(grab.data()) + offset;
            const std::optional<std::size_t> indent = novu::utf8EntryIndent(entry.listLine);
            if (!isUtf8Record(grab, offset)) {
                require(!indent, "a code-page record's line reads as a UTF-8 record's", entry.listLine);
                novu::fuzz::requireScreenSafe(entry.listLine);
                continue;
            }
            // The entry holds indent, number and mark; the line is made
            // when shown.
            require(indent.has_value() && *indent <= novu::kMaxIndent, "a UTF-8 record's entry has no indent",
                    entry.listLine);
            const novu::MessageHeader h = novu::decodeHeader(header);
            require(novu::listLineNumber(entry.listLine) == h.messageNumber,
                    "a UTF-8 record's entry has not its number", entry.listLine);
            for (novu::ColumnRule rule : {novu::ColumnRule::kUnicode, novu::ColumnRule::kOneEach}) {
                requireUtf8Line(novu::utf8ListLine(h, *indent, h.to == config.userName, rule), rule);
            }
        } else {
            require(offset == 0 && entry.listLine == novu::kFillerLine, "a filler entry is not the filler");
        }
    }
}

// Every record's list line made both ways, at every indent, for the
// recipient it has and another: where the fixed-size composer takes a
// record, its line is the plain composer's, and the field's bytes behind
// it are zero.
void composeBothWays(const std::string& grab) {
    for (uint32_t at : walkRecords(grab).records) {
        const unsigned char* header = reinterpret_cast<const unsigned char*>(grab.data()) + at;
        novu::HeaderFields fields = novu::viewHeaderFields(header);
        for (std::size_t indent : {std::size_t{0}, std::size_t{3}, novu::kMaxIndent}) {
            for (std::string_view user : {std::string_view("DEMO USER"), fields.to}) {
                char fast[novu::kLineScratch];
                std::memset(fast, 0x55, sizeof fast);
                char plain[novu::kListLineSize] = {};
                novu::composeListLine(plain, std::string(indent, ' '), fields.messageNumber, fields.from, fields.to,
                                      fields.subject, fields.to == user);
                if (novu::composeCommonLine(fast, indent, header, user)) {
                    const std::size_t length = std::strlen(plain);
                    require(std::memcmp(fast, plain, length + 1) == 0,
                            "the fixed-size composer differs from the plain one", plain);
                    require(std::all_of(fast + length, fast + novu::kListLineSize, [](char c) { return c == 0; }),
                            "the fixed-size composer leaves bytes behind the line", plain);
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string grab(reinterpret_cast<const char*>(data), size);
    indexOnce(grab, 3);
    indexOnce(grab, 20);
    composeBothWays(grab);
    return 0;
}
