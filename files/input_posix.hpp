#pragma once

// What the POSIX host files are built on: the host's reason for a failure, a descriptor owned,
// and an input read from one.

#include "file_system.hpp"
#include "host_calls_posix.hpp"
#include "platform/interrupted_posix.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace tessolan {

inline std::string error_text(int error) { return std::strerror(error); }

// The failure of the host call that failed last, with its reason.
inline Status last_error() { return Status::failure(error_text(errno)); }

// The time of last change in nanoseconds; whole seconds where the system keeps no finer time.
inline std::int64_t modification_time(const struct stat& status)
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
void sync_folder_of(const std::string& name);

}  // namespace tessolan
