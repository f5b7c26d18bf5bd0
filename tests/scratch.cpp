#include "scratch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tessolan::testing {

ScratchDir::ScratchDir(const std::filesystem::path& parent)
{
    static std::mt19937_64 random{std::random_device{}()};
    // A name already taken costs one attempt; another error, such as a missing parent, makes
    // create_directory throw at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = parent / ("tessolan-test-" + std::to_string(random() % 1000000000));
        // create_directory is false for a name that exists already, so each test has its own folder.
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    // Tests make entries read-only or unreadable; give every entry its permissions back first.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        // Setting permissions follows a link, so links are skipped lest a target outside the
        // folder be changed.
        if (!entry.is_symlink()) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(std::string_view name, const ByteVector& bytes) const
{
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << name;
}

ByteVector ScratchDir::read(std::string_view name) const
{
    std::ifstream in(path_ / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> ScratchDir::names() const
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

CurrentDirectory::CurrentDirectory(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path())
{
    std::filesystem::current_path(folder);
}

CurrentDirectory::~CurrentDirectory()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace tessolan::testing
