#pragma once

// The file operations both programs are written in: an input (input_reader.hpp), an output
// (output_writer.hpp), and an extraction's end over the two.

#include "input_reader.hpp"
#include "output_writer.hpp"

namespace tessolan {

// Ends an extraction: closes both files and gives its outcome. The output is replaced only
// when the input was read without failure and every byte was written.
Closed close_all(InputReader& input, OutputWriter& output);

}  // namespace tessolan
