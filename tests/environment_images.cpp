#include "environment_images.hpp"

#include "run_expectations.hpp"

#include "board/crc32.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tessolan::testing {

namespace {

ByteVector copy_with_header(std::string_view entries, std::size_t size, std::size_t header,
                            std::uint8_t padding)
{
    ByteVector block(size, padding);
    std::copy(entries.begin(), entries.end(), block.begin() + static_cast<std::ptrdiff_t>(header));
    if (header + entries.size() < size) {
        block[header + entries.size()] = 0x00;  // the NUL that closes the environment
    }
    const std::uint32_t checksum = crc32(std::span(block).subspan(header));
    for (std::size_t i = 0; i < 4; ++i) {
        block[i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
    return block;
}

std::uint32_t stored_at(const ByteVector& image, std::size_t offset)
{
    return static_cast<std::uint32_t>(image[offset]) | static_cast<std::uint32_t>(image[offset + 1]) << 8 |
           static_cast<std::uint32_t>(image[offset + 2]) << 16 |
           static_cast<std::uint32_t>(image[offset + 3]) << 24;
}

}  // namespace

ByteVector redundant_copy(std::string_view entries, std::size_t size, std::uint8_t flag, std::uint8_t padding)
{
    ByteVector block = copy_with_header(entries, size, 5, padding);
    block[4] = flag;
    return block;
}

ByteVector single_copy(std::string_view entries, std::size_t size, std::uint8_t padding)
{
    return copy_with_header(entries, size, 4, padding);
}

ByteVector copy_for_any_size(std::string_view entries, std::uint8_t flag, std::size_t last, std::size_t first)
{
    ByteVector block = redundant_copy(entries, first, flag);
    Crc32 data;  // of the block's data so far
    data.add(std::span(block).subspan(5));
    const std::uint32_t stored = data.value();
    for (std::size_t size = first + 0x400; size <= last; size += 0x400) {
        const std::size_t from = block.size();
        block.resize(size - 4, 0x00);
        data.add(std::span(block).subspan(from));
        const ByteVector forced = forcing_after(data.value(), stored);
        data.add(forced);
        block.insert(block.end(), forced.begin(), forced.end());
    }
    return block;
}

ByteVector forcing_bytes(const ByteVector& data, std::uint32_t target)
{
    return forcing_after(crc32(data), target);
}

ByteVector forcing_after(std::uint32_t data_crc, std::uint32_t target)
{
    // The reflected CRC's table, whose entries all differ in their top byte: each step can be run
    // backwards from the register it leaves.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c >> 1) ^ ((c & 1U) != 0 ? 0xEDB88320U : 0U);
        }
        table[i] = c;
    }
    const auto index_with_top = [&](std::uint32_t top) {
        return static_cast<std::uint32_t>(
            std::find_if(table.begin(), table.end(), [&](std::uint32_t t) { return t >> 24 == top; }) -
            table.begin());
    };
    std::array<std::uint32_t, 4> indices{};
    std::uint32_t reg = ~target;
    for (std::size_t i = 4; i-- > 0;) {
        indices[i] = index_with_top(reg >> 24);
        reg = (reg ^ table[indices[i]]) << 8;
    }
    reg = ~data_crc;
    ByteVector forced;
    for (const std::uint32_t index : indices) {
        const auto b = static_cast<std::uint8_t>((reg ^ index) & 0xFFU);
        forced.push_back(b);
        reg = (reg >> 8) ^ table[(reg ^ b) & 0xFFU];
    }
    return forced;
}

ByteVector placed(ByteVector image, std::size_t offset, const ByteVector& bytes)
{
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    return image;
}

ByteVector sample_with_copies(const std::vector<Placed>& copies)
{
    ByteVector image = sample().image;
    std::fill(image.begin() + 0x60000, image.begin() + 0x70000, 0xFF);
    for (const auto& [offset, copy] : copies) {
        image = placed(std::move(image), offset, copy);
    }
    return image;
}

bool copy_holds(const ByteVector& image, std::size_t offset, std::size_t size, std::size_t header)
{
    return offset + size <= image.size() &&
           crc32(std::span(image).subspan(offset + header, size - header)) == stored_at(image, offset);
}

std::optional<std::size_t> model_boots(const ByteVector& image, std::size_t first, std::size_t second,
                                       std::size_t size, bool older)
{
    const bool first_valid = copy_holds(image, first, size);
    const bool second_valid = copy_holds(image, second, size);
    if (!first_valid || !second_valid) {
        return first_valid ? std::optional(first) : second_valid ? std::optional(second) : std::nullopt;
    }
    const int a = image[first + 4];
    const int b = image[second + 4];
    if (older) {
        return a == 1 && b == 0 ? first : second;
    }
    if (a == 0xFF && b == 0) {
        return second;
    }
    if (a == 0 && b == 0xFF) {
        return first;
    }
    return b > a ? second : first;
}

std::vector<std::string> model_entries(const ByteVector& image, std::size_t data, std::size_t end)
{
    std::vector<std::string> entries;
    std::string entry;
    for (std::size_t i = data; i < end; ++i) {
        if (image[i] != 0) {
            entry += static_cast<char>(image[i]);
        } else if (entry.empty()) {
            return entries;
        } else {
            entries.push_back(entry);
            entry.clear();
        }
    }
    return entries;
}

std::optional<std::map<std::string, std::string>> model_import(const ByteVector& image, std::size_t data,
                                                               std::size_t end)
{
    std::map<std::string, std::string> variables;
    std::size_t i = data;
    while (i < end && image[i] != 0) {
        while (image[i] == ' ' || image[i] == '\t') {
            ++i;
        }
        if (image[i] == '#') {
            while (i < end && image[i] != 0) {
                ++i;
            }
            ++i;
            continue;
        }
        std::string name;
        while (i < end && image[i] != '=' && image[i] != 0) {
            name += static_cast<char>(image[i++]);
        }
        if (image[i] == 0 || image[i + 1] == 0) {
            variables.erase(name);
            i += image[i] == 0 ? 1 : 2;
            continue;
        }
        std::string value;
        for (++i; i < end && image[i] != 0; ++i) {
            if (image[i] == '\\' && image[i + 1] != 0) {
                ++i;
            }
            value += static_cast<char>(image[i]);
        }
        ++i;
        if (name.empty()) {
            return std::nullopt;
        }
        variables[name] = value;
    }
    return variables;
}

std::string checksum_at(const ByteVector& bytes, std::size_t offset)
{
    std::array<char, 11> text{};
    std::snprintf(text.data(), text.size(), "0x%08X", static_cast<unsigned>(stored_at(bytes, offset)));
    return text.data();
}

std::vector<std::size_t> differences(const ByteVector& before, const ByteVector& after)
{
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        if (before[i] != after[i]) {
            offsets.push_back(i);
        }
    }
    return offsets;
}

}  // namespace tessolan::testing
