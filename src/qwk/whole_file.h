// Small files of the working directory read whole (maps, reply headers and
// texts): only a regular file, never through a link, never one whose
// opening could wait, and never past a size limit.
#pragma once

#include <cstdint>
#include <string>

namespace novu::qwk {

enum class WholeFile {
    kRead,        // bytes hold the file
    kMissing,     // nothing stands at the name
    kNotRegular,  // a link, a directory, a pipe or a device
    kTooLarge,    // larger than the limit (bytes hold nothing)
    kFailed,      // it could not be read (errno says why)
};

WholeFile readWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes);

}  // namespace novu::qwk
