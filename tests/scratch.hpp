#pragma once

// Scratch folders for tests that touch real files.

#include "test_bytes.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace tessolan::testing {

// A new empty folder under the system's temporary folder, removed with all it holds.
class ScratchDir {
public:
    // A new empty folder inside `parent`, removed with everything in it.
    explicit ScratchDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    void write(std::string_view name, const ByteVector& bytes) const;
    ByteVector read(std::string_view name) const;
    // The names of every entry in the folder.
    std::set<std::string> names() const;

private:
    std::filesystem::path path_;
};

// Makes `folder` the current directory for the object's lifetime.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& folder);
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;
    ~CurrentDirectory();

private:
    std::filesystem::path previous_;
};

}  // namespace tessolan::testing
