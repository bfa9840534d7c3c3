# Run by cpack once the Windows zips are made: SHA256SUMS beside them, one
# line per zip in the form sha256sum -c reads ("HASH  NAME"), sorted by name.
# On Windows, certutil -hashfile NAME SHA256 (cmd) or Get-FileHash NAME
# (PowerShell) gives the same hash to compare.
set(lines "")
set(names "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(folder "${package}" DIRECTORY)
  get_filename_component(name "${package}" NAME)
  list(APPEND names "${name}")
endforeach()
list(SORT names)
foreach(name IN LISTS names)
  file(SHA256 "${folder}/${name}" hash)
  string(APPEND lines "${hash}  ${name}\n")
endforeach()
# The zips are made in a folder of cpack's own and copied from there into
# the package folder once this script ends: the same bytes.
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${lines}")
message(STATUS "SHA256SUMS of ${names} written in ${CPACK_PACKAGE_DIRECTORY}")
