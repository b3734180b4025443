// The calls of the archive library (libarchive) that reading and writing
// packets need, as its C interface declares them. The library is loaded
// when a packet is first read, not when NOVU starts: it brings a score of
// libraries of its own, which every start of the reader would pay for, and
// NOVU builds without it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

struct archive;
struct archive_entry;

namespace novu::qwk {

using la_int64_t = std::int64_t;
using la_ssize_t = ssize_t;

// Results of the calls that return int.
constexpr int ARCHIVE_EOF = 1;
constexpr int ARCHIVE_OK = 0;
constexpr int ARCHIVE_WARN = -20;
constexpr int ARCHIVE_FATAL = -30;
// The file type of a regular file.
constexpr mode_t AE_IFREG = 0100000;

using ArchiveWriteCallback = la_ssize_t(archive*, void* clientData, const void* buffer, std::size_t length);
using ArchiveOpenCallback = int(archive*, void* clientData);
using ArchiveCloseCallback = int(archive*, void* clientData);

struct ArchiveCalls {
    mode_t (*entry_filetype)(archive_entry*);
    void (*entry_free)(archive_entry*);
    archive_entry* (*entry_new)();
    const char* (*entry_pathname)(archive_entry*);
    void (*entry_set_filetype)(archive_entry*, unsigned int);
    void (*entry_set_mtime)(archive_entry*, std::time_t, long);
    void (*entry_set_pathname)(archive_entry*, const char*);
    void (*entry_set_perm)(archive_entry*, mode_t);
    void (*entry_set_size)(archive_entry*, la_int64_t);
    la_int64_t (*entry_size)(archive_entry*);
    int (*entry_size_is_set)(archive_entry*);
    const char* (*error_string)(archive*);
    la_ssize_t (*read_data)(archive*, void*, std::size_t);
    int (*read_data_block)(archive*, const void** buffer, std::size_t* size, la_int64_t* offset);
    int (*read_free)(archive*);
    archive* (*read_new)();
    int (*read_next_header)(archive*, archive_entry**);
    int (*read_open_filename)(archive*, const char* fileName, std::size_t blockSize);
    int (*read_open_memory)(archive*, const void* buffer, std::size_t size);
    int (*read_support_filter_all)(archive*);
    int (*read_support_format_all)(archive*);
    int (*write_close)(archive*);
    la_ssize_t (*write_data)(archive*, const void*, std::size_t);
    int (*write_free)(archive*);
    int (*write_header)(archive*, archive_entry*);
    archive* (*write_new)();
    int (*write_open)(archive*, void* clientData, ArchiveOpenCallback*, ArchiveWriteCallback*, ArchiveCloseCallback*);
    int (*write_set_bytes_in_last_block)(archive*, int bytesInLastBlock);
    int (*write_set_format_zip)(archive*);
};

// The calls, the library loaded on the first use; throws QwkError when it
// is not installed or lacks one of them.
const ArchiveCalls& archiveCalls();

}  // namespace novu::qwk
