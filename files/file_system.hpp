#pragma once

// The interface each host implements (the machine's files, or memory in the tests): inputs read
// at any offset, outputs that appear under their name only once complete, and what stands at a
// name. The extractions do not use it directly but through the reader and writer of
// file_access.hpp.

#include "status.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

// Large enough that the host calls cost little per byte, small enough that memory stays flat.
inline constexpr std::size_t FILE_BUFFER_SIZE = std::size_t{64} * 1024;

// What tells one input from another: the file (its device and number on the host), its length
// and the time it was last written. An input replaced, or rewritten in place, differs.
struct InputIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::int64_t length = 0;
    std::int64_t modified = 0;
    friend bool operator==(const InputIdentity&, const InputIdentity&) = default;
};

// A failure to read the input `name`: "cannot read <name>: <reason>".
Status input_failure(std::string_view name, std::string_view reason);
// The failure of an input that was replaced or rewritten while the run used it:
// "<name> changed during the run".
Status changed_during_run(std::string_view name);

// An input as opened (the flash image, a part, an earlier output): its length, taken at open,
// and reads at any offset.
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual std::int64_t length() const = 0;
    // The identity of the open input as it is now; nothing when the host cannot tell.
    virtual std::optional<InputIdentity> identity() const = 0;
    // Fills the front of `into` with the bytes from `offset` on; `count` 0 means no byte was there.
    struct Read {
        std::size_t count = 0;
        Status status;
    };
    virtual Read read_at(std::int64_t offset, std::span<std::uint8_t> into) = 0;
    // Puts what the host holds of the file in memory onto the disk (an earlier output kept as it
    // is); an input read and let go needs none.
    virtual Status flush_to_disk() = 0;
};

// A new output, invisible under its name until commit() succeeds. Destroying it uncommitted
// discards what was written and leaves any earlier file of that name exactly as it was.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual Status write(std::span<const std::uint8_t> bytes) = 0;
    virtual Status commit() = 0;
    // Takes from the new file every permission `earlier` (opened by open_earlier) does not give,
    // so that a copy of it is never more open than it was; a host without such bits does nothing.
    virtual Status keep_permissions_of(const InputSource& earlier) = 0;

    // Appends up to `length` bytes of `input` from `offset` on, and stops early at the input's
    // end or at the first failure, which `read` or `write` then holds. The default moves the
    // bytes through a buffer of its own; a host may copy them inside its kernel instead.
    struct Copied {
        std::int64_t count = 0;
        Status read;
        Status write;
    };
    virtual Copied copy_from(InputSource& input, std::int64_t offset, std::int64_t length);
};

// What exists at a name: nothing, a file (or a link to one), or something no file can be read
// from.
enum class EntryKind { Absent, File, Directory, DanglingLink, Device, Other };
// "is a directory", "is a dangling link", "is a device" or "is not a regular file".
std::string_view what_it_is(EntryKind kind);

template <typename Handle>
struct Opened {
    std::unique_ptr<Handle> handle;  // null on failure
    Status status;
};

// A host's new output once its create() has made its file; no handle, with that failure, otherwise.
template <typename Output>
Opened<OutputSink> created(std::unique_ptr<Output> output)
{
    Status status = output->create();
    if (!status.ok()) {
        return {nullptr, std::move(status)};
    }
    return {std::move(output), {}};
}

// Reads the next bytes of `input` from `offset` into the front of `buffer`, at most `left` of them.
inline InputSource::Read read_up_to(InputSource& input, std::int64_t offset, std::int64_t left,
                                    std::span<std::uint8_t> buffer)
{
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
    return input.read_at(offset, buffer.first(wanted));
}

