// Locales for tests that need a terminal of one character set: made once
// with localedef into a directory of the build (LOCPATH), so that no
// installed locale is needed but the C library's charmaps (Debian package
// locales).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace novu::test {

// Where the made locales live: one directory per build, shared by its tests.
inline std::string localeDirectory() {
#ifdef NOVU_LOCALE_DIR
    return NOVU_LOCALE_DIR;
#else
    return std::filesystem::temp_directory_path().string() + "/novu-locales-" + std::to_string(::getuid());
#endif
}

// The environment entries (LOCPATH, LC_ALL) that select the locale en_US in
// the given charmap ("IBM437", "ISO-8859-1"), made when it is not there yet.
// Tests run in parallel, so each makes it aside and renames it into place.
// Throws when localedef cannot make it.
inline std::vector<std::string> localeEnvironment(const std::string& charmap) {
    namespace fs = std::filesystem;
    const std::string dir = localeDirectory();
    const std::string name = "en_US." + charmap;
    const std::string target = dir + "/" + name;
    if (!fs::exists(target + "/LC_CTYPE")) {
        std::error_code ignored;
        fs::create_directories(dir, ignored);
        const std::string aside = dir + "/.making-" + std::to_string(::getpid());
        fs::remove_all(aside, ignored);
        fs::create_directories(aside, ignored);
        const std::string command = "localedef -i en_US -f '" + charmap + "' '" + aside + "/" + name +
                                    "' >/dev/null 2>&1";
        int status = std::system(command.c_str());
        bool made = fs::exists(aside + "/" + name + "/LC_CTYPE");
        if (made) {
            fs::rename(aside + "/" + name, target, ignored);  // another test may have been first
        }
        fs::remove_all(aside, ignored);
        if (!fs::exists(target + "/LC_CTYPE")) {
            throw std::runtime_error("localedef could not make " + name + " (status " + std::to_string(status) +
                                     "); the package locales holds its charmap");
        }
    }
    return {"LOCPATH=" + dir, "LC_ALL=" + name};
}

// The code page 437 locale: screen bytes pass unchanged, the code page's own.
inline std::vector<std::string> codePageLocale() { return localeEnvironment("IBM437"); }

}  // namespace novu::test
