// Packets made to hurt: every conference number listed, memory bombs, other
// archive formats, decompressors planted where a program might be looked
// for; and the grab files an import must never destroy: one a reader has
// open, one of other origin, one a packet of nothing would replace, and
// the generation an import replaces.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "packet/packet_locks.h"
#include "qwk_test_support.h"
#include "support/packet_files.h"

namespace novu::test {
namespace {

// Runs grabtool and novu as separate processes on packets built in memory and written to a scratch
// directory, then checks exit status, printed text and the files left behind. Ordinary packets
// come from inConference and packetOf; hostile ones are put together member by member or as raw
// bytes. Where a packet must be refused, the listing, and in most of these tests the grab file's
// bytes, are compared with what was there before. Several tests import more than once into the
// same directory, so each step depends on the files the one before it left.
QwkTestMessage inConference(uint16_t conference, const std::string& number) {
    QwkTestMessage m;
    m.number = number;
    m.conference = conference;
    m.text = qwkLines({"text of " + number});
    return m;
}

std::string packetOf(const std::vector<QwkTestMessage>& messages, const QwkTestControl& control = {}) {
    return archiveOf({{"CONTROL.DAT", controlDat(control)}, {"MESSAGES.DAT", messagesDat(messages)}});
}

// `grabtool import GENBBS.QWK` and `novu GENBBS.QWK` in dir both refuse the
// packet with status, saying said (grabtool as its fault, novu after a
// line feed).
void expectBothRefuse(const ScratchDir& dir, int status, const std::string& said, const RunOptions& options) {
    // Both programs run on the same directory, one after the other, so the second also meets
    // whatever a refusal by the first might have left. The comparison is exact, so options should
    // merge standard error into the output.
    ProgramRun imported = runProgram(GRABTOOL_EXE, {"import", "GENBBS.QWK"}, dir.path(), "", options);
    EXPECT_EQ(imported.status, status);
    // With status 1 the same text follows "grabtool: " here and a line feed in novu. With status 8
    // neither adds anything, and said carries its own leading line feed.
    EXPECT_EQ(imported.out, (status == 8 ? "" : "grabtool: ") + said);
    ProgramRun read = runProgram(NOVU_EXE, {"GENBBS.QWK"}, dir.path(), "", options);
    EXPECT_EQ(read.status, status);
    EXPECT_EQ(read.out, (status == 8 ? "" : "\n") + said);
}

RunOptions mergingErrors() {
    RunOptions options;
    options.mergeErrors = true;
    return options;
}

TEST(QwkImportSafety, AllConferenceNumbersListedEndsWithTheRestCounted) {
    QwkTestControl control;
    control.conferences.clear();
    // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and the loop would
    // never end. It lists 65,536 conferences, two more than a grab file has numbers for.
    for (int n = 0; n <= 0xFFFF; ++n) control.conferences.emplace_back(n, "C" + std::to_string(n));
    ScratchDir dir("novu-qwk");
    // Conferences 0xFFFE and 0xFFFF are the two past the end, and three of the four messages lie
    // in them: 2 + 3 makes the 5 problems reported, and only the message in conference 7 is
    // archived.
    dir.write("GENBBS.QWK", packetOf({inConference(0xFFFE, "1"), inConference(0xFFFF, "2"), inConference(0xFFFF, "3"),
                                      inConference(7, "4")},
                                     control));
    ProgramRun run = runProgram(GRABTOOL_EXE, {"import", "GENBBS.QWK"}, dir.path(), "", std::chrono::seconds(20));
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.status, 0) << run.out;
    // Compares from the second line on. If there were no line feed, npos + 1 wraps to 0 and the
    // whole output is compared, so the check fails instead of throwing.
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
              "5 problems: conference past the 65,534 numbers a grab file has (2), message of such a conference, "
              "left out (3).\nGENBBS.QWK: 1 message archived, 1 of them new.\n");
    std::vector<DumpRecord> records = dumpGrab(dir, "GENBBS");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fields["Conference-Number"], "7");
}

