// grabtool: makes grab files from readable descriptions, generates large
// ones, prints packet files, imports QWK packets and exports REP packets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/atomic_file.h"
#include "frame/file_handle.h"
#include "frame/file_open.h"
#include "frame/format.h"
#include "frame/streamed_file.h"
#include "grabtool.h"
#include "grabtool_archive.h"
#include "grabtool_generate.h"
#include "grabtool_output.h"
#include "term/signal_policy.h"

namespace {

// Carries out one grabtool command per run. main takes the command word off the argument list,
// checks how many arguments remain and hands them to a function here (make, generate) or to one in
// novu::grabtool, whose int result becomes the exit status; wrong usage goes through usage and
// gives 2. make builds its whole output in memory before it writes, while generate streams records
// into an OutputFile or, for a name ending in .qwk, passes the options on to generateQwk. The
// SignalGuard in main has to live as long as the command, since an ending signal must find the
// temporary files to remove.
const char* const kHelp =
    "grabtool: makes and shows the packet files of NOVU, brings QWK packets in\n"
    "and writes REP packets.\n"
    "\n"
    "Usage:\n"
    "  grabtool make DESCRIPTION OUT.hg\n"
    "      Builds a grab file from a text description (see below). OUT is\n"
    "      written whole or not at all.\n"
    "  grabtool dump [--utf8] FILE\n"
    "      Prints a packet file, told apart by its extension:\n"
    "        .hg   grab file: every record's offset and fields and its body\n"
    "              lines, as a description that 'make' turns back into the\n"
    "              same records\n"
    "        .idx  subject index: every entry's number, record offset and\n"
    "              list line\n"
    "        .zid  reply header: its fields\n"
    "        .rdx  read marks: the mark of every list position\n"
    "        .qwkmap  the map of an imported QWK packet, line by line\n"
    "        .bind  a reply's binding to its board, line by line\n"
    "        .qwk, .rep  a QWK packet's MESSAGES.DAT, a REP packet's BBSID.MSG:\n"
    "              every message's header fields as they stand and its text\n"
    "              lines, and a HEADERS.DAT's lines (.msg and .dat: such a\n"
    "              file itself)\n"    "      Bytes outside printable ASCII are shown as \\xNN and a backslash as\n"
    "      \\\\; with --utf8, code-page letters and signs, and the characters of\n"
    "      UTF-8 records, are shown as themselves.\n"
    "  grabtool generate COUNT OUT.hg [options]\n"
    "      Writes COUNT (1..4000000) made-up records: conferences, reply\n"
    "      threads, names, subjects, bodies with quotes. With OUT.qwk, the same\n"
    "      messages (at most 65535) as a QWK packet of board GENBBS. Options:\n"
    "        --seed N            another set of records (default 1)\n"
    "        --lines MIN-MAX     body lines per record (default 5-80)\n"
    "        --mean-lines N      average body lines, above MIN and below\n"
    "                            (MIN+MAX)/2 (default: MIN..MAX evenly)\n"
    "        --long-record N     the middle record gets N (1..65535) lines\n"
    "        --unlisted PERMILLE share of unlisted records (default 10)\n"
    "        --user NAME         recipient of some messages (default DEMO USER)\n"
    "        --utf8              UTF-8 records (flag utf8): the same records, with\n"
    "                            names and words in Polish, Cyrillic, Greek, CJK,\n"
    "                            Korean, an emoji and a combining accent\n"
    "  grabtool import [--replace] PACKET.QWK [NAME]\n"
    "      Turns a QWK packet (a ZIP archive, or a directory of its unpacked\n"
    "      files; other archives are refused) into the grab file NAME.hg and\n"
    "      its map NAME.qwkmap (NAME: the board's ID from CONTROL.DAT). An\n"
    "      existing NAME.hg is replaced only when an earlier import of the same\n"
    "      board made it (or with --replace), and never while a reader has it\n"
    "      (status 8); it, its map and NAME.rdx are kept as NAME.old.hg,\n"
    "      NAME.old.qwkmap and NAME.old.rdx. Prints what was imported and one\n"
    "      line of the problems met in the packet. When replies went out in a\n"
    "      REP older than the packet, asks on the terminal whether it was\n"
    "      uploaded (a yes marks them sent; without a terminal: no). Then adds\n"
    "      NAME.hg to novu.archive (as archive add does) and says how that went.\n"
    "  grabtool export NAME [OUT.REP]\n"
    "      Writes every reply waiting to go to the board of NAME (NAME.qwkmap\n"
    "      names it) into the REP packet OUT (default: BBSID.REP), each as it\n"
    "      was bound when written: conference, message answered, private. A\n"
    "      reply of NAME's prefix bound to no board is bound to it first when\n"
    "      no other board's grab file has that prefix. Prints a line per reply.\n"
    "      The replies wait, and go into every later REP, until marked sent.\n"
    "  grabtool sent NAME [REPLY...]\n"
    "      Marks the replies that went out in a REP (or those named) sent:\n"
    "      moves them into BBSID.sent/N/ and removes the REP, and lists them.\n"
    "  grabtool unsend NAME N[/REPLY]...\n"
    "      Puts sent replies back among the waiting ones: all of BBSID.sent/N/,\n"
    "      or one of them.\n"
    "  grabtool bind NAME REPLY...\n"
    "      Binds reply packets bound to no board to the board of NAME.\n"
    "  grabtool outbox NAME\n"
    "      Lists the replies waiting to go to NAME's board and those sent.\n"
    "  grabtool search [--limit N] [--write NAME] WORDS...\n"
    "  grabtool archive [stats | add NAME... | forget-board BBSID |\n"
    "                   forget-before YYYY-MM-DD]\n"
    "      Searches and looks after novu.archive, the archive of every message\n"
    "      read (see grabtool search --help).\n"
    "  grabtool --help | --version\n"
    "\n"
    "Description format (UTF-8 text):\n"
    "  Messages follow one another. Each is a block of header fields, one\n"
    "  'Name: value' per line, then one blank line, then the body lines, then\n"
    "  a line holding only %% that ends the message. A message without body\n"
    "  may end with %% right after its fields. Between messages, blank lines\n"
    "  and lines beginning with # are skipped; # lines among the header\n"
    "  fields are skipped too; body lines are taken exactly as written.\n"
    "  Lines may end in LF or CR LF.\n"
    "\n"
    "  Fields (names in any letter case, each at most once, all optional):\n"
    "    Conference: NAME          at most 19 characters   (default empty)\n"
    "    Conference-Number: N      0..65535; 65534 and 65535 are not listed\n"
    "    Number: N                 message number, 0..65535\n"
    "    Flags: WORDS              private, read, utf8, none, or numbers 0..255\n"
    "    From: NAME                at most 30 characters\n"
    "    To: NAME                  at most 30 characters\n"
    "    Subject: TEXT             at most 40 characters\n"
    "    Date: YYYY-MM-DD HH:MM    year 1900..2155   (default 1900-00-00 00:00)\n"
    "    Reply-To: N               number of the message answered, 0 for none\n"
    "    Next-Reply: N             not 0: further replies to the same message\n"
    "    First-Reply: N            not 0: this message has replies\n"
    "    Lines: N                  line count stored in the header; normally the\n"
    "                              number of body lines (give it to make\n"
    "                              damaged files)\n"
    "    Reserved: N               header byte 133, 0..255\n"
    "  Numbers are decimal or 0x hexadecimal. Values lose the blanks around\n"
    "  them; write \\x20 for a blank that must stay.\n"
    "\n"
    "  Every character is written as its code page 437 byte, so letters such\n"
    "  as \xc3\xa4 \xc3\xb6 \xc3\xa9 \xc3\xb1 and box drawing \xe2\x94\x80 \xe2\x95\x90 \xe2\x94\x82 may be typed as they are. \\xNN\n"
    "  (two hex digits) gives any byte, \\\\ a backslash; another backslash, or\n"
    "  a character the code page lacks, is an error. A body line holds at most\n"
    "  255 bytes; write \\x25% for a body line that is %% itself.\n"
    "  A message with the flag utf8 is a UTF-8 record: its texts and body\n"
    "  lines are written in UTF-8 as they are typed (\\xNN still gives any\n"
    "  byte), and the field limits count bytes.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written (for import and\n"
    "export: the packet or the replies could not be brought over, and nothing\n"
    "was written; for sent, unsend and bind: nothing to do or it could not be\n"
    "done), 2 wrong usage or a fault in the description, 8 (import) a\n"
    "reader has NAME.hg open.\n";

using novu::grabtool::complain;
using novu::strFormat;

// Returns the status as well as complaining, so that a caller can leave with one return statement
// and 2 reaches the shell unchanged. The pointer to the help follows directly, so why carries no
// full stop or newline.
int usage(const std::string& why) {
    complain(why + " (see grabtool --help)");
    return 2;
}

// Appends to text without clearing it, so the caller passes an empty string. After a read error
// the result is false but the part already read stays in text and must not be used.
bool readFile(const std::string& path, std::string& text) {
    novu::FileHandle f(novu::openForReading(path));
    if (f == nullptr) {
        return false;
    }
    char chunk[65536];
    std::size_t got;
    // The loop ends on a count of zero, not on a short one: a file of 70000 bytes arrives as
    // 65536, then 4464, then 0.
    while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        text.append(chunk, got);
    }
    // fread gives 0 both at the end of the file and on an error, and ferror tells the two apart.
    // An empty file is thus a success with no bytes.
    return !std::ferror(f.get());
}

