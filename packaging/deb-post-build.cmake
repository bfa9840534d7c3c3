# Run by cpack after it made the Debian packages: makes the debug-symbols
# package what Debian's own tools would make of it. CPack's .ddeb lists
# absolute staging paths in its md5sums and has no copyright file; here it is
# unpacked, its md5sums are made again from its files, the debug files lose
# their execute bits, the control file names the source package,
# /usr/share/doc/numnorm-dbgsym becomes a link to the
# documentation of numnorm (which the package depends on, version for
# version), and it is packed again under the same name.
file(GLOB numnorm_ddebs "${CPACK_TOPLEVEL_DIRECTORY}/*-dbgsym_*.ddeb")
foreach(ddeb IN LISTS numnorm_ddebs)
  set(root "${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-repack")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND dpkg-deb -R "${ddeb}" "${root}"
    COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}"
    "${root}/usr/*")
  list(SORT files)
  set(md5sums "")
  foreach(relative IN LISTS files)
    file(CHMOD "${root}/${relative}" FILE_PERMISSIONS
      OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 "${root}/${relative}" sum)
    string(APPEND md5sums "${sum}  ${relative}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")

  string(REGEX REPLACE "-dbgsym_.*" "" package "${ddeb}")
  get_filename_component(package "${package}" NAME)
  # Source names the package both come from, as in Debian's own dbgsym
  # packages, so that lintian sees them as one group.
  file(READ "${root}/DEBIAN/control" control)
  if(NOT control MATCHES "\nSource:")
    string(REGEX REPLACE "(^|\n)(Package: [^\n]*\n)" "\\1\\2Source: ${package}\n"
      control "${control}")
    file(WRITE "${root}/DEBIAN/control" "${control}")
  endif()
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK ${package} "${root}/usr/share/doc/${package}-dbgsym" SYMBOLIC)

  execute_process(
    COMMAND dpkg-deb --root-owner-group --build "${root}" "${ddeb}"
    OUTPUT_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
