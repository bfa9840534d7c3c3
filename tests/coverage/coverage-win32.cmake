# The Windows coverage build (the windows-coverage preset names this file as
# CMAKE_PROJECT_INCLUDE): every program is linked with exit_dump-win32.cpp,
# so that a process that ends through TerminateProcess, as numnorm does,
# writes its gcov counters first. The product source holds nothing for it.
# GoogleTest's projects, built here from its sources, include this file
# again and inherit the options from the folder above.
include_guard(GLOBAL)
add_library(numnorm_coverage_exit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/exit_dump-win32.cpp)
link_libraries(numnorm_coverage_exit)
add_link_options(-Wl,--wrap=__imp_TerminateProcess)
