// Each output is on disk before it takes its name, and the rename is on disk before the run goes
// on: watched in the built programs' real system calls, through strace, rather than through the
// file layer's own seam, so that a flush the code no longer makes shows.

#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tessolan::testing {
namespace {

// One traced system call: an open (with its flags) and the descriptor it gave, a flush or a
// close of a descriptor, or a rename.
struct Call {
    enum class Kind { Open, Flush, Close, Rename, Link, Write } kind;
    int fd = -1;
    std::string path;
    std::string flags;
    std::string to;
};

std::vector<Call> parse_trace(const std::string& text)
{
    static const std::regex OPEN(R"re(openat\(AT_FDCWD, "([^"]*)", ([A-Z_|]+)(, \d+)?\)\s+= (\d+))re");
    static const std::regex FLUSH(R"re(f(data)?sync\((\d+)\)\s+= 0)re");
    static const std::regex CLOSE(R"re(close\((\d+)\))re");
    static const std::regex RENAME(
        R"re(rename(at2?)?\((AT_FDCWD, )?"([^"]*)", (AT_FDCWD, )?"([^"]*)"(, [A-Z_0-9|]+)?\)\s+= 0)re");
    static const std::regex WRITE(R"re((?:write|pwrite64)\((\d+),)re");
    static const std::regex KERNEL_COPY(R"re(copy_file_range\(\d+, [^,]+, (\d+),)re");
    static const std::regex LINK(
        R"re(link(at)?\((AT_FDCWD, )?"([^"]*)", (AT_FDCWD, )?"([^"]*)"(, [A-Z_0-9|]+)?\)\s+= 0)re");
    std::vector<Call> calls;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, OPEN)) {
            calls.push_back({Call::Kind::Open, std::stoi(m[4]), m[1], m[2], {}});
        } else if (std::regex_search(line, m, FLUSH)) {
            calls.push_back({Call::Kind::Flush, std::stoi(m[2]), {}, {}, {}});
        } else if (std::regex_search(line, m, CLOSE)) {
            calls.push_back({Call::Kind::Close, std::stoi(m[1]), {}, {}, {}});
        } else if (std::regex_search(line, m, RENAME)) {
            calls.push_back({Call::Kind::Rename, -1, m[3], {}, m[5]});
        } else if (std::regex_search(line, m, LINK)) {
            calls.push_back({Call::Kind::Link, -1, m[3], {}, m[5]});
        } else if (std::regex_search(line, m, WRITE) || std::regex_search(line, m, KERNEL_COPY)) {
            calls.push_back({Call::Kind::Write, std::stoi(m[1]), {}, {}, {}});
        }
    }
    return calls;
}

