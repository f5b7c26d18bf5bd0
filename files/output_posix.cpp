#include "output_posix.hpp"

#include "input_posix.hpp"
#include "pending_files_posix.hpp"
#include "platform/fatal_signals_posix.hpp"
#include "temporary_name.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace tessolan {

void sync_folder_of(const std::string& name)
{
    const std::string parent = std::filesystem::path(name).parent_path().string();
    host::sync_folder(parent.empty() ? "." : parent.c_str());
}

namespace {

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

}  // namespace

Opened<OutputSink> create_posix_output(const std::string& name)
{
    PendingFiles::Slot* slot = PendingFiles::claim();
    if (slot == nullptr) {
        return {nullptr, Status::failure("too many outputs are being written at once")};
    }
    return created(std::make_unique<PosixOutput>(name, *slot));
}

}  // namespace tessolan
