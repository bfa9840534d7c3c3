# The packages. The Debian packages are built from a source package with
# debhelper (packaging/debian, packaging/build-deb.sh), not here; a Linux
# build checks that packaging/debian agrees with the project version and
# LICENSE. For Windows, cpack in a build of windows-i686 or windows-x86_64
# gives numnorm-<name>-win32.zip or -win64.zip, and the same name with
# -debug.
#
# The version is the project version everywhere: the packages, the manual
# page and the newest numbered entry of CHANGELOG.md, which the configure
# step checks. The archives' names hold NUMNORM_RELEASE_NAME (CMakeLists.txt),
# which is that version only for a tree with nothing under [Unreleased].
set(NUMNORM_MAINTAINER "numnorm developers <numnorm@example.org>"
  CACHE STRING "Contact of the packages: Name <address>")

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
else()
  if(NUMNORM_TESTS)
    add_test(NAME debian_packaging_docs
      COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check-debian-docs.sh
        ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
    # The names build-deb.sh gives a release and a snapshot.
    add_test(NAME release_names
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-release-names.sh
        ${PROJECT_SOURCE_DIR})
    set_tests_properties(release_names PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()

include(CPack)
