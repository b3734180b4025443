// Writing a whole file so that it is never seen half-written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace novu {

// Writes size bytes to a temporary file in the target's directory, flushes it
// to disk and renames it over path. On any failure the temporary file is
// removed, the previous file at path is left as it was, and false is returned.
// The new file gets the permissions of a newly created file, or mode's
// permission bits (set-user-ID, set-group-ID and sticky never).
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size);
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, mode_t mode);

// Whether the new file is flushed to disk before the rename. kWhenReplacing
// flushes only when a file stands at path: with nothing to replace, a crash
// soon after can at worst leave no file or an empty one, never lose an
// earlier one, and the flush's wait (a journal commit) is spared.
enum class DiskFlush { kAlways, kWhenReplacing };
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, mode_t mode,
                         DiskFlush flush);

// The same for a file that must not exist yet: it is put in place only when
// no entry stands at path, never replacing one; false otherwise.
bool writeNewFileAtomically(const std::string& path, const void* data, std::size_t size);

}  // namespace novu
