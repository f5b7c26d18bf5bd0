#pragma once

// Bytes as the tests make and read them: images of a fill with bytes placed, texts, and the
// environment a board boots from an image held in memory; and the files in memory they run over.

#include "board/environment.hpp"
#include "board/file_names.hpp"
#include "files/file_faults.hpp"
#include "files/memory_file_system.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan::testing {

// Files in memory that hold to the image, spi.bin; the faults planned while they live go with them.
class MemoryFiles final : public MemoryFileSystem {
public:
    MemoryFiles() : MemoryFileSystem(IMAGE_NAME) {}
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;
    ~MemoryFiles() override { clear_file_faults(); }
    // What stands at `name` when it is no file: a folder, a dangling link, a device.
    void put(std::string_view name, EntryKind kind) { entries[std::string(name)] = MemoryEntry{kind}; }
    // The entry of the file at `name`, made empty where nothing is.
    MemoryEntry& entry(std::string_view name)
    {
        file(name);
        return entries.find(name)->second;
    }
};

// An image made the first time it is asked for, then shared by every copy of the value: a test
// program builds each table of cases at its start, in every process CTest starts, and most of
// those processes run another test.
class LazyBytes {
public:
    explicit LazyBytes(std::function<ByteVector()> make)
        : state_(std::make_shared<State>(State{std::move(make), {}}))
    {
    }
    const ByteVector& operator*() const
    {
        if (!state_->made) {
            state_->made = state_->make();
        }
        return *state_->made;
    }
    const ByteVector* operator->() const { return &**this; }

private:
    struct State {
        std::function<ByteVector()> make;
        std::optional<ByteVector> made;
    };
    std::shared_ptr<State> state_;
};

// An image of `size` bytes of `fill`, with `bytes` placed at `offset`.
ByteVector image_of(std::size_t size, std::uint8_t fill, std::size_t offset = 0,
                    const ByteVector& bytes = {});
ByteVector bytes_of(std::string_view text);
// The environment the board boots from `image`.
BoardEnvironment board_of(const ByteVector& image);
// What tessolan-pack says of spi-new.bin (`after`) against spi.bin (`before`) before it creates
// it, counted here byte by byte: " spi-new.bin: the same bytes as spi.bin", or " spi-new.bin: N
// bytes differ from spi.bin, from 0xFIRST to 0xLAST".
std::string differ_line(const ByteVector& before, const ByteVector& after);
// What tessolan-pack says after the differ line, counted here: " spi-new.bin: write 0x60000 to
// 0x60FFF, 1 sector of 4 KiB" (each run of 4 KiB sectors that hold a differing byte), and the
// same in 64 KiB blocks; nothing where no byte differs.
std::vector<std::string> flash_lines(const ByteVector& before, const ByteVector& after);
// `lines` (each may end with CR LF) without the differ line and the flash lines that stand right
// before " spi-new.bin created" (or "not written"), which must be differ_line and flash_lines of
// the two images where `after` is given.
std::vector<std::string> checked_differ_line(std::vector<std::string> lines, const ByteVector& before,
                                             const ByteVector* after);

}  // namespace tessolan::testing
