/*
 * Hands every caller the same console object, which lives until the program exits.
 */
#include "host_console.hpp"

namespace tessolan {

Console& host_console()
{
    static HostConsole console;
    return console;
}

}  // namespace tessolan
