# The Windows programs and the Windows download, included by CMakeLists.txt
# on Windows builds once the numnorm target exists.
#
# Every program gets the application manifest (numnorm.manifest: UTF-8 as
# its code page); numnorm.exe gets the version resource as well. The
# download is two zip archives made by cpack: numnorm-VERSION-win64.zip (or
# -win32) with numnorm.exe (stripped, with a debug link), numnorm.map (the
# linker's map, for finding a report's function with a text editor),
# README.txt, MANUAL.txt, LICENSE.txt and the example phone-list.txt; and
# numnorm-VERSION-win64-debug.zip with numnorm.debug, the program's debug
# information for MinGW's addr2line. Both unpack into one folder
# numnorm-VERSION-win64, where addr2line -e numnorm.exe finds numnorm.debug
# beside the program.

# The zips' name: numnorm-VERSION-win64 or -win32 (packaging/cpack.cmake).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(numnorm_windows_system win64)
else()
  set(numnorm_windows_system win32)
endif()

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE numnorm_copyright
  REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" numnorm_copyright_holder
  "${numnorm_copyright}")

set(numnorm_manifest ${CMAKE_CURRENT_LIST_DIR}/numnorm.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/manifest.rc.in
  ${PROJECT_BINARY_DIR}/windows/manifest.rc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/numnorm.rc.in
  ${PROJECT_BINARY_DIR}/windows/numnorm.rc @ONLY)

# The manifest for a program of the build (the tests get it too, so that
# they name their files in UTF-8 as numnorm does).
function(numnorm_windows_manifest target)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/windows/manifest.rc)
  set_property(SOURCE ${PROJECT_BINARY_DIR}/windows/manifest.rc
    APPEND PROPERTY OBJECT_DEPENDS ${numnorm_manifest})
endfunction()

target_sources(numnorm PRIVATE ${PROJECT_BINARY_DIR}/windows/numnorm.rc)
set_property(SOURCE ${PROJECT_BINARY_DIR}/windows/numnorm.rc
  APPEND PROPERTY OBJECT_DEPENDS ${numnorm_manifest})
target_include_directories(numnorm PRIVATE ${PROJECT_BINARY_DIR}/windows)

# What goes into the download: the stripped program with a debug link to
# numnorm.debug, made from the program as built (which the tests run).
set(numnorm_download ${PROJECT_BINARY_DIR}/download)
file(MAKE_DIRECTORY ${numnorm_download})
target_link_options(numnorm PRIVATE -Wl,-Map=${numnorm_download}/numnorm.map)
set_property(TARGET numnorm APPEND PROPERTY LINK_DEPENDS ${numnorm_manifest})
# objcopy writes the time into a program's header unless SOURCE_DATE_EPOCH
# names one: 0, as the linker leaves it (-Wl,--no-insert-timestamp).
add_custom_command(TARGET numnorm POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
    ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:numnorm> numnorm.debug
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
    ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=numnorm.debug
    $<TARGET_FILE:numnorm> numnorm.exe
  WORKING_DIRECTORY ${numnorm_download}
  BYPRODUCTS ${numnorm_download}/numnorm.exe ${numnorm_download}/numnorm.debug
  VERBATIM)

# The documents, written for Windows users, with the version filled in and
# CR LF ends.
foreach(document README.txt MANUAL.txt)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${document}.in
    ${numnorm_download}/${document} @ONLY NEWLINE_STYLE CRLF)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${numnorm_download}/LICENSE.txt
  @ONLY NEWLINE_STYLE CRLF)

install(PROGRAMS ${numnorm_download}/numnorm.exe DESTINATION . COMPONENT program)
install(FILES
  ${numnorm_download}/numnorm.map
  ${numnorm_download}/README.txt
  ${numnorm_download}/MANUAL.txt
  ${numnorm_download}/LICENSE.txt
  ${PROJECT_SOURCE_DIR}/examples/phone-list.txt
  DESTINATION . COMPONENT program)
install(FILES ${numnorm_download}/numnorm.debug DESTINATION . COMPONENT debug)
