#include "run_expectations.hpp"

#include "app/banner.hpp"
#include "board/crc32.hpp"
#include "tools/sample_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace tessolan::testing {

namespace {

// Takes the banner by value because the lines are appended to it. Each line ends in CR LF, the
// last one too, so the result compares equal to a whole captured output.
std::string console_of(std::vector<std::string> banner, const std::vector<std::string>& lines)
{
    std::string text;
    banner.insert(banner.end(), lines.begin(), lines.end());
    for (const auto& line : banner) {
        text += line + "\r\n";
    }
    return text;
}

}  // namespace

std::map<std::string, ByteVector> contents(const ScratchDir& dir)
{
    std::map<std::string, ByteVector> all;
    for (const auto& name : dir.names()) {
        all[name] = std::filesystem::is_regular_file(dir / name) ? dir.read(name) : ByteVector{};
    }
    return all;
}

std::string console(const std::vector<std::string>& lines) { return console_of(banner_lines(), lines); }

std::string pack_console(const std::vector<std::string>& lines)
{
    return console_of(pack_banner_lines(), lines);
}

using namespace std::string_literals;

// The s suffix keeps the embedded NULs; built from a plain literal, the string would stop after
// "bootdelay=3". The entries cover line feeds inside a value and a CR at the end of one.
const std::string SCRIPT_ENTRIES =
    "bootdelay=3\0script=echo hi\nsetenv bootargs console\n\nboot\0crval=x\r\0bootcmd=run script\0\0"s;

ByteVector code_bytes(std::size_t size, std::uint32_t seed)
{
    ByteVector bytes(size);
    std::uint32_t state = seed;
    for (auto& b : bytes) {
        state = state * 1103515245U + 12345U;
        b = static_cast<std::uint8_t>((state >> 16) % 0xFF);
    }
    return bytes;
}

std::string hex_text(std::size_t value)
{
    // Room for "0x", the 16 digits of a 64-bit value and the closing NUL.
    std::array<char, 19> text{};
    std::snprintf(text.data(), text.size(), "0x%zX", value);
    return text.data();
}

