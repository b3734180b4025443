// The names of a packet's files, made once from its grab name: the grab
// file, the subject index and the read marks, all in the current directory
// (or where the grab name points).
#pragma once

#include <string>

namespace novu {

struct PacketNames {
    explicit PacketNames(std::string name)
        : grabName(std::move(name)), grab(grabName + ".hg"), index(grabName + ".idx"), readMarks(grabName + ".rdx") {}

    std::string grabName;   // as the command line gave it, without ".hg"
    std::string grab;       // <grab name>.hg
    std::string index;      // <grab name>.idx
    std::string readMarks;  // <grab name>.rdx
};

}  // namespace novu
