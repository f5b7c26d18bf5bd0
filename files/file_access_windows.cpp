// The host's files on Windows.

#include "file_system.hpp"
#include "host_calls_windows.hpp"
#include "input_windows.hpp"
#include "output_windows.hpp"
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

// The directory-search attribute bits that make an entry unacceptable as the input: hidden,
// system, volume label, directory, and the two bits above archive. Read-only, archive and the
// bits above the low eight are accepted.
constexpr unsigned REJECTED_ATTRIBUTES = 0x02 | 0x04 | 0x08 | 0x10 | 0x40 | 0x80;
constexpr bool accepted_attributes(unsigned attributes) { return (attributes & REJECTED_ATTRIBUTES) == 0; }

// The file that stands for the folder's lock while a run holds it: created where nothing stands at
// its name, opened with no sharing and deleted when its handle closes, which the system does when
// the process ends. It holds LOCK_MARK, so that one a run left behind (its deletion cut off) is
// known as the tool's and taken over; any other entry at its name is the user's, and stays.
const wchar_t* const LOCK_NAME = L"tessolan.lock";
constexpr std::string_view LOCK_MARK = "tessolan: the lock of this folder while a run works in it\r\n";

// A lock file that could not be opened: another run holds it open, or its deletion is under way as
// that run ends.
bool held_by_a_run(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION ||
           (error == ERROR_ACCESS_DENIED && host::file_attributes(LOCK_NAME) != INVALID_FILE_ATTRIBUTES);
}

// What stands at the lock's name where a new lock cannot be made there: a run's lock, held or
// left behind, which a run takes over, or the user's entry.
FolderHold left_lock()
{
    const std::string in_the_way = "tessolan.lock in this folder is ";
    const DWORD attributes = host::file_attributes(LOCK_NAME);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {nullptr, false, in_the_way + "a folder, not a lock of tessolan's"};
    }
    UniqueHandle left(host::open_left_lock_file(LOCK_NAME));
    if (!left.valid()) {
        const DWORD error = GetLastError();
        return {nullptr, held_by_a_run(error), {}};
    }
    std::string held(LOCK_MARK.size() + 1, '\0');
    DWORD read = 0;
    const bool ours =
        host::read_file(left.get(), held.data(), static_cast<DWORD>(held.size()), &read, nullptr) &&
        std::string_view(held).substr(0, read) == LOCK_MARK;
    if (!ours) {
        return {nullptr, false, in_the_way + "not a lock of tessolan's"};
    }
    // Deleted with this run's handle, as a lock the run made is.
    if (host::delete_on_close(left.get(), true) == FALSE) {
        return {nullptr, false, {}};
    }
    return {std::make_unique<HandleLock<UniqueHandle>>(std::move(left)), false, {}};
}

class WindowsFileSystem final : public LinkingFileSystem {
public:
    explicit WindowsFileSystem(std::string_view pinned) : LinkingFileSystem(pinned) {}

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
        UniqueHandle file(host::create_lock_file(LOCK_NAME));
        if (file.valid()) {
            // Without the mark the lock holds all the same; a run it leaves is then not taken over.
            DWORD written = 0;
            host::write_lock_mark(file.get(), LOCK_MARK.data(), static_cast<DWORD>(LOCK_MARK.size()),
                                  &written);
            return {std::make_unique<HandleLock<UniqueHandle>>(std::move(file)), false, {}};
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return left_lock();
        }
        // Another run holds the file open, or its deletion is under way as that run ends.
        return {nullptr, held_by_a_run(error), {}};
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
        return create_windows_output(name);
    }

    void remove_left(std::string_view name) override { host::delete_file(wide(name).c_str()); }

    Status room_for(std::int64_t length) override
    {
        ULARGE_INTEGER available = {};
        if (host::free_space(&available) != FALSE &&
            static_cast<std::uint64_t>(length) > available.QuadPart) {
            return Status::failure(error_text(ERROR_DISK_FULL));
        }
        return {};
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
        if (!moved_with_patience([&] { return host::move_file(wide(from).c_str(), wide(to).c_str()); })) {
            return last_error();
        }
        return {};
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
        // Unsupported: a file system without hard links (FAT, exFAT) or a remote one that refuses them.
        return link_refused(error == ERROR_ALREADY_EXISTS,
                            error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
                                error == ERROR_TOO_MANY_LINKS,
                            error_text(error));
    }

    Status replace(std::string_view temporary, std::string_view kept) override
    {
        if (!moved_with_patience(
                [&] { return host::move_replacing(wide(temporary).c_str(), wide(kept).c_str()); })) {
            Status failed = last_error();
            host::delete_file(wide(temporary).c_str());
            return failed;
        }
        return {};
    }

    void drop(std::string_view temporary) override { host::delete_file(wide(temporary).c_str()); }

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
