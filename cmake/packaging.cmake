# Install rules and the packages: a Debian package of the Linux build, a zip of the Windows build.
include(GNUInstallDirs)

# The package's name, version and one-line summary are the project's. The long description is in
# lines of at most 80 columns, as Debian's package tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "tessolan reads the dump of a board's SPI flash chip, spi.bin, and writes\n"
       "the boot loader image (u-boot.bin), the boot loader's environment as a text\n"
       "file with one entry per line (env_uboot) and the loader image (w-load.bin).\n"
       "tessolan-pack packs the edited parts back into a new image, spi-new.bin,\n"
       "with a valid environment checksum.\n"
       "\n"
       "Outputs are never written in place: each one is flushed to disk before it\n"
       "replaces an earlier file, so an interrupted run leaves no torn output.")

if(WIN32)
  # The zip holds the exes beside a README and licence with Windows line ends, for Notepad.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md LICENSE)
  foreach(source README.md LICENSE)
    cmake_path(GET source STEM stem)
    file(READ ${PROJECT_SOURCE_DIR}/${source} content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${PROJECT_BINARY_DIR}/${stem}.txt "${content}")
    install(FILES ${PROJECT_BINARY_DIR}/${stem}.txt DESTINATION .)
  endforeach()
  set(program_destination .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(program_destination ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # What Debian's policy asks of every package's documentation folder.
  install(FILES cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Manual pages and the change log are installed compressed, as "gzip -9n" makes them: no name
  # or time in the header, so the package is the same from one build to the next.
  find_program(GZIP gzip)
  if(NOT GZIP)
    message(FATAL_ERROR "gzip not found: it compresses the manual pages for installing")
  endif()
  set(compressed)
  foreach(page tessolan.1 tessolan-pack.1)
    configure_file(man/${page} man/${page} @ONLY)
    add_custom_command(OUTPUT man/${page}.gz
                       COMMAND ${GZIP} -9nc ${page} > ${page}.gz
                       WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/man
                       DEPENDS ${PROJECT_BINARY_DIR}/man/${page})
    install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND compressed man/${page}.gz)
  endforeach()
  add_custom_command(OUTPUT changelog.gz
                     COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > changelog.gz
                     DEPENDS cmake/debian/changelog)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  add_custom_target(compressed_docs ALL DEPENDS ${compressed} changelog.gz)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The C++ run-time is linked in, so dpkg-shlibdeps finds libc alone.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

install(TARGETS tessolan tessolan-pack RUNTIME DESTINATION ${program_destination})

set(CPACK_PACKAGE_VENDOR "The Tessolan authors")
# Also the Debian package's maintainer.
set(CPACK_PACKAGE_CONTACT "The Tessolan authors <tessolan@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The Windows zip made beside the Debian package, from a cross build of its own.
option(TESSOLAN_WINDOWS_ZIP "Also cross-build the Windows programs with MinGW-w64 and zip them" OFF)
if(TESSOLAN_WINDOWS_ZIP)
  if(WIN32)
    message(FATAL_ERROR "TESSOLAN_WINDOWS_ZIP is for a Linux build; a Windows build makes its zip itself")
  endif()
  find_program(MINGW_CXX x86_64-w64-mingw32-g++-posix)
  if(NOT MINGW_CXX)
    message(FATAL_ERROR "TESSOLAN_WINDOWS_ZIP needs MinGW-w64 (Debian package g++-mingw-w64-x86-64-posix)")
  endif()
  include(ExternalProject)
  ExternalProject_Add(windows_zip
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/windows
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DBUILD_TESTING=OFF
    INSTALL_COMMAND ${CMAKE_CPACK_COMMAND} --config CPackConfig.cmake -B ${PROJECT_BINARY_DIR}
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
endif()