// A packet whose member would unpack to hundreds of times its packed size,
// beside a large member that is never read; and members whose many lines
// once cost far more memory than their bytes. Each under a memory limit.
TEST(QwkImportSafety, MemoryBombsStayWithinALimit) {
    std::string noiseBytes(1u << 20, '\0');
    // A fixed seed gives the same noise on each run. The top byte of the state is used because the
    // low bits of such a generator repeat after short periods.
    uint32_t state = 3;
    for (char& c : noiseBytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    const std::string control = controlDat({});
    const std::string messages = messagesDat({inConference(0, "1")});
    {
        SCOPED_TRACE("an unread incompressible member beside a bomb");
        ScratchDir dir("novu-qwk");
        // Deflate can shrink 150 MiB of one repeated byte to about 150 KiB, near 1000 to 1. With 1
        // MiB of noise beside it, the archive as a whole stands at only about 130 to 1, so a check
        // on the total alone could overlook the member.
        dir.write("GENBBS.QWK", zipOf({{"CONTROL.DAT", control},
                                        {"NOISE.BIN", noiseBytes},
                                        {"HEADERS.DAT", std::string(150u << 20, '\n'), true},
                                        {"MESSAGES.DAT", messages}}));
        LimitedRun run = grabtoolWithin(dir, {"import", "GENBBS.QWK"}, 512);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("as an archive bomb does; refused"), std::string::npos) << run.out;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"GENBBS.QWK"});
        // The peak is in KiB: 512 << 10 is 524,288 KiB, or 512 MiB.
        EXPECT_LT(run.peakKib, 512 << 10);
    }
    {
        SCOPED_TRACE("CONTROL.DAT and HEADERS.DAT of empty lines");
        ScratchDir dir("novu-qwk");
        // 24 MiB of line feeds are 25,165,824 empty lines. At 32 bytes of bookkeeping for each,
        // one such member would need 768 MiB, far over the limit of 320.
        dir.write("GENBBS.QWK", zipOf({{"CONTROL.DAT", control + std::string(24u << 20, '\n')},
                                        {"HEADERS.DAT", "[80]\nTo: Somebody\n" + std::string(24u << 20, '\n')},
                                        {"MESSAGES.DAT", messages}}));
        LimitedRun run = grabtoolWithin(dir, {"import", "GENBBS.QWK"}, 320);
        EXPECT_EQ(run.status, 0) << run.out;
        // This packet is valid and must be imported. The name in To comes from HEADERS.DAT, which
        // shows that the member was read and not just skipped. The at(0) throws if there is no
        // record, where [0] would be undefined.
        EXPECT_EQ(dumpGrab(dir, "GENBBS").at(0).fields["To"], "Somebody");
        EXPECT_LT(run.peakKib, 320 << 10);
    }
}

