// The directory search for reply header files: prefix + "*.zid".
#include <dirent.h>
#include <sys/stat.h>


#include "packet/reply_packet.h"

namespace novu {

namespace {

bool matchesPattern(const std::string& name, const std::string& prefix) {
    static constexpr char kExtension[] = ".zid";
    constexpr std::size_t kExtensionLength = sizeof kExtension - 1;
    if (name.empty() || name[0] == '.') {
        return false;  // hidden names are never reply packets
    }
    // The length test keeps prefix and extension from sharing characters and keeps the subtraction
    // below from wrapping around. With the prefix "abc", "abc.zid" passes at exactly 7 characters,
    // while "ab.zid" stops here. Case counts: "abc.ZID" does not match.
    if (name.size() < prefix.size() + kExtensionLength) {
        return false;
    }
    return name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - kExtensionLength, kExtensionLength, kExtension) == 0;
}

// An ordinary file, also when reached through a symbolic link.
bool isOrdinaryFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> findReplyHeaders(const std::string& prefix) { return findReplyHeadersIn(".", prefix); }

std::vector<std::string> findReplyHeadersIn(const std::string& directory, const std::string& prefix) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    // A directory that cannot be opened gives the same empty list as one without matches.
    if (dir == nullptr) {
        return names;
    }
    // readdir gives bare names, so stat needs the directory in front of them, except for the
    // current one.
    const std::string at = directory == "." ? "" : directory + "/";
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // The name test comes first and spares a stat call for entries that cannot match.
        if (matchesPattern(name, prefix) && isOrdinaryFile(at + name)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

}  // namespace novu
