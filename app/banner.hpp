#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

// The version both programs show, set once by the build from the project's version.
inline constexpr std::string_view VERSION = TESSOLAN_VERSION;

// Every banner line is this long: a space, then a frame of "**" at both ends.
inline constexpr std::size_t BANNER_WIDTH = 59;

// The eight banner lines of tessolan, top frame to bottom frame.
std::vector<std::string> banner_lines();
// The eight banner lines of tessolan-pack, in the same frame.
std::vector<std::string> pack_banner_lines();

// " ** Compiled with <compiler>  <stamp>", framed; a compiler text too long to fit is shortened.
std::string compiled_with_line(std::string_view compiler, std::string_view stamp);

// "Mmm,DD,YYYY HH:MM" from the compiler's "Mmm dd yyyy" and "hh:mm:ss".
std::string build_stamp(std::string_view date, std::string_view time);

}  // namespace tessolan
