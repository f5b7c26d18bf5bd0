#include "file_access.hpp"

namespace tessolan {

Closed close_all(InputReader& input, OutputWriter& output)
{
    input.close();
    if (!input.status().ok()) {
        output.fail(input.status());
    }
    return output.close();
}

}  // namespace tessolan
