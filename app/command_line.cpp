#include "command_line.hpp"

#include <algorithm>
#include <cstdio>

namespace tessolan {

CommandLine read_command_line(int argc, char** argv, std::initializer_list<std::string_view> known)
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    const bool option = argc == 1 || std::find(known.begin(), known.end(), first) != known.end();
    if (argc > 2 || !option) {
        return {{}, std::string_view(argv[option ? 2 : 1])};
    }
    return {first, std::nullopt};
}

int refuse(std::string_view program, std::string_view argument, std::string_view usage)
{
    std::fprintf(stderr, "%.*s: unknown argument \"%.*s\"\n\n%.*s", static_cast<int>(program.size()),
                 program.data(), static_cast<int>(argument.size()), argument.data(),
                 static_cast<int>(usage.size()), usage.data());
    return 2;
}

int answer(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace tessolan
