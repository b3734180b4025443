/*
 * Turns the command line into one run mode and an exit status. Requests for help or the version,
 * and wrong usage, are answered first, before a mode is entered; the rest go to a mode, whose
 * closing text is printed once it returns. A StartupFault thrown on the way becomes a printed
 * message and the status it carries.
 */
#include "app/entry.h"

#include <cstdio>

#include "app/run_modes.h"
#include "qwk/qwk_session.h"
#include "frame/startup_fault.h"

namespace novu {

const char* const kUsageText =
    "\nNOVU v0.04\n\n"
    "Usage: NOVU [grabfile]\n"
    "\n"
    "NOVU is a complete offline message reading utility for bulletin-board\n"
    "grab files: it reads [grabfile].hg, and writes replies as reply packets.\n"
    "Recount reply packets after editing them: novu '*' [grabfile]\n"
    "  or: novu --recount [grabfile]   (quote the * so the shell keeps it)\n"
    "A QWK packet: novu BOARD.QWK imports it, reads it, and writes BOARD.REP.\n"
    "Every packet read is kept in the archive novu.archive; search it with\n"
    "  novu --search WORDS   (\"a phrase\", OR, NOT, prefix*; results in SEARCH.hg)\n"
    "Also: novu --help (this text), novu --version.\n"
    "The configuration novu.cfg is read from the current directory.\n";

namespace {

constexpr int kUsageStatus = 49;
constexpr int kRecountWithoutName = 1;
constexpr int kSearchWithoutWords = 1;

// The grab name as typed, or as shell completion types it: a trailing
// ".hg" names the same packet.
std::string grabNameOf(const std::string& argument) {
    static const std::string kExtension = ".hg";
    // Strictly longer, so a bare ".hg" stays as it is instead of becoming an empty name.
    // "BOARD.hg" gives "BOARD"; the match is case-sensitive, so "BOARD.HG" stays whole.
    if (argument.size() > kExtension.size() &&
        argument.compare(argument.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
        return argument.substr(0, argument.size() - kExtension.size());
    }
    return argument;
}

}  // namespace

int runNovu(const std::vector<std::string>& args) {
    std::size_t n = args.size();
    if (n == 1 && (args[0] == "--help" || args[0] == "-h")) {
        sayToUser(kUsageText);
        return 0;
    }
    if (n == 1 && args[0] == "--version") {
        sayToUser("NOVU v0.04\n");
        return 0;
    }
    if (n == 1 && args[0] == "--recount") {
        sayToUser(kUsageText);  // the name to recount is missing
        return kRecountWithoutName;
    }
    if (n == 1 && args[0] == "--search") {
        sayToUser(kUsageText);  // the words are missing
        return kSearchWithoutWords;
    }
    // --search takes every argument after it as a word.
    const bool search = n > 1 && args[0] == "--search";
    // Two arguments pass only as a recount or a search: "* BOARD" goes on, while "A B" gets the
    // usage text and 49, as does an empty command line.
    if (n < 1 || (!search && (n > 2 || (n == 2 && args[0] != "*" && args[0] != "--recount")))) {
        sayToUser(kUsageText);
        return kUsageStatus;
    }
    try {
        std::string afterwards;
        // Search is tested before the count, since "--search fox" also has two arguments and would
        // otherwise recount fox.
        int status = search ? searchMode({args.begin() + 1, args.end()}, afterwards)
                     : n == 2 ? recountMode(grabNameOf(args[1]))
                     : qwk::namesQwkPacket(args[0]) ? qwkMode(args[0], afterwards)
                     : readingMode(grabNameOf(args[0]), afterwards);
        sayToUser(afterwards);
        return status;
    } catch (const StartupFault& fault) {
        sayToUser(fault.message);
        return fault.status;
    }
}

}  // namespace novu
