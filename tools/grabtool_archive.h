// `grabtool search` and `grabtool archive`: the archive of every message
// NOVU has read, novu.archive in the working directory.
#pragma once

#include <string>
#include <vector>

namespace novu::grabtool {

// Each returns the exit status: 0 done, 1 the archive failed, 2 wrong usage.
int searchCommand(const std::vector<std::string>& args);
int archiveCommand(const std::vector<std::string>& args);

}  // namespace novu::grabtool