// The index of the flush of `fd` after `from`, while that descriptor stays open.
std::optional<std::size_t> flush_of(const std::vector<Call>& calls, std::size_t from, int fd)
{
    for (std::size_t i = from + 1; i < calls.size(); ++i) {
        if (calls[i].fd == fd && calls[i].kind == Call::Kind::Flush) {
            return i;
        }
        if (calls[i].fd == fd && (calls[i].kind == Call::Kind::Close || calls[i].kind == Call::Kind::Open)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// What is missing after call `from`, in order: the rename of `temporary` over `name`, then the
// folder opened and flushed. Empty when nothing is.
std::string missing_rename(const std::vector<Call>& calls, std::size_t from, const std::string& temporary,
                           const std::string& name)
{
    std::size_t i = from;
    while (i < calls.size() &&
           !(calls[i].kind == Call::Kind::Rename && calls[i].path == temporary && calls[i].to == name)) {
        ++i;
    }
    if (i == calls.size()) {
        return "no rename of " + temporary + " over " + name;
    }
    while (i < calls.size() && !(calls[i].kind == Call::Kind::Open && calls[i].path == "." &&
                                 calls[i].flags.find("O_DIRECTORY") != std::string::npos)) {
        ++i;
    }
    if (i == calls.size()) {
        return "the folder is not opened after the rename";
    }
    return flush_of(calls, i, calls[i].fd) ? "" : "the folder is not flushed after the rename";
}

// What is missing from `output`'s way to disk, in order: its temporary file created, that very
// descriptor flushed, the rename over `output`, then the folder opened and flushed. Empty when
// nothing is.
// On Linux the file is first unnamed (O_TMPFILE in the folder) and named, once flushed, by a link
// from /proc/self/fd; elsewhere it is created under its temporary name.
std::string missing_step(const std::vector<Call>& calls, const std::string& output)
{
    std::size_t i = 0;
    std::string temporary;
    for (; i < calls.size(); ++i) {
        if (calls[i].kind != Call::Kind::Open) {
            continue;
        }
        if (calls[i].path.starts_with(output + ".tmp-") &&
            calls[i].flags.find("O_CREAT") != std::string::npos) {
            temporary = calls[i].path;
            break;
        }
        if (calls[i].flags.find("O_TMPFILE") == std::string::npos) {
            continue;
        }
        const std::size_t flushed = flush_of(calls, i, calls[i].fd).value_or(calls.size());
        const std::string self = "/proc/self/fd/" + std::to_string(calls[i].fd);
        if (flushed + 1 < calls.size() && calls[flushed + 1].kind == Call::Kind::Link &&
            calls[flushed + 1].path == self && calls[flushed + 1].to.starts_with(output + ".tmp-")) {
            temporary = calls[flushed + 1].to;
            break;
        }
    }
    if (i == calls.size()) {
        return "no temporary file created, or an unnamed one named before it was flushed";
    }
    const auto flushed = flush_of(calls, i, calls[i].fd);
    if (!flushed) {
        return "the temporary file's descriptor is not flushed";
    }
    return missing_rename(calls, *flushed, temporary, output);
}

// What is missing from keeping the earlier `output` as `kept` by a name, in order: a second name
// linked to it, that name renamed over `kept`, then the folder opened and flushed; and no copy
// of its bytes written to a temporary file of `kept`. Empty when nothing is.
std::string missing_link_step(const std::vector<Call>& calls, const std::string& output,
                              const std::string& kept)
{
    std::set<std::string> created;
    for (const Call& call : calls) {
        if (call.kind == Call::Kind::Open && call.flags.find("O_CREAT") != std::string::npos) {
            created.insert(call.path);
        }
        if (call.kind == Call::Kind::Rename && call.to == kept && created.contains(call.path)) {
            return "a copy was written and renamed over the .old";
        }
    }
    std::size_t i = 0;
    while (i < calls.size() && !(calls[i].kind == Call::Kind::Link && calls[i].path == output &&
                                 calls[i].to.starts_with(kept + ".tmp-"))) {
        ++i;
    }
    if (i == calls.size()) {
        return "no second name linked to the earlier file";
    }
    return missing_rename(calls, i, calls[i].to, kept);
}

// The index of the rename over `output`; the trace's end when there is none.
std::size_t rename_over(const std::vector<Call>& calls, const std::string& output)
{
    std::size_t i = 0;
    while (i < calls.size() && !(calls[i].kind == Call::Kind::Rename && calls[i].to == output)) {
        ++i;
    }
    return i;
}

// LeakSanitizer cannot run under ptrace: in a sanitized build the traced run checks no leaks (every
// other test still does).
bool strace_installed() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// The calls `program` makes when run in `dir` under strace: its opens, flushes, closes, renames,
// links and writes. A test that calls it first skips where strace is missing.
std::vector<Call> traced_calls(const ScratchDir& dir, const std::string& program)
{
    const ScratchDir trace;
    const std::string command =
        "cd '" + dir.path().string() +
        "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -f -qq -o '" +
        (trace / "calls").string() +
        "' -e trace=openat,fsync,fdatasync,close,rename,renameat,renameat2,link,linkat,"
        "write,pwrite64,copy_file_range '" +
        program + "' </dev/null >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << program;
    std::ifstream file(trace / "calls");
    return parse_trace(std::string(std::istreambuf_iterator<char>(file), {}));
}

struct Traced {
    const char* name;
    const char* program;
    std::vector<std::string> outputs;  // each <name>.old is kept, on disk, before <name> is renamed
    friend void PrintTo(const Traced& value, std::ostream* out) { *out << value.name; }
};

class Flushes : public ::testing::TestWithParam<Traced> {};

TEST_P(Flushes, PutEachOutputOnDiskBeforeItsNameAndTheRenameAfter)
{
    if (!strace_installed()) {
        GTEST_SKIP() << "strace is not installed (Debian package strace)";
    }
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    dir.write("env_uboot", bytes_of("bootdelay=0\n"));
    dir.write("spi-new.bin", bytes_of("earlier"));
    const std::vector<Call> calls = traced_calls(dir, GetParam().program);
    for (const std::string& output : GetParam().outputs) {
        if (!output.ends_with(".old")) {
            EXPECT_EQ(missing_step(calls, output), "") << output;
        } else {
            const std::string replaced = output.substr(0, output.size() - 4);
            EXPECT_EQ(missing_link_step(calls, replaced, output), "")
                << output << ": kept by a name, not a copy";
            EXPECT_LT(rename_over(calls, output), rename_over(calls, replaced))
                << output << " is kept after " << replaced;
        }
    }
}

// An earlier env_uboot.old of other bytes moves to its number first, on disk, then env_uboot.old
// is written, then env_uboot.
TEST(FlushesOfEarlierOld, MoveItToItsNumberBeforeAnythingTakesItsName)
{
    if (!strace_installed()) {
        GTEST_SKIP() << "strace is not installed (Debian package strace)";
    }
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    dir.write("env_uboot", bytes_of("bootdelay=0\n"));
    dir.write("env_uboot.old", bytes_of("bootdelay=1\n"));
    const std::vector<Call> calls = traced_calls(dir, TESSOLAN_EXE);
    const std::size_t moved = rename_over(calls, "env_uboot.old.1");
    ASSERT_LT(moved, calls.size()) << "env_uboot.old was not moved to env_uboot.old.1";
    EXPECT_EQ(calls[moved].path, "env_uboot.old");
    std::size_t folder = moved;
    while (folder < calls.size() && !(calls[folder].kind == Call::Kind::Open && calls[folder].path == ".")) {
        ++folder;
    }
    EXPECT_TRUE(folder < calls.size() && flush_of(calls, folder, calls[folder].fd))
        << "the move is not flushed";
    EXPECT_LT(folder, rename_over(calls, "env_uboot.old"));
    EXPECT_LT(rename_over(calls, "env_uboot.old"), rename_over(calls, "env_uboot"));
    EXPECT_EQ(dir.read("env_uboot.old.1"), bytes_of("bootdelay=1\n"));
    EXPECT_EQ(dir.read("env_uboot.old"), bytes_of("bootdelay=0\n"));
}

// A run over its own equal outputs writes, links and renames nothing: each earlier output stays
// as it is and is only flushed, through the descriptor that read it.
TEST(FlushesOfEqualOutputs, WriteAndRenameNothing)
{
    if (!strace_installed()) {
        GTEST_SKIP() << "strace is not installed (Debian package strace)";
    }
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    const std::string run = "cd '" + dir.path().string() + "' && '" TESSOLAN_EXE "' </dev/null >/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0);
    const std::vector<Call> calls = traced_calls(dir, TESSOLAN_EXE);
    std::set<int> made;  // descriptors of files the run made, while they are open
    for (const Call& call : calls) {
        EXPECT_NE(call.kind, Call::Kind::Rename) << call.path << " renamed to " << call.to;
        EXPECT_NE(call.kind, Call::Kind::Link) << call.path << " linked as " << call.to;
        if (call.kind == Call::Kind::Open && (call.flags.find("O_TMPFILE") != std::string::npos ||
                                              call.flags.find("O_CREAT") != std::string::npos)) {
            made.insert(call.fd);
        } else if (call.kind == Call::Kind::Close) {
            made.erase(call.fd);
        }
        EXPECT_FALSE(call.kind == Call::Kind::Write && made.contains(call.fd))
            << "a byte written to a new file";
    }
    for (const char* output : OUTPUT_NAMES) {
        const auto opened = std::find_if(calls.begin(), calls.end(), [&](const Call& call) {
            return call.kind == Call::Kind::Open && call.path == output;
        });
        ASSERT_NE(opened, calls.end()) << output << " was not read";
        EXPECT_TRUE(flush_of(calls, static_cast<std::size_t>(opened - calls.begin()), opened->fd))
            << output << " was not flushed";
    }
    EXPECT_TRUE(dir.read("env_uboot") == sample().environment);
    EXPECT_EQ(dir.names(), ALL_FILES);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Flushes,
    ::testing::Values(
        Traced{"Tessolan", TESSOLAN_EXE, {"env_uboot", "env_uboot.old", "w-load.bin", "u-boot.bin"}},
        Traced{"TessolanPack", TESSOLAN_PACK_EXE, {"spi-new.bin", "spi-new.bin.old"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessolan::testing
