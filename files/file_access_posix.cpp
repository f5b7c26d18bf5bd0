// The host's files on POSIX systems.

#include "file_system.hpp"
#include "host_calls_posix.hpp"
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

std::string error_text(int error) { return std::strerror(error); }

// The failure of the host call that failed last, with its reason.
Status last_error() { return Status::failure(error_text(errno)); }

// The time of last change in nanoseconds; whole seconds where the system keeps no finer time.
std::int64_t modification_time(const struct stat& status)
{
    constexpr std::int64_t NANOSECONDS = 1000000000;
#if TESSOLAN_HAVE_STAT_MTIM
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * NANOSECONDS + status.st_mtim.tv_nsec;
#else
    return static_cast<std::int64_t>(status.st_mtime) * NANOSECONDS;
#endif
}

class UniqueFd {
public:
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset() noexcept
    {
        if (fd_ >= 0) {
            host::close_unchecked(release());
        }
    }

private:
    int fd_;
};

class PosixInput final : public InputSource {
public:
    PosixInput(UniqueFd fd, std::int64_t length) : fd_(std::move(fd)), length_(length) {}

    std::int64_t length() const override { return length_; }
    int descriptor() const noexcept { return fd_.get(); }

    Status flush_to_disk() override { return host::fsync(fd_.get()) == 0 ? Status() : last_error(); }

    std::optional<InputIdentity> identity() const override
    {
        struct stat status = {};
        if (host::fstat(fd_.get(), &status) != 0) {
            return std::nullopt;
        }
        return InputIdentity{static_cast<std::uint64_t>(status.st_dev),
                             static_cast<std::uint64_t>(status.st_ino),
                             static_cast<std::int64_t>(status.st_size), modification_time(status)};
    }

    Read read_at(std::int64_t offset, std::span<std::uint8_t> into) override
    {
        const ssize_t count = retried_on_interrupt(
            [&] { return host::pread(fd_.get(), into.data(), into.size(), static_cast<off_t>(offset)); });
        if (count < 0) {
            return {0, last_error()};
        }
        return {static_cast<std::size_t>(count), {}};
    }

private:
    UniqueFd fd_;
    std::int64_t length_;
};

// Makes a rename in the folder of `name` durable: without it, a power cut right after the run can
// bring back the old file, with the new one stranded under its temporary name.
void sync_folder_of(const std::string& name)
{
    const std::string parent = std::filesystem::path(name).parent_path().string();
    host::sync_folder(parent.empty() ? "." : parent.c_str());
}

// A new file beside the output, created exclusively so that no existing file or link is ever
// opened, and renamed over the output's name once it is complete on disk.
class PosixOutput final : public OutputSink {
public:
    PosixOutput(std::string name, PendingFiles::Slot& pending) : name_(std::move(name)), pending_(pending) {}
    PosixOutput(const PosixOutput&) = delete;
    PosixOutput& operator=(const PosixOutput&) = delete;
    ~PosixOutput() override
    {
        if (created_ && !committed_) {
            fd_.reset();
            const FatalSignalsHeld held;
            host::unlink_unchecked(temporary_path_.c_str());
            PendingFiles::disarm(pending_);
        }
        PendingFiles::release(pending_);
    }

    Status create()
    {
#if TESSOLAN_HAVE_O_TMPFILE
        // An unnamed file in the output's folder, named only once it is complete and flushed, so
        // that a run ended even by SIGKILL while it writes leaves nothing behind. It is named
        // through /proc, without which it could not be; a kernel or file system that refuses one
        // gets a named temporary file.
        if (host::faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) == 0) {
            const std::string folder = std::filesystem::path(name_).parent_path().string();
            // 0666 so that the umask gives the new file the permissions of any new file.
            fd_ = UniqueFd(
                host::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            if (fd_.get() >= 0) {
                return {};
            }
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                return last_error();
            }
        }
#endif
        return create_named([this] {
            fd_ = UniqueFd(host::open(temporary_path_.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            return fd_.get() >= 0;
        });
    }

    Status write(std::span<const std::uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t count =
                retried_on_interrupt([&] { return host::write(fd_.get(), bytes.data(), bytes.size()); });
            if (count <= 0) {
                return Status::failure(count < 0 ? error_text(errno) : "nothing could be written");
            }
            bytes = bytes.subspan(static_cast<std::size_t>(count));
            written(count);
        }
        return {};
    }

