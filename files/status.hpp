#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tessolan {

// The outcome of a file operation: success, or a short ASCII reason to show the user.
class [[nodiscard]] Status {
public:
    Status() = default;
    static Status failure(std::string reason) { return Status(std::move(reason)); }

    bool ok() const noexcept { return !reason_.has_value(); }
    // The reason of a failure; empty on success.
    const std::string& reason() const noexcept
    {
        static const std::string none;
        return reason_ ? *reason_ : none;
    }

private:
    explicit Status(std::string reason) : reason_(std::move(reason)) {}
    std::optional<std::string> reason_;
};

}  // namespace tessolan
