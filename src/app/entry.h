// The program's entry: command line, configuration, and the two run modes.
#pragma once

#include <string>
#include <vector>

namespace novu {

// Runs the program on the arguments after its name and returns the exit
// status; start-up faults are printed to standard output here.
int runNovu(const std::vector<std::string>& args);

// The usage text printed for a wrong command line and for --help.
extern const char* const kUsageText;

}  // namespace novu
