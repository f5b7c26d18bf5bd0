#pragma once

// The POSIX calls the file layer makes, each one first asked of the fault seam
// (file_faults.hpp): a planned fault makes the call fail as the system would, with errno set,
// and the call is not made (close is: its descriptor is gone either way). Same arguments and
// results as the calls they wrap; the file layer makes these calls only through here, but for
// the removal of a temporary file in a signal handler.

#include "file_faults.hpp"

#include <cstddef>
#include <optional>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

namespace tessolan::host {

int open(const char* path, int flags, mode_t mode = 0);              // FileOperation::Open
ssize_t pread(int fd, void* into, std::size_t count, off_t offset);  // FileOperation::Read
ssize_t write(int fd, const void* bytes, std::size_t count);         // FileOperation::Write
int fsync(int fd);                                                   // FileOperation::Sync
int close(int fd);                                                   // FileOperation::Close
int rename(const char* from, const char* to);                        // FileOperation::Move
int link(const char* from, const char* to);                          // FileOperation::Move
// Names the open, unnamed file `fd` as `to`: linkat of /proc/self/fd/<fd>, following that link.
// FileOperation::Move.
int link_descriptor(int fd, const char* to);
// Opens the folder at `path` and flushes it to disk: FileOperation::SyncFolder.
int sync_folder(const char* path);
int fstat(int fd, struct stat* status);                            // FileOperation::Inspect
int stat(const char* path, struct stat* status);                   // FileOperation::Inspect
int lstat(const char* path, struct stat* status);                  // FileOperation::Inspect
int faccessat(int folder, const char* path, int mode, int flags);  // FileOperation::Inspect
DIR* opendir(const char* path);                                    // FileOperation::Inspect
int getrlimit(int resource, struct rlimit* limit);                 // FileOperation::Inspect
int statvfs(const char* path, struct statvfs* status);             // FileOperation::Inspect
int fcntl(int fd, int command, int argument);   // FileOperation::Adjust, for F_GETFL and F_SETFL
off_t lseek(int fd, off_t offset, int whence);  // FileOperation::Adjust
int fchmod(int fd, mode_t mode);                // FileOperation::Adjust
// The current folder opened to hold its lock, and the lock taken. FileOperation::Lock.
int open_folder();
int flock(int fd, int operation);

// These have no failure the tool could act on, so the seam plans none: a descriptor closed that
// was only read or was given up, a temporary file removed that the run no longer wants, and a
// hint that the kernel start writing a file out.
void close_unchecked(int fd);
// The next entry of a folder (a failure ends the listing) and the listing closed.
struct dirent* readdir(DIR* folder);
void closedir(DIR* folder);
void unlink_unchecked(const char* path);
void start_writeback(int fd);

#if TESSOLAN_HAVE_COPY_FILE_RANGE
// copy_file_range from `in` at `*in_offset` to `out` at its own offset. The kernel both reads and
// writes, so a fault planned for either fails it, and `fault` says which (errno holds the error).
struct KernelCopied {
    ssize_t count = 0;
    std::optional<FileOperation> fault;
};
KernelCopied copy_file_range(int in, off_t* in_offset, int out, std::size_t count);
#endif

}  // namespace tessolan::host
