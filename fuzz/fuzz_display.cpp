// A display pass of arbitrary records at an arbitrary list position and pane
// window. The grab file is indexed as the program does it, the reader state
// is set from the first bytes, and the screen bytes of a full pass and of a
// list-only pass are checked: nothing from the packet controls the terminal,
// and the screen never scrolls (at most screenRows - 1 line feeds); as the
// console writes it for a terminal of another set than the code page, no
// byte 0x80..0x9F (a C1 control in an 8-bit mode) and, in UTF-8, no C1
// control written as C2 80..C2 9F. Then
// reader keys move, scroll, page and mark, with the same checks after every
// pass and the position kept within the list.
//
// With the top bit of the count byte set, the list line of the selected
// entry in the index is overwritten with the first bytes of the grab file,
// as a damaged index would hold it: it must be shown as safely.
//
// Records with flag 0x80 are UTF-8 records, composed by columns: the
// console is a UTF-8 terminal, or with bit 0x40 of the count byte a KOI8-R
// one (each character one column), and with bit 0x20 narrower than 80
// columns. Every row of a pass stays within the terminal's columns; in
// UTF-8 the output is whole characters with no C1 control; the UTF-8
// pieces in each other set hold no byte 0x80..0x9F.
//
// Input: 8 bytes of state (screen rows, list rows, top, row, first, read
// marks), a count K (taken modulo 17) and K key bytes, then the grab file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/config.h"
#include "frame/startup_fault.h"
#include "frame/utf8_text.h"
#include "fuzz_support.h"
#include "packet/index_builder.h"
#include "packet/index_entry.h"
#include "reader/command_table.h"
#include "reader/draw.h"
#include "reader/reader_state.h"
#include "reader/screen.h"
#include "term/charset.h"
#include "term/scripted_console.h"

namespace {

using novu::fuzz::require;

constexpr std::size_t kStateBytes = 8;

std::size_t lineFeeds(const std::string& out) { return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')); }

// A scripted console that keeps the pieces written, each with its set, so
// that they can be converted for other terminals too.
class PieceConsole : public novu::ScriptedConsole {
public:
    using ScriptedConsole::ScriptedConsole;
    void write(std::string_view bytes) override {
        pieces.emplace_back(false, std::string(bytes));
        ScriptedConsole::write(bytes);
    }
    void writeUtf8(std::string_view text) override {
        pieces.emplace_back(true, std::string(text));
        ScriptedConsole::writeUtf8(text);
    }
    void clear() {
        output.clear();
        pieces.clear();
    }
    std::vector<std::pair<bool, std::string>> pieces;
};

// Keys whose commands write files or start the editor; the rest only move,
// scroll, mark or ask.
bool leavesTheReader(uint8_t key) {
    return key == 'o' || key == 0x0F || key == 'a' || key == 'p' || key == 'f' || key == 'F';
}

void requireWholeUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        novu::Utf8Char c = novu::utf8CharAt(text, i);
        require(c.valid, "a byte that is no part of a character, in UTF-8", text.substr(i >= 8 ? i - 8 : 0, 40));
        require(!(c.codePoint >= 0x80 && c.codePoint <= 0x9F), "a C1 control written in UTF-8",
                text.substr(i >= 8 ? i - 8 : 0, 40));
        i += c.length;
    }
}

// The pass's bytes as the console's terminal gets them are safe, and so are
// its pieces in each other set the console could convert them to.
void requireSafe(const PieceConsole& console, bool allowBackspace = false) {
    const std::string& out = console.output;
    novu::fuzz::requireScreenSafe(out, allowBackspace);
    if (console.charset() == novu::TerminalCharset::kUtf8) {
        requireWholeUtf8(out);
    } else {
        for (unsigned char c : out) require(!(c >= 0x80 && c <= 0x9F), "a C1 byte for an 8-bit terminal");
    }
    static const novu::ScreenCharset utf8("UTF-8");
    static const novu::ScreenCharset others[] = {novu::ScreenCharset("ISO-8859-1"),
                                                 novu::ScreenCharset("ANSI_X3.4-1968"),
                                                 novu::ScreenCharset("KOI8-R")};
    std::string converted;
    for (const auto& [isUtf8, piece] : console.pieces) {
        converted.clear();
        isUtf8 ? utf8.appendUtf8ForScreen(converted, piece) : utf8.appendForScreen(converted, piece);
        requireWholeUtf8(converted);
        for (const novu::ScreenCharset& charset : others) {
            converted.clear();
            isUtf8 ? charset.appendUtf8ForScreen(converted, piece) : charset.appendForScreen(converted, piece);
            for (unsigned char c : converted) {
                require(!(c >= 0x80 && c <= 0x9F), "a C1 byte for an 8-bit terminal");
            }
        }
    }
}