// The description is read and built completely before outPath is touched, so a fault in it leaves
// an existing output as it was. A file that cannot be read or written gives 1, a fault in the
// description 2.
int make(const std::string& description, const std::string& outPath) {
    std::string text;
    if (!readFile(description, text)) {
        complain(strFormat("cannot read %s: %s", description.c_str(), std::strerror(errno)));
        return 1;
    }
    std::vector<unsigned char> bytes;
    std::string error;
    if (!novu::grabtool::buildFromDescription(text, bytes, error)) {
        // error already begins with the line number, so joining it with a colon gives the form
        // "demo.txt:12: what is wrong".
        complain(description + ":" + error);
        return 2;
    }
    if (!novu::writeFileAtomically(outPath, bytes.data(), bytes.size())) {
        complain("cannot write " + outPath);
        return 1;
    }
    return 0;
}

// Takes plain decimal digits up to max. value is set even when the number turns out larger than
// max, so a caller may use it only after a true result.
bool parseUnsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
    // The largest number of 19 digits, 9999999999999999999, is below 2^64 (18446744073709551616),
    // so strtoull cannot overflow and errno need not be looked at. Leading zeros count towards the
    // 19.
    if (text.empty() || text.size() > 19) {
        return false;
    }
    for (char c : text) {
        // strtoull by itself would skip leading blanks, accept a sign (turning "-1" into a huge
        // number) and stop quietly at a letter; this test refuses such text first.
        if (c < '0' || c > '9') return false;
    }
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value <= max;
}

