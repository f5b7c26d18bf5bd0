// The host's files on POSIX systems.

#include "file_access.hpp"
#include "file_faults.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessolan {

namespace {

std::string error_text(int error) { return std::strerror(error); }

// True, with errno set, when a test planned this operation to fail.
bool faulted(FileOperation kind)
{
    const int error = injected_fault(kind);
    if (error != 0) {
        errno = error;
    }
    return error != 0;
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
    // Closes the descriptor; 0 or the close's error number.
    int reset() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
};

// While an output's temporary file may exist, SIGINT, SIGTERM and SIGHUP remove it before they
// end the process the default way. One output is written at a time.
class TemporaryFileGuard {
public:
    TemporaryFileGuard() noexcept
    {
        for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
            struct sigaction action = {};
            action.sa_handler = remove_and_die;
            action.sa_flags = SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            // A signal the tool was started with ignored stays ignored.
            installed_[i] = ::sigaction(SIGNALS[i], nullptr, &previous_[i]) == 0 &&
                            previous_[i].sa_handler == SIG_DFL &&
                            ::sigaction(SIGNALS[i], &action, nullptr) == 0;
        }
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    ~TemporaryFileGuard()
    {
        disarm();
        for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
            if (installed_[i]) {
                ::sigaction(SIGNALS[i], &previous_[i], nullptr);
            }
        }
    }

    // Call before the file at `path` is created.
    void arm(const std::string& path) noexcept
    {
        pending_ = 0;
        const std::size_t size = std::min(path.size(), pending_path_.size() - 1);
        std::memcpy(pending_path_.data(), path.data(), size);
        pending_path_[size] = '\0';
        pending_ = 1;
    }
    // Call once the file is renamed or removed.
    void disarm() noexcept { pending_ = 0; }

private:
    static void remove_and_die(int signal_number)
    {
        if (pending_ != 0) {
            ::unlink(pending_path_.data());
        }
        // The handler was reset on entry, so the signal now ends the process as usual.
        std::raise(signal_number);
    }

    static constexpr std::array SIGNALS = {SIGINT, SIGTERM, SIGHUP};
    static inline std::array<char, 256> pending_path_ = {};
    static inline volatile std::sig_atomic_t pending_ = 0;
    std::array<struct sigaction, SIGNALS.size()> previous_ = {};
    std::array<bool, SIGNALS.size()> installed_ = {};
};

class PosixImage final : public ImageSource {
public:
    PosixImage(UniqueFd fd, std::int64_t length) : fd_(std::move(fd)), length_(length) {}

    std::int64_t length() const override { return length_; }
    int descriptor() const noexcept { return fd_.get(); }

    Read read_at(std::int64_t offset, std::span<std::uint8_t> into) override
    {
        for (;;) {
            const ssize_t count =
                faulted(FileOperation::Read) ? -1 : ::pread(fd_.get(), into.data(), into.size(), static_cast<off_t>(offset));
            if (count >= 0) {
                return {static_cast<std::size_t>(count), {}};
            }
            if (errno != EINTR) {
                return {0, Status::failure(error_text(errno))};
            }
        }
    }

private:
    UniqueFd fd_;
    std::int64_t length_;
};

// A new file beside the output, created exclusively so that no existing file or link is ever
// opened, and renamed over the output's name once it is complete on disk.
class PosixOutput final : public OutputSink {
public:
    explicit PosixOutput(std::string name) : name_(std::move(name)) {}
    PosixOutput(const PosixOutput&) = delete;
    PosixOutput& operator=(const PosixOutput&) = delete;
    ~PosixOutput() override
    {
        if (!committed_ && !temporary_path_.empty()) {
            fd_.reset();
            ::unlink(temporary_path_.c_str());
        }
    }

    Status create()
    {
        static unsigned counter = 0;
        for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
            temporary_path_ = name_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            guard_.arm(temporary_path_);
            // 0666 so that the umask gives the new file the permissions of any new file.
            fd_ = UniqueFd(faulted(FileOperation::Open)
                               ? -1
                               : ::open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (fd_.get() >= 0) {
                return {};
            }
            const int error = errno;
            guard_.disarm();
            temporary_path_.clear();
            if (error != EEXIST) {
                return Status::failure(error_text(error));
            }
        }
        return Status::failure("no temporary file could be created");
    }

