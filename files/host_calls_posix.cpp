/*
 * Passes calls on to the system, most of them after asking the fault plan whether this one must
 * fail. A planned fault sets errno and gives the call's own failure value, -1 or null, without
 * doing the work, except in close. The unchecked calls, start_writeback, readdir and closedir ask
 * nothing, so they are neither counted nor observed.
 */
#include "host_calls_posix.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessolan::host {

namespace {

// True, with errno set, when a test planned this operation to fail.
bool faulted(FileOperation kind)
{
    return faulted_with(kind, [](int error) { errno = error; });
}

}  // namespace

int open(const char* path, int flags, mode_t mode)
{
    return faulted(FileOperation::Open) ? -1 : ::open(path, flags, mode);
}

ssize_t pread(int fd, void* into, std::size_t count, off_t offset)
{
    return faulted(FileOperation::Read) ? -1 : ::pread(fd, into, count, offset);
}

ssize_t write(int fd, const void* bytes, std::size_t count)
{
    return faulted(FileOperation::Write) ? -1 : ::write(fd, bytes, count);
}

int fsync(int fd) { return faulted(FileOperation::Sync) ? -1 : ::fsync(fd); }

// The descriptor is really closed before the plan is asked, so a planned failure leaks nothing and
// its error is the last one put in errno.
int close(int fd)
{
    const int closed = ::close(fd);
    return faulted(FileOperation::Close) ? -1 : closed;
}

int rename(const char* from, const char* to)
{
    return faulted(FileOperation::Move) ? -1 : ::rename(from, to);
}

int link(const char* from, const char* to) { return faulted(FileOperation::Move) ? -1 : ::link(from, to); }

int link_descriptor(int fd, const char* to)
{
    if (faulted(FileOperation::Move)) {
        return -1;
    }
    // For descriptor 7 this is /proc/self/fd/7, a symbolic link to the open file;
    // AT_SYMLINK_FOLLOW makes linkat name that file and not the link. It needs /proc mounted, and
    // fails where `to` exists.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}

int fstat(int fd, struct stat* status) { return faulted(FileOperation::Inspect) ? -1 : ::fstat(fd, status); }

int getrlimit(int resource, struct rlimit* limit)
{
    return faulted(FileOperation::Inspect) ? -1 : ::getrlimit(resource, limit);
}

int statvfs(const char* path, struct statvfs* status)
{
    return faulted(FileOperation::Inspect) ? -1 : ::statvfs(path, status);
}

int stat(const char* path, struct stat* status)
{
    return faulted(FileOperation::Inspect) ? -1 : ::stat(path, status);
}

int lstat(const char* path, struct stat* status)
{
    return faulted(FileOperation::Inspect) ? -1 : ::lstat(path, status);
}

int faccessat(int folder, const char* path, int mode, int flags)
{
    return faulted(FileOperation::Inspect) ? -1 : ::faccessat(folder, path, mode, flags);
}

DIR* opendir(const char* path)
{
    if (faulted(FileOperation::Inspect)) {
        return nullptr;
    }
    return ::opendir(path);
}

struct dirent* readdir(DIR* folder) { return ::readdir(folder); }

void closedir(DIR* folder) { ::closedir(folder); }

// An flock lasts while any copy of its descriptor is open, so O_CLOEXEC keeps a program started by
// this process from prolonging it.
int open_folder()
{
    return faulted(FileOperation::Lock) ? -1 : ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int flock(int fd, int operation) { return faulted(FileOperation::Lock) ? -1 : ::flock(fd, operation); }

int fcntl(int fd, int command, int argument)
{
    return faulted(FileOperation::Adjust) ? -1 : ::fcntl(fd, command, argument);
}

off_t lseek(int fd, off_t offset, int whence)
{
    return faulted(FileOperation::Adjust) ? -1 : ::lseek(fd, offset, whence);
}

int fchmod(int fd, mode_t mode) { return faulted(FileOperation::Adjust) ? -1 : ::fchmod(fd, mode); }

void close_unchecked(int fd) { ::close(fd); }

void unlink_unchecked(const char* path) { ::unlink(path); }

// Only starts the writing, from offset 0 to the file's end (length 0), and promises no durability;
// that still takes fsync.
void start_writeback([[maybe_unused]] int fd)
{
#if TESSOLAN_HAVE_SYNC_FILE_RANGE
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// Flushing a file need not flush its entry in the folder, which this does. The inner open and
// close bypass the wrappers, so the whole counts as one SyncFolder.
int sync_folder(const char* path)
{
    if (faulted(FileOperation::SyncFolder)) {
        return -1;
    }
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return -1;
    }
    const int synced = ::fsync(folder);
    ::close(folder);
    return synced;
}

#if TESSOLAN_HAVE_COPY_FILE_RANGE
// One call both reads and writes, so both kinds are asked, Read first; a planned fault names its
// kind, a real failure none. The kernel advances `in_offset` and the output's own position.
KernelCopied copy_file_range(int in, off_t* in_offset, int out, std::size_t count)
{
    for (const FileOperation kind : {FileOperation::Read, FileOperation::Write}) {
        if (faulted(kind)) {
            return {-1, kind};
        }
    }
    return {::copy_file_range(in, in_offset, out, nullptr, count, 0), std::nullopt};
}
#endif

}  // namespace tessolan::host
