// A display pass of arbitrary records at an arbitrary list position and pane
// window. The grab file is indexed as the program does it, the reader state
// is set from the first bytes, and the screen bytes of a full pass and of a
// list-only pass are checked: nothing from the packet controls the terminal,
// and the screen never scrolls (at most screenRows - 1 line feeds).
//
// Input: 8 bytes of state (screen rows, list rows, top, row, first, read
// marks), then the grab file.
#include <algorithm>
#include <cstdint>
#include <string>

#include "frame/config.h"
#include "frame/startup_fault.h"
#include "fuzz_support.h"
#include "packet/index_builder.h"
#include "reader/reader_state.h"
#include "reader/screen.h"
#include "term/scripted_console.h"

namespace {

using novu::fuzz::require;

constexpr std::size_t kStateBytes = 8;

std::size_t lineFeeds(const std::string& out) { return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < kStateBytes) {
        return 0;
    }
    novu::Config config;
    config.userName = "DEMO USER";
    config.editorCommand = "/bin/true";
    config.listRows = static_cast<uint16_t>(3 + data[1] % 18);
    config.screenRows = static_cast<uint16_t>(std::max<unsigned>(20u + data[0] % 181u, config.listRows + 5u));
    config.quotePrefix = "> ";

    const std::string name = novu::fuzz::scratchDir() + "/d";
    novu::fuzz::writeFile(name + ".hg", data + kStateBytes, size - kStateBytes);
    uint16_t count = 0;
    try {
        count = novu::buildIndex(name, config);
    } catch (const novu::StartupFault&) {
        require(false, "buildIndex refused the grab file");
    }

    novu::ScriptedConsole console;
    novu::Reader reader(console, config, name, count);
    reader.index = std::fopen((name + ".idx").c_str(), "rb");
    require(reader.grab.isOpen() && reader.index != nullptr, "packet files did not open");
    reader.readFlags.assign(count, 0);
    for (std::size_t k = 0; k < count; ++k) {
        reader.readFlags[k] = static_cast<uint8_t>((data[7] >> (k % 8)) & 1);
    }
    reader.top = static_cast<uint16_t>(data[2] | (data[3] << 8));
    reader.row = static_cast<uint16_t>(data[4] % config.listRows);
    reader.first = static_cast<uint16_t>((data[5] | (data[6] << 8)) % (count - config.listRows + 1u));
    reader.redraw = true;

    novu::displayPass(reader);
    novu::fuzz::requireScreenSafe(console.output);
    require(lineFeeds(console.output) <= config.screenRows - 1u, "a display pass scrolls the screen");
    require(!reader.redraw && reader.shown == reader.current(), "the pass did not record the shown message");

    console.output.clear();
    reader.row = static_cast<uint16_t>((reader.row + 1u) % config.listRows);
    novu::displayPass(reader);  // the list pane alone
    novu::fuzz::requireScreenSafe(console.output);
    require(lineFeeds(console.output) == config.listRows, "the list pane is not one line per row");
    return 0;
}
