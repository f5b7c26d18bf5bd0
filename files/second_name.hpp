#pragma once

// Keeping an earlier file under a further name without copying a byte: the one algorithm both
// hosts follow, over the few calls each gives it.

#include "file_system.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessolan {

// A file as the host numbers it (its device and its number there), and how many names it has.
struct FileNode {
    std::uint64_t device = 0, file = 0;
    std::uint64_t names = 0;
    bool same_file(const FileNode& other) const noexcept
    {
        return device == other.device && file == other.file;
    }
};

// What the keep asks of a host. Failures are the host's reasons.
class SecondNames {
public:
    enum class Linked { Made, Taken, Unsupported };
    struct Link {
        Linked linked = Linked::Made;
        Status status;  // a failure other than a taken name or a file system without such names
    };

    virtual ~SecondNames() = default;
    // The file at `name`, a link not followed; nothing where none is there or it cannot be seen.
    virtual std::optional<FileNode> node_at(std::string_view name) = 0;
    // The file `earlier` holds open; nothing where it is no file of this host's.
    virtual std::optional<FileNode> node_of(const InputSource& earlier) = 0;
    // Gives the file at `name` the further name `temporary`, which a fatal signal then removes
    // until replace() has run.
    virtual Link link(std::string_view name, std::string_view temporary) = 0;
    // Renames `temporary` over `kept` and makes it durable; on a failure `temporary` is removed.
    virtual Status replace(std::string_view temporary, std::string_view kept) = 0;
    // Removes `temporary`, a name link() gave, without keeping it.
    virtual void drop(std::string_view temporary) = 0;
};

// A link the host refused: its name taken by another file, a file system without such names, or
// another failure, whose reason is `reason`.
inline SecondNames::Link link_refused(bool taken, bool unsupported, std::string reason)
{
    if (taken) {
        return {SecondNames::Linked::Taken, {}};
    }
    if (unsupported) {
        return {SecondNames::Linked::Unsupported, {}};
    }
    return {SecondNames::Linked::Made, Status::failure(std::move(reason))};
}

// Gives the file at `name`, which must still be `earlier`, the further name `kept`, as
// FileSystem::keep_as: nothing where the host cannot, and the caller copies instead.
std::optional<Status> keep_by_second_name(SecondNames& host, std::string_view name, std::string_view kept,
                                          const InputSource& earlier);

// The files of a host that keeps earlier files by second names, through the calls it gives.
class LinkingFileSystem : public FileSystem, protected SecondNames {
public:
    using FileSystem::FileSystem;
    std::optional<Status> keep_as(std::string_view name, std::string_view kept,
                                  const InputSource& earlier) final
    {
        return keep_by_second_name(*this, name, kept, earlier);
    }
};

}  // namespace tessolan
