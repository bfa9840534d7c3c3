# Run by cpack after the install into its staging folder, before the Debian
# packages are made: takes the .comment section (the compiler's version
# strings, which Debian's own stripping drops as well) out of the programs.
# The debug-symbols package is split off afterwards, so it keeps the same
# build ID.
find_program(NUMNORM_OBJCOPY objcopy REQUIRED)
file(GLOB numnorm_programs
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
if(NOT numnorm_programs)
  message(FATAL_ERROR "no programs under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
    "${CPACK_PACKAGING_INSTALL_PREFIX}/bin")
endif()
foreach(program IN LISTS numnorm_programs)
  execute_process(
    COMMAND ${NUMNORM_OBJCOPY} --remove-section=.comment ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
