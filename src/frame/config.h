// The five settings of a run, read once from novu.cfg.
#pragma once

#include <cstdint>
#include <string>

namespace novu {

// The screen-rows value that means "the terminal's rows, as they are now".
constexpr uint16_t kTerminalRows = 0;

struct Config {
    std::string userName;       // upper-cased, at most 30 characters
    std::string editorCommand;  // the editor's path, case kept
    uint16_t screenRows = 25;   // 20..200, or kTerminalRows
    uint16_t listRows = 8;      // 3..20, at most screenRows - 5
    std::string quotePrefix;    // upper-cased, enclosing quotes removed
};

// Reads and validates the configuration file (novu.cfg in the current
// directory by default). Throws StartupFault with the fixed message and
// status (2..7) on any fault.
Config readConfig(const std::string& path = "novu.cfg");

}  // namespace novu
