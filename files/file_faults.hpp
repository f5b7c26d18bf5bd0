#pragma once

// A seam for tests: the host file layer asks here before each open, read, write, flush to disk,
// close, move, flush of a folder, look at what a name or a handle holds, change of a handle's
// mode and lock of the folder (through one wrapper per host call, host_calls_*.cpp), so that a test can make
// the n-th one fail with an error of its choice, or watch the operations go by. Without a planned fault or an
// observer every operation goes ahead; the tool itself never plans or watches one.

#include <cstddef>

namespace tessolan {

enum class FileOperation {
    Open,
    Read,
    Write,
    Sync,
    Close,
    Move,
    SyncFolder,
    Inspect,  // what is at a name, or what an open file is: its kind, size, identity, access
    Adjust,   // a handle's mode or place changed: blocking, its position, its deletion on close
    Lock,     // the folder taken for one run: the handle that holds it, and the lock itself
};
// Lock is the last kind.
inline constexpr std::size_t FILE_OPERATION_KINDS = static_cast<std::size_t>(FileOperation::Lock) + 1;

// Makes the n-th operation of `kind` from now on (counting from 1) fail with `error`, the host's
// error number (errno, or GetLastError's code on Windows), and the `times` - 1 of that kind after
// it too. Restarts every count.
void plan_file_fault(FileOperation kind, int n, int error, int times = 1);
// No planned fault; restarts every count.
void clear_file_faults();
// How many operations of `kind` were asked about since the last plan or clear.
int file_operations_seen(FileOperation kind);

// Called with each operation and its number among those of its kind, just before it is carried
// out; null for none. For tests that record a run's operations or hold it at one of them.
using FileOperationObserver = void (*)(FileOperation kind, int n);
void observe_file_operations(FileOperationObserver observer);

// For the host layer: counts this operation and gives the error it must fail with, or 0.
int injected_fault(FileOperation kind);
// For the host layer: true when this operation must fail, its error first given to `set_error`
// (which sets errno, or the thread's last error).
template <typename SetError>
bool faulted_with(FileOperation kind, SetError set_error)
{
    const int error = injected_fault(kind);
    if (error != 0) {
        set_error(error);
    }
    return error != 0;
}

}  // namespace tessolan
