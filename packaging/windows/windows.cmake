# The Windows programs and the Windows download, included by CMakeLists.txt
# on Windows builds once the numnorm target exists.
#
# Every program gets the application manifest (numnorm.manifest: UTF-8 as
# its code page); numnorm.exe gets the version resource as well. The
# download is two zip archives made by cpack: numnorm-VERSION-win64.zip (or
# -win32) with numnorm.exe (stripped, with a debug link), numnorm.map (the
# linker's map: the source file of a report's address), README.txt (what
# is Windows' own), MANUAL.txt (the manual page as text), LICENSE.txt,
# THIRD-PARTY-NOTICES.txt (the licences of the run-time libraries linked
# in) and the example
# phone-list.txt; and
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
# The linker writes the map's headings in the language of the build's
# locale: in English whatever the locale, so that the zips are the same.
set_property(TARGET numnorm PROPERTY CXX_LINKER_LAUNCHER
  ${CMAKE_COMMAND} -E env LC_ALL=C)
set_property(TARGET numnorm APPEND PROPERTY LINK_DEPENDS ${numnorm_manifest})
# objcopy writes the time into a program's header unless SOURCE_DATE_EPOCH
# names one: 0, as the linker leaves it (-Wl,--no-insert-timestamp).
add_custom_command(TARGET numnorm POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
    ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:numnorm> numnorm.debug
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
    ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=numnorm.debug
    $<TARGET_FILE:numnorm> numnorm.exe
  COMMAND ${CMAKE_COMMAND} -DFILE=numnorm.map
    -P ${CMAKE_CURRENT_LIST_DIR}/crlf.cmake
  WORKING_DIRECTORY ${numnorm_download}
  BYPRODUCTS ${numnorm_download}/numnorm.exe ${numnorm_download}/numnorm.debug
  VERBATIM)

# What README.txt shows of a failure report, for this program's width: how
# the report's address becomes a code address, and the addr2line command.
# The example address is the form of one, not a promise about this build.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(numnorm_doc_report 0000170A)
  set(numnorm_doc_address_step "\
The 64-bit program (win64) shows the address relative to its image base:
add 0x140000000, so 0000170A stands for 0x14000170A.")
  set(numnorm_doc_addr2line "\
  x86_64-w64-mingw32-addr2line -f -i -C -e numnorm.exe 0x14000170A")
else()
  set(numnorm_doc_report 0040178F)
  set(numnorm_doc_address_step "\
The 32-bit program (win32) shows the address the program file gives the
place (image base 0x400000 plus the offset), wherever Windows loaded it:
0040178F stands for 0x0040178F.")
  # The 32-bit names carry a leading underscore that addr2line's -C does
  # not take off: c++filt -n demangles them.
  set(numnorm_doc_addr2line "\
  i686-w64-mingw32-addr2line -f -i -e numnorm.exe 0x0040178F | i686-w64-mingw32-c++filt -n")
endif()
# configure_file gives CR LF to the lines of a document, not to the lines
# inside a value filled in.
foreach(variable numnorm_doc_address_step numnorm_doc_addr2line)
  string(REPLACE "\n" "\r\n" ${variable} "${${variable}}")
endforeach()

# README.txt, written for Windows users, with the version filled in and CR
# LF ends; MANUAL.txt is the manual page as text (man/CMakeLists.txt).
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in
  ${numnorm_download}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${numnorm_download}/LICENSE.txt
  @ONLY NEWLINE_STYLE CRLF)

# The notices of the libraries linked statically into numnorm.exe beside
# numnorm's own code: each archive's Debian package (dpkg -S) and that
# package's copyright file, every file once. check-zips.sh fails when the
# map names an archive that is not listed here.
set(numnorm_linked_archives libstdc++.a libgcc.a libgcc_eh.a libmingw32.a
  libmingwex.a libmsvcrt.a libmoldname.a libpthread.a libwinpthread.a
  libkernel32.a libuser32.a libntdll.a)
set(numnorm_notice_files "")
set(numnorm_notice_table "")
foreach(archive IN LISTS numnorm_linked_archives)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  file(REAL_PATH "${path}" path)
  execute_process(COMMAND dpkg-query -S "${path}"
    OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:, ]+): ")
    message(FATAL_ERROR "No Debian package provides ${archive} (${path}): "
      "the notices of THIRD-PARTY-NOTICES.txt come from the packages' "
      "copyright files")
  endif()
  set(package ${CMAKE_MATCH_1})
  file(REAL_PATH /usr/share/doc/${package}/copyright copyright)
  list(FIND numnorm_notice_files "${copyright}" index)
  if(index EQUAL -1)
    list(LENGTH numnorm_notice_files index)
    list(APPEND numnorm_notice_files "${copyright}")
    set(numnorm_notice_package_${index} ${package})
  endif()
  math(EXPR number "${index} + 1")
  string(APPEND numnorm_notice_table
    "Archive: ${archive} (package ${package}, notice ${number})\n")