// COUNT and OUT stand at fixed places and the options follow in free order; when one is repeated,
// the later value wins. Everything is parsed before an output is opened, so wrong usage leaves no
// file behind.
int generate(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        return usage("generate needs COUNT and OUT.hg");
    }
    novu::GrabGenOptions options;
    unsigned long long v = 0;
    // Zero needs its own test because parseUnsigned checks the upper bound alone. The limit of
    // 4000000 also makes the cast to 32 bits lossless.
    if (!parseUnsigned(args[0], 4000000, v) || v == 0) {
        return usage("COUNT must be a number from 1 to 4000000");
    }
    options.count = static_cast<uint32_t>(v);
    std::string outPath = args[1];
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& opt = args[i];
        // This option has no value, so it is handled before the check that asks for one. Further
        // down it would be refused as the last argument, and elsewhere it would swallow the option
        // after it.
        if (opt == "--utf8") {
            options.utf8 = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            return usage("option " + opt + " needs a value");
        }
        // Stepping i here makes the loop go on with the next option. The value is taken as it
        // stands, even if it looks like an option: "--user --utf8" sets the name "--utf8".
        const std::string& value = args[++i];
        if (opt == "--seed") {
            if (!parseUnsigned(value, ~0ull, v)) return usage("--seed needs a number");
            options.seed = v;
        } else if (opt == "--lines") {
            // Splits at the first dash: "5-80" gives "5" and "80". "-80" and "5-" leave an empty
            // half and "5-8-9" leaves "8-9", all of which parseUnsigned refuses. Equal bounds such
            // as "7-7" are accepted.
            std::size_t dash = value.find('-');
            unsigned long long lo = 0, hi = 0;
            if (dash == std::string::npos || !parseUnsigned(value.substr(0, dash), 0xFFFF, lo) ||
                !parseUnsigned(value.substr(dash + 1), 0xFFFF, hi) || lo > hi) {
                return usage("--lines needs MIN-MAX, 0 <= MIN <= MAX <= 65535");
            }
            // Both halves were held to 0xFFFF above, so the casts to 16 bits lose nothing.
            options.minLines = static_cast<uint16_t>(lo);
            options.maxLines = static_cast<uint16_t>(hi);
        } else if (opt == "--mean-lines") {
            if (!parseUnsigned(value, 0xFFFF, v)) return usage("--mean-lines needs a number");
            options.meanLines = static_cast<uint16_t>(v);
        } else if (opt == "--long-record") {
            if (!parseUnsigned(value, 0xFFFF, v) || v == 0) {
                return usage("--long-record needs a number from 1 to 65535");
            }
            options.longRecordLines = static_cast<uint32_t>(v);
        } else if (opt == "--unlisted") {
            // The share is counted in thousandths: 10 stands for one record in a hundred, and 1000
            // is the whole.
            if (!parseUnsigned(value, 1000, v)) return usage("--unlisted needs 0..1000");
            options.unlistedPerMille = static_cast<unsigned>(v);
        } else if (opt == "--user") {
            // size() counts bytes, so a letter typed in UTF-8 as two bytes uses up two of the 30.
            if (value.size() > 30) return usage("--user takes at most 30 characters");
            options.userName = value;
        } else {
            return usage("unknown option " + opt);
        }
    }
    // The folded copy serves the comparison alone; outPath keeps its letter case as the name to
    // write. Folding just A to Z keeps the result independent of the locale.
    std::string lower = outPath;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The length test keeps size() - 4 from wrapping round for short names, and a file called just
    // ".qwk" counts as a grab file. The choice is made after the loop so that the two checks below
    // see the final options, whatever order they were typed in.
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".qwk") == 0) {
        if (options.count > 65535) return usage("a QWK packet holds at most 65535 generated messages");
        if (options.utf8) return usage("--utf8 makes grab files only");
        return novu::grabtool::generateQwk(options, outPath);
    }
    // Records go to the file piece by piece as they are made, so a run of millions need not be
    // held in memory. The callback holds out by reference, and out outlives the generateGrab call.
    novu::OutputFile out(outPath);
    novu::generateGrab(options, [&out](const unsigned char* data, std::size_t size) {
        out.write(data, size);
    });
    // The callback looks at no result, so success is judged here. The order matters: when finish
    // fails, publish is not tried, and an output that was not completed does not take the final
    // name.
    if (!out.finish() || !out.publish()) {
        complain("cannot write " + outPath);
        return 1;
    }
    return 0;
}

}  // namespace

