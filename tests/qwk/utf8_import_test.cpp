// UTF-8 from the board: a packet with UTF-8 messages (Polish, Cyrillic,
// Greek, Japanese, an emoji, a combining accent) beside code page ones,
// imported field by field; long lines wrapped; threads by Message-ID; the
// keys boards write in HEADERS.DAT; WhenWritten's zone; the map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "packet/board_conferences.h"
#include "packet/grab_record.h"
#include "qwk/headers_file.h"
#include "qwk/qwk_fields.h"
#include "qwk/qwk_import.h"
#include "qwk/qwk_map.h"
#include "support/qwk_packet.h"
#include "support/scratch_dir.h"

namespace novu::test {
namespace {

struct Record {
    MessageHeader header;
    std::vector<std::string> lines;
    std::string body() const {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "|" : "") + lines[i];
        return text;
    }
};

std::vector<Record> recordsOf(const std::string& grab) {
    std::vector<Record> records;
    const auto* bytes = reinterpret_cast<const unsigned char*>(grab.data());
    std::size_t at = 0;
    while (at + kHeaderSize <= grab.size()) {
        Record r;
        r.header = decodeHeader(bytes + at);
        at += kHeaderSize;
        for (uint16_t k = 0; k < r.header.lineCount && at < grab.size(); ++k) {
            r.lines.push_back(grab.substr(at + 1, bytes[at]));
            at += 1 + bytes[at];
        }
        records.push_back(r);
    }
    return records;
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string joined(const std::string& word, int times) {
    std::string out = word;
    for (int i = 1; i < times; ++i) out += " " + word;
    return out;
}

// 300 characters of Greek words, 100 Japanese ones without a blank.
const std::string kGreek = repeat("Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. ", 8) + "Ξεσκεπάζω την ψυχοφθ";
const std::string kJapanese = repeat("日本語のテキストです", 10);
// 300 bytes of code page words ("Köln"), a colour sequence first.
const std::string kColourLine = "\x1b[1;33m" + joined("K\x94ln", 60);

QwkTestMessage utf8Message(const std::string& number, uint16_t conference, const Utf8Fields& fields,
                           const std::vector<std::string>& lines) {
    QwkTestMessage m;
    m.number = number;
    m.conference = conference;
    makeUtf8(m, fields, lines);
    return m;
}

QwkTestMessage cp437Message(const std::string& number, uint16_t conference, const std::string& reference,
                            const std::vector<std::string>& lines) {
    QwkTestMessage m;
    m.number = number;
    m.conference = conference;
    m.reference = reference;
    m.subject = "Message " + number;
    m.text = qwkLines(lines);
    return m;
}

QwkTestControl boardControl() {
    QwkTestControl control;
    control.conferences = {{0, "Main Board"}, {7, "Programming"}, {1001, "Café Ecke"}};  // UTF-8 in CONTROL.DAT
    return control;
}

// The board's packet, in this order on the board: a chain linked only by
// In-Reply-To comes replies first.
std::vector<QwkTestMessage> boardMessages() {
    std::vector<QwkTestMessage> list;
    list.push_back(utf8Message("101", 7,
                               {"Paweł Żółtowski-Gęślańśki z Łodzi", "Wszyscy", "Zażółć gęślą jaźń", "<101@GENBBS>", ""},
                               {"Zażółć gęślą jaźń.", "Cafe\u0301 na rogu."}));
    QwkTestMessage cp = cp437Message("102", 7, "", {"Gr\x81\xE1" "e!", kColourLine});
    cp.from = "J\x94rg";
    cp.subject = "Gr\x81\xE1" "e aus K\x94ln";
    list.push_back(cp);
    list.push_back(utf8Message("103", 7,
                               {"Иван Петров", "Paweł Żółtowski-Gęślańśki z Łodzi",
                                "Re: Съешь ещё этих мягких французских булок", "<103@GENBBS>", "<101@GENBBS>"},
                               {"Съешь же ещё этих мягких французских булок, да выпей чаю."}));
    list.push_back(utf8Message("106", 7,
                               {"Émilie", "山田太郎", "Re: Thanks for the tip, my friend \U0001F44D\U0001F44D", "",
                                "<105@GENBBS>"},
                               {"\U0001F44D ok"}));
    QwkTestMessage japanese =
        utf8Message("105", 7, {"山田太郎", "Γιώργος", "日本語のテキストです", "<105@GENBBS>", "<104@GENBBS>"}, {kJapanese});
    japanese.headers.erase(japanese.headers.begin() + 4);  // no Subject: the header's 25 bytes are all there is
    list.push_back(japanese);
    list.push_back(utf8Message("104", 7,
                               {"Γιώργος", "ALL", "Re: Crème brûlée, un très bon ! cafe\u0301 au lait", "<104@GENBBS>", ""},
                               {kGreek}));
    // A code page message answering by Message-ID what its reference
    // number does not name, and one whose Message-ID answered is not here.
    QwkTestMessage byId = cp437Message("107", 7, "102", {"text of 107"});
    byId.headers = {"Message-ID: <107@GENBBS>", "In-Reply-To: <101@GENBBS>"};
    list.push_back(byId);
    QwkTestMessage byNumber = cp437Message("108", 7, "102", {"text of 108"});
    byNumber.headers = {"In-Reply-To: <nowhere@elsewhere>"};
    list.push_back(byNumber);
    list.push_back(utf8Message("1", 1001, {"Kasia", "ALL", "Dzień dobry", "", ""}, {"Dzień dobry!"}));
    list.push_back(cp437Message("2", 1001, "", {"Guten Tag"}));
    // A CHRS kludge and no section: UTF-8 all the same, split at LF only
    // (テ is E3 83 86, あ E3 81 82).
    QwkTestMessage chrs = cp437Message("3", 0, "", {});
    chrs.text = "Subject: テストです\n\x01MSGID: 2:240/1 1a2b3c4d\n\x01" "CHRS: UTF-8 4\nПривет, мир! あ\n";
    list.push_back(chrs);
    return list;
}

qwk::Conversion convert(const std::vector<QwkTestMessage>& messages, std::string& grab) {
    qwk::PacketFiles files;
    files.members["CONTROL.DAT"] = controlDat(boardControl());
    files.members["MESSAGES.DAT"] = messagesDat(messages);
    files.members["HEADERS.DAT"] = headersDat(messages);
    return qwk::convertPacket(files, [&grab](const unsigned char* bytes, std::size_t size) {
        grab.append(reinterpret_cast<const char*>(bytes), size);
    });
}

TEST(Utf8Import, FieldByField) {
    std::string grab;
    qwk::Conversion c = convert(boardMessages(), grab);
    EXPECT_EQ(c.problems.summary(), "no problems");
    EXPECT_FALSE(c.renumbered);
    std::vector<Record> records = recordsOf(grab);

    struct Expected {
        std::string conference;
        uint16_t number;
        bool utf8;
        std::string from, to, subject;
        uint16_t replyTo, nextReply, firstReply;
        std::string body;
    };
    const std::string greek1 = "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. Ξεσκεπάζω";
    const std::string greek2 = "την ψυχοφθόρα βδελυγμία. Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. Ξεσκεπάζω την";
    const std::string greek3 = "ψυχοφθόρα βδελυγμία. Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. Ξεσκεπάζω την ψυχοφθόρα";
    const std::string greek4 = "βδελυγμία. Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. Ξεσκεπάζω την ψυχοφθ";
    // 39 wide characters take 78 columns: the 40th would pass column 79.
    const std::string japanese = kJapanese.substr(0, 39 * 3) + "|" + kJapanese.substr(39 * 3, 39 * 3) + "|" +
                                 kJapanese.substr(78 * 3);
    const std::string words16 = joined("K\x94ln", 16);
    const std::vector<Expected> expected = {
        // The fields cut between characters: 30, 30 and 40 bytes at most.
        {"Programming", 101, true, "Paweł Żółtowski-Gęślań", "Wszyscy", "Zażółć gęślą jaźń", 0, 0, 103,
         "Zażółć gęślą jaźń.|Cafe\u0301 na rogu."},
        {"Programming", 103, true, "Иван Петров", "Paweł Żółtowski-Gęślań", "Re: Съешь ещё этих мягк", 101, 107, 0,
         "Съешь же ещё этих мягких французских булок, да выпей чаю."},
        {"Programming", 107, false, "SYSOP", "ALL", "Message 107", 101, 0, 0, "text of 107"},  // the ID over the number
        {"Programming", 102, false, "J\x94rg", "ALL", "Gr\x81\xE1" "e aus K\x94ln", 0, 0, 108,
         "Gr\x81\xE1" "e!|\x1b[1;33m" + words16 + "|" + words16 + "|" + words16 + "|" + joined("K\x94ln", 12)},
        {"Programming", 108, false, "SYSOP", "ALL", "Message 108", 102, 0, 0, "text of 108"},
        // The chain, in its order: the accent stays with its letter.
        {"Programming", 104, true, "Γιώργος", "ALL", "Re: Crème brûlée, un très bon ! caf", 0, 0, 105,
         greek1 + "|" + greek2 + "|" + greek3 + "|" + greek4},
        {"Programming", 105, true, "山田太郎", "Γιώργος", "日本語のテキスト", 104, 0, 106, japanese},
        {"Programming", 106, true, "Émilie", "山田太郎", "Re: Thanks for the tip, my friend \U0001F44D", 105, 0, 0,
         "\U0001F44D ok"},
        // UTF-8 records name a conference whose first word is not ASCII by
        // its number, the answer the board takes.
        {"1001 Café Ecke", 1, true, "Kasia", "ALL", "Dzień dobry", 0, 0, 0, "Dzień dobry!"},
        {"Caf\x82 Ecke", 2, false, "SYSOP", "ALL", "Message 2", 0, 0, 0, "Guten Tag"},
        {"Main Board", 3, true, "SYSOP", "ALL", "テストです", 0, 0, 0, "Привет, мир! あ"},
    };
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const MessageHeader& h = records[i].header;
        const Expected& e = expected[i];
        EXPECT_EQ(h.conference, e.conference);
        EXPECT_EQ(h.messageNumber, e.number);
        EXPECT_EQ((h.flags & kFlagUtf8) != 0, e.utf8);
        EXPECT_EQ(h.from, e.from);
        EXPECT_EQ(h.to, e.to);
        EXPECT_EQ(h.subject, e.subject);
        EXPECT_EQ(h.replyTo, e.replyTo);
        EXPECT_EQ(h.nextReply, e.nextReply);
        EXPECT_EQ(h.firstReply, e.firstReply);
        EXPECT_EQ(records[i].body(), e.body);
    }

}

TEST(Utf8Import, CodePagePacketsStayAsTheyWere) {
    // No UTF-8 anywhere: no flag, no utf8 line in the map.
    std::vector<QwkTestMessage> messages = {cp437Message("1", 7, "", {"Gr\x81\xE1" "e"})};
    std::string grab;
    qwk::Conversion c = convert(messages, grab);
    EXPECT_FALSE(c.map.utf8);
    EXPECT_EQ(qwk::formatQwkMap(c.map).find("utf8"), std::string::npos);
    std::vector<Record> records = recordsOf(grab);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].header.flags, 0);
    EXPECT_EQ(records[0].body(), "Gr\x81\xE1" "e");
}