endforeach()
set(numnorm_notices "THIRD-PARTY NOTICES for numnorm ${NUMNORM_RELEASE_NAME} \
(${numnorm_windows_system})
=====================================================

numnorm.exe is linked statically: besides numnorm's own code (LICENSE.txt)
it holds parts of the run-time libraries of the MinGW-w64 tool chain that
built it: the GNU C++ library (libstdc++) and GCC's run-time library
(libgcc), the mingw-w64 C run-time (gdtoa among it), winpthreads and the
mingw-w64 import libraries. Their notices follow, each the copyright file
of the Debian package that provides the library archive, and after them
the licence texts that the notices name by a path on Debian
(/usr/share/common-licenses/...).

${numnorm_notice_table}")
set(number 0)
foreach(copyright IN LISTS numnorm_notice_files)
  file(READ "${copyright}" text)
  set(package ${numnorm_notice_package_${number}})
  math(EXPR number "${number} + 1")
  string(APPEND numnorm_notices "
=====================================================
Notice ${number}: the copyright file of the Debian package ${package}
=====================================================

${text}")
endforeach()
# The licence texts the notices name by their Debian path, each once.
string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9+-]+(\\.[0-9]+)*"
  numnorm_licences "${numnorm_notices}")
list(REMOVE_DUPLICATES numnorm_licences)
list(SORT numnorm_licences)
foreach(licence IN LISTS numnorm_licences)
  file(READ "${licence}" text)
  string(APPEND numnorm_notices "
=====================================================
Licence text: ${licence}
=====================================================

${text}")
endforeach()
# CR LF ends, the text as it is (no substitution of what looks like a
# variable).
string(REPLACE "\n" "\r\n" numnorm_notices "${numnorm_notices}")
file(WRITE ${PROJECT_BINARY_DIR}/windows/THIRD-PARTY-NOTICES.txt.new
  "${numnorm_notices}")
file(COPY_FILE ${PROJECT_BINARY_DIR}/windows/THIRD-PARTY-NOTICES.txt.new
  ${PROJECT_BINARY_DIR}/windows/THIRD-PARTY-NOTICES.txt ONLY_IF_DIFFERENT)

install(PROGRAMS ${numnorm_download}/numnorm.exe DESTINATION . COMPONENT program)
install(FILES
  ${numnorm_download}/numnorm.map
  ${numnorm_download}/README.txt
  ${numnorm_download}/MANUAL.txt
  ${numnorm_download}/LICENSE.txt
  ${PROJECT_BINARY_DIR}/windows/THIRD-PARTY-NOTICES.txt
  ${PROJECT_SOURCE_DIR}/examples/phone-list.txt
  DESTINATION . COMPONENT program)
install(FILES ${numnorm_download}/numnorm.debug DESTINATION . COMPONENT debug)
