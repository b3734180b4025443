// Writes the seed corpora of the fuzz targets: fuzz_seeds DIR makes
// DIR/<target>/ with small inputs built by the project's own encoders and
// record generator, the same bytes on every run.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "grabtool_generate.h"
#include "packet/grab_record.h"
#include "packet/reply_packet.h"
#include "support/grab_bytes.h"
#include "support/qwk_packet.h"

namespace {

using Bytes = std::string;

std::string gDir;
int gWritten = 0;

void makeDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

void seed(const std::string& target, int number, const Bytes& bytes) {
    makeDir(gDir + "/" + target);
    std::string path = gDir + "/" + target + "/seed-" + std::to_string(number);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ++gWritten;
}

Bytes generated(uint32_t count, uint64_t seedNumber, uint16_t minLines, uint16_t maxLines,
                unsigned unlisted = 10, unsigned longLines = 2, bool utf8 = false) {
    novu::GrabGenOptions options;
    options.utf8 = utf8;
    options.count = count;
    options.seed = seedNumber;
    options.minLines = minLines;
    options.maxLines = maxLines;
    options.unlistedPerMille = unlisted;
    options.longLinePerMille = longLines;
    std::vector<unsigned char> bytes = novu::generateGrabBytes(options);
    return Bytes(bytes.begin(), bytes.end());
}

// A record that carries what a hostile host might send: terminal sequences
// in every text field and in the body, length bytes beyond their fields.
Bytes hostileRecord() {
    novu::MessageHeader h;
    h.conference = "\x1b]0;pwned\x07";
    h.conferenceNumber = 3;
    h.messageNumber = 65535;
    h.flags = 0xFF;
    h.from = "\x1b[1;31mRED\x1b[0m";
    h.to = "DEMO USER";
    h.subject = "\x1b[2J\x1b[H\x9b" "6n\x1bP$q\x1b\\ tail";
    h.year = 255;
    h.month = 13;
    h.day = 0;
    h.replyTo = 1;
    h.nextReply = 1;
    h.firstReply = 1;
    std::vector<Bytes> body = {"\x1b]52;c;Y2xpcA==\x07", "\x1b[6n", "plain line", "\t tab\x7f del\r",
                               std::string(255, '\x1b'), ""};
    h.lineCount = static_cast<uint16_t>(body.size());
    Bytes bytes = novu::test::headerBytes(h);
    bytes[0] = static_cast<char>(0xFF);   // length bytes past their fields
    bytes[25] = static_cast<char>(0x40);
    bytes[87] = static_cast<char>(0x80);
    return bytes + novu::test::bodyBytes(body);
}

// lineCount 65535 with a body of three lines.
Bytes shortBody() {
    novu::MessageHeader h;
    h.conference = "Chat";
    h.conferenceNumber = 1;
    h.from = "ANNA";
    h.to = "ALL";
    h.subject = "Cut short";
    return novu::test::recordBytes(h, {"one", "two", "three"}, 0xFFFF);
}

// bits: 0x40 for a KOI8-R terminal, 0x20 for a narrow one, kept in the
// count byte beside the count of keys (taken modulo 17).
Bytes displayState(uint8_t screen, uint8_t list, uint16_t top, uint8_t row, uint16_t first, uint8_t marks,
                   const Bytes& keys = "", uint8_t bits = 0) {
    Bytes state;
    state += static_cast<char>(screen);
    state += static_cast<char>(list);
    state += static_cast<char>(top & 0xFF);
    state += static_cast<char>(top >> 8);
    state += static_cast<char>(row);
    state += static_cast<char>(first & 0xFF);
    state += static_cast<char>(first >> 8);
    state += static_cast<char>(marks);
    std::size_t count = keys.size();
    while ((count & 0x60) != bits) count += 17;
    state += static_cast<char>(count);
    return state + keys;
}

Bytes keysInput(uint8_t flags, uint8_t marker, uint8_t maxLength, const Bytes& initial, const Bytes& stream) {
    Bytes input;
    input += static_cast<char>(flags);
    input += static_cast<char>(marker);
    input += static_cast<char>(maxLength);
    input += static_cast<char>(initial.size());
    return input + initial + stream;
}

Bytes recountInput(bool withText, const Bytes& headerBytes, const Bytes& text) {
    Bytes input;
    input += static_cast<char>(withText ? 1 : 0);
    input += static_cast<char>(headerBytes.size() & 0xFF);
    input += static_cast<char>(headerBytes.size() >> 8);
    return input + headerBytes + text;
}

Bytes replyHeader(uint16_t lines) {
    novu::ReplyHeader h;
    h.conference = "CHAT";
    h.subject = "Re: the meeting";
    h.to = "ANNA BERG";
    h.from = "DEMO USER";
    h.replyTo = 17;
    h.lineCount = lines;
    Bytes bytes(novu::kReplyHeaderSize, '\0');
    novu::encodeReplyHeader(h, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}


// Input of fuzz_qwk without an archive: flags, the 24-bit lengths of
// CONTROL.DAT and HEADERS.DAT, those files, then MESSAGES.DAT.
Bytes qwkFiles(uint8_t flags, const Bytes& control, const Bytes& headers, const Bytes& messages) {
    Bytes out(1, static_cast<char>(flags & ~1));
    for (std::size_t n : {control.size(), headers.size()}) {
        for (int k = 0; k < 3; ++k) out += static_cast<char>((n >> (8 * k)) & 0xFF);
    }
    return out + control + headers + messages;
}

// A few QWK messages with the quirks the importer knows.
std::vector<novu::test::QwkTestMessage> qwkMessages() {
    using novu::test::QwkTestMessage;
    using novu::test::qwkLines;
    QwkTestMessage a;
    a.number = "1234";
    a.conference = 7;
    a.reference = "1200";
    a.text = qwkLines({"Hello, this is line one.", "Second line.", std::string(300, 'x')});
    QwkTestMessage b;
    b.status = '*';
    b.number = "1235";
    b.reference = "1234";
    b.conference = 7;
    b.fieldPad = '\0';
    b.text = "To: A Long Name For The Recipient Here\xE3Subject: A long subject from a kludge line\xE3\xE3"
             "body\nwith LF\r\nand CR LF\xE3";
    QwkTestMessage c;
    c.number = "99999";
    c.conference = 99;
    c.conferenceHigh = 0x20;
    c.date = "1-5-2024";
    c.text = "\xC3\xBC utf-8\n\xE3\x81\x81\n";
    QwkTestMessage d;
    d.blocks = "77";
    d.text = qwkLines({"count past the end"});
    return {a, b, c, d};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    gDir = argv[1];
    makeDir(gDir);

    // Grab files: generated packets of several shapes, and damaged ones.
    const std::vector<Bytes> grabs = {
        "",
        Bytes(100, 'x'),
        generated(1, 1, 0, 0),
        generated(3, 2, 1, 4),
        generated(9, 3, 0, 3, 200),
        generated(24, 4, 0, 2, 100, 0),
        generated(12, 5, 2, 6, 0, 300),
        hostileRecord(),
        shortBody(),
        generated(2, 6, 1, 2) + hostileRecord() + Bytes(60, '\0'),
        generated(12, 9, 0, 6, 0, 300, true),
        generated(3, 10, 1, 3, 0, 2, true) + generated(3, 10, 1, 3) + hostileRecord(),
    };
    int n = 0;
    for (const Bytes& grab : grabs) {
        seed("fuzz_index", n++, grab);
    }
    n = 0;
    for (const Bytes& grab : grabs) {
        seed("fuzz_display", n++, displayState(5, 5, 0, 0, 0, 0x01) + grab);
    }
    seed("fuzz_display", n++, displayState(0, 0, 3, 2, 1, 0xA5) + hostileRecord() + hostileRecord());
    seed("fuzz_display", n++, displayState(180, 17, 65530, 7, 0, 0xFF) + shortBody());
    seed("fuzz_display", n++, displayState(0, 5, 40, 0, 0, 0x00) + generated(30, 7, 20, 60));
    // Reader keys: arrows, pages, Home, scrolling, marks, Alt-U, questions.
    static const char kMoves[] = "\0P\r\r \b\n<>dDuU\0Q";
    static const char kPages[] = "\0I\0G\0H\0\x16" "c\x1b \0Q\0Qq";
    const Bytes moves(kMoves, sizeof kMoves - 1);
    const Bytes pages(kPages, sizeof kPages - 1);
    seed("fuzz_display", n++, displayState(5, 5, 0, 0, 0, 0x21, moves) + generated(30, 8, 0, 40, 100));
    seed("fuzz_display", n++, displayState(5, 5, 0, 0, 0, 0x21, pages) + generated(30, 8, 0, 40, 100));
    seed("fuzz_display", n++, displayState(5, 2, 0, 0, 0, 0x00, moves) + shortBody() + hostileRecord());
    // UTF-8 records on a UTF-8 terminal, a KOI8-R one and narrow ones.
    const Bytes utf8Grab = generated(30, 11, 0, 40, 100, 300, true);
    for (uint8_t bits : {0x00, 0x40, 0x20, 0x60}) {
        seed("fuzz_display", n++, displayState(5, 5, 0, 0, 0, 0x21, moves, bits) + utf8Grab);
    }

    // Configurations: valid ones and near misses.
    const std::vector<Bytes> configs = {
        "DEMO USER\n/usr/bin/nano\n25\n8\n\"> \"\n",
        "; comment\n\nsysop\r\n/bin/vi\r\n50 rows\r\n020\r\n>\r\n",
        "A\nB\n+25\n-3\nX\n",
        "A\nB\n4294967316\n8\nX\n",
        "A\nB\n25\n21\nX\n",
        "A\nB\n22\n20\nX\n",
        "A NAME THAT IS FAR LONGER THAN THIRTY CHARACTERS\n/bin/true\n25\n8\n\"\"\n",
        "A\nB\n25\n8\nno line feed",
        "A\nB\n25\x1a\n8\nX\n",
        std::string(130, 'n') + "\n/bin/true\n25\n8\n\" quoted \"\n",
        "\x84\x94\x81 user\n/e\n200\n3\n\"\n",
    };
    n = 0;
    for (const Bytes& config : configs) {
        seed("fuzz_config", n++, config);
    }

    // Key streams: the terminals' forms of the keys, lone Escape with and
    // without the wait, Alt-U, erase bytes, UTF-8, unknown and cut sequences.
    const uint8_t kNoMarker = 0xFF;
    n = 0;
    seed("fuzz_keys", n++, keysInput(0x00, kNoMarker, 68, "", "notes.txt\r"));
    seed("fuzz_keys", n++, keysInput(0x13, kNoMarker, 30, "Chat", "\x1b[D\x1b[Dx\x1bOH\x1b[3~\x1b[F\x7f" "ab\r"));
    seed("fuzz_keys", n++, keysInput(0x49, 0xFE, 30, "A subject of exactly forty characters!!!",
                                     "\x1b\xfe\x1b[1~\x1b[4~\x08\x08zz\x1bu\x1b[5;5A\r"));
    seed("fuzz_keys", n++, keysInput(0x05, kNoMarker, 10, "Yes", "\xc3\xa4\xc3\xb6\xe2\x94\x80\xf0\x9f\x98\x80\x1b[[A\r"));
    seed("fuzz_keys", n++, keysInput(0x57, 0x01, 10, "Yes", "\x1b\x01\x1b[\x01\x1b[1\x01\x7f\x7f\x7fno\x1b"));
    seed("fuzz_keys", n++, keysInput(0xE8, kNoMarker, 60, "", "\x1b[200~paste\x1b[201~\x1b[?1;2c\x1b[Z\x02\x06\x01\x04\x13\x11"));
    seed("fuzz_keys", n++, keysInput(0x20, kNoMarker, 20, "ab\x1b[1mcd\x07", "\x1b[H\x1b[3~\r"));
    seed("fuzz_keys", n++, keysInput(0x31, kNoMarker, 40, "", std::string(1, '\0') + "\x1bOA\x1bOP\x1b[15~\x1b[24~\x1bOZ\r"));

    // Reply packets: headers of 132 bytes and others, text files of the
    // counting table's shapes.
    n = 0;
    seed("fuzz_recount", n++, recountInput(true, replyHeader(0), "one line\nsecond line\nno line feed"));
    seed("fuzz_recount", n++, recountInput(true, replyHeader(9), std::string(126, 'a') + "\n" + std::string(125, 'b') + "\n"));
    seed("fuzz_recount", n++, recountInput(true, replyHeader(1), std::string(126, 'c')));
    seed("fuzz_recount", n++, recountInput(true, replyHeader(2), "crlf\r\nline\r\n\x1a" "after the end\n"));
    seed("fuzz_recount", n++, recountInput(true, replyHeader(3), ""));
    seed("fuzz_recount", n++, recountInput(false, replyHeader(4), ""));
    seed("fuzz_recount", n++, recountInput(true, replyHeader(5).substr(0, 131), "short header\n"));
    seed("fuzz_recount", n++, recountInput(true, replyHeader(6) + "tail", "\n\n\n"));

    // QWK packets: the files alone, and as archives.
    n = 0;
    {
        using namespace novu::test;
        QwkTestControl control;
        control.countLine = "3";
        const Bytes controlText = controlDat(control);
        const Bytes messages = messagesDat(qwkMessages());
        const Bytes headers = "[80]\nUtf8 = false\nSender: Somebody\n\n[280]\nUtf8: true\nSubject: S\xC3\xBC\n"
                              "WhenWritten: 20240315134500-0500 412c\n";
        seed("fuzz_qwk", n++, qwkFiles(0, controlText, "", messages));
        seed("fuzz_qwk", n++, qwkFiles(2, controlText, headers, messages));
        seed("fuzz_qwk", n++, qwkFiles(0, "", headers, messages + "tail"));
        seed("fuzz_qwk", n++, qwkFiles(2, controlText, "", std::string(128, ' ') + std::string(256, '\xFF')));
        Bytes zip = archiveOf({{"CONTROL.DAT", controlText}, {"messages.dat", messages}, {"HEADERS.DAT", headers}});
        seed("fuzz_qwk", n++, "\x01" + zip);
        seed("fuzz_qwk", n++, "\x03" + archiveOf({{"GENBBS/CONTROL.DAT", controlText}, {"MESSAGES.DAT", messages}}));
        seed("fuzz_qwk", n++, "\x01" + archiveOf({{"../MESSAGES.DAT", messages}}));
        // Every conference number listed, and messages in the two a grab
        // file does not number.
        QwkTestControl all;
        all.conferences.clear();
        for (int number = 0; number <= 0xFFFF; ++number) all.conferences.emplace_back(number, "C");
        std::vector<QwkTestMessage> high = qwkMessages();
        high[0].conference = 0xFFFE;
        high[1].conference = 0xFFFF;
        seed("fuzz_qwk", n++, qwkFiles(0, controlDat(all), "", messagesDat(high)));
        // UTF-8 messages (Utf8 = true, LF line ends, a 300-character line, a
        // chain by In-Reply-To alone, a CHRS kludge) beside code page ones.
        std::vector<QwkTestMessage> utf8(3);
        makeUtf8(utf8[0], {"Paweł Żółtowski-Gęślańśki z Łodzi", "ALL", "Zażółć gęślą jaźń", "<1@X>", ""},
                 {"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. " + std::string(300, 'x'), "Cafe\u0301 \U0001F44D"});
        makeUtf8(utf8[1], {"山田太郎", "ALL", "日本語のテキストです、長い件名", "<2@X>", "<1@X>"}, {"日本語のテキストです"});
        utf8[2].number = "3";
        utf8[2].text = "\x01" "CHRS: UTF-8 4\nПривет\n\x1b[1;33m" + std::string(200, 'y') + "\n";
        for (QwkTestMessage& m : utf8) m.conference = 7;
        std::vector<QwkTestMessage> mixed = qwkMessages();
        mixed.insert(mixed.begin() + 1, utf8.begin(), utf8.end());
        seed("fuzz_qwk", n++, qwkFiles(0, controlText, headersDat(mixed), messagesDat(mixed)));
        seed("fuzz_qwk", n++, qwkFiles(2, controlText, headersDat(utf8), messagesDat(utf8)));

        // ZIP archives: deflated and stored members, a link, a directory,
        // a method not read, an encrypted member, a size that lies, a CRC
        // that does not match, one cut short.
        n = 0;
        seed("fuzz_zip", n++, zip);
        seed("fuzz_zip", n++, zipOf({{"CONTROL.DAT", controlText},
                                      {"MESSAGES.DAT", messages, true},
                                      {"LINK", "/etc/passwd", false, 0, 0120777},
                                      {"DIR/", ""},
                                      {"B.BZ2", "x", false, 12},
                                      {"SECRET", "x", false, 0, 0, 1},
                                      {"LIES", std::string(300, 'y'), true, 0, 0, 0, 7}}));
        Bytes badCrc = zipOf({{"MESSAGES.DAT", messages}});
        badCrc[14] ^= 1;
        badCrc[badCrc.find("PK\x01\x02") + 16] ^= 1;
        seed("fuzz_zip", n++, badCrc);
        seed("fuzz_zip", n++, zip.substr(0, zip.size() / 2));
        seed("fuzz_zip", n++, archiveOf({}));
    }

    std::printf("%d seeds in %s\n", gWritten, gDir.c_str());
    return 0;
}
