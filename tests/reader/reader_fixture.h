// Packets and configuration for reader tests. writePacket writes into the
// working directory: the tests run in a ScratchWorkingDir.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "frame/config.h"
#include "packet/grab_record.h"
#include "packet/index_builder.h"
#include "reader/reader.h"
#include "reader/reader_state.h"
#include "reader/run_index.h"
#include "support/grab_bytes.h"
#include "support/scratch_dir.h"
#include "term/scripted_console.h"

namespace novu::test {

struct Record {
    MessageHeader header;
    std::vector<std::string> body;
};

inline Config testConfig(uint16_t screenRows = 25, uint16_t listRows = 8) {
    Config c;
    c.userName = "SYSOP";
    c.editorCommand = "/bin/true";
    c.screenRows = screenRows;
    c.listRows = listRows;
    c.quotePrefix = "> ";
    return c;
}

// Writes grab file "g.hg" from records, and an index "g.idx" with the given
// list lines (one entry per record, then fillers up to count entries).
// Returns the record offsets.
inline std::vector<uint32_t> writePacket(const std::vector<Record>& records,
                                         const std::vector<std::string>& listLines, uint16_t count) {
    std::string grab;
    std::vector<uint32_t> offsets;
    for (const Record& r : records) {
        offsets.push_back(static_cast<uint32_t>(grab.size()));
        grab += recordBytes(r.header, r.body);
    }
    writeFile("g.hg", grab);
    std::string index;
    for (uint16_t k = 0; k < count; ++k) {
        IndexEntry e;
        if (k < listLines.size()) {
            e.offset = k < offsets.size() ? offsets[k] : 0;
            e.listLine = listLines[k];
        } else {
            e.listLine = kFillerLine;
        }
        std::string bytes(kEntrySize, '\0');
        encodeEntry(e, reinterpret_cast<unsigned char*>(bytes.data()));
        index += bytes;
    }
    writeFile("g.idx", index);
    return offsets;
}

// A reader over g.hg / g.idx with the files open, as runReader leaves it
// before its first pass.
struct OpenReader {
    OpenReader(const Config& config, uint16_t count, std::string keys = {})
        : console(std::move(keys)), reader(console, config, "g", count) {
        reader.readFlags.assign(count, 0);
        reader.readFlags[0] = 1;
    }
    ScriptedConsole console;
    Reader reader;
};

// runReader on g.hg with 8 positions, the index in the charge of the run as
// the program has it.
inline int runReaderOnG(Console& console, const Config& config) {
    RunIndex index("g.idx");
    return runReader(console, config, index, "g", 8);
}

}  // namespace novu::test
