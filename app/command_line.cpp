/*
 * Turns argc and argv into one option or one refused argument, and prints a program's short
 * replies with the exit status that belongs to each. The caller checks unknown first and acts on
 * option and value only when it is unset. The views handed back point into argv or at a literal,
 * so no text is copied.
 */
#include "command_line.hpp"

#include <algorithm>
#include <cstdio>

namespace tessolan {

CommandLine read_command_line(int argc, char** argv, std::initializer_list<std::string_view> known,
                              std::initializer_list<std::string_view> taking_a_value)
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (std::find(taking_a_value.begin(), taking_a_value.end(), first) != taking_a_value.end()) {
        if (argc != 3) {
            // With --verify taking a value, "--verify a b" blames b, while "--verify" alone blames
            // --verify itself.
            return {{}, std::string_view(argv[argc > 3 ? 3 : 1]), {}};
        }
        return {first, std::nullopt, argv[2]};
    }
    const bool option = argc == 1 || std::find(known.begin(), known.end(), first) != known.end();
    if (argc > 2 || !option) {
        // A known option puts the blame on what follows it: "-n x" gives x, and so does "x -n".
        return {{}, std::string_view(argv[option ? 2 : 1]), {}};
    }
    return {first, std::nullopt, {}};
}

int refuse(std::string_view program, std::string_view argument)
{
    // The error alone, with where the usage is: the whole usage after it would bury it.
    const auto size = static_cast<int>(program.size());
    std::fprintf(stderr, "%.*s: unknown argument \"%.*s\"\n run %.*s --help for the usage\n", size,
                 program.data(), static_cast<int>(argument.size()), argument.data(), size, program.data());
    return WRONG_CALL;
}

int fail(std::string_view program, std::string_view reason)
{
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(reason.size()), reason.data());
    return 1;
}

int remark(std::string_view program, std::string_view text)
{
    fail(program, text);
    return 0;
}

int answer(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace tessolan
