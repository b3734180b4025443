#include "reader/run_index.h"

#include <unistd.h>

#include "term/posix_console.h"

namespace novu {

RunIndex::RunIndex(std::string path) : path_(std::move(path)) { removeFileOnSignal(path_); }

RunIndex::~RunIndex() { remove(); }

void RunIndex::remove() {
    if (removed_) {
        return;
    }
    removed_ = true;
    removeFileOnSignal("");
    // Only a file: whatever else stands at the name was never our index.
    ::unlink(path_.c_str());
}

}  // namespace novu
