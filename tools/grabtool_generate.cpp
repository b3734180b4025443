/*
 * Makes artificial grab records from a seed and hands each one, as finished bytes, to a sink. A
 * loop writes either a lone bulletin or a thread of linked messages until the requested count is
 * reached. A thread is completed in memory before it is written, because later replies fill in
 * link fields of earlier headers. All steps share one random source, so the order of draws is part
 * of the result: adding, removing or moving one changes what follows for the same seed.
 */
#include "grabtool_generate.h"

#include <algorithm>

#include "frame/utf8_text.h"
#include "packet/grab_record.h"

namespace novu {

namespace {

// splitmix64: small, fast, and the same sequence everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    // The state only advances by a constant; the mixing is applied to a copy and never fed back.
    // The arithmetic relies on unsigned 64-bit wrap-around, which is well defined.
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0..n-1
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
    // lo..hi
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
    // True in p of 1000 cases: 150 means 15 percent, 0 never, 1000 or more always. One number is
    // drawn whatever p is, so changing a probability does not by itself shift the sequence.
    bool perMille(unsigned p) { return below(1000) < p; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) { return items[below(N)]; }

private:
    uint64_t state_;
};

struct Conference {
    const char* name;
    uint16_t number;
};

// The position in this list also selects the entry of kConferencesUtf8 and the counter in
// nextNumber_, so the order must match the UTF-8 list.
constexpr Conference kConferences[] = {
    {"General Chat", 1},   {"Modems & Lines", 2},  {"Pascal Corner", 4},
    {"Trading Post", 7},   {"Retro Games", 9},     {"Ham Shack", 12},
    {"Sysop Lounge", 15},  {"Writers Nook", 21},   {"Star Gazing", 33},
    {"Kitchen Table", 40},
};

// In code-page records the full names are not cut by fitted, so first and last name must fit the
// header field by themselves. The longest pair now takes 6 + 1 + 9 = 16 bytes, as in "Henrik
// Lindqvist".
const char* const kFirstNames[] = {
    "Anna",  "Bjorn", "Carla", "Dieter", "Elin",   "Frank", "Greta",  "Henrik",
    "Ines",  "Jonas", "Karin", "Lars",   "Maja",   "Nils",  "Olga",   "Per",
    "Rita",  "Sven",  "Tove",  "Ulf",    "Vera",   "Walt",  "Yvonne", "Axel",
    "Berit", "Conny", "Doris", "Erik",   "Fiona",  "Gus",   "Hilde",  "Ivar",
};

const char* const kLastNames[] = {
    "Lindqvist", "Marsh",    "Okafor",   "Brenner",  "Holm",    "Castell", "Dahl",
    "Eriksen",   "Falk",     "Grube",    "Hartmann", "Iversen", "Jaakko",  "Kowal",
    "Lund",      "Moreau",   "Nordby",   "Ostberg",  "Pike",    "Quist",   "Rask",
    "Sandoval",  "Thorsen",  "Uhl",      "Varga",    "Wendt",   "Ystad",   "Zell",
};

const char* const kSubjects[] = {
    "Help with my new modem",       "Best init string?",
    "Weekend meeting at the club",  "Selling: two floppy drives",
    "Line noise again",             "Recursion in Pascal",
    "Pointer trouble",              "Anyone up for a game tonight?",
    "Antenna on a balcony",         "Field day plans",
    "New file area open",           "Upload ratios",
    "Short story, part 2",          "Looking for beta readers",
    "Meteor shower Friday",         "Telescope for a beginner",
    "Bread without yeast",          "Soup season",
    "Old joystick wanted",          "High score list",
    "Callback door problems",       "Node 2 down for repairs",
    "Baud or bps?",                 "Cheap long-distance hours",
    "Ray tracing at 2 frames a day","Sorting 10,000 names",
    "Mailer setup questions",       "Happy new year everyone",
    "Lost my password",             "Poll: favourite keyboard",
};

// The words with code page 437 bytes must stay together at the end, one for each entry of
// kWordsUtf8, because kFirstLetteredWord is counted back from the end. The ñ is written in octal,
// \244, since a hex escape would swallow the following a as another digit.
const char* const kWords[] = {
    "the",     "a",        "and",     "to",      "of",      "it",      "is",
    "that",    "for",      "on",      "with",    "was",     "you",     "I",
    "modem",   "line",     "board",   "message", "file",    "program", "night",
    "really",  "think",    "maybe",   "always",  "never",   "again",   "tried",
    "works",   "slow",     "fast",    "cheap",   "old",     "new",     "friend",
    "weekend", "phone",    "bill",    "disk",    "manual",  "screen",  "keyboard",
    "compile", "loop",     "record",  "sky",     "cloud",   "recipe",  "oven",
    "story",   "chapter",  "radio",   "signal",  "noise",   "club",    "meeting",
    "thanks",  "sure",     "just",    "still",   "when",    "because", "but",
    "\x84rger",            // ärger
    "sch\x94n",            // schön
    "gr\x81\xe1",          // grüß
    "caf\x82",             // café
    "ma\244ana",           // mañana
    "\x86r",               // år
    "na\x8bve",            // naïve
};

// The texts of UTF-8 records: as many of each as in the code page's lists,
// so that the same draws make the same records in another script: Polish,
// Cyrillic, Greek, CJK, Korean, an emoji, a combining accent.
const char* const kConferencesUtf8[] = {
    "Ogólna rozmowa", "Модемы и линии", "Γωνιά Pascal", "交換所",        "Retro Gry",
    "Радиолюбители",  "Sysop Salon",    "작가의 방",    "Αστρονομία", "Küchentisch",
};
const char* const kFirstNamesUtf8[] = {
    "Anna",   "Łukasz", "Карла",  "Dieter",  "Ελένη", "太郎",   "Greta", "Henryk",
    "Inès",   "Jonas",  "Карина", "Lars",    "Маја",  "Nils",   "Ольга", "Πέτρος",
    "Rita",   "Świętosław", "花子", "Ulf",   "Vera",  "민준",   "Yvonne", "Axel",
    "Berit",  "Conny",  "Дарья",  "Erik",    "Fiona", "Gus",    "Hilde", "Ζωή",
};
const char* const kLastNamesUtf8[] = {
    "Lindqvist", "Wójcik",  "Okafor",   "Brenner",  "Παπαδόπουλος", "Castell", "山田",
    "Eriksen",   "Falk",    "Grube",    "Hartmann", "Иванов",       "Jaakko",  "Kowalczyk",
    "Lund",      "Moreau",  "Nordby",   "Østberg",  "Pike",         "김",      "Rask",
    "Sandoval",  "Thorsen", "Uhl",      "Varga",    "Żółkiewski",   "Ystad",   "Zell",
};
const char* const kSubjectsUtf8[] = {
    "Pomoc z nowym modemem",         "Лучшая строка инициализации?",
    "Συνάντηση το Σάββατο",          "Sprzedam: dwie stacje dyskietek",
    "回線ノイズがまた",                "Rekurencja w Pascalu",
    "Проблемы с указателями",        "Ποιος παίζει απόψε;",
    "Antena na balkonie",            "Field day 😀",
    "Nowy dział plików",             "Соотношение загрузок",
    "短編小説、第二部",                "Szukam czytelników",
    "Rój meteorów w piątek",         "Τηλεσκόπιο για αρχάριο",
    "Chleb bez drożdży",             "Сезон супов",
    "Szukam starego joysticka",      "최고 점수 목록",
    "Problemy z callbackiem",        "Węzeł 2 w naprawie",
    "Baud czy bps?",                 "Tanie godziny międzymiastowe",
    "Raytracing: 2 klatki na dzień", "Sortowanie 10 000 nazw",
    "Konfiguracja mailera",          "С Новым годом всех",
    "Zapomniałem hasła",             "Ankieta: ulubiona klawiatura",
};
// These take the places of the last words of kWords. The accented café here ends in a plain e and
// a separate combining accent, two code points, so a cut between characters can part them.
const char* const kWordsUtf8[] = {
    "żółw", "Привет", "Ελλάδα", "日本語", "😀", "cafe\xcc\x81", "мир",
};

// Plain ASCII, so the same list serves both kinds of record.
const char* const kSignOffs[] = {
    "Regards,", "Cheers,", "73,", "Take care,", "See you on the board,", "Bye for now,",
};

// The initials are kept apart from the name because replies put them before quoted lines.
struct Person {
    std::string name;
    std::string initials;
};

// One index is used for both lists of a pair, so a missing entry would mean reading past the end
// of the shorter one. Adding a text to one list requires a partner in the other.
static_assert(std::size(kConferencesUtf8) == std::size(kConferences));
static_assert(std::size(kFirstNamesUtf8) == std::size(kFirstNames));
static_assert(std::size(kLastNamesUtf8) == std::size(kLastNames));
static_assert(std::size(kSubjectsUtf8) == std::size(kSubjects));

// The words of the code page's list at the end, which hold its letters,
// give way to those of other scripts in UTF-8 records.
constexpr std::size_t kFirstLetteredWord = std::size(kWords) - std::size(kWordsUtf8);

// One of the code page's texts, or in a UTF-8 record the text at the same
// place of its own list; the same draw either way.
template <std::size_t N>
const char* pickText(Random& random, const char* const (&codePage)[N], const char* const (&utf8)[N], bool inUtf8) {
    std::size_t k = random.below(N);
    return inUtf8 ? utf8[k] : codePage[k];
}

Person makePerson(Random& random, bool utf8) {
    const char* first = pickText(random, kFirstNames, kFirstNamesUtf8, utf8);
    const char* last = pickText(random, kLastNames, kLastNamesUtf8, utf8);
    Person p;
    p.name = std::string(first) + " " + last;
    // Four names in ten are put in capitals. Only the ASCII letters a to z change; the bytes of
    // other UTF-8 characters lie outside that range and stay intact.
    if (random.perMille(400)) {
        for (char& c : p.name) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
    }
    // A character of each name, whole.
    const std::string_view f(first), l(last);
    // Taken from the list entries and not from p.name, so it needs no search for the space: "Anna"
    // and "Marsh" give "AM". In UTF-8 the first character may be several bytes long, as in Łukasz.
    p.initials = std::string(f.substr(0, utf8CharAt(f, 0).length)) + std::string(l.substr(0, utf8CharAt(l, 0).length));
    return p;
}

// A line of words that fits width bytes (at least one word when the width
// allows it), or exactly width bytes when exact is set (in UTF-8 records
// as near as whole characters come).
std::string wordLine(Random& random, std::size_t width, bool exact, bool utf8) {
    std::string line;
    while (true) {
        std::size_t k = random.below(static_cast<uint32_t>(std::size(kWords)));
        std::string word = kWords[k];
        if (utf8) {
            // Maps the tail of kWords onto kWordsUtf8 from its first entry; the words before the
            // tail are used in both kinds of record.
            word = k >= kFirstLetteredWord ? kWordsUtf8[k - kFirstLetteredWord] : word;
        }
        if (random.perMille(80)) {
            word += random.perMille(500) ? "." : ",";
        }
        // Counts the separating space too, which the first word does not need.
        std::size_t add = word.size() + (line.empty() ? 0 : 1);
        // The word that no longer fits ends the line. Normally it is dropped, so a width smaller
        // than the first word drawn gives an empty line.
        if (line.size() + add > width) {
            if (exact) {
                if (!line.empty()) {
                    line += ' ';
                }
                line += word;
                // In the exact case the word is added and then cut. With width 10, "message"
                // followed by "night" becomes "message ni". In UTF-8 the cut moves back to the end
                // of a character and the line may be a little short.
                line.resize(utf8 ? wholeCharactersLength(line, width) : width);
            }
            return line;
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += word;
    }
}

// A message of a thread whose header can still change until the whole thread is built.
struct Message {
    MessageHeader header;
    std::string quoteInitials;  // of the author answered, empty for none
};

class Generator {
public:
    // Only references to the options and the sink are kept, so both must outlive the generator.
    // Each conference gets its own starting number, drawn here before any message is made.
    Generator(const GrabGenOptions& options, const GrabSink& sink)
        : options_(options), sink_(sink), random_(options.seed) {
        for (std::size_t i = 0; i < std::size(kConferences); ++i) {
            nextNumber_[i] = static_cast<uint16_t>(random_.range(100, 4000));
        }
    }

    // Ends at exactly the requested count: a bulletin adds one record, and writeThread limits its
    // length to what is left. A count of 0 writes nothing.
    void run() {
        while (written_ < options_.count) {
            if (random_.perMille(options_.unlistedPerMille)) {
                writeUnlisted();
            } else {
                writeThread();
            }
        }
    }

private:
    // A text cut to its field: in UTF-8 records between characters.
    std::string fitted(std::string text, std::size_t bytes) const {
        // The minimum keeps resize from lengthening a short text with zero bytes.
        text.resize(options_.utf8 ? wholeCharactersLength(text, bytes) : std::min(text.size(), bytes));
        return text;
    }

    // Hands out the current number and moves on by one, or by two in 15 percent of cases. After
    // 500 comes 501 or, with a gap, 502.
    uint16_t takeNumber(std::size_t conference) {
        uint16_t n = nextNumber_[conference];
        nextNumber_[conference] = static_cast<uint16_t>(n + 1 + (random_.perMille(150) ? 1 : 0));
        return n;
    }

    // The year counts from 1900, so the range is 1994 to 1997. Days stop at 28 to be valid in
    // every month. Each date is drawn on its own, so a reply may be dated before the message it
    // answers.
    void setDate(MessageHeader& h) {
        h.year = static_cast<uint8_t>(random_.range(94, 97));
        h.month = static_cast<uint8_t>(random_.range(1, 12));
        h.day = static_cast<uint8_t>(random_.range(1, 28));
        h.hour = static_cast<uint8_t>(random_.range(0, 23));
        h.minute = static_cast<uint8_t>(random_.range(0, 59));
    }

    // Body lines of one record: uniform over MIN..MAX, or, with an average
    // asked for, a mix of MIN..MAX and MIN..mean that keeps the whole range
    // but has that average (short messages are the common ones).
    uint32_t bodyLines() {
        uint32_t lo = options_.minLines;
        uint32_t hi = options_.maxLines;
        uint32_t mean = options_.meanLines;
        // The mix can only reach averages above the minimum and below the middle of the range; for
        // others the uniform draw is used. Past this test mean is less than hi, so the division
        // below cannot be by zero.
        if (mean == 0 || mean <= lo || 2 * mean >= lo + hi) {
            return random_.range(lo, hi);
        }
        // Shares q and 1 - q of the two ranges give q(lo+hi)/2 + (1-q)(lo+mean)/2
        // = mean for q = (mean - lo) / (hi - mean).
        uint32_t wide = static_cast<uint32_t>(1000ull * (mean - lo) / (hi - mean));
        return random_.perMille(wide) ? random_.range(lo, hi) : random_.range(lo, mean);
    }

    // A single message outside the conferences of the list: it uses neither of their numbers nor
    // their counters, and it has no links or quotes.
    void writeUnlisted() {
        Message m;
        m.header.conference = "Bulletins";
        m.header.conferenceNumber = random_.perMille(500) ? 0xFFFF : 0xFFFE;
        m.header.messageNumber = static_cast<uint16_t>(random_.range(1, 50));
        m.header.from = "Sysop";
        m.header.to = "All";
        m.header.subject = "System bulletin";
        setDate(m.header);
        write(m);
    }

    // A message and its replies, each directly after the one before: either
    // a chain (each answers the previous) or a fan (all answer the first).
    void writeThread() {
        std::size_t conference = random_.below(static_cast<uint32_t>(std::size(kConferences)));
        uint32_t size = 1;
        // Each further message has a 45 percent chance, so 55 percent of threads are a single
        // message and about 25 percent have two; 12 is the limit.
        while (size < 12 && random_.perMille(450)) {
            ++size;
        }
        // Cut to the records still to be written. run calls this only while some are left, so the
        // size is at least 1.
        size = std::min<uint32_t>(size, options_.count - written_);
        bool chain = random_.perMille(600);

        // Created at full size, so the reference h and the links into earlier entries stay valid
        // while the thread is filled.
        std::vector<Message> thread(size);
        std::vector<Person> authors(size);
        const bool utf8 = options_.utf8;
        std::string subject = pickText(random_, kSubjects, kSubjectsUtf8, utf8);
        for (uint32_t i = 0; i < size; ++i) {
            MessageHeader& h = thread[i].header;
            authors[i] = makePerson(random_, utf8);
            h.conference = utf8 ? kConferencesUtf8[conference] : kConferences[conference].name;
            h.conferenceNumber = kConferences[conference].number;
            h.messageNumber = takeNumber(conference);
            h.from = authors[i].name;
            setDate(h);
            if (random_.perMille(100)) {
                h.flags |= kFlagRead;
            }
            if (i == 0) {
                h.subject = subject;
                // Ten percent go to the user; the rest are split evenly between "All" and an
                // invented person. The person is drawn only when needed.
                h.to = random_.perMille(100) ? options_.userName
                       : random_.perMille(500) ? "All"
                                               : makePerson(random_, utf8).name;
                // Now and then an answer to a message no longer in the packet.
                if (random_.perMille(150) && h.messageNumber > 20) {
                    h.replyTo = static_cast<uint16_t>(h.messageNumber - random_.range(1, 20));
                }
            } else {
                // The index of the message being answered, always an earlier one whose number and
                // author are already set.
                uint32_t answered = chain ? i - 1 : 0;
                h.subject = fitted("Re: " + subject, 40);
                h.to = random_.perMille(80) ? options_.userName : authors[answered].name;
                h.replyTo = thread[answered].header.messageNumber;
                thread[i].quoteInitials = authors[answered].initials;
                // Links the earlier messages forward. For numbers 500, 501 and 502, a chain sets
                // the first reply of 500 to 501 and of 501 to 502. A fan sets the first reply of
                // 500 to 501 and the next reply of 501 to 502, while both replies point back to
                // 500.
                if (chain || i == 1) {
                    thread[answered].header.firstReply = h.messageNumber;
                }
                if (!chain && i > 1) {
                    thread[i - 1].header.nextReply = h.messageNumber;
                }
            }
            // A message to everyone is never marked private.
            if (h.to != "All" && random_.perMille(40)) {
                h.flags |= kFlagPrivate;
            }
        }
        for (Message& m : thread) {
            write(m);
        }
    }

    void write(Message& m) {
        uint32_t lines = bodyLines();
        // The one long record is the middle one, at index count / 2: the 51st of 101, or the first
        // when only one is asked for.
        if (options_.longRecordLines != 0 && written_ == options_.count / 2) {
            lines = options_.longRecordLines;
        }
        // The header holds the number of lines in 16 bits, and the loop below must write just as
        // many as it says.
        lines = std::min<uint32_t>(lines, 0xFFFF);
        m.header.lineCount = static_cast<uint16_t>(lines);
        if (options_.utf8) {
            MessageHeader& h = m.header;
            h.flags |= kFlagUtf8;
            // Cut here, before encoding, so that a long name ends between characters and not
            // inside one.
            h.conference = fitted(h.conference, header_field::kConferenceSize - 1);
            h.from = fitted(h.from, header_field::kFromSize - 1);
            h.to = fitted(h.to, header_field::kToSize - 1);
        }

        std::vector<unsigned char>& out = buffer_;
        // Clears the previous record and reserves the header's place; the body is appended behind
        // it. The buffer is a member so that its memory is reused from record to record.
        out.assign(kHeaderSize, 0);
        encodeHeader(m.header, out.data());
        // Only replies have initials to quote, and they open with one to four quoted lines if the
        // body is long enough.
        uint32_t quotes = m.quoteInitials.empty() ? 0 : random_.range(1, 4);
        for (uint32_t i = 0; i < lines; ++i) {
            std::string line;
            // Quotes take precedence over the closing lines: a body of four lines with four quotes
            // has no sign-off or signature.
            if (i < quotes) {
                line = " " + m.quoteInitials + "> " + wordLine(random_, random_.range(10, 72), false, options_.utf8);
            } else if (i + 2 == lines && lines > 3) {
                line = random_.pick(kSignOffs);
            } else if (i + 1 == lines && lines > 3) {
                line = m.header.from;
            } else if (random_.perMille(options_.longLinePerMille)) {
                // Fills the line up to 255 bytes, the most its length byte can express.
                line = wordLine(random_, 255, true, options_.utf8);
            } else if (random_.perMille(100)) {
                line.clear();
            } else {
                line = wordLine(random_, random_.range(0, 79), false, options_.utf8);
            }
            // Guards the length byte written next, whatever branch made the line.
            line = fitted(std::move(line), 255);
            out.push_back(static_cast<unsigned char>(line.size()));
            out.insert(out.end(), line.begin(), line.end());
        }
        // The bytes belong to buffer_ and are overwritten by the next record, so a sink that needs
        // them later must copy them during the call.
        sink_(out.data(), out.size());
        // Counted after the sink has the record. run and writeThread use this to know how many are
        // left, and the long record is placed by it.
        ++written_;
    }

    const GrabGenOptions& options_;
    const GrabSink& sink_;
    Random random_;
    uint16_t nextNumber_[std::size(kConferences)] = {};
    uint32_t written_ = 0;
    std::vector<unsigned char> buffer_;
};

}  // namespace

void generateGrab(const GrabGenOptions& options, const GrabSink& sink) {
    Generator generator(options, sink);
    generator.run();
}

// Collects all records in one vector, so the whole result is held in memory; for large counts
// generateGrab can pass records on one by one.
std::vector<unsigned char> generateGrabBytes(const GrabGenOptions& options) {
    std::vector<unsigned char> bytes;
    // The sink is a temporary that lives until generateGrab returns, which is as long as the
    // generator refers to it.
    generateGrab(options, [&bytes](const unsigned char* data, std::size_t size) {
        bytes.insert(bytes.end(), data, data + size);
    });
    return bytes;
}

}  // namespace novu