// A tar file and compressed files, for the import and for `novu X.QWK`:
// refused, named, nothing written; and no program is started for them,
// though one of each name waits in PATH and in the working directory.
TEST(QwkImportSafety, OtherFormatsAreRefusedAndNoProgramStarts) {
    // Four blocks of 512 bytes: the header, the data and the two zero blocks that end a tar
    // archive. The name is at 0, the size in octal at 124, the magic at 257, and the 5 bytes of
    // data start at 512.
    std::string tar(2048, '\0');
    tar.replace(0, 11, "CONTROL.DAT");
    tar.replace(124, 11, "00000000005");
    // The length is given so that the NUL after "ustar" belongs to the string; without it the
    // constructor would stop there.
    tar.replace(257, 6, std::string("ustar\0", 6));
    tar.replace(512, 5, "hello");
    struct Kind {
        std::string bytes;
        std::string named;
    };
    // Signatures with a NUL inside are built with an explicit length, or they would be cut short
    // at it. The filler after each is no valid compressed data, so the refusal has to come from
    // the first bytes.
    const std::vector<Kind> kinds = {
        {tar, "a tar archive"},
        {std::string("LRZI\0\x06", 6) + std::string(200, '\0'), "lrzip-compressed data"},
        {"BZh91AY&SY" + std::string(200, '\x11'), "bzip2-compressed data"},
        {std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10) + std::string(200, '\x11'), "gzip-compressed data"},
        {std::string("\x89LZO\0\r\n\x1A\n", 9) + std::string(200, '\0'), "lzop-compressed data"},
    };
    ScratchDir dir("novu-qwk");
    writeConfig(dir.path());
    ASSERT_EQ(::mkdir(dir.file("bin").c_str(), 0755), 0);
    const std::vector<std::string> programs = {"lrzip", "bzip2", "gzip", "xz", "zstd", "lzop", "lz4", "lzip",
                                               "lzma", "grzip", "unrar", "7z", "uudecode", "compress"};
    for (const std::string& program : programs) {
        // The marker is written by its full path, so it lands in the same place whatever directory
        // the script is started in.
        const std::string script = "#!/bin/sh\necho started > \"" + dir.file("STARTED") + "\"\n";
        dir.write("bin/" + program, script, 0755);
        dir.write(program, script, 0755);
    }
    RunOptions options = mergingErrors();
    // The planted programs come before the system's own, and "." adds the working directory, so a
    // lookup by name would find a planted one first.
    options.env = {"PATH=" + dir.file("bin") + ":.:/usr/bin:/bin"};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.named);
        dir.write("GENBBS.QWK", k.bytes);
        // Taken again for each kind, after the packet is written and before either program runs.
        const std::vector<std::string> before = dir.names();
        expectBothRefuse(dir, 1,
                         "GENBBS.QWK is " + k.named + ", not a ZIP archive: NOVU reads a packet only as a ZIP "
                         "archive or as a directory of its files. Unpack it into a directory and give NOVU the "
                         "directory.\n",
                         options);
        EXPECT_EQ(dir.names(), before);
    }
    // One check after the loop is enough: nothing removes the marker, so a start by either program
    // for one of the kinds would still show here.
    EXPECT_FALSE(dir.exists("STARTED"));
}

TEST(QwkImportSafety, ImportUnderARunningReaderWritesNothing) {
    ScratchDir dir("novu-qwk");
    writeConfig(dir.path());
    dir.write("GENBBS.QWK", packetOf({inConference(0, "1")}));
    ASSERT_EQ(grabtool(dir, {"import", "GENBBS.QWK"}).status, 0);
    dir.write("GENBBS.rdx", "\x01");
    // Two messages instead of one, so an import that went ahead in spite of the lock would change
    // the grab file compared below.
    dir.write("GENBBS.QWK", packetOf({inConference(0, "1"), inConference(0, "2")}));
    const std::vector<std::string> before = dir.names();
    const std::string grab = dir.read("GENBBS.hg");
    const std::string map = dir.read("GENBBS.qwkmap");
    {
        // The lock the reader holds on its grab file for its whole run.
        HeldLock reader;
        // The test process holds the lock while grabtool and novu run as processes of their own,
        // as they would beside a real reader. It lasts as long as this block, and the import after
        // it counts on its being gone.
        ASSERT_EQ(lockGrabFile(dir.file("GENBBS.hg"), reader), Locking::kTaken);
        expectBothRefuse(dir, 8, "\nGENBBS.hg is in use!\n", mergingErrors());
        EXPECT_EQ(dir.names(), before);
        EXPECT_EQ(dir.read("GENBBS.hg"), grab);
        EXPECT_EQ(dir.read("GENBBS.qwkmap"), map);
        EXPECT_EQ(dir.read("GENBBS.rdx"), "\x01");
    }
    // The reader gone, the import goes ahead.
    EXPECT_EQ(grabtool(dir, {"import", "GENBBS.QWK"}).status, 0);
    EXPECT_EQ(dumpGrab(dir, "GENBBS").size(), 2u);
}

