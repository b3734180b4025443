// Writing a whole file so that it is never seen half-written.
#pragma once

#include <cstddef>
#include <string>

namespace novu {

// Writes size bytes to a temporary file in the target's directory, flushes it
// to disk and renames it over path. On any failure the temporary file is
// removed, the previous file at path is left as it was, and false is returned.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size);

}  // namespace novu
