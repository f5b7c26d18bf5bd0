/*
 * Passes file calls on to Windows, unless a test has planned a failure for that kind of operation.
 * In the wrappers that ask faulted(), a planned fault sets the thread's last error and gives the
 * wrapped call's own failure value, so callers meet it on their usual error path. That value
 * varies: INVALID_HANDLE_VALUE, FALSE, INVALID_FILE_ATTRIBUTES, or -1 for a search. The plain
 * closing, removing, listing and message calls ask nothing. No state is kept here beyond what the
 * system holds.
 */
#include "host_calls_windows.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tessolan::host {

namespace {

// True, with the last error set, when a test planned this operation to fail.
bool faulted(FileOperation kind)
{
    // Callers read the reason from GetLastError() once they see the failure value, so the planned
    // number has to be stored there.
    return faulted_with(kind, [](int error) { SetLastError(static_cast<DWORD>(error)); });
}

}  // namespace

HANDLE create_file(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    return faulted(FileOperation::Open)
               ? INVALID_HANDLE_VALUE
               : CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

// CREATE_NEW makes the lock one atomic step: of two runs using the same name, one creates the file
// and the other fails.
HANDLE create_lock_file(const wchar_t* path)
{
    return faulted(FileOperation::Lock)
               ? INVALID_HANDLE_VALUE
               : CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

BOOL write_lock_mark(HANDLE file, const void* bytes, DWORD count, DWORD* written)
{
    return faulted(FileOperation::Lock) ? FALSE : WriteFile(file, bytes, count, written, nullptr);
}

// Share mode 0 makes this fail while another process still has the file open for reading, writing
// or deletion. The DELETE access is what delete_on_close() needs on the handle.
HANDLE open_left_lock_file(const wchar_t* path)
{
    return faulted(FileOperation::Lock) ? INVALID_HANDLE_VALUE
                                        : CreateFileW(path, GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr);
}

// After a planned fault `*read` is untouched, so the caller sets it beforehand, as
// WindowsInput::read_at does.
BOOL read_file(HANDLE file, void* into, DWORD count, DWORD* read, OVERLAPPED* at)
{
    return faulted(FileOperation::Read) ? FALSE : ReadFile(file, into, count, read, at);
}

BOOL write_file(HANDLE file, const void* bytes, DWORD count, DWORD* written)
{
    return faulted(FileOperation::Write) ? FALSE : WriteFile(file, bytes, count, written, nullptr);
}

BOOL flush_file_buffers(HANDLE file) { return faulted(FileOperation::Sync) ? FALSE : FlushFileBuffers(file); }

BOOL free_space(ULARGE_INTEGER* available)
{
    return faulted(FileOperation::Inspect) ? FALSE
                                           : GetDiskFreeSpaceExW(nullptr, available, nullptr, nullptr);
}

// INVALID_FILE_ATTRIBUTES has all its bits set, so compare with it before testing a single
// attribute.
DWORD file_attributes(const wchar_t* path)
{
    return faulted(FileOperation::Inspect) ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path);
}

BOOL file_size(HANDLE file, LARGE_INTEGER* size)
{
    return faulted(FileOperation::Inspect) ? FALSE : GetFileSizeEx(file, size);
}

BOOL file_information(HANDLE file, BY_HANDLE_FILE_INFORMATION* information)
{
    return faulted(FileOperation::Inspect) ? FALSE : GetFileInformationByHandle(file, information);
}

BOOL move_file(const wchar_t* from, const wchar_t* to)
{
    return faulted(FileOperation::Move) ? FALSE : MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH);
}

BOOL move_replacing(const wchar_t* from, const wchar_t* to)
{
    return faulted(FileOperation::Move)
               ? FALSE
               : MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// The new name comes first and the existing file second, the reverse of the order in move_file().
BOOL hard_link(const wchar_t* link, const wchar_t* existing)
{
    return faulted(FileOperation::Move) ? FALSE : CreateHardLinkW(link, existing, nullptr);
}

BOOL file_attribute_tag(HANDLE file, FILE_ATTRIBUTE_TAG_INFO* information)
{
    return faulted(FileOperation::Inspect)
               ? FALSE
               : GetFileInformationByHandleEx(file, FileAttributeTagInfo, information, sizeof *information);
}

// A link is followed, since FILE_FLAG_OPEN_REPARSE_POINT is not given. Without
// FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened this way.
HANDLE open_to_look(const wchar_t* path)
{
    return faulted(FileOperation::Inspect)
               ? INVALID_HANDLE_VALUE
               : CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
}

intptr_t find_first(const char* name, __finddata64_t* entry)
{
    if (faulted(FileOperation::Inspect)) {
        // The _findfirst64 family reports through errno, not the last error, so a planned fault
        // must set that too.
        errno = EIO;
        return -1;
    }
    return _findfirst64(name, entry);
}

BOOL delete_on_close(HANDLE file, bool delete_file)
{
    if (faulted(FileOperation::Adjust)) {
        return FALSE;
    }
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = delete_file ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

int find_next(intptr_t search, __finddata64_t* entry) { return _findnext64(search, entry); }

void find_close(intptr_t search) { _findclose(search); }

void close_handle(HANDLE handle) { CloseHandle(handle); }

void delete_file(const wchar_t* path) { DeleteFileW(path); }

// Inserts are ignored because no arguments are passed for them. A result of 0 means no text was
// found, and error_text() then shows the number.
DWORD error_message(DWORD error, char* text, DWORD size)
{
    return FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                          MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, size, nullptr);
}

BOOL rename_file(HANDLE file, std::wstring_view target)
{
    if (faulted(FileOperation::Move)) {
        return FALSE;
    }
    // The name follows the fixed fields in one block. FileNameLength counts bytes, without a
    // terminator: a target of 8 characters gives 16. The structure's size already includes one
    // character, so the zero-filled buffer leaves a zero after the name.
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.data(), rename->FileNameLength);
    return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
}

}  // namespace tessolan::host
