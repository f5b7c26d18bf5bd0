#include "output_windows.hpp"

#include "input_windows.hpp"
#include "temporary_name.hpp"

#include <optional>

namespace tessolan {

namespace {

// A new file beside the output, created exclusively and marked for deletion at once, so that it
// disappears however the tool ends (Ctrl+C, the console closed, a crash) unless commit() has
// unmarked it and renamed it over the output's name.
class WindowsOutput final : public OutputSink {
public:
    explicit WindowsOutput(std::string name) : name_(std::move(name)) {}

    Status create()
    {
        std::string temporary;
        return make_temporary(name_, temporary, [this](const std::string& path) -> std::optional<Status> {
            handle_ = UniqueHandle(host::create_file(wide(path).c_str(), GENERIC_WRITE | DELETE, 0,
                                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
            if (!handle_.valid()) {
                return GetLastError() == ERROR_FILE_EXISTS ? std::nullopt
                                                           : std::optional<Status>(last_error());
            }
            if (!set_delete_on_close(true)) {
                Status failed = last_error();
                handle_.reset();
                host::delete_file(wide(path).c_str());
                return failed;
            }
            return Status();
        });
    }

    Status write(std::span<const std::uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
            if (host::write_file(handle_.get(), bytes.data(), chunk, &written) == 0) {
                return last_error();
            }
            if (written == 0) {
                return Status::failure("nothing could be written");
            }
            bytes = bytes.subspan(written);
        }
        return {};
    }

    // The new file takes its folder's inherited access rules, as the earlier one did when the
    // tool made it; Windows keeps no permission bits to narrow.
    Status keep_permissions_of(const InputSource& /*earlier*/) override { return {}; }

    Status commit() override
    {
        // The flush, which closes the file for writing, reports write errors that the file system
        // defers, such as a full disk.
        if (host::flush_file_buffers(handle_.get()) == 0 || !set_delete_on_close(false)) {
            return last_error();
        }
        if (!moved_with_patience([this] { return host::rename_file(handle_.get(), wide(name_)); })) {
            Status failed = last_error();
            set_delete_on_close(true);
            return failed;
        }
        // The bytes were flushed before the rename, so the replaced output is complete whatever
        // the close says.
        handle_.reset();
        return {};
    }

private:
    bool set_delete_on_close(bool delete_file)
    {
        return host::delete_on_close(handle_.get(), delete_file) != 0;
    }

    std::string name_;
    UniqueHandle handle_{INVALID_HANDLE_VALUE};
};

}  // namespace

Opened<OutputSink> create_windows_output(const std::string& name)
{
    return created(std::make_unique<WindowsOutput>(name));
}

}  // namespace tessolan
