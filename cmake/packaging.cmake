# Install rules and the artefacts: a Debian package of a plain Linux build, a tarball of a static
# one, a zip of the Windows build.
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

# The manual pages, with the project's version in their headers.
foreach(page tessolan.1 tessolan-pack.1)
  configure_file(man/${page} man/${page} @ONLY)
endforeach()

# The users' guides, guide/README.txt for Windows and guide/README for Linux, in the build folder:
# each a head of its own, then the text both share (running again, and every message of both
# programs with what to do about it), then a tail of its own.
function(tessolan_user_guide flavor name)
  set(content "")
  foreach(part doc/${flavor}/head.txt doc/guide/messages.txt doc/${flavor}/tail.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${part})
    file(READ ${PROJECT_SOURCE_DIR}/${part} text)
    string(APPEND content "${text}")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/guide/${name} "${content}")
endfunction()
tessolan_user_guide(windows README.txt)
tessolan_user_guide(linux README)

# Copies SOURCE (a path in the source folder, or an absolute one) into the build folder as NAME
# with Windows line ends, for Notepad, and installs it at the zip's top.
function(tessolan_install_windows_text source name)
  get_filename_component(source ${source} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} content)
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${PROJECT_BINARY_DIR}/${name} "${content}")
  install(FILES ${PROJECT_BINARY_DIR}/${name} DESTINATION .)
endfunction()

if(WIN32)
  # The zip: the exes, a guide for Windows users, the licences of all that is linked into them, and
  # the change log.
  tessolan_install_windows_text(${PROJECT_BINARY_DIR}/guide/README.txt README.txt)
  tessolan_install_windows_text(LICENSE LICENSE.txt)
  tessolan_install_windows_text(doc/windows/LICENSES.txt LICENSES.txt)
  tessolan_install_windows_text(cmake/debian/changelog CHANGES.txt)
  set(program_destination .)
  set(sample_destination .)
  set(sample_name sample-spi.bin)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
