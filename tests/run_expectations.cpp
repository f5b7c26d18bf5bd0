#include "run_expectations.hpp"

#include "app/banner.hpp"
#include "tools/sample_image.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tessolan::testing {

std::string console(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : banner_lines()) {
        text += line + "\r\n";
    }
    for (const auto& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

const SampleOutputs& sample()
{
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

void earlier_outputs(const ScratchDir& dir)
{
    dir.write("spi.bin", sample().image);
    for (const char* name : OUTPUT_NAMES) {
        dir.write(name, bytes_of(std::string("earlier ") + name));
    }
}

void expect_failure_reported(const Failure& failure)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    failure.setup(dir);
    const auto names = dir.names();

    const ToolRun run = run_tool(dir.path(), failure.options);

    auto expected = failure.reports;
    expected.emplace_back("some files were not created, press any key to quit");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, console(expected));
    EXPECT_EQ(dir.names(), names) << "a temporary file was left behind";
    const std::array<const Bytes*, 3> created_bytes = {&sample().environment, &sample().loader, &sample().boot_loader};
    for (std::size_t i = 0; i < OUTPUT_NAMES.size(); ++i) {
        const char* name = OUTPUT_NAMES[i];
        if (!std::filesystem::is_regular_file(dir / name)) {
            continue;
        }
        const bool created = failure.reports[i].ends_with(" created");
        EXPECT_EQ(dir.read(name), created ? *created_bytes[i] : bytes_of(std::string("earlier ") + name)) << name;
    }
}

void large_image_run(const ScratchDir& dir)
{
    dir.write("spi.bin", Bytes(0x70100, 0));
    std::filesystem::resize_file(dir / "spi.bin", std::uintmax_t{1} << 30);
    dir.write("w-load.bin", bytes_of("earlier"));
}

bool temporary_file_appears(const ScratchDir& dir, std::string_view output_name)
{
    const std::string prefix = std::string(output_name) + ".";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& name : dir.names()) {
            if (name.starts_with(prefix)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace tessolan::testing
