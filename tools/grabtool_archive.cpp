// `grabtool search` and `grabtool archive`: a plain listing of the messages
// a search finds (and, with --write, the results as a grab file), and the
// verbs that look after novu.archive.
#include "grabtool_archive.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "archive/archive_add.h"
#include "archive/archive_care.h"
#include "archive/archive_search.h"
#include "frame/codepage.h"
#include "frame/codepage_utf8.h"
#include "frame/format.h"
#include "frame/screen_safe.h"
#include "grabtool_output.h"
#include "packet/grab_record.h"
#include "term/charset.h"

namespace novu::grabtool {

namespace {

using namespace novu::archive;

// Runs searches on novu.archive and the verbs that look after it, and prints the outcome as plain
// text. searchCommand reads its options, joins the words into one query, searches, writes a grab
// file if asked and then lists the hits; archiveCommand picks a verb and leaves the work to
// statistics, add or the forget functions. Results are tested with ok() before their contents are
// used: a failure goes to stderr with status 1, and wrong usage gives 2. Packet bytes reach the
// terminal through fieldForScreen, names typed by the user and failure texts through ownText, both
// relying on the one ScreenCharset.
const char* const kArchiveHelp =
    "Usage:\n"
    "  grabtool search [--limit N] [--write NAME] WORDS...\n"
    "      Lists the newest messages of novu.archive that match WORDS (at most\n"
    "      N, default 1000): newest packet first, each packet's in its order.\n"
    "      With --write the results become the grab file NAME.hg and its map\n"
    "      NAME.resultmap, which NOVU reads as any grab file.\n"
    "      WORDS: all must occur; \"a phrase\" (quoted for the shell too), OR,\n"
    "      NOT, AND, parentheses, prefix*, and sender:, recipient:, subject:\n"
    "      or text: before a word to look in that field only.\n"
    "  grabtool archive [stats]\n"
    "      What the archive holds: packets, messages, size, per board.\n"
    "  grabtool archive add NAME...\n"
    "      Adds NAME.hg (with NAME.qwkmap when it came from a QWK packet).\n"
    "  grabtool archive forget-board BBSID\n"
    "      Forgets every message and packet of the board.\n"
    "  grabtool archive forget-before YYYY-MM-DD\n"
    "      Forgets the messages written before that day.\n"
    "novu.archive may be deleted at any time; the next packet starts a new one.\n";

// The charset is built on the first call from the codeset found then and kept until the program
// ends, so the reference stays valid and a later change of locale has no effect.
const ScreenCharset& screenCharset() {
    static const ScreenCharset charset(localeCodeset());
    return charset;
}

// Packet text as the terminal is to show it in a plain listing: colour
// sequences left out, control bytes neutralised as on the reader's screen,
// in the locale's set.
std::string fieldForScreen(std::string_view bytes, bool utf8) {
    // Colour sequences have to go before screenSafe runs: once it has neutralised the escape byte,
    // the rest of a sequence would stay behind as visible text. An escape that starts no colour
    // sequence is left for screenSafe.
    std::string plain;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::size_t sgr = bytes[i] == '\x1b' ? sgrLengthAt(bytes, i) : 0;
        if (sgr > 0) {
            // One less than the length, because the loop adds the last step: for a sequence of 4
            // bytes at index 0, i becomes 3 and the next byte looked at is 4.
            i += sgr - 1;
        } else {
            plain += bytes[i];
        }
    }
    plain = screenSafe(std::move(plain));
    const ScreenCharset& charset = screenCharset();
    // UTF-8 text is copied directly when the terminal takes UTF-8 too. Other combinations go by
    // way of the code page, which appendForScreen is given below.
    if (utf8 && charset.kind() == TerminalCharset::kUtf8) {
        std::string out;
        for (std::size_t i = 0; i < plain.size();) {
            char32_t codePoint = 0;
            std::size_t length = decodeUtf8(plain, i, codePoint);
            // A length of 0 marks a byte that begins no valid character. It is shown as "?" and
            // passed over singly, so the loop moves on and picks up at the next valid character.
            out.append(length > 0 ? plain.substr(i, length) : std::string("?"));
            i += length > 0 ? length : 1;
        }
        return out;
    }
    std::string out;
    charset.appendForScreen(out, utf8 ? utf8ToCodePage(plain) : plain);
    return out;
}

// Text of the program's own with names the user typed in it, in the
// locale's set already: made safe for the terminal.
std::string ownText(const std::string& text) { return screenCharset().safeLocaleText(text); }

int usage(const std::string& why) {
    // why can hold words from the command line, so the whole line goes through ownText before it
    // is printed.
    print(stderr, ownText("grabtool: " + why + " (see grabtool search --help)\n"));
    return 2;
}

// The header's texts are UTF-8 or code page according to the message's own flag, so one listing
// can mix both. packetName goes through ownText instead, as text already in the locale's set.
std::string listingLine(const SearchHit& hit) {
    const MessageHeader& h = hit.header;
    const bool utf8 = (h.flags & kFlagUtf8) != 0;
    return ownText(hit.packetName) + "  " + fieldForScreen(h.conference, utf8) +
           strFormat("  #%u  %04u-%02u-%02u %02u:%02u  ", hit.number, 1900u + h.year, h.month, h.day, h.hour,
                     h.minute) +
           fieldForScreen(h.from, utf8) + " -> " + fieldForScreen(h.to, utf8) + "  " +
           fieldForScreen(h.subject, utf8) + "\n";
}

// "1 message", "2 messages".
std::string counted(uint64_t n, const char* thing) {
    return strFormat("%llu %s%s", static_cast<unsigned long long>(n), thing, n == 1 ? "" : "s");
}

// At most nine digits are taken, so 999999999 is the largest number met: it fits 32 bits and stoul
// cannot throw. Zero is refused, and value counts only after a true result.
bool parseCount(const std::string& text, uint32_t most, uint32_t& value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = static_cast<uint32_t>(std::stoul(text));
    return value >= 1 && value <= most;
}

std::string dayText(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Times are shown in the local time zone. One that cannot be converted gives "?" instead of a
    // made-up date.
    if (localtime_r(&t, &local) == nullptr) return "?";
    return strFormat("%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min);
}

int statistics() {
    ArchiveStatistics stats = archiveStatistics();
    if (!stats.ok()) {
        print(stderr, "grabtool: " + ownText(stats.failure) + "\n");
        return 1;
    }
    print(stdout, std::string(kArchiveFile) + ": " + counted(stats.messages, "message") + " from " +
                    counted(stats.packets, "packet") + "; " + counted(stats.recordBytes, "byte") +
                    " of messages in a file of " + counted(stats.fileBytes, "byte"));
    // The line is left open above so that the ratio can follow. It is file size over message size:
    // 1500 bytes for 1000 bytes of messages print as "1.50 times". An archive without messages
    // skips it, which avoids a division by zero.
    if (stats.recordBytes > 0) {
        print(stdout, strFormat(" (%.2f times)", static_cast<double>(stats.fileBytes) / static_cast<double>(stats.recordBytes)));
    }
    print(stdout, ".\n");
    for (const BoardShare& b : stats.boards) {
        print(stdout, "  " + (b.bbsId.empty() ? std::string("grab files without a map") : fieldForScreen(b.bbsId, false)) +
                        ": " + counted(b.messages, "message") + " from " + counted(b.packets, "packet") + "\n");
    }
    // Without a packet there is no first or last date to show.
    if (stats.packets > 0) {
        print(stdout, "First packet added " + dayText(stats.firstAdded) + ", the last " + dayText(stats.lastAdded) + ".\n");
    }
    return 0;
}

// A name that fails does not stop the others: they are still added, and the status stays 1 once
// one of them has failed.
int add(const std::vector<std::string>& names) {
    int status = 0;
    for (const std::string& name : names) {
        PacketArchived result = archiveGrabName(name);
        if (result.ok()) {
            print(stdout, ownText(archivedSummary(name + ".hg", result)) + "\n");
        } else {
            print(stderr, "grabtool: " + ownText(result.failure) + "\n");
            status = 1;
        }
    }
    return status;
}

// Shared by both forget verbs. Finding nothing to forget is a success and prints "0 messages
// forgotten."
int reportForgotten(const Forgotten& result) {
    if (!result.ok()) {
        print(stderr, "grabtool: " + ownText(result.failure) + "\n");
        return 1;
    }
    print(stdout, counted(result.messages, "message") + " forgotten.\n");
    return 0;
}

}  // namespace

int searchCommand(const std::vector<std::string>& args) {
    uint32_t most = kDefaultResults;
    std::string writeTo;
    std::size_t k = 0;
    // Options are read only before the first word; k then marks where the words begin. In "cats
    // --limit 5" the last two arguments are therefore searched for as words.
    for (; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a == "--help") {
            print(stdout, kArchiveHelp);
            return 0;
        }
        // Ends the options, so that words which look like one, such as "--write", can be searched
        // for.
        if (a == "--") {
            ++k;
            break;
        }
        if (a != "--limit" && a != "--write") break;
        if (k + 1 >= args.size()) return usage(a + " needs a value");
        const std::string& value = args[++k];
        if (a == "--limit" && !parseCount(value, kMostResults, most)) {
            return usage(strFormat("--limit takes 1 to %u", kMostResults));
        }
        if (a == "--write") {
            // A slash is refused because the value is a bare name, to which .hg and .resultmap are
            // added, and not a path.
            if (value.empty() || value.find('/') != std::string::npos) return usage("--write takes a NAME");
            writeTo = value;
        }
    }
    if (k >= args.size()) return usage("search needs WORDS");
    // Written results give the headers for the listing as they are written.
    std::string typed;
    // The arguments are joined with single blanks into one query. The shell has removed its own
    // quotes by now, so a phrase keeps its quotation marks only if these were quoted for the shell
    // as well.
    for (; k < args.size(); ++k) typed += (typed.empty() ? "" : " ") + args[k];
    SearchResults results = searchArchive(screenCharset().typedAsUtf8(typed), most,
                                          writeTo.empty() ? HitHeaders::kRead : HitHeaders::kLeft);
    if (!results.ok()) {
        print(stderr, "grabtool: " + ownText(results.failure) + "\n");
        return 1;
    }
    // No hit is not an error, so the status is 0. Leaving here also means that --write makes no
    // file for an empty result.
    if (results.hits.empty()) {
        print(stdout, "No message matches.\n");
        return 0;
    }
    ResultsWritten written;
    if (!writeTo.empty()) {
        // This has to come before the listing: with --write the search left the headers out, and
        // listingLine would have nothing to show until they are filled in here.
        written = writeSearchResults(results, writeTo);
        if (!written.ok()) {
            print(stderr, "grabtool: " + ownText(written.failure) + "\n");
            return 1;
        }
    }
    std::string listing;
    for (const SearchHit& hit : results.hits) listing += listingLine(hit);
    print(stdout, listing);
    const std::string hits = counted(results.hits.size(), "message");
    // results.more tells that the limit cut the list, so the closing line does not pass the count
    // off as the number of matches.
    print(stdout, results.more ? hits + " listed, the newest of more that match.\n"
                             : hits + (results.hits.size() == 1 ? " matches.\n" : " match.\n"));
    if (!writeTo.empty()) {
        print(stdout, ownText(strFormat("Written to %s.hg (map %s.resultmap)%s.\n", writeTo.c_str(), writeTo.c_str(),
                                      written.renumbered ? ", renumbered" : "")));
    }
    return 0;
}

