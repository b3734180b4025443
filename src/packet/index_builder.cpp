#include "packet/index_builder.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "frame/file_open.h"
#include "frame/format.h"
#include "frame/screen_safe.h"
#include "frame/startup_fault.h"
#include "packet/byte_fields.h"
#include "packet/index_file.h"

namespace novu {

namespace {

constexpr uint16_t kFirstUnlisted = 0xFFFE;
constexpr uint32_t kMaxPositions = 0xFFFF;  // past this a list position could not be numbered
constexpr uint64_t kMaxOffset = 0xFFFFFFFF;  // an entry holds a 32-bit record offset

// Takes the records of the scan: the indent rule for every record, an entry
// with its list line for every listed one, all of them counted.
class IndexComposer : public RecordSink {
public:
    IndexComposer(IndexFile& index, std::string_view userName) : index_(index), userName_(userName) {}

    bool take(uint64_t offset, const unsigned char* header) override {
        Counts& c = counts_;
        if (c.records >= kMaxPositions || offset > kMaxOffset) {
            c.unreached = true;  // a record the list cannot hold: listing stops
            return false;
        }
        const uint16_t conference = get16(header, header_field::kConferenceNumberAt);
        const uint16_t number = get16(header, header_field::kMessageNumberAt);
        if (conference == c.lastConference && get16(header, header_field::kReplyToAt) == c.lastNumber &&
            c.indent < kMaxIndent) {
            c.indent += kIndentStep;
        } else {
            c.indent = 0;
        }
        if (conference < kFirstUnlisted) {
            unsigned char* entry = index_.nextEntry();
            put32(entry, 0, static_cast<uint32_t>(offset));
            char* line = reinterpret_cast<char*>(entry + kListLineAt);
            if ((header[header_field::kFlagsAt] & kFlagUtf8) != 0) {
                composeUtf8Entry(line, c.indent, number);  // composed when shown
            } else if (!composeCommonLine(line, c.indent, header, userName_)) {
                static constexpr char kIndentBlanks[kMaxIndent + 1] = "                              ";
                HeaderFields f = viewHeaderFields(header);
                std::memset(line, 0, kListLineSize);
                composeListLine(line, std::string_view(kIndentBlanks, c.indent), f.messageNumber, f.from, f.to,
                                f.subject, f.to == userName_);
            }
            ++c.entries;
            c.lastConference = conference;
            c.lastNumber = number;
        }
        ++c.records;
        return true;
    }

    uint32_t records() const { return counts_.records; }
    uint32_t entries() const { return counts_.entries; }
    bool unreached() const { return counts_.unreached; }

private:
    struct Counts {
        std::size_t indent = 0;  // blanks of thread indentation
        uint16_t lastConference = 0xFFFF;  // of the last record that got an entry
        uint16_t lastNumber = 0xFFFF;
        uint32_t records = 0;
        uint32_t entries = 0;
        bool unreached = false;  // records behind the last one listed
    };

    IndexFile& index_;
    std::string_view userName_;
    Counts counts_;
};

}  // namespace

uint16_t buildIndex(const std::string& grabName, const Config& config, bool* unlisted) {
    const std::string grabPath = strFormat("%s.hg", grabName.c_str());
    // A regular file only: a named pipe would keep the start waiting, a
    // device would be read as a packet; either is as good as missing.
    std::FILE* grab = openForUpdate(grabPath);
    if (grab == nullptr) {
        throw StartupFault(1, strFormat("%s.HG not found!", screenSafe(grabName).c_str()));
    }
    const std::string indexName = strFormat("%s.idx", grabName.c_str());
    auto cannotCreate = [&] {
        std::fclose(grab);
        return StartupFault(8, strFormat("\nCannot create %s.idx!\n", screenSafe(grabName).c_str()));
    };
    std::optional<IndexFile> index = IndexFile::create(indexName);
    if (!index) {
        throw cannotCreate();
    }
    // The scanners buffer by themselves.
    std::setvbuf(grab, nullptr, _IONBF, 0);

    IndexComposer composer(*index, config.userName);
    scanGrabFile(grab, composer);
    const uint32_t records = composer.records();
    if (unlisted != nullptr) *unlisted = composer.unreached();
    const uint32_t messageCount = records > config.listRows ? records : config.listRows;
    for (uint32_t entries = composer.entries(); entries < messageCount; ++entries) {
        index->add({0, kFillerLine});
    }
    if (!index->finish()) {
        index->remove();
        throw cannotCreate();
    }

    // The placeholder goes only into the file at the name itself, never
    // through a link to a file elsewhere.
    if (records == 0 && nameIsOpenFile(grabPath, fileno(grab))) {
        // No complete record: the placeholder goes to offset 0, over any
        // short rest, where the filler entries point.
        unsigned char placeholder[kHeaderSize];
        encodeHeader(placeholderHeader(config.userName), placeholder);
        if (std::fseek(grab, 0, SEEK_SET) == 0) {
            std::fwrite(placeholder, 1, kHeaderSize, grab);
        }
    }
    std::fclose(grab);
    return static_cast<uint16_t>(messageCount);
}

}  // namespace novu