TEST(QwkImportSafety, NeverDestroysAGrabFileItDidNotMake) {
    ScratchDir dir("novu-qwk");
    writeConfig(dir.path());
    // This grab file has the name an import of GENBBS.QWK would write to, but it was made from a
    // text and not from a packet.
    ASSERT_TRUE(makeGrab(dir.path(), "GENBBS", "From: A FRIEND\nSubject: mine\n\nmy own words\n%%\n"));
    const std::string mine = dir.read("GENBBS.hg");
    dir.write("GENBBS.QWK", packetOf({inConference(0, "1")}));
    expectBothRefuse(dir, 1,
                     "GENBBS.hg was not made from a packet of GENBBS: it is kept, nothing written (grabtool "
                     "import --replace GENBBS.QWK replaces it)\n",
                     mergingErrors());
    EXPECT_EQ(dir.read("GENBBS.hg"), mine);
    EXPECT_FALSE(dir.exists("GENBBS.qwkmap"));

    // --replace overrides, and keeps what it replaced.
    ProgramRun replaced = grabtool(dir, {"import", "--replace", "GENBBS.QWK"});
    EXPECT_EQ(replaced.status, 0);
    EXPECT_NE(replaced.out.find("; the previous files kept as GENBBS.old.hg."), std::string::npos) << replaced.out;
    EXPECT_EQ(dir.read("GENBBS.old.hg"), mine);
    // The one record is now the packet's; the text from before is found only under GENBBS.old.hg.
    EXPECT_EQ(dumpGrab(dir, "GENBBS").size(), 1u);
}

TEST(QwkImportSafety, APacketOfNothingReplacesNothing) {
    ScratchDir dir("novu-qwk");
    dir.write("GENBBS.QWK", packetOf({inConference(0, "1")}));
    ASSERT_EQ(grabtool(dir, {"import", "GENBBS.QWK"}).status, 0);
    const std::vector<std::string> before = dir.names();
    const std::string grab = dir.read("GENBBS.hg");
    // Two ways to hold no message: MESSAGES.DAT is absent, or it has its first block of 128 bytes
    // followed by 256 bytes that form no message.
    for (const Members& nothing : std::vector<Members>{
             {{"CONTROL.DAT", controlDat({})}},
             {{"CONTROL.DAT", controlDat({})}, {"MESSAGES.DAT", std::string(128, ' ') + std::string(256, 'x')}}}) {
        dir.write("GENBBS.QWK", archiveOf(nothing));
        ProgramRun run = runProgram(GRABTOOL_EXE, {"import", "GENBBS.QWK"}, dir.path(), "", mergingErrors());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(": no message could be read from it"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("GENBBS.hg is kept, nothing written"), std::string::npos) << run.out;
        // The packet was overwritten under its old name, so the listing from before still applies:
        // an added map, backup or temporary file would make it differ.
        EXPECT_EQ(dir.names(), before);
        EXPECT_EQ(dir.read("GENBBS.hg"), grab);
    }
}

TEST(QwkImportSafety, TheGenerationReplacedIsKept) {
    ScratchDir dir("novu-qwk");
    dir.write("GENBBS.QWK", packetOf({inConference(0, "1")}));
    ASSERT_EQ(grabtool(dir, {"import", "GENBBS.QWK"}).status, 0);
    // Stands in for what a reader leaves beside the grab file; the next import has to move it
    // along with the other two.
    dir.write("GENBBS.rdx", "\x01");
    const std::string grab = dir.read("GENBBS.hg");
    const std::string map = dir.read("GENBBS.qwkmap");
    dir.write("GENBBS.QWK", packetOf({inConference(0, "1"), inConference(0, "2")}));
    ProgramRun run = grabtool(dir, {"import", "GENBBS.QWK"});
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("; the previous files kept as GENBBS.old.hg, GENBBS.old.qwkmap and GENBBS.old.rdx."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(dir.read("GENBBS.old.hg"), grab);
    EXPECT_EQ(dir.read("GENBBS.old.qwkmap"), map);
    EXPECT_EQ(dir.read("GENBBS.old.rdx"), "\x01");
    // Moved and not copied: the new grab file starts without the old one's .rdx.
    EXPECT_FALSE(dir.exists("GENBBS.rdx"));
    EXPECT_EQ(dumpGrab(dir, "GENBBS").size(), 2u);
    // The generation before goes when the next one is kept.
    dir.write("GENBBS.QWK", packetOf({inConference(0, "3")}));
    ASSERT_EQ(grabtool(dir, {"import", "GENBBS.QWK"}).status, 0);
    // Two messages identify the second generation; the first had one and is gone.
    EXPECT_EQ(dumpGrab(dir, "GENBBS.old").size(), 2u);
    // The second generation had no .rdx. If the first one's stayed behind, it would lie beside a
    // grab file it does not belong to.
    EXPECT_FALSE(dir.exists("GENBBS.old.rdx"));
}

}  // namespace
}  // namespace novu::test
