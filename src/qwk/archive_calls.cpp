/*
 * Opens libarchive at run time and fills one table of function pointers, through which the packet
 * code makes its archive calls. The first call of archiveCalls() does the loading, and later calls
 * return the same table. A missing library or a missing function ends in a QwkError, so a caller
 * never receives a table with empty entries.
 */
#include "qwk/archive_calls.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "qwk/qwk_error.h"

namespace novu::qwk {

const ArchiveCalls& archiveCalls() {
    // The initializer runs once, even with several threads. If it throws, the table does not count
    // as initialized and the next call tries again.
    static const ArchiveCalls calls = [] {
        // RTLD_NOW makes unresolved symbols fail here, not in the middle of a later call. The
        // unversioned name is only the fallback.
        void* library = ::dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) library = ::dlopen("libarchive.so", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            throw QwkError("cannot read packets: the archive library (libarchive) is not installed");
        }
        ArchiveCalls lib{};
        auto load = [library](auto& function, const char* name) {
            void* symbol = ::dlsym(library, name);
            if (symbol == nullptr) {
                throw QwkError(std::string("cannot read packets: the archive library lacks ") + name);
            }
            static_assert(sizeof function == sizeof symbol);
            // dlsym returns an object pointer, so its bytes are copied into the function pointer
            // instead of cast; the assertion above guards the sizes.
            std::memcpy(&function, &symbol, sizeof function);
        };
        load(lib.entry_filetype, "archive_entry_filetype");
        load(lib.entry_free, "archive_entry_free");
        load(lib.entry_new, "archive_entry_new");
        load(lib.entry_pathname, "archive_entry_pathname");
        load(lib.entry_set_filetype, "archive_entry_set_filetype");
        load(lib.entry_set_mtime, "archive_entry_set_mtime");
        load(lib.entry_set_pathname, "archive_entry_set_pathname");
        load(lib.entry_set_perm, "archive_entry_set_perm");
        load(lib.entry_set_size, "archive_entry_set_size");
        load(lib.entry_size, "archive_entry_size");
        load(lib.entry_size_is_set, "archive_entry_size_is_set");
        load(lib.error_string, "archive_error_string");
        load(lib.read_data, "archive_read_data");
        load(lib.read_data_block, "archive_read_data_block");
        load(lib.read_free, "archive_read_free");
        load(lib.read_new, "archive_read_new");
        load(lib.read_next_header, "archive_read_next_header");
        load(lib.read_open_filename, "archive_read_open_filename");
        load(lib.read_open_memory, "archive_read_open_memory");
        load(lib.read_support_filter_all, "archive_read_support_filter_all");
        load(lib.read_support_format_all, "archive_read_support_format_all");
        load(lib.write_close, "archive_write_close");
        load(lib.write_data, "archive_write_data");
        load(lib.write_free, "archive_write_free");
        load(lib.write_header, "archive_write_header");
        load(lib.write_new, "archive_write_new");
        load(lib.write_open, "archive_write_open");
        load(lib.write_set_bytes_in_last_block, "archive_write_set_bytes_in_last_block");
        load(lib.write_set_format_zip, "archive_write_set_format_zip");
        // The library stays open, because the pointers in the table lead into it.
        return lib;
    }();
    return calls;
}

}  // namespace novu::qwk
