#include "second_name.hpp"

#include "temporary_name.hpp"

#include <string>

namespace tessolan {

std::optional<Status> keep_by_second_name(SecondNames& host, std::string_view name, std::string_view kept,
                                          const InputSource& earlier)
{
    const std::optional<FileNode> opened = host.node_of(earlier);
    const std::optional<FileNode> at_name = host.node_at(name);
    // A file replaced since it was compared is not the one to keep.
    if (!opened || !at_name || !at_name->same_file(*opened)) {
        return std::nullopt;
    }
    // A run ended between the last two renames left the .old as a second name of the file: that
    // is the keep done, where it is the file's only other name. (Windows refuses to remove a name
    // of a file another handle holds open, so it is not made anew.)
    if (const auto at_kept = host.node_at(kept); at_kept && at_kept->same_file(*opened)) {
        return opened->names == 2 ? std::optional<Status>(Status()) : std::nullopt;
    }
    // With other names the file would share its bytes with the .old, which an in-place editor of
    // one would change in both.
    if (opened->names != 1) {
        return std::nullopt;
    }
    bool unsupported = false;
    std::string temporary;
    const Status linked =
        make_temporary(kept, temporary, [&](const std::string& tried) -> std::optional<Status> {
            const SecondNames::Link link = host.link(name, tried);
            if (link.linked == SecondNames::Linked::Taken) {
                return std::nullopt;
            }
            unsupported = link.linked == SecondNames::Linked::Unsupported;
            return link.status;
        });
    if (unsupported) {
        return std::nullopt;
    }
    if (!linked.ok()) {
        return linked;
    }
    // A file saved at the name since the look above is not the one compared: the caller copies
    // that one from the handle it holds.
    if (const auto at_temporary = host.node_at(temporary);
        !at_temporary || !at_temporary->same_file(*opened)) {
        host.drop(temporary);
        return std::nullopt;
    }
    return host.replace(temporary, kept);
}

}  // namespace tessolan