// Commands are compared whole, and a match returns from its own block, so a word that matches none
// falls through to the last line. A command's leading option (--utf8, --replace) is taken off
// before its arguments are counted.
int main(int argc, char** argv) {
    // For every command: a write past the file-size limit fails like any
    // other, and an ending signal removes the temporary files of the writes
    // under way (an import's grab file and map, say).
    novu::SignalGuard guard;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage("no command given");
    }
    // This has to be a copy: the erase below shifts the strings down, and a reference to args[0]
    // would then show the command's first argument. From there on args holds just what followed
    // the command.
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        novu::grabtool::print(stdout, kHelp);
        return 0;
    }
    if (command == "--version") {
        novu::grabtool::print(stdout, "grabtool (NOVU v0.04)\n");
        return 0;
    }
    if (command == "make") {
        if (args.size() != 2) return usage("make needs DESCRIPTION and OUT.hg");
        return make(args[0], args[1]);
    }
    if (command == "dump") {
        bool utf8 = false;
        // The option is recognised in first place only. After FILE it makes the count two, and the
        // test below refuses it.
        if (!args.empty() && args[0] == "--utf8") {
            utf8 = true;
            args.erase(args.begin());
        }
        if (args.size() != 1) return usage("dump needs one FILE");
        return novu::grabtool::dumpFile(args[0], utf8, stdout);
    }
    if (command == "generate") {
        return generate(args);
    }
    if (command == "import") {
        bool replace = !args.empty() && args[0] == "--replace";
        // Taking the option off before the count means that "import --replace" with no packet is
        // wrong usage, rather than an import of a file called "--replace".
        if (replace) args.erase(args.begin());
        if (args.empty() || args.size() > 2) return usage("import needs PACKET.QWK and at most a NAME");
        // An empty name tells importCommand that no NAME was given; exportCommand is told of a
        // missing OUT.REP in the same way.
        return novu::grabtool::importCommand(args[0], args.size() == 2 ? args[1] : "", replace);
    }
    if (command == "export") {
        if (args.empty() || args.size() > 2) return usage("export needs NAME and at most an OUT.REP");
        return novu::grabtool::exportCommand(args[0], args.size() == 2 ? args[1] : "");
    }
    // These four share their first argument, so NAME is checked and taken off once; what remains
    // in args is the list of replies or items.
    if (command == "sent" || command == "unsend" || command == "bind" || command == "outbox") {
        if (args.empty()) return usage(command + " needs NAME");
        const std::string name = args[0];
        args.erase(args.begin());
        // An empty list is allowed here and means the replies that went out in a REP, as the help
        // says. unsend and bind have no such default and are stopped below when nothing is named.
        if (command == "sent") return novu::grabtool::sentCommand(name, args);
        if (command == "outbox") {
            if (!args.empty()) return usage("outbox takes NAME alone");
            return novu::grabtool::outboxCommand(name);
        }
        if (args.empty()) {
            return usage(command == "bind" ? "bind needs NAME and the reply packets (GEN1.zid ...)"
                                           : "unsend needs NAME and what to put back (a sent folder's number, or NUMBER/GEN1.zid)");
        }
        // sent and outbox have returned by now, so whatever is not bind must be unsend.
        return command == "bind" ? novu::grabtool::bindCommand(name, args) : novu::grabtool::unsendCommand(name, args);
    }
    // Arguments go on unchecked because searchCommand and archiveCommand parse their own options
    // and print their own help, so "search --help" is answered there.
    if (command == "search") return novu::grabtool::searchCommand(args);
    if (command == "archive") return novu::grabtool::archiveCommand(args);
    return usage("unknown command " + command);
}