// The keys boards write for the same field: their own name goes first
// wherever it stands.
TEST(Utf8Import, HeadersKeyVariants) {
    const std::string text =
        "[80]\r\nFrom: Other Name\r\nSender: Full Name\r\n\r\n"
        "[100]\r\nFrom: Only From\r\nRecipient: Only Recipient\r\n\r\n"
        "[180]\r\nRecipient: Second\r\nTo: First\r\nRFC822MSGID: <other@x>\r\nMessage-ID: <own@x>\r\n\r\n"
        "[200]\nRFC822MSGID: <reader@x>\nIn-Reply-To:   <parent@x>  \nConference: 7\n\n"
        "[280]\nsender = lower case\nconference: GENERAL\nutf8: TRUE\n\n"
        "[300]\nConference: 70000\nSubject: S\n\n"
        "[380]\nOrganization: A board\nX-FTN-AREA: FOO\nFormat = flowed\n\n";
    qwk::HeadersIndex index(text);
    auto field = [&](uint64_t offset, const std::string& name) -> std::string {
        std::optional<qwk::ExtendedHeader> h = index.find(offset);
        if (!h) return "(no section)";
        auto shown = [](const std::optional<std::string>& v) { return v ? *v : std::string("-"); };
        if (name == "From") return shown(h->from);
        if (name == "To") return shown(h->to);
        if (name == "Message-ID") return shown(h->messageId);
        if (name == "In-Reply-To") return shown(h->inReplyTo);
        if (name == "Utf8") return h->utf8 ? "true" : "false";
        return h->conference ? std::to_string(*h->conference) : std::string("-");
    };
    struct Case {
        uint64_t offset;
        std::string field, value;
    };
    for (const Case& k : std::vector<Case>{
             {0x80, "From", "Full Name"},
             {0x100, "From", "Only From"},
             {0x100, "To", "Only Recipient"},
             {0x180, "To", "First"},
             {0x180, "Message-ID", "<own@x>"},
             {0x200, "Message-ID", "<reader@x>"},
             {0x200, "In-Reply-To", "<parent@x>"},
             {0x200, "Conference", "7"},
             {0x280, "From", "lower case"},
             {0x280, "Conference", "-"},  // an area tag
             {0x280, "Utf8", "true"},
             {0x300, "Conference", "-"},  // past 16 bits
             {0x380, "From", "(no section)"},  // only keys the import does not use
         }) {
        SCOPED_TRACE(std::to_string(k.offset) + " " + k.field);
        EXPECT_EQ(field(k.offset, k.field), k.value);
    }
}

