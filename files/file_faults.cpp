/*
 * Counts file operations by kind and decides which must fail, keeping the counts and the plan in
 * one static object, so that planning or clearing restarts the counts while the observer, held
 * apart, stays set.
 */
#include "file_faults.hpp"

#include <array>

namespace tessolan {

namespace {

// The tool runs on one thread, and so do the tests that plan faults.
struct FaultPlan {
    std::array<int, FILE_OPERATION_KINDS> seen{};
    bool planned = false;
    FileOperation kind = FileOperation::Open;
    int n = 0;
    int error = 0;
    int times = 0;
};

FaultPlan& plan()
{
    static FaultPlan current;
    return current;
}

FileOperationObserver observer = nullptr;

std::size_t index(FileOperation kind) { return static_cast<std::size_t>(kind); }

}  // namespace

void plan_file_fault(FileOperation kind, int n, int error, int times)
{
    plan() = {{}, true, kind, n, error, times};
}

void clear_file_faults() { plan() = {}; }

int file_operations_seen(FileOperation kind) { return plan().seen[index(kind)]; }

void observe_file_operations(FileOperationObserver new_observer) { observer = new_observer; }

int injected_fault(FileOperation kind)
{
    FaultPlan& current = plan();
    const int count = ++current.seen[index(kind)];
    if (observer != nullptr) {
        observer(kind, count);
    }
    // With n = 3 and times = 2, operations 3 and 4 fail and 5 goes ahead; subtracting n, rather
    // than adding `times` to it, keeps a huge `times` from overflowing.
    const bool faulted =
        current.planned && current.kind == kind && count >= current.n && count - current.n < current.times;
    return faulted ? current.error : 0;
}

}  // namespace tessolan