ByteVector with_environment(ByteVector image, std::string_view entries, std::size_t size)
{
    std::fill(image.begin() + 0x60005, image.begin() + 0x60000 + static_cast<std::ptrdiff_t>(size), 0);
    std::copy(entries.begin(), entries.end(), image.begin() + 0x60005);
    const std::uint32_t checksum = crc32(std::span(image).subspan(0x60005, size - 5));
    for (std::size_t i = 0; i < 4; ++i) {
        image[0x60000 + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
    return image;
}

const SampleOutputs& sample()
{
    // Built on the first call and kept until the program ends, so references and pointers to its
    // members stay valid.
    static const SampleOutputs outputs = [] {
        SampleOutputs made;
        made.image = make_sample_image();
        made.boot_loader.assign(made.image.begin(), made.image.begin() + SAMPLE_BOOT_LOADER_SIZE + 16);
        made.loader.assign(made.image.begin() + 0x70000, made.image.end());
        for (const auto& entry : sample_environment_entries()) {
            made.environment.insert(made.environment.end(), entry.begin(), entry.end());
            made.environment.push_back('\n');
        }
        return made;
    }();
    return outputs;
}

void expect_sample_outputs(const ScratchDir& dir)
{
    EXPECT_EQ(dir.read("env_uboot"), sample().environment);
    EXPECT_EQ(dir.read("w-load.bin"), sample().loader);
    EXPECT_EQ(dir.read("u-boot.bin"), sample().boot_loader);
}

ByteVector boot_loader_with_first_byte_flipped()
{
    ByteVector edited = sample().boot_loader;
    edited[0] ^= 0x01;
    return edited;
}

void expect_packed_with_first_byte_flipped(const ScratchDir& dir)
{
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    ByteVector expected = sample().image;
    expected[0] ^= 0x01;
    EXPECT_TRUE(dir.read("spi-new.bin") == expected);
}

void earlier_outputs(const ScratchDir& dir)
{
    dir.write("spi.bin", sample().image);
    for (const char* name : OUTPUT_NAMES) {
        dir.write(name, bytes_of(std::string("earlier ") + name));
    }
}

std::string kept_line(std::string_view name)
{
    const std::string text(name);
    return " " + text + ": the earlier " + text + " differed, kept as " + text + ".old";
}

void expect_earlier_kept_or_left(const ScratchDir& dir, const std::array<bool, 3>& created,
                                 const std::array<const ByteVector*, 3>& exact)
{
    auto names = ALL_FILES;
    for (std::size_t i = 0; i < OUTPUT_NAMES.size(); ++i) {
        const std::string name = OUTPUT_NAMES[i];
        const std::string old = name + ".old";
        const ByteVector earlier = bytes_of("earlier " + name);
        if (created[i]) {
            EXPECT_EQ(dir.read(name), *exact[i]) << name;
            EXPECT_EQ(dir.read(old), earlier) << old;
        } else {
            EXPECT_EQ(dir.read(name), earlier) << name;
        }
        if (created[i] || std::filesystem::exists(dir / old)) {
            EXPECT_EQ(dir.read(old), earlier) << old;
            names.insert(old);
        }
    }
    EXPECT_EQ(dir.names(), names) << "a temporary file was left behind";
}

void expect_failure_reported(const Failure& failure)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    failure.setup(dir);
    auto names = dir.names();

    const ToolRun run = run_tool(dir.path(), failure.options);

    std::vector<std::string> expected;
    for (std::size_t i = 0; i < OUTPUT_NAMES.size(); ++i) {
        expected.push_back(failure.reports[i]);
        if (failure.reports[i].ends_with(" created")) {
            expected.push_back(kept_line(OUTPUT_NAMES[i]));
            names.insert(std::string(OUTPUT_NAMES[i]) + ".old");
        }
    }
    expected.emplace_back("some files were not created, press any key to quit");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, console(expected));
    EXPECT_EQ(dir.names(), names) << "a temporary file was left behind";
    const std::array<const ByteVector*, 3> created_bytes = {&sample().environment, &sample().loader,
                                                            &sample().boot_loader};
    for (std::size_t i = 0; i < OUTPUT_NAMES.size(); ++i) {
        const char* name = OUTPUT_NAMES[i];
        if (!std::filesystem::is_regular_file(dir / name)) {
            continue;
        }
        const bool created = failure.reports[i].ends_with(" created");
        EXPECT_EQ(dir.read(name), created ? *created_bytes[i] : bytes_of(std::string("earlier ") + name))
            << name;
        if (created) {
            EXPECT_EQ(dir.read(std::string(name) + ".old"), bytes_of(std::string("earlier ") + name)) << name;
        }
    }
}

// The name contains the process id, so the tool must already be started, but held before it opens
// that file. Process 42 gives "env_uboot.tmp-42-0".
std::string occupy_first_temporary_name(const ScratchDir& dir, const ToolProcess& tool)
{
    std::string taken = "env_uboot.tmp-" + std::to_string(tool.pid()) + "-0";
    dir.write(taken, bytes_of("not the tool's"));
    return taken;
}

bool temporary_file_present(const ScratchDir& dir, std::string_view output_name)
{
    const std::string prefix = std::string(output_name) + ".tmp-";
    const auto names = dir.names();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return name.starts_with(prefix); });
}

// The boot loader's image is the ninth open of a run over earlier outputs: each extraction before
// it opens the image, its output's temporary file, the earlier file and the temporary file that
// keeps it as <name>.old.
constexpr StopAt BOOT_LOADER_IMAGE_OPEN = {FileOperation::Open, 9};

void expect_change_reported(const std::function<void(const ScratchDir&)>& change)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    ToolProcess tool(dir.path(), {.stop_at = BOOT_LOADER_IMAGE_OPEN});
    // At this stop the first two outputs are finished, so the change can affect only u-boot.bin.
    ASSERT_TRUE(tool.stopped());
    change(dir);
    tool.go_on();
    const ToolRun run = tool.finish();

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output,
              console({" env_uboot created", kept_line("env_uboot"), " w-load.bin created",
                       kept_line("w-load.bin"), " u-boot.bin not created: spi.bin changed during the run",
                       "some files were not created, press any key to quit"}));
    expect_earlier_kept_or_left(dir, {true, true, false}, {&sample().environment, &sample().loader, nullptr});
}

}  // namespace tessolan::testing
