# Run by CPack once the Debian package is made, before it is moved to the output folder:
# SHA256SUMS in that folder, in the form "sha256sum -c" reads, for the package and the other
# artefacts this build packed there.
set(sums "")
foreach(file IN LISTS CPACK_PACKAGE_FILES CPACK_TESSOLAN_OTHER_ARTEFACTS)
  if(NOT IS_ABSOLUTE ${file})
    set(file ${CPACK_PACKAGE_DIRECTORY}/${file})
  endif()
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is not there: no SHA256SUMS written")
  endif()
  file(SHA256 ${file} hash)
  get_filename_component(name ${file} NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
message(STATUS "checksums written to ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
