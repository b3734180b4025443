// The subject index of one run, owned by one object from before it is built
// until the reader ends: a terminating signal removes it from the object's
// start on, and the object removes it when asked or when it ends (a normal
// end, the end of input, an exception), whichever comes first.
#pragma once

#include <string>

#include "frame/removal_list.h"

namespace novu {

class RunIndex {
public:
    // Takes charge of the index at path; the file need not exist yet.
    explicit RunIndex(std::string path);
    ~RunIndex();  // removes the index unless remove() did
    RunIndex(const RunIndex&) = delete;
    RunIndex& operator=(const RunIndex&) = delete;

    const std::string& path() const { return path_; }

    // Removes the index now; a signal then removes nothing.
    void remove();

private:
    std::string path_;
    RemovedOnSignal listed_;  // on the removal list until removed
    bool removed_ = false;
};

}  // namespace novu
