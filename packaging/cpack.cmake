# The packages. The Debian packages are built from a source package with
# debhelper (packaging/debian, packaging/build-deb.sh), not here; a Linux
# build checks that packaging/debian agrees with CHANGELOG.md and LICENSE.
# For Windows, cpack in a build of windows-i686 or windows-x86_64 gives
# numnorm-<version>-win32.zip or -win64.zip.
#
# The version is the project version everywhere: the packages, the archive
# names, the manual page and the newest entry of CHANGELOG.md, which the
# configure step checks.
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

set(numnorm_render_docs sh ${CMAKE_CURRENT_LIST_DIR}/render-docs.sh)
set(numnorm_docs_dir ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${numnorm_docs_dir})

set(CPACK_PACKAGE_NAME numnorm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "numnorm developers")
set(CPACK_PACKAGE_CONTACT ${NUMNORM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")

if(WIN32)
  # The download: numnorm.exe, README.txt (the user-facing parts of the
  # README), LICENSE.txt and MANUAL.txt (man/CMakeLists.txt), all text with
  # CR LF ends, in a folder numnorm-<version>-win32 or -win64.
  add_custom_command(
    OUTPUT ${numnorm_docs_dir}/README.txt
    COMMAND ${numnorm_render_docs} readme ${PROJECT_SOURCE_DIR}/README.md
      ${numnorm_docs_dir}/README.txt
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/render-docs.sh
    VERBATIM)
  add_custom_command(
    OUTPUT ${numnorm_docs_dir}/LICENSE.txt
    COMMAND ${numnorm_render_docs} crlf ${PROJECT_SOURCE_DIR}/LICENSE
      ${numnorm_docs_dir}/LICENSE.txt
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/render-docs.sh
    VERBATIM)
  add_custom_target(numnorm_windows_docs ALL DEPENDS
    ${numnorm_docs_dir}/README.txt ${numnorm_docs_dir}/LICENSE.txt)
  install(FILES ${numnorm_docs_dir}/README.txt ${numnorm_docs_dir}/LICENSE.txt
    DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME
    "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
  # Stripping leaves the code where it was: the unstripped numnorm.exe of
  # the same build still resolves the addresses of the download's reports.
  set(CPACK_STRIP_FILES ON)
else()
  if(NUMNORM_TESTS)
    add_test(NAME debian_packaging_docs
      COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check-debian-docs.sh
        ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
  endif()
endif()

include(CPack)
