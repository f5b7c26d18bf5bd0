/*
 * Compares the variables of an environment before and after an edit, and words a report line for
 * changes that touch how the board starts, its console or its identity. Each list becomes a map
 * from name to value; a fixed sequence of checks looks names up in these maps and appends to one
 * shared list of lines. Small helpers cut values into the parts the checks compare, such as
 * leading digits and console arguments. The maps hold views, so the text of the variables must
 * stay alive while the checks run.
 */
#include "edit_effects.hpp"

#include "board/byte_text.hpp"
#include "board/file_names.hpp"
#include "board/report.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

namespace tessolan {

namespace {

using Values = std::map<std::string_view, std::string_view>;

Values values_of(const std::vector<Variable>& variables)
{
    Values values;
    for (const Variable& variable : variables) {
        // emplace leaves a name that is already there alone, so of two variables with the same
        // name the first counts.
        values.emplace(variable.name, variable.value);
    }
    return values;
}

// An absent name gives nothing, while a name set to nothing gives an empty view, so callers can
// tell the two apart.
std::optional<std::string_view> value_of(const Values& values, std::string_view name)
{
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional(found->second);
}

// A whole number, as the boot loader reads bootdelay: an optional minus, then digits alone.
bool whole_number(std::string_view text)
{
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    // all_of accepts an empty range, so the test for empty is what keeps "" and a lone "-" from
    // passing as numbers.
    return !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

// The digits a value starts with, which the boot loader reads as its number.
std::string_view leading_digits(std::string_view value)
{
    const auto* end = std::ranges::find_if(value, [](char c) { return c < '0' || c > '9'; });
    return value.substr(0, static_cast<std::size_t>(end - value.begin()));
}

// The console= arguments of a kernel command line, each as "ttyS0,115200n8".
std::vector<std::string_view> consoles(std::string_view bootargs)
{
    constexpr std::string_view KEY = "console=";
    std::vector<std::string_view> found;
    for (std::size_t at = 0; at < bootargs.size();) {
        // After the last space find gives npos, which min turns into the text's end; `at` then
        // passes the size and the loop ends. Two spaces in a row give an empty word, which does
        // not match.
        const std::size_t end = std::min(bootargs.find(' ', at), bootargs.size());
        if (const std::string_view word = bootargs.substr(at, end - at); word.starts_with(KEY)) {
            found.push_back(word.substr(KEY.size()));
        }
        at = end + 1;
    }
    return found;
}

// The speed a console argument gives its line, "115200" of "ttyS0,115200n8"; none when it gives
// none.
std::optional<std::string_view> speed_of(std::string_view console)
{
    const std::size_t comma = console.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view digits = leading_digits(console.substr(comma + 1));
    // "ttyS0,n8" has a comma but no digits after it, and so gives no speed, as "tty0" does.
    return digits.empty() ? std::nullopt : std::optional(digits);
}

// A console the kernel is given at another speed than the boot loader's baudrate.
std::optional<std::string_view> console_off_speed(const Values& values)
{
    const auto bootargs = value_of(values, "bootargs");
    const auto baudrate = value_of(values, "baudrate");
    if (!bootargs || !baudrate) {
        return std::nullopt;
    }
    for (const std::string_view console : consoles(*bootargs)) {
        // Speeds are compared as text. A console that gives none is passed over, and the first
        // that differs is returned.
        if (const auto speed = speed_of(console); speed && *speed != leading_digits(*baudrate)) {
            return console;
        }
    }
    return std::nullopt;
}

// ethaddr, eth1addr, eth2addr ...: a network interface's address.
bool interface_address(std::string_view name)
{
    if (!name.starts_with("eth") || !name.ends_with("addr") || name.size() < 7) {
        return false;
    }
    // "eth" and "addr" take the seven characters, so the middle is empty for ethaddr and "1" for
    // eth1addr. all_of accepts the empty one, while ethXaddr fails.
    const std::string_view number = name.substr(3, name.size() - 7);
    return std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

// A value as a line shows it: its bytes that print, and "?" for each other.
std::string shown(std::string_view value) { return shown_name(as_bytes(value)); }
std::string quoted(std::string_view value) { return "\"" + shown(value) + "\""; }

class Effects {
public:
    Effects(const std::vector<Variable>& before, const std::vector<Variable>& after)
        : before_(values_of(before)), after_(values_of(after))
    {
    }

    // Call it once, since the lines are moved out at the end. The order of the checks is the order
    // of the lines.
    std::vector<std::string> lines()
    {
        wait_for_a_key();
        boot_command();
        kernel_console();
        console_speed();
        console_devices();
        identity();
        return std::move(lines_);
    }

private:
    // Compares optionals, so a variable added or removed counts as changed, even when its value is
    // empty.
    bool changed(std::string_view name) const { return value_of(before_, name) != value_of(after_, name); }
    void say(const std::string& text) { lines_.push_back(part_line(ENV_OUTPUT_NAME, ": ") + text); }

    void wait_for_a_key()
    {
        const auto delay = value_of(after_, "bootdelay");
        if (!delay || !changed("bootdelay")) {
            return;
        }
        // "-2" is a whole number too, so it needs its own branch ahead of that test. "3" and "-1"
        // give no line, "5s" does.
        if (*delay == "-2") {
            say("bootdelay=-2 boots at once and never looks for a key: the boot loader's prompt cannot be "
                "reached from the console");
        } else if (!whole_number(*delay)) {
            say("bootdelay " + quoted(*delay) +
                " is not a number: the boot loader reads its leading digits alone, and may boot at once "
                "without waiting for a key");
        }
    }

    // Set to nothing, it is removed too: the board's import reads "bootcmd=" so.
    void boot_command()
    {
        if (value_of(before_, "bootcmd") && !value_of(after_, "bootcmd")) {
            say("bootcmd removed: the board stops at the boot loader's prompt on every start and boots nothing");
        }
    }

    void kernel_console()
    {
        const auto before = value_of(before_, "bootargs");
        const auto after = value_of(after_, "bootargs");
        // Only a console that was there before can be lost: bootargs that never named one give no
        // line.
        if (before && !consoles(*before).empty() && (!after || consoles(*after).empty())) {
            say(std::string(after ? "bootargs no longer holds console="
                                  : "bootargs removed, and with it console=") +
                ": the kernel will start with no console");
        }
    }

    void console_speed()
    {
        if (!changed("bootargs") && !changed("baudrate")) {
            return;
        }
        // A mismatch that was there before the edit is not reported again. With
        // console=ttyS0,115200n8 kept, baudrate going from 115200 to 9600 gives the line. A
        // console is returned only when baudrate is set, so its value can be read below without a
        // test.
        if (const auto console = console_off_speed(after_); console && !console_off_speed(before_)) {
            say("bootargs gives the kernel's console " + quoted(*console) +
                ", at another speed than baudrate " + shown(*value_of(after_, "baudrate")) +
                ": the kernel's messages will not read at the boot loader's speed");
        }
    }

    void console_devices()
    {
        // The boot loader reads the speed from the value's digits.
        const auto speed = [](const Values& values) {
            const auto value = value_of(values, "baudrate");
            return value ? std::optional(leading_digits(*value)) : std::nullopt;
        };
        // Going from "115200" to "115200x" keeps the same digits and gives no line; adding or
        // removing baudrate does give one.
        if (speed(before_) != speed(after_)) {
            const auto after = value_of(after_, "baudrate");
            say(after
                    ? "baudrate changed to " + quoted(*after) +
                          ": the console speaks at that speed from the next start, and a terminal set to the "
                          "old one shows nothing"
                    : std::string(
                          "baudrate removed: the console speaks at the boot loader's built-in speed"));
        }
        for (const std::string_view name : {"stdin", "stdout", "stderr"}) {
            if (changed(name)) {
                // Only a missing new value reads as removed; a variable that was added reads as
                // changed.
                say(std::string(name) + (value_of(after_, name) ? " changed" : " removed") +
                    ": the boot loader's console may no longer be where it was, and its keys or messages may "
                    "go elsewhere");
            }
        }
        const auto silent = value_of(after_, "silent");
        // Removing silent, or leaving it as it was, gives no line.
        if (silent && !silent->empty() && changed("silent")) {
            say("silent set: the boot loader prints nothing on its console");
        }
    }

    // Changed or removed; one added where there was none is the board's first.
    void identity()
    {
        // The map visits each earlier name once in sorted order, so eth1addr comes before ethaddr
        // whatever their order in the environment.
        for (const auto& variable : before_) {
            const std::string_view name = variable.first;
            if (!(interface_address(name) || name == "serial#") || !changed(name)) {
                continue;
            }
            say(std::string(name) + (value_of(after_, name) ? " changed" : " removed") +
                ": many boards are given it once, and their boot loader refuses to set it again");
        }
    }

    Values before_;
    Values after_;
    std::vector<std::string> lines_;
};

}  // namespace

// The lines returned own their text, so they may outlive both lists.
std::vector<std::string> edit_effects(const std::vector<Variable>& before, const std::vector<Variable>& after)
{
    return Effects(before, after).lines();
}

}  // namespace tessolan
