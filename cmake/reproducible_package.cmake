# Run by cpack before it packs (the files in its staging folder) and after (the
# packages): see reproducible_package.py. cpack already writes the .deb's
# members in a fixed order with fixed owners, and SOURCE_DATE_EPOCH's times
# (package_date.cmake); the umask's modes, the archives' order and their
# headers are left to this.
find_program(python3 NAMES python3 REQUIRED)
set(script ${CMAKE_CURRENT_LIST_DIR}/reproducible_package.py)
if(DEFINED CPACK_PACKAGE_FILES)
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND ${python3} ${script} repack ${package} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
else()
  execute_process(COMMAND ${python3} ${script} modes ${CPACK_TEMPORARY_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
endif()
