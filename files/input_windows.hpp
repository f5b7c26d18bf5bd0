#pragma once

// What the Windows host files are built on: the system's reason for a failure, a handle owned,
// and an input read from one.

#include "file_system.hpp"
#include "host_calls_windows.hpp"
#include "move_retries.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <windows.h>

namespace tessolan {

// The system's English text for an error, so that the console stays ASCII on any Windows.
inline std::string error_text(DWORD error)
{
    std::array<char, 256> text{};
    const DWORD length = host::error_message(error, text.data(), static_cast<DWORD>(text.size()));
    std::string message(text.data(), length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    const bool ascii =
        std::all_of(message.begin(), message.end(), [](char c) { return c >= ' ' && c <= '~'; });
    return !message.empty() && ascii ? message : "Windows error " + std::to_string(error);
}

inline Status last_error() { return Status::failure(error_text(GetLastError())); }

inline bool not_found(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The tool's names are ASCII, so each character widens as it is.
inline std::wstring wide(std::string_view name) { return {name.begin(), name.end()}; }

// A rename by `move` (which gives nonzero when it moved), tried again while another program
// holds one of the files for a moment; on a failure the thread's last error is the last try's.
template <typename Move>
bool moved_with_patience(Move&& move)
{
    return move_with_retries([&] { return move() != 0; },
                             [] {
                                 const DWORD error = GetLastError();
                                 return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
                             },
                             [](unsigned milliseconds) { Sleep(milliseconds); });
}

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle) noexcept : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE))
    {
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        reset();
        handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        return *this;
    }
    ~UniqueHandle() { reset(); }

    HANDLE get() const noexcept { return handle_; }
    bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
    void reset() noexcept
    {
        if (valid()) {
            host::close_handle(std::exchange(handle_, INVALID_HANDLE_VALUE));
        }
    }

private:
    HANDLE handle_;
};

class WindowsInput final : public InputSource {
public:
    // `path` names a file that flush_to_disk() may flush: an earlier output, opened to read alone.
    WindowsInput(UniqueHandle handle, std::int64_t length, std::wstring path = {})
        : handle_(std::move(handle)), length_(length), path_(std::move(path))
    {
    }

    std::int64_t length() const override { return length_; }
    HANDLE handle() const noexcept { return handle_.get(); }

    // FlushFileBuffers needs a handle open for writing, which reading the file did not take.
    Status flush_to_disk() override
    {
        if (path_.empty()) {
            return {};
        }
        const UniqueHandle writable(host::create_file(path_.c_str(), GENERIC_WRITE,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
        if (!writable.valid()) {
            // A read-only file takes no write through any handle: nothing of it waits for the disk.
            const DWORD error = GetLastError();
            const DWORD attributes = host::file_attributes(path_.c_str());
            if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
                return {};
            }
            return Status::failure(error_text(error));
        }
        if (host::flush_file_buffers(writable.get()) == 0) {
            return last_error();
        }
        return {};
    }

    std::optional<InputIdentity> identity() const override
    {
        BY_HANDLE_FILE_INFORMATION info = {};
        if (host::file_information(handle_.get(), &info) == 0) {
            return std::nullopt;
        }
        const auto wide_value = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
        return InputIdentity{info.dwVolumeSerialNumber, wide_value(info.nFileIndexHigh, info.nFileIndexLow),
                             static_cast<std::int64_t>(wide_value(info.nFileSizeHigh, info.nFileSizeLow)),
                             static_cast<std::int64_t>(wide_value(info.ftLastWriteTime.dwHighDateTime,
                                                                  info.ftLastWriteTime.dwLowDateTime))};
    }

    Read read_at(std::int64_t offset, std::span<std::uint8_t> into) override
    {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
        if (host::read_file(handle_.get(), into.data(), wanted, &count, &at) == 0) {
            const DWORD error = GetLastError();
            return {0, error == ERROR_HANDLE_EOF ? Status() : Status::failure(error_text(error))};
        }
        return {count, {}};
    }

private:
    UniqueHandle handle_;
    std::int64_t length_;
    std::wstring path_;
};

}  // namespace tessolan
