# The Debian package: cpack -G DEB in a build of the release preset gives
# numnorm_<version>_<arch>.deb, installing under /usr. The binary is packed
# as built, with its debug information (-O2 -g, never stripped), so that the
# address in a failure report still resolves with addr2line.
set(NUMNORM_MAINTAINER "numnorm developers <numnorm@example.org>"
  CACHE STRING "Maintainer field of the Debian package: Name <address>")

set(CPACK_PACKAGE_NAME numnorm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "numnorm developers")
set(CPACK_PACKAGE_CONTACT ${NUMNORM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description of the package, one control-file line per line.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "numnorm INPUT OUTPUT reads a text file line by line and writes every line"
  "as a canonical list of numbers: every byte that is not a decimal digit is"
  "a separator, separators are collapsed to single spaces, one-digit numbers"
  "get a leading zero in lines of two or more numbers, and every line ends"
  "with CR LF. It shows a running line count, and reports the first failure"
  "with a run-time error number as its exit status. See numnorm(1).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEBIAN_PACKAGE_NAME numnorm)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NUMNORM_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
