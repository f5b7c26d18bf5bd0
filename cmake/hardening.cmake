# The hardening every Debian 12 package gets from dpkg-buildflags with hardening=+all: the stack
# protector and stack clash protection, control flow protection, fortified C library calls, PIE,
# and relocations made read-only and bound at start.
option(TESSOLAN_HARDENING "Build with the hardening flags of a Debian package (Linux, optimized builds)" OFF)
if(NOT TESSOLAN_HARDENING)
  return()
endif()
if(WIN32 OR MSVC OR APPLE)
  message(FATAL_ERROR "TESSOLAN_HARDENING is for Linux builds with GCC or Clang")
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Level 3 checks more calls, and GCC takes it from version 12 on; a compiler's own default is
# replaced, not stacked.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
  set(fortify_level 3)
else()
  set(fortify_level 2)
endif()
add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${fortify_level}
                    -fstack-protector-strong -fstack-clash-protection -fcf-protection
                    -Wformat -Werror=format-security)
add_link_options(-Wl,-z,relro -Wl,-z,now)