int archiveCommand(const std::vector<std::string>& args) {
    const std::string verb = args.empty() ? "stats" : args[0];
    // With no arguments the range is end to end, which is empty; begin() + 1 would then point past
    // the end of the vector.
    const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    if (verb == "help" || verb == "--help") {
        print(stdout, kArchiveHelp);
        return 0;
    }
    if (verb == "stats") {
        if (!rest.empty()) return usage("archive stats takes nothing more");
        return statistics();
    }
    if (verb == "add") {
        if (rest.empty()) return usage("archive add needs a NAME");
        return add(rest);
    }
    if (verb == "forget-board") {
        // An empty ID is refused too: statistics uses it for grab files without a map, so this
        // verb does not reach those.
        if (rest.size() != 1 || rest[0].empty()) return usage("archive forget-board needs one BBSID");
        return reportForgotten(forgetBoard(rest[0]));
    }
    if (verb == "forget-before") {
        int year = 0, month = 0, day = 0;
        char end = 0;
        // The trailing %c catches anything after the day, so exactly 3 conversions mean a complete
        // date: "1995-03-01x" gives 4 and "1995-03" gives 2. Single digits as in "1995-3-1" are
        // taken as well. The size test comes first because rest[0] need not exist.
        if (rest.size() != 1 || std::sscanf(rest[0].c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3 ||
            year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) {
            return usage("archive forget-before needs one day, YYYY-MM-DD");
        }
        return reportForgotten(forgetBefore(year, month, day));
    }
    return usage("unknown archive verb " + verb);
}

}  // namespace novu::grabtool
