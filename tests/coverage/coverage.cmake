# The coverage build (CMAKE_PROJECT_INCLUDE names this file): every program
# is linked with exit_dump.cpp, so that a process that ends through _exit,
# as numnorm does, writes its gcov counters first; forked children count
# only what they do themselves. The product source holds nothing for it.
add_library(numnorm_coverage_exit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/exit_dump.cpp)
link_libraries(numnorm_coverage_exit)
add_link_options(-Wl,--wrap=_exit)
