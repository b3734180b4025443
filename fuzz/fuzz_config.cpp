// The configuration reader on arbitrary file bytes: it either refuses the
// file with one of its fixed messages and statuses, or returns values within
// their limits.
#include <cstdint>
#include <string>

#include "frame/config.h"
#include "frame/startup_fault.h"
#include "fuzz_support.h"

namespace {

using novu::fuzz::require;

// Maps a fault's status to the one exact text allowed with it; null marks a status the
// configuration reader must not raise, which the caller turns into a failure.
const char* expectedMessage(int status) {
    switch (status) {
        case 3: return "\nInvalid NOVU.CFG file!\n";
        case 4: return "\nInvalid screen length!\n";
        case 5: return "\nInvalid subject line value!\n";
        case 6: return "\nUser name longer than 30 characters!\n";
        case 7: return "\nScreen length too small for the subject lines!\n";
        default: return nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = novu::fuzz::scratchDir() + "/novu.cfg";
    // The reader takes a path, so each input replaces the scratch file before it is parsed.
    novu::fuzz::writeFile(path, data, size);
    try {
        novu::Config config = novu::readConfig(path);
        // kTerminalRows is let through as a special value, exempt from the range here and from the
        // comparison with the list below.
        require(config.screenRows == novu::kTerminalRows || (config.screenRows >= 20 && config.screenRows <= 200),
                "screen length neither the terminal's nor 20..200");
        require(config.listRows >= 3 && config.listRows <= 20, "list rows outside 3..20");
        // Five rows must remain beside the list: 20 list rows need a screen of at least 25.
        require(config.screenRows == novu::kTerminalRows || config.screenRows >= config.listRows + 5,
                "screen too small for the list");
        require(config.userName.size() <= 30, "user name longer than 30");
        require(config.editorCommand.size() <= 125 && config.quotePrefix.size() <= 125,
                "a value longer than 125 characters");
    } catch (const novu::StartupFault& fault) {
        const char* message = expectedMessage(fault.status);
        // The null test comes first, so an unknown status fails before its text is compared.
        // Exceptions of other types are not caught here and end the run.
        require(message != nullptr && fault.message == message, "unexpected configuration fault", fault.message);
    }
    return 0;
}
