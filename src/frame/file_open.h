// Opening files by name without being led astray by what stands at the
// name: a new file is never made through a symbolic link, and a name that is
// not a regular file (a named pipe, a device) is never opened in a way that
// could wait. Every descriptor is close-on-exec.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>

#include "frame/removal_list.h"

namespace novu {

// A regular file, followed through links, for reading; -1 for anything else.
int openRegularForReading(const std::string& path);

// A regular file, followed through links, for appending; created (0666
// before the umask) when nothing stands at the name; -1 for anything else.
int openRegularForAppending(const std::string& path);

// A regular file, followed through links, for reading and writing; -1 for
// anything else.
int openRegularForUpdate(const std::string& path);

// A new file that nothing stood at before (O_EXCL, so no link is followed);
// -1 when the name is taken or the file cannot be made.
int createNewFile(const std::string& path, mode_t mode = 0666);

// The same after removing whatever entry stood at the name (a stale file
// or a link left there); -1 when the entry stays or the file cannot be made.
int createAfresh(const std::string& path, mode_t mode = 0666);

// A new temporary file beside path: ".NAME.XXXXXX" in path's directory, the
// X six random letters and digits, made with O_EXCL (so never through a
// link), close-on-exec, open for reading and writing (a spool may read it
// back), with the permission bits mode. Its name is on the removal list
// from before the file exists until removal is reset or dropped, so that no
// signal that ends the program leaves it behind. fd is -1 (and nothing
// listed or left) when no such file could be made.
struct TemporaryFile {
    int fd = -1;
    std::string name;
    RemovedOnSignal removal;
};
TemporaryFile createTemporaryBeside(const std::string& path, mode_t mode);

// The same as stdio files: appending and written new in text mode, read
// and updated in binary mode (regular files only, as above).
std::FILE* openForAppending(const std::string& path);
std::FILE* openNewFile(const std::string& path);
std::FILE* openForReading(const std::string& path);
std::FILE* openForUpdate(const std::string& path);

// What tells one file from another, and a file from itself changed.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeSeconds = 0;
    long mtimeNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file open on fd; of the regular file at path itself
// (no link followed). Nothing when there is none.
std::optional<FileIdentity> identityOf(int fd);
std::optional<FileIdentity> identityAt(const std::string& path);

// Whether an entry of any kind stands at the name (links not followed).
bool nameTaken(const std::string& path);

// Whether the name is the regular file open on fd itself, not a link to it.
bool nameIsOpenFile(const std::string& path, int fd);

// The permission bits a newly created file gets: 0666 less the umask.
mode_t newFileMode();

// The permission bits of the regular file at path (no link followed), with
// set-user-ID, set-group-ID and sticky left out; those of a newly created
// file (0666 less the umask) when there is none.
mode_t permissionsOf(const std::string& path);

}  // namespace novu
