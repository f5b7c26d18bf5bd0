#pragma once

// A seam for tests: the host file layer asks here before each open, read, write, close and move,
// so that a test can make the n-th one fail with an error of its choice. Without a planned fault
// every operation goes ahead; the tool itself never plans one.

#include <cstddef>

namespace tessolan {

enum class FileOperation { Open, Read, Write, Close, Move };
inline constexpr std::size_t FILE_OPERATION_KINDS = 5;

// Makes the n-th operation of `kind` from now on (counting from 1) fail with `error`, the host's
// error number (errno, or GetLastError's code on Windows). Restarts every count.
void plan_file_fault(FileOperation kind, int n, int error);
// No planned fault; restarts every count.
void clear_file_faults();
// How many operations of `kind` were asked about since the last plan or clear.
int file_operations_seen(FileOperation kind);

// For the host layer: counts this operation and gives the error it must fail with, or 0.
int injected_fault(FileOperation kind);

}  // namespace tessolan
