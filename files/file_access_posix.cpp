// The host's files on POSIX systems.

#include "file_system.hpp"
#include "host_calls_posix.hpp"
#include "input_posix.hpp"
#include "output_posix.hpp"
#include "pending_files_posix.hpp"
#include "platform/fatal_signals_posix.hpp"
#include "platform/interrupted_posix.hpp"
#include "second_name.hpp"
#include "temporary_name.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessolan {

namespace {

// An existing regular file without write permission for the caller, or with no write bit at
// all (which root would otherwise override), is one the user has protected.
bool write_protected(const char* name, const struct stat& status)
{
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           host::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0;
}

class PosixFileSystem final : public LinkingFileSystem {
public:
    explicit PosixFileSystem(std::string_view pinned) : LinkingFileSystem(pinned)
    {
        // A file-size limit then makes the write that crosses it fail with EFBIG, which is
        // reported, instead of ending the tool in the middle of an output.
        std::signal(SIGXFSZ, SIG_IGN);
    }

    bool file_present(std::string_view name) override
    {
        struct stat status = {};
        return host::stat(std::string(name).c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
    }

    FolderHold lock_folder() override
    {
        // The kernel drops the lock with the descriptor.
        UniqueFd folder(host::open_folder());
        if (folder.get() < 0) {
            return {};
        }
        if (retried_on_interrupt([&] { return host::flock(folder.get(), LOCK_EX | LOCK_NB); }) == 0) {
            return {std::make_unique<HandleLock<UniqueFd>>(std::move(folder)), false, {}};
        }
        return {nullptr, errno == EWOULDBLOCK, {}};
    }

    std::vector<std::string> folder_names() override
    {
        std::vector<std::string> names;
        const std::unique_ptr<DIR, void (*)(DIR*)> folder(host::opendir("."), host::closedir);
        if (!folder) {
            return names;
        }
        while (const struct dirent* entry = host::readdir(folder.get())) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
        }
        return names;
    }

    EntryKind entry_kind(std::string_view name_view) override
    {
        const std::string name(name_view);
        struct stat status = {};
        if (host::lstat(name.c_str(), &status) != 0) {
            return errno == ENOENT || errno == ENOTDIR ? EntryKind::Absent : EntryKind::File;
        }
        if (S_ISLNK(status.st_mode) && host::stat(name.c_str(), &status) != 0) {
            return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? EntryKind::DanglingLink
                                                                         : EntryKind::File;
        }
        if (S_ISREG(status.st_mode)) {
            return EntryKind::File;
        }
        if (S_ISDIR(status.st_mode)) {
            return EntryKind::Directory;
        }
        return S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? EntryKind::Device : EntryKind::Other;
    }

    Opened<OutputSink> create_output(std::string_view name_view) override
    {
        const std::string name(name_view);
        struct stat status = {};
        if (host::lstat(name.c_str(), &status) == 0) {
            if (S_ISDIR(status.st_mode)) {
                return {nullptr, Status::failure("is a directory")};
            }
            if (S_ISREG(status.st_mode) && write_protected(name.c_str(), status)) {
                return {nullptr, Status::failure("is write-protected")};
            }
        }
        return create_posix_output(name);
    }

    void remove_left(std::string_view name) override { host::unlink_unchecked(std::string(name).c_str()); }

    Status room_for(std::int64_t length) override
    {
        struct rlimit limit = {};
        if (host::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            static_cast<std::uint64_t>(length) > limit.rlim_cur) {
            return Status::failure(error_text(EFBIG));
        }
        struct statvfs space = {};
        if (host::statvfs(".", &space) == 0 &&
            static_cast<std::uint64_t>(length) >
                static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize) {
            return Status::failure(error_text(ENOSPC));
        }
        return {};
    }