elseif(TESSOLAN_STATIC_RUNTIME)
  # The portable tarball, for other distributions: statically linked programs beside their pages
  # and texts in one folder, run from there or copied anywhere.
  install(FILES ${PROJECT_BINARY_DIR}/man/tessolan.1 ${PROJECT_BINARY_DIR}/man/tessolan-pack.1
                ${PROJECT_BINARY_DIR}/guide/README LICENSE doc/linux/LICENSES DESTINATION .)
  install(FILES cmake/debian/changelog DESTINATION . RENAME CHANGES)
  # The C library linked in is under the LGPL, whose text and the library's own notices go along.
  set(glibc_copyright /usr/share/doc/libc6/copyright)
  set(lgpl /usr/share/common-licenses/LGPL-2.1)
  foreach(notice ${glibc_copyright} ${lgpl})
    if(NOT EXISTS ${notice})
      message(FATAL_ERROR "${notice} not found: the static tarball ships the C library's notices from Debian's libc6")
    endif()
  endforeach()
  install(FILES ${glibc_copyright} DESTINATION licenses RENAME glibc-copyright)
  install(FILES ${lgpl} DESTINATION licenses)
  set(program_destination .)
  set(sample_destination .)
  set(sample_name sample-spi.bin)

  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(program_destination ${CMAKE_INSTALL_BINDIR})
  # Where Debian keeps a package's examples.
  set(sample_destination ${CMAKE_INSTALL_DOCDIR}/examples)
  set(sample_name spi.bin)
  # The licence is in copyright, the file Debian's policy asks of every package's documentation
  # folder, and nowhere else there.
  # The users' guide, not the developers' README: building and testing stay with the sources.
  install(FILES ${PROJECT_BINARY_DIR}/guide/README cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Manual pages and the change log are installed compressed, as "gzip -9n" makes them: no name
  # or time in the header, so the package is the same from one build to the next.
  find_program(GZIP gzip)
  if(NOT GZIP)
    message(FATAL_ERROR "gzip not found: it compresses the manual pages for installing")
  endif()
  set(compressed)
  foreach(page tessolan.1 tessolan-pack.1)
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
  # Linked against the system's shared libraries: dpkg-shlibdeps reads the programs and writes
  # Depends (the C library, the C++ run-time and libgcc_s).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The compiler's name and version in .comment is of no use to a user; Debian's own packages
  # strip it as this does (lintian: binary-has-unneeded-section).
  foreach(program tessolan tessolan-pack)
    add_custom_command(TARGET ${program} POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${program}>
                       VERBATIM)
  endforeach()
  # lintian shows no error and no warning; its info tags left are these, each kept for its reason
  # (the package check fails on any other, and on one of these gone):
  # - spelling-error-in-binary ment meant [usr/bin/tessolan-pack]: not a word of the program but
  #   the end of "environment" in " spi.bin environment checksum matches", which the compiler
  #   stores in pieces, as instructions that write "ment checksum ma" and the next piece.
  # - spelling-error-in-binary pacH patch [usr/bin/tessolan-pack]: not a word of the program but
  #   " not pac" of " not packed", which the compiler stores in an instruction followed by its
  #   next opcode, 0x48 ("H").
  # - spelling-error-in-binary coment comment [usr/bin/tessolan-pack]: not a word of the program
  #   but " that holds as an environment co" and "ment copy (flag ", the pieces in which the
  #   compiler stores that text as instructions, seen as one.
  # - arch-dep-package-has-big-usr-share: the sample image in examples/, 4 MiB of a board's flash
  #   to try the programs on; a package of its own for one file of data would cost the user more
  #   than the space it shares.
endif()

install(TARGETS tessolan tessolan-pack RUNTIME DESTINATION ${program_destination})
if(sample_image)
  install(FILES ${sample_image} DESTINATION ${sample_destination} RENAME ${sample_name})
endif()

set(CPACK_PACKAGE_VENDOR "The Tessolan authors")
# Also the Debian package's maintainer.
set(CPACK_PACKAGE_CONTACT "The Tessolan authors <tessolan@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# The Windows zip and the portable Linux tarball, made beside the Debian package by builds of
# their own (with every run-time linked in) that pack into this build's folder.
option(TESSOLAN_WINDOWS_ZIP "Also cross-build the Windows programs with MinGW-w64 and zip them" OFF)
option(TESSOLAN_LINUX_TARBALL "Also build statically linked programs and pack them in a tarball" OFF)
set(other_artefacts)
if((TESSOLAN_WINDOWS_ZIP OR TESSOLAN_LINUX_TARBALL) AND (WIN32 OR TESSOLAN_STATIC_RUNTIME))
  message(FATAL_ERROR "TESSOLAN_WINDOWS_ZIP and TESSOLAN_LINUX_TARBALL are for the Debian package's build")
endif()
if(TESSOLAN_WINDOWS_ZIP OR TESSOLAN_LINUX_TARBALL)
  include(ExternalProject)
endif()
function(tessolan_artefact_build name)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/${name}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DTESSOLAN_SAMPLE_IMAGE=${sample_image}
               -DCMAKE_CXX_FLAGS_RELEASE=${CMAKE_CXX_FLAGS_RELEASE}
               -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
               -DBUILD_TESTING=OFF
               ${ARGN}
    INSTALL_COMMAND ${CMAKE_CPACK_COMMAND} --config CPackConfig.cmake -B ${PROJECT_BINARY_DIR}
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  if(TARGET sample_image)
    add_dependencies(${name} sample_image)
  endif()
endfunction()
if(TESSOLAN_WINDOWS_ZIP)
  find_program(MINGW_CXX x86_64-w64-mingw32-g++-posix)
  if(NOT MINGW_CXX)
    message(FATAL_ERROR "TESSOLAN_WINDOWS_ZIP needs MinGW-w64 (Debian package g++-mingw-w64-x86-64-posix)")
  endif()
  tessolan_artefact_build(windows_zip -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake)
  list(APPEND other_artefacts ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86_64.zip)
endif()
if(TESSOLAN_LINUX_TARBALL)
  tessolan_artefact_build(linux_tarball -DTESSOLAN_STATIC_RUNTIME=ON -DTESSOLAN_HARDENING=${TESSOLAN_HARDENING})
  list(APPEND other_artefacts ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}.tar.gz)
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  # SHA256SUMS beside the package and the other artefacts, written once all of them are made.
  set(CPACK_TESSOLAN_OTHER_ARTEFACTS ${other_artefacts})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/write_checksums.cmake)
endif()
include(CPack)
