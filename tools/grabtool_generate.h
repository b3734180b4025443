// Generated grab files for tests, benchmarks and fuzz corpora: plausible
// records (conferences, reply threads, names, subjects, quoted bodies) made
// from a seed, the same bytes for the same options on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace novu {

struct GrabGenOptions {
    uint32_t count = 100;               // records in the file
    uint64_t seed = 1;
    uint16_t minLines = 5;              // body lines per record, MIN..MAX
    uint16_t maxLines = 80;
    uint16_t meanLines = 0;             // when not 0, the average of body lines
    uint32_t longRecordLines = 0;       // when not 0, the middle record gets this many lines
    unsigned unlistedPerMille = 10;     // records with conference number 0xFFFE/0xFFFF
    unsigned longLinePerMille = 2;      // body lines of 255 bytes
    std::string userName = "DEMO USER"; // recipient of some messages
    bool utf8 = false;                  // UTF-8 records (flag 0x80): the same records with
                                        // names and words of many scripts in place of the
                                        // code page's
};

// Receives the file's bytes in order, a record at a time.
using GrabSink = std::function<void(const unsigned char* bytes, std::size_t size)>;

void generateGrab(const GrabGenOptions& options, const GrabSink& sink);

// The whole file in memory (for small files).
std::vector<unsigned char> generateGrabBytes(const GrabGenOptions& options);

}  // namespace novu
