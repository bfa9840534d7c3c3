# The packages. On Linux, cpack -G DEB in a build of the release preset gives
# numnorm_<version>_<arch>.deb, installing under /usr, with the program
# stripped, and numnorm-dbgsym_<version>_<arch>.deb with its debug
# information under /usr/lib/debug/.build-id, so that the address in a
# failure report still resolves with addr2line once both are installed.
# For Windows, cpack in a build of windows-i686 or windows-x86_64 gives
# numnorm-<version>-win32.zip or -win64.zip, and the same name with -debug.
#
# The version is the project version everywhere: the packages, the archive
# names, the manual page and the newest entry of CHANGELOG.md, which the
# configure step checks.
set(NUMNORM_MAINTAINER "numnorm developers <numnorm@example.org>"
  CACHE STRING "Maintainer field of the Debian package: Name <address>")

file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md numnorm_changelog_versions
  REGEX "^## \\[[0-9][0-9.]*\\]")
list(GET numnorm_changelog_versions 0 numnorm_changelog_newest)
string(REGEX MATCH "[0-9][0-9.]*" numnorm_changelog_newest
  "${numnorm_changelog_newest}")
if(NOT numnorm_changelog_newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The newest entry of CHANGELOG.md is "
    "${numnorm_changelog_newest}, the project version is ${PROJECT_VERSION}: "
    "add the entry for ${PROJECT_VERSION} on top")
endif()

set(numnorm_render_docs sh ${CMAKE_CURRENT_LIST_DIR}/render-docs.sh)
set(numnorm_docs_dir ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${numnorm_docs_dir})

set(CPACK_PACKAGE_NAME numnorm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "numnorm developers")
set(CPACK_PACKAGE_CONTACT ${NUMNORM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")

if(WIN32)
  # The download (packaging/windows/windows.cmake): one zip of the program
  # and its documents, one of its debug information, both unpacking into
  # the folder numnorm-<version>-win32 or -win64.
  set(CPACK_SYSTEM_NAME ${numnorm_windows_system})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME
    "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL program debug)
  set(CPACK_ARCHIVE_PROGRAM_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
  set(CPACK_ARCHIVE_DEBUG_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-debug")
  # The program is stripped already, with its debug link.
  set(CPACK_STRIP_FILES OFF)
  # The same zip from the same sources: every file's date and mode fixed,
  # the date $SOURCE_DATE_EPOCH when cpack runs, else the commit's.
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE CPACK_NUMNORM_COMMIT_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE numnorm_git_status)
  if(NOT numnorm_git_status EQUAL 0)
    set(CPACK_NUMNORM_COMMIT_DATE "")
  endif()
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/windows/zip-pre-build.cmake)
else()
  # The Debian changelog and copyright file, made from CHANGELOG.md and
  # LICENSE; gzip -9 -n for the same bytes from the same text.
  find_program(GZIP_EXECUTABLE gzip REQUIRED)
  add_custom_command(
    OUTPUT ${numnorm_docs_dir}/changelog.gz
    COMMAND ${numnorm_render_docs} changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
      ${NUMNORM_MAINTAINER} ${numnorm_docs_dir}/changelog
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${numnorm_docs_dir}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/render-docs.sh
    VERBATIM)
  add_custom_command(
    OUTPUT ${numnorm_docs_dir}/copyright
    COMMAND ${numnorm_render_docs} copyright ${PROJECT_SOURCE_DIR}/LICENSE
      ${numnorm_docs_dir}/copyright
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/render-docs.sh
    VERBATIM)
  add_custom_target(numnorm_debian_docs ALL DEPENDS
    ${numnorm_docs_dir}/changelog.gz ${numnorm_docs_dir}/copyright)
  install(FILES ${numnorm_docs_dir}/changelog.gz ${numnorm_docs_dir}/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The long description of the package, one control-file line per line.
  string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "numnorm INPUT OUTPUT reads a text file line by line and writes every line"
    "as a canonical list of numbers: every byte that is not a decimal digit is"
    "a separator, separators are collapsed to single spaces, one-digit numbers"
    "get a leading zero in lines of two or more numbers, and every line ends"
    "with CR LF. It shows a running line count, and reports the first failure"
    "with a run-time error number as its exit status. See numnorm(1).")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # CPack strips the program itself when it makes the debug-symbols package;
  # stripping before would leave nothing for that package.
  set(CPACK_STRIP_FILES OFF)

  set(CPACK_DEBIAN_PACKAGE_NAME numnorm)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NUMNORM_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-pre-build.cmake)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-post-build.cmake)
endif()

include(CPack)