// A run's hold on the current folder, which no other run can take while it lasts. The system
// drops it when the process ends, however it ends; destroying it lets it go.
class FolderLock {
public:
    virtual ~FolderLock() = default;
};
// A lock that a host's handle holds, let go when the handle closes.
template <typename Handle>
class HandleLock final : public FolderLock {
public:
    explicit HandleLock(Handle handle) : handle_(std::move(handle)) {}

private:
    Handle handle_;
};
struct FolderHold {
    std::unique_ptr<FolderLock> lock;  // null where the folder takes no lock: the run goes on
    bool busy = false;                 // another run holds it
    // What stands at the lock's name that no run made ("tessolan.lock in this folder is a
    // folder"): the run does not go on, and the entry stays as it is.
    std::string in_the_way;
};

// Where the inputs and the outputs live, for one run. Names are relative to the current
// directory.
class FileSystem {
public:
    // The run is pinned to one file under `pinned`, its input (see open_input).
    explicit FileSystem(std::string_view pinned) : pinned_(pinned) {}
    virtual ~FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;
    // True when `name` is there and is a file the tool accepts as input.
    virtual bool file_present(std::string_view name) = 0;
    // What is at `name`, whatever its attributes. Absent only when nothing is there; a name the
    // host cannot look at counts as a file, so that opening it says why.
    virtual EntryKind entry_kind(std::string_view name) = 0;
    // The names of the entries in the current folder, without "." and ".."; none where the folder
    // cannot be read.
    virtual std::vector<std::string> folder_names() = 0;
    // Takes the folder for this run alone, without waiting: busy where another run holds it; no
    // lock and not busy where the file system has no such locks or refuses for another reason; in
    // the way where the host's lock is a file of its own and another entry stands at its name.
    virtual FolderHold lock_folder() = 0;
    // Opens the input `name` for reading; a failure's reason starts with "cannot read <name>: ".
    // A run is pinned to one file under the name it pins: once that has been opened, a later open that
    // finds another file there (replaced, or rewritten in place) fails with changed_during_run.
    Opened<InputSource> open_input(std::string_view name);
    bool pins(std::string_view name) const noexcept { return name == pinned_; }
    // Removes the file a run left at `name` as it stands (a link itself, never what it leads to);
    // a failure leaves it, without a word.
    virtual void remove_left(std::string_view name) = 0;
    // Fails without touching anything when an existing `name` must not be replaced.
    virtual Opened<OutputSink> create_output(std::string_view name) = 0;
    // Whether a new file of `length` bytes can be written in the current folder now: under the
    // process's file-size limit, in the file system's free space. A failure's reason is the one a
    // write that met it would give; a limit the host cannot tell passes.
    virtual Status room_for(std::int64_t length) = 0;
    // Opens the regular file an output at `name` replaces, for reading, never through a link: a
    // link at `name` (whatever it leads to), nothing, or no regular file gives no handle and no
    // failure. A failure's reason is the host's.
    virtual Opened<InputSource> open_earlier(std::string_view name) = 0;
    // Renames the file `from` to `to`, a name found free, and makes the rename durable; never
    // replaces what stands at `to`. A failure's reason is the host's.
    virtual Status move_aside(std::string_view from, std::string_view to) = 0;
    // Gives the file at `name`, which must still be `earlier`, the further name `kept`, replacing
    // what stands there, without copying a byte, and makes it durable. Nothing where the host cannot
    // (the file has other names, the file system no hard links, another's file the kernel guards):
    // the caller copies instead. A failure's reason is the host's.
    virtual std::optional<Status> keep_as(std::string_view name, std::string_view kept,
                                          const InputSource& earlier) = 0;

protected:
    // The host's open of an input; its failure gives the host's reason alone.
    virtual Opened<InputSource> open_input_file(std::string_view name) = 0;

private:
    std::string pinned_;
    std::optional<InputIdentity> first_pinned_;
};

// Removes what runs that ended before their outputs took their names left beside `outputs` (and
// their .old names): the temporary files that a file system without unnamed files, or Windows,
// shows by name. Call it only while the folder's lock is held, where no such run can be alive.
void clear_left_temporaries(FileSystem& files, std::initializer_list<std::string_view> outputs);

// The files of the machine the tool runs on, for one run pinned to the input `pinned`.
std::unique_ptr<FileSystem> host_file_system(std::string_view pinned);

}  // namespace tessolan