// Every row a pass writes, from a line start or a cursor move to the next,
// takes at most columns columns on the console's terminal.
void requireRowsFit(const PieceConsole& console, std::size_t columns) {
    const std::string& out = console.output;
    const bool utf8 = console.charset() == novu::TerminalCharset::kUtf8;
    std::string row;
    auto check = [&] {
        std::size_t width = utf8 ? novu::textColumns(row) : row.size();
        require(width <= columns, "a row wider than the terminal", row);
        row.clear();
    };
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\n') {
            check();
        } else if (out[i] == 0x1B) {
            std::size_t j = i + 2;
            while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) ++j;
            if (j < out.size() && out[j] == 'H') check();
            i = j;
        } else {
            row += out[i];
        }
    }
    check();
}

void requirePositionInList(const novu::Reader& r) {
    require(r.list.row < r.config.listRows, "row outside the list pane");
    require(static_cast<uint32_t>(r.list.first) + r.config.listRows <= r.messageCount, "list pane past the last position");
    require(r.readFlags.size() == r.messageCount, "read marks resized");
}

// The index is a file: the list line of entry k overwritten with bytes of
// the input, as a damaged or rewritten index would hold them.
void damageIndexEntry(const std::string& indexName, const uint8_t* bytes, std::size_t size, uint32_t k) {
    int fd = ::open(indexName.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t wrote = ::pwrite(fd, bytes, std::min<std::size_t>(size, novu::kListLineSize),
                             static_cast<off_t>(k) * static_cast<off_t>(novu::kEntrySize) + novu::kListLineAt);
    (void)wrote;
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size <= kStateBytes) {
        return 0;
    }
    novu::Config config;
    config.userName = "DEMO USER";
    config.editorCommand = "/bin/true";
    config.listRows = static_cast<uint16_t>(3 + data[1] % 18);
    config.screenRows = static_cast<uint16_t>(std::max<unsigned>(20u + data[0] % 181u, config.listRows + 5u));
    config.quotePrefix = "> ";

    const std::size_t keyCount = size > kStateBytes ? std::min<std::size_t>(data[kStateBytes] % 17, size - kStateBytes - 1) : 0;
    const uint8_t* keys = data + kStateBytes + 1;
    const std::size_t grabAt = kStateBytes + 1 + keyCount;
    if (size < grabAt) {
        return 0;
    }
    const std::string name = novu::fuzz::scratchDir() + "/d";
    novu::fuzz::writeFile(name + ".hg", data + grabAt, size - grabAt);
    uint16_t count = 0;
    try {
        count = novu::buildIndex(name, config);
    } catch (const novu::StartupFault&) {
        require(false, "buildIndex refused the grab file");
    }

    if ((data[kStateBytes] & 0x80) != 0) {
        damageIndexEntry(name + ".idx", data + grabAt, size - grabAt,
                         (data[5] | (data[6] << 8)) % (count - config.listRows + 1u) + data[4] % config.listRows);
    }

    PieceConsole console(std::string(reinterpret_cast<const char*>(keys), keyCount));
    console.screen = novu::ScreenCharset((data[kStateBytes] & 0x40) != 0 ? "KOI8-R" : "UTF-8");
    novu::Reader reader(console, config, name, count);
    if ((data[kStateBytes] & 0x20) != 0) {
        // A narrow terminal, which it stays when the screen is taken again.
        reader.screen.columns = static_cast<uint16_t>(2 + data[7] % 78);
        console.size = novu::ScreenSize{config.screenRows, reader.screen.columns};
    }
    require(reader.files.open(), "packet files did not open");
    reader.readFlags.assign(count, 0);
    for (std::size_t k = 0; k < count; ++k) {
        reader.readFlags[k] = static_cast<uint8_t>((data[7] >> (k % 8)) & 1);
    }
    reader.pane.top = static_cast<uint16_t>(data[2] | (data[3] << 8));
    reader.list.row = static_cast<uint16_t>(data[4] % config.listRows);
    reader.list.first = static_cast<uint16_t>((data[5] | (data[6] << 8)) % (count - config.listRows + 1u));
    reader.pane.redraw = true;

    novu::drawScreen(reader);
    requireSafe(console);
    requireRowsFit(console, reader.rowColumns());
    require(lineFeeds(console.output) <= config.screenRows - 1u, "a display pass scrolls the screen");
    require(!reader.pane.redraw && reader.shown.position == reader.current(), "the pass did not record the shown message");

    console.clear();
    reader.list.row = static_cast<uint16_t>((reader.list.row + 1u) % config.listRows);
    novu::drawScreen(reader);  // the list pane alone
    requireSafe(console);
    requireRowsFit(console, reader.rowColumns());
    require(lineFeeds(console.output) == config.listRows, "the list pane is not one line per row");

    while (console.keysLeft() > 0 && reader.quitKey == 0) {
        console.clear();
        try {
            uint8_t key = console.readRawKey();
            if (leavesTheReader(key)) continue;
            novu::executeKey(reader, key);
        } catch (const novu::EndOfInput&) {
            break;
        }
        requireSafe(console, true);  // the questions' prompt bar
        requirePositionInList(reader);
        console.clear();
        novu::drawScreen(reader);
        requireSafe(console);
        requireRowsFit(console, reader.rowColumns());
        require(lineFeeds(console.output) <= config.screenRows - 1u, "a display pass scrolls the screen");
    }
    return 0;
}
