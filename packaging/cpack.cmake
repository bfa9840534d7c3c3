# The Windows download, included by CMakeLists.txt on Windows builds alone:
# cpack in a build of windows-i686 or windows-x86_64 gives
# numnorm-<name>-win32.zip or -win64.zip, and the same name with -debug
# (packaging/windows/windows.cmake says what they hold). The Debian
# packages are built from a source package with debhelper
# (packaging/debian, packaging/build-deb.sh), not here.
#
# The archives' names hold NUMNORM_RELEASE_NAME (CMakeLists.txt), which is
# the project version only for a tree with nothing under [Unreleased].
set(NUMNORM_MAINTAINER "numnorm developers <numnorm@example.org>"
  CACHE STRING "Contact of the packages: Name <address>")

set(CPACK_PACKAGE_NAME numnorm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "numnorm developers")
set(CPACK_PACKAGE_CONTACT ${NUMNORM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")

# One zip of the program and its documents, one of its debug information,
# both unpacking into the folder numnorm-<version>-win32 or -win64.
set(CPACK_SYSTEM_NAME ${numnorm_windows_system})
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME
  "${CPACK_PACKAGE_NAME}-${NUMNORM_RELEASE_NAME}-${CPACK_SYSTEM_NAME}")
# Empty when the tree is no release and has no snapshot name: the zips'
# pre-build script refuses to make them.
set(CPACK_NUMNORM_RELEASE_NAME "${NUMNORM_RELEASE_NAME}")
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
# SHA256SUMS beside the zips, for the user to check a download with; the
# zips go into the build folder, as cpack's presets put them anyway.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/windows/zip-post-build.cmake)

include(CPack)
