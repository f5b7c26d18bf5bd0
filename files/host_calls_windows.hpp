#pragma once

// The Win32 calls the file layer makes, each one first asked of the fault seam
// (file_faults.hpp): a planned fault makes the call fail as the system would, with the last
// error set, and the call is not made. Same arguments and results as the calls they wrap; the
// file layer makes these calls only through here.

#include "file_faults.hpp"

#include <cstdint>
#include <string_view>

#include <io.h>
#include <windows.h>

namespace tessolan::host {

// FileOperation::Open
HANDLE create_file(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
// Creates the file `path` that stands for the folder's lock, where nothing stands at its name:
// shared with no one, hidden and deleted when its last handle closes. FileOperation::Lock.
HANDLE create_lock_file(const wchar_t* path);
// Opens the lock file `path` a run left behind, shared with no one, to read and delete it.
// FileOperation::Lock.
HANDLE open_left_lock_file(const wchar_t* path);
// Writes the mark into the lock file a run made, as WriteFile: part of taking the lock, so
// FileOperation::Lock.
BOOL write_lock_mark(HANDLE file, const void* bytes, DWORD count, DWORD* written);
// FileOperation::Read
BOOL read_file(HANDLE file, void* into, DWORD count, DWORD* read, OVERLAPPED* at);
// FileOperation::Write
BOOL write_file(HANDLE file, const void* bytes, DWORD count, DWORD* written);
// FileOperation::Sync
BOOL flush_file_buffers(HANDLE file);
// Renames the open `file` to `target`, replacing a file of that name; a name without a folder
// stays in the file's own folder. FileOperation::Move.
BOOL rename_file(HANDLE file, std::wstring_view target);
// Renames `from` to `to` through to the disk, failing where `to` exists. FileOperation::Move.
BOOL move_file(const wchar_t* from, const wchar_t* to);
// The same, replacing a file at `to`. FileOperation::Move.
BOOL move_replacing(const wchar_t* from, const wchar_t* to);
// Gives the file `existing` the further name `link`, as CreateHardLinkW. FileOperation::Move.
BOOL hard_link(const wchar_t* link, const wchar_t* existing);
// FileOperation::Inspect
DWORD file_attributes(const wchar_t* path);
BOOL file_size(HANDLE file, LARGE_INTEGER* size);
BOOL file_information(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
// The attributes and reparse tag of the open `file`, as GetFileInformationByHandleEx gives them.
BOOL file_attribute_tag(HANDLE file, FILE_ATTRIBUTE_TAG_INFO* information);
// The bytes the current user may still write on the file system of the current folder, as
// GetDiskFreeSpaceExW gives them. FileOperation::Inspect.
BOOL free_space(ULARGE_INTEGER* available);
// Opens `path` with no access, only to see that what it leads to is there. FileOperation::Inspect.
HANDLE open_to_look(const wchar_t* path);
// The first entry of a directory search for `name`, as _findfirst64. FileOperation::Inspect.
intptr_t find_first(const char* name, __finddata64_t* entry);
// Marks the open `file` to be deleted when it is closed, or lifts the mark. FileOperation::Adjust.
BOOL delete_on_close(HANDLE file, bool delete_file);

// These have no failure the tool could act on, so the seam plans none: the next entry of a
// search (a failure ends it), a search or a handle closed, a temporary file removed that the run
// no longer wants, and the system's text for an error (without one, its number is shown).
int find_next(intptr_t search, __finddata64_t* entry);
void find_close(intptr_t search);
void close_handle(HANDLE handle);
void delete_file(const wchar_t* path);
DWORD error_message(DWORD error, char* text, DWORD size);

}  // namespace tessolan::host