    Copied copy_from(InputSource& input, std::int64_t offset, std::int64_t length) override
    {
        std::int64_t copied = 0;
#if TESSOLAN_HAVE_COPY_FILE_RANGE
        // The kernel moves the bytes without them passing through the tool. It stops at
        // the input's end, on an error, or where it cannot copy between these two files; the
        // buffered copy then goes on from there and reports any failure as a read or a write.
        if (const auto* host_input = dynamic_cast<const PosixInput*>(&input)) {
            while (copied < length) {
                auto from = static_cast<off_t>(offset + copied);
                const auto chunk =
                    static_cast<std::size_t>(std::min<std::int64_t>(length - copied, KERNEL_COPY_CHUNK));
                const auto [count, fault] = retried_on_interrupt(
                    [&] { return host::copy_file_range(host_input->descriptor(), &from, fd_.get(), chunk); },
                    [](const host::KernelCopied& copied) { return copied.count < 0 && !copied.fault; });
                if (fault == FileOperation::Read) {
                    return {copied, last_error(), {}};
                }
                if (fault == FileOperation::Write) {
                    return {copied, {}, last_error()};
                }
                if (count <= 0) {
                    break;
                }
                written(count);
                copied += count;
            }
        }
#endif
        Copied rest = OutputSink::copy_from(input, offset + copied, length - copied);
        rest.count += copied;
        return rest;
    }

    Status keep_permissions_of(const InputSource& earlier) override
    {
        struct stat own = {};
        struct stat theirs = {};
        const auto* host_earlier = dynamic_cast<const PosixInput*>(&earlier);
        if (host_earlier == nullptr) {
            return {};
        }
        if (host::fstat(fd_.get(), &own) != 0 || host::fstat(host_earlier->descriptor(), &theirs) != 0) {
            return last_error();
        }
        const mode_t narrowed = own.st_mode & theirs.st_mode & PERMISSION_BITS;
        if (host::fchmod(fd_.get(), narrowed) == 0) {
            return {};
        }
        // A file system without modes (FAT through FUSE, say) refuses the change; a file no wider
        // than the earlier one needs none.
        const int error = errno;
        const bool refused = error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
        if (refused && (own.st_mode & PERMISSION_BITS) == narrowed) {
            return {};
        }
        return Status::failure(error_text(error));
    }

    Status commit() override
    {
        // fsync and close report write errors that the file system defers, such as a full disk.
        if (host::fsync(fd_.get()) != 0) {
            return last_error();
        }
        if (!created_) {
            // The unnamed file, complete on disk, takes a temporary name beside the output.
            const int fd = fd_.get();
            if (Status named = create_named(
                    [fd, this] { return host::link_descriptor(fd, temporary_path_.c_str()) == 0; });
                !named.ok()) {
                return named;
            }
        }
        if (host::close(fd_.release()) != 0) {
            return last_error();
        }
        if (host::rename(temporary_path_.c_str(), name_.c_str()) != 0) {
            return last_error();
        }
        committed_ = true;
        PendingFiles::disarm(pending_);
        // The rename cannot be undone: the new file is the output now, so a folder that cannot
        // be flushed does not make it "not created".
        sync_folder_of(name_);
        return {};
    }

private:
    // Gives the file a free temporary name beside the output, `temporary_path_`, by `make` (true
    // when it made the name; false with errno set), with the record that a fatal signal must remove
    // it coming into being in the same step: no signal finds one without the other.
    template <typename Make>
    Status create_named(Make make)
    {
        return make_temporary(name_, temporary_path_, [&](const std::string& path) -> std::optional<Status> {
            const FatalSignalsHeld held;
            const bool made = make();
            const int error = errno;
            if (made) {
                created_ = true;
                return PendingFiles::arm(pending_, path)
                           ? Status()
                           : Status::failure("the temporary file's name is too long");
            }
            if (error == EEXIST) {
                return std::nullopt;
            }
            return Status::failure(error_text(error));
        });
    }

