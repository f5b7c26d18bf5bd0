#include "run.hpp"

#include "board/file_names.hpp"

// The tool takes no arguments: it always works on "spi.bin" in the current directory.
int main()
{
    return tessolan::run(*tessolan::host_file_system(tessolan::IMAGE_NAME), tessolan::host_console());
}
