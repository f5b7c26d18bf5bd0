#pragma once

// The Win32 calls the file layer makes, each one first asked of the fault seam
// (file_faults.hpp): a planned fault makes the call fail as the system would, with the last
// error set, and the call is not made. Same arguments and results as the calls they wrap; the
// file layer makes these calls only through here.

#include "file_faults.hpp"

#include <string_view>

#include <windows.h>

namespace tessolan::host {

// FileOperation::Open
HANDLE create_file(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
// FileOperation::Read
BOOL read_file(HANDLE file, void* into, DWORD count, DWORD* read, OVERLAPPED* at);
// FileOperation::Write
BOOL write_file(HANDLE file, const void* bytes, DWORD count, DWORD* written);
// FileOperation::Sync
BOOL flush_file_buffers(HANDLE file);
// Renames the open `file` to `target`, replacing a file of that name; a name without a folder
// stays in the file's own folder. FileOperation::Move.
BOOL rename_file(HANDLE file, std::wstring_view target);

}  // namespace tessolan::host
