// The host's files on Windows.

#include "file_system.hpp"
#include "host_calls_windows.hpp"
#include "second_name.hpp"
#include "temporary_name.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <io.h>
#include <windows.h>

namespace tessolan {

namespace {

// The system's English text for an error, so that the console stays ASCII on any Windows.
std::string error_text(DWORD error)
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

Status last_error() { return Status::failure(error_text(GetLastError())); }

// The directory-search attribute bits that make an entry unacceptable as the input: hidden,
// system, volume label, directory, and the two bits above archive. Read-only, archive and the
// bits above the low eight are accepted.
constexpr unsigned REJECTED_ATTRIBUTES = 0x02 | 0x04 | 0x08 | 0x10 | 0x40 | 0x80;
constexpr bool accepted_attributes(unsigned attributes) { return (attributes & REJECTED_ATTRIBUTES) == 0; }

bool not_found(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The tool's names are ASCII, so each character widens as it is.
std::wstring wide(std::string_view name) { return {name.begin(), name.end()}; }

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

// A new file beside the output, created exclusively and marked for deletion at once, so that it
// disappears however the tool ends (Ctrl+C, the console closed, a crash) unless commit() has
// unmarked it and renamed it over the output's name.
class WindowsOutput final : public OutputSink {
public:
    explicit WindowsOutput(std::string name) : name_(std::move(name)) {}

    Status create()
    {
        std::string temporary;
        return make_temporary(name_, temporary, [this](const std::string& path) -> std::optional<Status> {
            handle_ = UniqueHandle(host::create_file(wide(path).c_str(), GENERIC_WRITE | DELETE, 0,
                                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
            if (!handle_.valid()) {
                return GetLastError() == ERROR_FILE_EXISTS ? std::nullopt
                                                           : std::optional<Status>(last_error());
            }
            if (!set_delete_on_close(true)) {
                Status failed = last_error();
                handle_.reset();
                host::delete_file(wide(path).c_str());
                return failed;
            }
            return Status();
        });
    }

    Status write(std::span<const std::uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
            if (host::write_file(handle_.get(), bytes.data(), chunk, &written) == 0) {
                return last_error();
            }
            if (written == 0) {
                return Status::failure("nothing could be written");
            }
            bytes = bytes.subspan(written);
        }
        return {};
    }

    // The new file takes its folder's inherited access rules, as the earlier one did when the
    // tool made it; Windows keeps no permission bits to narrow.
    Status keep_permissions_of(const InputSource& /*earlier*/) override { return {}; }

    Status commit() override
    {
        // The flush, which closes the file for writing, reports write errors that the file system
        // defers, such as a full disk.
        if (host::flush_file_buffers(handle_.get()) == 0 || !set_delete_on_close(false)) {
            return last_error();
        }
        if (host::rename_file(handle_.get(), wide(name_)) == 0) {
            Status failed = last_error();
            set_delete_on_close(true);
            return failed;
        }
        // The bytes were flushed before the rename, so the replaced output is complete whatever
        // the close says.
        handle_.reset();
        return {};
    }

private:
    bool set_delete_on_close(bool delete_file)
    {
        return host::delete_on_close(handle_.get(), delete_file) != 0;
    }

    std::string name_;
    UniqueHandle handle_{INVALID_HANDLE_VALUE};
};

// The file that stands for the folder's lock while a run holds it: opened with no sharing and
// deleted when its handle closes, which the system does when the process ends.
const wchar_t* const LOCK_NAME = L"tessolan.lock";

class WindowsFolderLock final : public FolderLock {
public:
    explicit WindowsFolderLock(HANDLE file) : file_(file) {}
    WindowsFolderLock(const WindowsFolderLock&) = delete;
    WindowsFolderLock& operator=(const WindowsFolderLock&) = delete;
    ~WindowsFolderLock() override { host::close_handle(file_); }

private:
    HANDLE file_;
};

class WindowsFileSystem final : public FileSystem, private SecondNames {
public:
    explicit WindowsFileSystem(std::string_view pinned) : FileSystem(pinned) {}

    bool file_present(std::string_view name) override
    {
        __finddata64_t entry = {};
        const intptr_t search = host::find_first(std::string(name).c_str(), &entry);
        if (search == -1) {
            return false;
        }
        bool accepted = accepted_attributes(entry.attrib);
        while (!accepted && host::find_next(search, &entry) == 0) {
            accepted = accepted_attributes(entry.attrib);
        }
        host::find_close(search);
        return accepted;
    }

    FolderHold lock_folder() override
    {
        const HANDLE file = host::create_lock_file(LOCK_NAME);
        if (file != INVALID_HANDLE_VALUE) {
            return {std::make_unique<WindowsFolderLock>(file), false};
        }
        // Another run holds the file open, or its deletion is under way as that run ends.
        const DWORD error = GetLastError();
        const bool busy =
            error == ERROR_SHARING_VIOLATION ||
            (error == ERROR_ACCESS_DENIED && host::file_attributes(LOCK_NAME) != INVALID_FILE_ATTRIBUTES);
        return {nullptr, busy};
    }

    std::vector<std::string> folder_names() override
    {
        std::vector<std::string> names;
        __finddata64_t entry = {};
        const intptr_t search = host::find_first("*", &entry);
        if (search == -1) {
            return names;
        }
        do {
            const std::string_view name = entry.name;
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
        } while (host::find_next(search, &entry) == 0);
        host::find_close(search);
        return names;
    }

    EntryKind entry_kind(std::string_view name) override
    {
        const std::wstring path = wide(name);
        const DWORD attributes = host::file_attributes(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return not_found(GetLastError()) ? EntryKind::Absent : EntryKind::File;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return EntryKind::Directory;
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A link: what it leads to must be there too.
            const UniqueHandle target(host::open_to_look(path.c_str()));
            if (!target.valid() && not_found(GetLastError())) {
                return EntryKind::DanglingLink;
            }
        }
        return EntryKind::File;
    }

    Opened<OutputSink> create_output(std::string_view name_view) override
    {
        const std::string name(name_view);
        const DWORD attributes = host::file_attributes(wide(name).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                return {nullptr, Status::failure("is a directory")};
            }
            // Checked here rather than left to the rename, which some environments let replace a
            // read-only file.
            if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
                return {nullptr, Status::failure("is write-protected")};
            }
        }
        auto output = std::make_unique<WindowsOutput>(name);
        if (Status created = output->create(); !created.ok()) {
            return {nullptr, std::move(created)};
        }
        return {std::move(output), {}};
    }

    Opened<InputSource> open_earlier(std::string_view name) override
    {
        const std::wstring path = wide(name);
        if (host::file_attributes(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            return {nullptr, not_found(error) ? Status() : Status::failure(error_text(error))};
        }
        // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never what it leads to.
        UniqueHandle handle(host::create_file(
            path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT));
        if (!handle.valid()) {
            const DWORD error = GetLastError();
            return {nullptr, not_found(error) ? Status() : Status::failure(error_text(error))};
        }
        FILE_ATTRIBUTE_TAG_INFO kind = {};
        LARGE_INTEGER length = {};
        if (host::file_attribute_tag(handle.get(), &kind) == 0 ||
            host::file_size(handle.get(), &length) == 0) {
            return {nullptr, last_error()};
        }
        // A symbolic link or junction names another file; other reparse points (a cloud file's)
        // hold their own bytes.
        const bool link = (kind.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          IsReparseTagNameSurrogate(kind.ReparseTag);
        if (link || (kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {};
        }
        return {std::make_unique<WindowsInput>(std::move(handle), length.QuadPart, path), {}};
    }

    Status move_aside(std::string_view from, std::string_view to) override
    {
        // Without MOVEFILE_REPLACE_EXISTING the move fails where `to` exists.
        if (host::move_file(wide(from).c_str(), wide(to).c_str()) == 0) {
            return last_error();
        }
        return {};
    }

    std::optional<Status> keep_as(std::string_view name, std::string_view kept,
                                  const InputSource& earlier) override
    {
        return keep_by_second_name(*this, name, kept, earlier);
    }

    std::optional<FileNode> node_at(std::string_view name) override
    {
        const UniqueHandle looked(host::open_to_look(wide(name).c_str()));
        return looked.valid() ? node(looked.get()) : std::nullopt;
    }

    std::optional<FileNode> node_of(const InputSource& earlier) override
    {
        const auto* host_earlier = dynamic_cast<const WindowsInput*>(&earlier);
        return host_earlier == nullptr ? std::nullopt : node(host_earlier->handle());
    }

    Link link(std::string_view name, std::string_view temporary) override
    {
        if (host::hard_link(wide(temporary).c_str(), wide(name).c_str()) != 0) {
            return {};
        }
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS) {
            return {Linked::Taken, {}};
        }
        // A file system without hard links (FAT, exFAT) or a remote one that refuses them.
        if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
            error == ERROR_TOO_MANY_LINKS) {
            return {Linked::Unsupported, {}};
        }
        return {Linked::Made, Status::failure(error_text(error))};
    }

    Status replace(std::string_view temporary, std::string_view kept) override
    {
        if (host::move_replacing(wide(temporary).c_str(), wide(kept).c_str()) == 0) {
            Status failed = last_error();
            host::delete_file(wide(temporary).c_str());
            return failed;
        }
        return {};
    }

protected:
    Opened<InputSource> open_input_file(std::string_view name) override
    {
        UniqueHandle handle(host::create_file(wide(name).c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
        if (!handle.valid()) {
            return {nullptr, last_error()};
        }
        LARGE_INTEGER length = {};
        if (host::file_size(handle.get(), &length) == 0) {
            return {nullptr, last_error()};
        }
        return {std::make_unique<WindowsInput>(std::move(handle), length.QuadPart), {}};
    }

private:
    static std::optional<FileNode> node(HANDLE file)
    {
        BY_HANDLE_FILE_INFORMATION information = {};
        if (host::file_information(file, &information) == 0) {
            return std::nullopt;
        }
        return FileNode{information.dwVolumeSerialNumber,
                        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
                        information.nNumberOfLinks};
    }
};

}  // namespace

std::uint64_t process_id() { return GetCurrentProcessId(); }

std::unique_ptr<FileSystem> host_file_system(std::string_view pinned)
{
    return std::make_unique<WindowsFileSystem>(pinned);
}

}  // namespace tessolan
