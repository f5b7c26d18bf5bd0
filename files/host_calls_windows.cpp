#include "host_calls_windows.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tessolan::host {

namespace {

// True, with the last error set, when a test planned this operation to fail.
bool faulted(FileOperation kind)
{
    const int error = injected_fault(kind);
    if (error != 0) {
        SetLastError(static_cast<DWORD>(error));
    }
    return error != 0;
}

}  // namespace

HANDLE create_file(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    return faulted(FileOperation::Open) ? INVALID_HANDLE_VALUE
                                        : CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

BOOL read_file(HANDLE file, void* into, DWORD count, DWORD* read, OVERLAPPED* at)
{
    return faulted(FileOperation::Read) ? FALSE : ReadFile(file, into, count, read, at);
}

BOOL write_file(HANDLE file, const void* bytes, DWORD count, DWORD* written)
{
    return faulted(FileOperation::Write) ? FALSE : WriteFile(file, bytes, count, written, nullptr);
}

BOOL flush_file_buffers(HANDLE file) { return faulted(FileOperation::Sync) ? FALSE : FlushFileBuffers(file); }

BOOL rename_file(HANDLE file, std::wstring_view target)
{
    if (faulted(FileOperation::Move)) {
        return FALSE;
    }
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.data(), rename->FileNameLength);
    return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
}

}  // namespace tessolan::host
