#include "reader/run_index.h"

#include <unistd.h>

namespace novu {

RunIndex::RunIndex(std::string path) : path_(std::move(path)), listed_(path_) {}

RunIndex::~RunIndex() { remove(); }

void RunIndex::remove() {
    if (removed_) {
        return;
    }
    removed_ = true;
    listed_.reset();
    // Only a file: whatever else stands at the name was never our index.
    ::unlink(path_.c_str());
}

}  // namespace novu