// WhenWritten's zone: the date comes in this machine's time (here UTC).
TEST(Utf8Import, WhenWrittenWithItsZone) {
    const char* before = std::getenv("TZ");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    struct Case {
        std::string value, date;  // "" for none
    };
    for (const Case& k : std::vector<Case>{
             {"20240315134500-0500  412c", "2024-03-15 18:45"},
             {"20240315134500+0130", "2024-03-15 12:15"},
             {"20240315134500Z", "2024-03-15 13:45"},
             {"20231231233000-0100", "2024-01-01 00:30"},
             {"20240315134500  412c", "2024-03-15 18:45"},  // the zone word: US, 300 minutes west
             {"20240315134500  c12c", "2024-03-15 17:45"},  // the same with daylight saving
             {"20240315134500  903c", "2024-03-15 11:45"},  // east, 60 minutes and daylight saving
             {"20240315134500  003c", "2024-03-15 12:45"},  // 60 minutes as it stands
             {"20240315134500  0000", "2024-03-15 13:45"},  // no zone: as written
             {"20240315134500", "2024-03-15 13:45"},
             {"202403151345", "2024-03-15 13:45"},
             {"2024031513", ""},
             {"20241315134500-0500", ""},
         }) {
        SCOPED_TRACE(k.value);
        std::optional<qwk::QwkDate> d = qwk::parseWhenWritten(k.value);
        char text[32] = "";
        if (d) std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", d->year, d->month, d->day, d->hour, d->minute);
        EXPECT_EQ(std::string(text), k.date);
    }
    if (before != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// The map keeps the IDs and the UTF-8 board; a map of an earlier version,
// without either, reads as of a board that sent neither.
TEST(Utf8Import, MapKeepsIdsAndReadsOlderMaps) {
    // The import's: the IDs for the replies, and that the board sent UTF-8.
    std::string grab;
    qwk::Conversion c = convert(boardMessages(), grab);
    EXPECT_TRUE(c.map.utf8);
    ASSERT_EQ(c.map.messages.size(), 11u);
    EXPECT_EQ(qwk::messageIdOf(c.map, 0), "<101@GENBBS>");
    EXPECT_EQ(qwk::messageIdOf(c.map, 2), "<107@GENBBS>");
    EXPECT_EQ(qwk::messageIdOf(c.map, 3), "");
    EXPECT_EQ(c.map.conferences[2].name, "Caf\x82 Ecke");  // the map stays in the code page

    qwk::QwkMap map;
    map.fingerprint = "0123456789abcdef";
    map.packetFile = "GENBBS.QWK";
    map.bbsId = "GENBBS";
    map.utf8 = true;
    map.conferences = {{7, 7, "Programming"}};
    map.messages = {{7, 101, 101, false}, {7, 102, 102, true}};
    map.messageIds = {"<101@GENBBS>", ""};
    const std::string text = qwk::formatQwkMap(map);
    EXPECT_NE(text.find("\nheaders 0\nutf8 1\nconference 7 7 Programming\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nmessage 7 101 101 0 <101@GENBBS>\nmessage 7 102 102 1\n"), std::string::npos) << text;
    qwk::QwkMap back = qwk::parseQwkMap(text, "x");
    EXPECT_TRUE(back.utf8);
    ASSERT_EQ(back.messages.size(), 2u);
    EXPECT_EQ(qwk::messageIdOf(back, 0), "<101@GENBBS>");
    EXPECT_EQ(qwk::messageIdOf(back, 1), "");
    EXPECT_TRUE(back.messages[1].isPrivate);

    ScratchWorkingDir dir;
    dir.write("NEW.qwkmap", text);
    dir.write("OLD.qwkmap", "novu-qwkmap 1\npacket 0123456789abcdef GENBBS.QWK\nbbs GENBBS\nuser U\nqwke 0\n"
                            "headers 1\nconference 7 7 Programming\nmessage 7 101 101 0\n");
    EXPECT_TRUE(boardTakesUtf8("NEW", "7", std::nullopt));
    EXPECT_FALSE(boardTakesUtf8("OLD", "7", std::nullopt));
    EXPECT_FALSE(boardTakesUtf8("NONE", "7", std::nullopt));
    qwk::QwkMap old = qwk::readQwkMap("OLD.qwkmap");
    EXPECT_FALSE(old.utf8);
    ASSERT_EQ(old.messages.size(), 1u);
    EXPECT_TRUE(old.messageIds.empty());
}

}  // namespace
}  // namespace novu::test