    Status write(std::span<const std::uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t count = faulted(FileOperation::Write) ? -1 : ::write(fd_.get(), bytes.data(), bytes.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return Status::failure(count < 0 ? error_text(errno) : "nothing could be written");
            }
            bytes = bytes.subspan(static_cast<std::size_t>(count));
        }
        return {};
    }

    Copied copy_from(ImageSource& image, std::int64_t offset, std::int64_t length) override
    {
        std::int64_t copied = 0;
#if defined(__linux__)
        // The kernel moves the bytes without them passing through the tool, and starts writing
        // each block out at once so that commit's fsync has little left to wait for. It stops at
        // the image's end, on an error, or where it cannot copy between these two files; the
        // buffered copy then goes on from there and reports any failure as a read or a write.
        if (const auto* host_image = dynamic_cast<const PosixImage*>(&image)) {
            while (copied < length) {
                // The kernel's copy reads and writes: a test's fault for either fails it as such.
                if (faulted(FileOperation::Read)) {
                    return {copied, Status::failure(error_text(errno)), {}};
                }
                if (faulted(FileOperation::Write)) {
                    return {copied, {}, Status::failure(error_text(errno))};
                }
                auto from = static_cast<off_t>(offset + copied);
                const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(length - copied, KERNEL_COPY_CHUNK));
                const ssize_t count = ::copy_file_range(host_image->descriptor(), &from, fd_.get(), nullptr, chunk, 0);
                if (count < 0 && errno == EINTR) {
                    continue;
                }
                if (count <= 0) {
                    break;
                }
                ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
                copied += count;
            }
        }
#endif
        Copied rest = OutputSink::copy_from(image, offset + copied, length - copied);
        rest.count += copied;
        return rest;
    }

    Status commit() override
    {
        // fsync and close report write errors that the file system defers, such as a full disk.
        if (faulted(FileOperation::Close) || ::fsync(fd_.get()) != 0) {
            return Status::failure(error_text(errno));
        }
        const int close_error = fd_.reset();
        if (faulted(FileOperation::Close) || close_error != 0) {
            return Status::failure(error_text(close_error != 0 ? close_error : errno));
        }
        if (faulted(FileOperation::Move) || ::rename(temporary_path_.c_str(), name_.c_str()) != 0) {
            return Status::failure(error_text(errno));
        }
        committed_ = true;
        guard_.disarm();
        return {};
    }

private:
    static constexpr int MAX_ATTEMPTS = 100;
    // Small enough that a signal is seen between the kernel's copies without delay.
    static constexpr std::int64_t KERNEL_COPY_CHUNK = std::int64_t{8} * 1024 * 1024;

    std::string name_;
    TemporaryFileGuard guard_;
    std::string temporary_path_;
    UniqueFd fd_{-1};
    bool committed_ = false;
};

// An existing regular file without write permission for the caller, or with no write bit at
// all (which root would otherwise override), is one the user has protected.
bool write_protected(const char* name, const struct stat& status)
{
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0;
}

class PosixFileSystem final : public FileSystem {
public:
    bool file_present(std::string_view name) override
    {
        struct stat status = {};
        return ::stat(std::string(name).c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
    }

    Opened<ImageSource> open_image_source() override
    {
        UniqueFd fd(faulted(FileOperation::Open) ? -1 : ::open(std::string(IMAGE_NAME).c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) {
            return {nullptr, Status::failure(error_text(errno))};
        }
        struct stat status = {};
        if (::fstat(fd.get(), &status) != 0) {
            return {nullptr, Status::failure(error_text(errno))};
        }
        if (S_ISDIR(status.st_mode)) {
            return {nullptr, Status::failure("is a directory")};
        }
        // The end found by seeking is also the length of a dump that is a link to a block device.
        const off_t length = ::lseek(fd.get(), 0, SEEK_END);
        if (length < 0) {
            return {nullptr, Status::failure(error_text(errno))};
        }
        return {std::make_unique<PosixImage>(std::move(fd), static_cast<std::int64_t>(length)), {}};
    }

    Opened<OutputSink> create_output(std::string_view name_view) override
    {
        const std::string name(name_view);
        struct stat status = {};
        if (::lstat(name.c_str(), &status) == 0) {
            if (S_ISDIR(status.st_mode)) {
                return {nullptr, Status::failure("is a directory")};
            }
            if (S_ISREG(status.st_mode) && write_protected(name.c_str(), status)) {
                return {nullptr, Status::failure("is write-protected")};
            }
        }
        auto output = std::make_unique<PosixOutput>(name);
        if (Status created = output->create(); !created.ok()) {
            return {nullptr, std::move(created)};
        }
        return {std::move(output), {}};
    }
};

}  // namespace

FileSystem& host_file_system()
{
    static PosixFileSystem files;
    return files;
}

}  // namespace tessolan
