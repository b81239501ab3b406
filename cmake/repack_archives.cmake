# Run by cpack once it has packed. The .deb is laid out in a fixed order with
# fixed owners by cpack itself; the tarballs and the zip are packed again
# sorted, with fixed times, owners and modes, so that they too are the same
# bytes from every build of one source.
find_program(python3 NAMES python3 REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.(tar\\.gz|zip)$")
    execute_process(COMMAND ${python3} ${CMAKE_CURRENT_LIST_DIR}/repack_archive.py ${package}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
