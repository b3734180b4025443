// A fault found while starting up: the fixed message main prints and the
// exit status it returns. Deep code throws it; only main ends the process.
#pragma once

#include <stdexcept>
#include <string>

namespace novu {

struct StartupFault : std::runtime_error {
    StartupFault(int exitStatus, std::string text)
        : std::runtime_error(text), status(exitStatus), message(std::move(text)) {}
    int status;
    std::string message;
};

}  // namespace novu