    // Read, write and execute for the owner, the group and others; no set-id or sticky bit.
    static constexpr mode_t PERMISSION_BITS = 0777;
    // Small enough that a signal is seen between the kernel's copies without delay.
    static constexpr std::int64_t KERNEL_COPY_CHUNK = std::int64_t{8} * 1024 * 1024;
    static constexpr std::int64_t WRITEBACK_STEP = KERNEL_COPY_CHUNK;

    // Starts writing the file out each time WRITEBACK_STEP more bytes have been written, so that
    // commit's fsync has little left to wait for.
    void written(std::int64_t count)
    {
        unsent_ += count;
        if (unsent_ >= WRITEBACK_STEP) {
            unsent_ = 0;
            host::start_writeback(fd_.get());
        }
    }

    std::string name_;
    PendingFiles::Slot& pending_;
    std::string temporary_path_;
    UniqueFd fd_{-1};
    std::int64_t unsent_ = 0;
    bool created_ = false;
    bool committed_ = false;
};

// An existing regular file without write permission for the caller, or with no write bit at
// all (which root would otherwise override), is one the user has protected.
bool write_protected(const char* name, const struct stat& status)
{
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           host::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0;
}

// A lock on a descriptor of the folder, which the kernel drops with the descriptor.
class PosixFolderLock final : public FolderLock {
public:
    explicit PosixFolderLock(int folder) : folder_(folder) {}
    PosixFolderLock(const PosixFolderLock&) = delete;
    PosixFolderLock& operator=(const PosixFolderLock&) = delete;
    ~PosixFolderLock() override { host::close_unchecked(folder_); }

private:
    int folder_;
};

class PosixFileSystem final : public FileSystem, private SecondNames {
public:
    explicit PosixFileSystem(std::string_view pinned) : FileSystem(pinned)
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
        const int folder = host::open_folder();
        if (folder < 0) {
            return {};
        }
        if (retried_on_interrupt([&] { return host::flock(folder, LOCK_EX | LOCK_NB); }) == 0) {
            return {std::make_unique<PosixFolderLock>(folder), false};
        }
        const bool busy = errno == EWOULDBLOCK;
        host::close_unchecked(folder);
        return {nullptr, busy};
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
        PendingFiles::Slot* slot = PendingFiles::claim();
        if (slot == nullptr) {
            return {nullptr, Status::failure("too many outputs are being written at once")};
        }
        auto output = std::make_unique<PosixOutput>(name, *slot);
        if (Status created = output->create(); !created.ok()) {
            return {nullptr, std::move(created)};
        }
        return {std::move(output), {}};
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

    std::optional<Status> keep_as(std::string_view name, std::string_view kept,
                                  const InputSource& earlier) override
    {
        return keep_by_second_name(*this, name, kept, earlier);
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
        if (error == EEXIST) {
            return {Linked::Taken, {}};
        }
        if (error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK ||
            error == ENOSYS) {
            return {Linked::Unsupported, {}};
        }
        return {Linked::Made, Status::failure(error_text(error))};
    }

    Status replace(std::string_view temporary_view, std::string_view kept_view) override
    {
        const std::string temporary(temporary_view);
        const std::string kept(kept_view);
        const int renamed = host::rename(temporary.c_str(), kept.c_str());
        const int error = errno;
        {
            const FatalSignalsHeld held;
            if (renamed != 0) {
                host::unlink_unchecked(temporary.c_str());
            }
            PendingFiles::disarm(*keeping_);
        }
        stop_keeping();
        if (renamed != 0) {
            return Status::failure(error_text(error));
        }
        sync_folder_of(kept);
        return {};
    }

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