    Opened<InputSource> open_earlier(std::string_view name_view) override
    {
        const std::string name(name_view);
        struct stat status = {};
        if (host::lstat(name.c_str(), &status) != 0) {
            return {nullptr, errno == ENOENT || errno == ENOTDIR ? Status() : last_error()};
        }
        if (!S_ISREG(status.st_mode)) {
            return {};
        }
        // O_NOFOLLOW: a link put there since the look is refused (ELOOP), not read through.
        UniqueFd fd(host::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (fd.get() < 0) {
            return {nullptr, errno == ELOOP || errno == ENOENT ? Status() : last_error()};
        }
        if (host::fstat(fd.get(), &status) != 0) {
            return {nullptr, last_error()};
        }
        if (!S_ISREG(status.st_mode)) {
            return {};
        }
        return {std::make_unique<PosixInput>(std::move(fd), static_cast<std::int64_t>(status.st_size)), {}};
    }

    Status move_aside(std::string_view from_view, std::string_view to_view) override
    {
        const std::string from(from_view);
        const std::string to(to_view);
        // The name was found free just before; it is looked at again right before the rename.
        struct stat status = {};
        if (host::lstat(to.c_str(), &status) == 0) {
            return Status::failure(to + " exists");
        }
        if (errno != ENOENT) {
            return last_error();
        }
        if (host::rename(from.c_str(), to.c_str()) != 0) {
            return last_error();
        }
        sync_folder_of(to);
        return {};
    }

    std::optional<FileNode> node_at(std::string_view name) override
    {
        struct stat status = {};
        if (host::lstat(std::string(name).c_str(), &status) != 0) {
            return std::nullopt;
        }
        return node(status);
    }

    std::optional<FileNode> node_of(const InputSource& earlier) override
    {
        const auto* host_earlier = dynamic_cast<const PosixInput*>(&earlier);
        struct stat status = {};
        if (host_earlier == nullptr || host::fstat(host_earlier->descriptor(), &status) != 0) {
            return std::nullopt;
        }
        return node(status);
    }

    Link link(std::string_view name, std::string_view temporary_view) override
    {
        // The second name is a pending file from before the link to after the rename, so that a
        // fatal signal between the two removes it.
        keeping_ = PendingFiles::claim();
        if (keeping_ == nullptr) {
            return {Linked::Made, Status::failure("too many outputs are being written at once")};
        }
        const std::string temporary(temporary_view);
        int error = 0;
        {
            const FatalSignalsHeld held;
            if (!PendingFiles::arm(*keeping_, temporary)) {
                stop_keeping();
                return {Linked::Made, Status::failure("the temporary file's name is too long")};
            }
            if (host::link(std::string(name).c_str(), temporary.c_str()) == 0) {
                return {};
            }
            error = errno;
            PendingFiles::disarm(*keeping_);
        }
        stop_keeping();
        return link_refused(error == EEXIST,
                            error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP ||
                                error == EMLINK || error == ENOSYS,
                            error_text(error));
    }

    Status replace(std::string_view temporary_view, std::string_view kept_view) override
    {
        const std::string temporary(temporary_view);
        const std::string kept(kept_view);
        if (host::rename(temporary.c_str(), kept.c_str()) != 0) {
            const int error = errno;
            drop(temporary);
            return Status::failure(error_text(error));
        }
        settle_keeping(nullptr);
        sync_folder_of(kept);
        return {};
    }

    void drop(std::string_view temporary) override { settle_keeping(std::string(temporary).c_str()); }

protected:
    Opened<InputSource> open_input_file(std::string_view name) override
    {
        // Without O_NONBLOCK a FIFO at the name would hold the tool in the open for ever.
        UniqueFd fd(host::open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) {
            return {nullptr, last_error()};
        }
        struct stat status = {};
        if (host::fstat(fd.get(), &status) != 0) {
            return {nullptr, last_error()};
        }
        // A dump is a file, or a flash chip read as a block device. A FIFO or a character device
        // (a link to /dev/zero) has no length to take and would give empty outputs.
        if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
            return {nullptr, Status::failure("not a regular file or block device")};
        }
        const int flags = host::fcntl(fd.get(), F_GETFL, 0);
        if (flags < 0 || host::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return {nullptr, last_error()};
        }
        // The end found by seeking is also the length of a dump that is a link to a block device.
        const off_t length = host::lseek(fd.get(), 0, SEEK_END);
        if (length < 0) {
            return {nullptr, last_error()};
        }
        return {std::make_unique<PosixInput>(std::move(fd), static_cast<std::int64_t>(length)), {}};
    }

private:
    static FileNode node(const struct stat& status)
    {
        return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                static_cast<std::uint64_t>(status.st_nlink)};
    }
    void stop_keeping() noexcept
    {
        PendingFiles::release(*keeping_);
        keeping_ = nullptr;
    }
    // The second name's slot let go, once `removed` (where given) is gone: with fatal signals held,
    // so that the clean-up neither misses the name nor removes it twice.
    void settle_keeping(const char* removed) noexcept
    {
        {
            const FatalSignalsHeld held;
            if (removed != nullptr) {
                host::unlink_unchecked(removed);
            }
            PendingFiles::disarm(*keeping_);
        }
        stop_keeping();
    }

    // The slot of the second name being made, from link() to replace().
    PendingFiles::Slot* keeping_ = nullptr;
};

}  // namespace

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::unique_ptr<FileSystem> host_file_system(std::string_view pinned)
{
    return std::make_unique<PosixFileSystem>(pinned);
}

}  // namespace tessolan
