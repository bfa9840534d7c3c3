# Run by cpack once the files of the Windows zips are staged, before they
# are packed: every file and folder gets the same date and mode whatever the
# build's clock, umask and time zone, so that the same sources give the
# same zips. The date is $SOURCE_DATE_EPOCH if set, else the one the build
# was configured with (the commit's; packaging/cpack.cmake).
#
# A tree with entries under [Unreleased] in CHANGELOG.md and no git
# repository to name a snapshot after gets no zips: they would carry a
# release's name.
if(CPACK_NUMNORM_RELEASE_NAME STREQUAL "")
  message(FATAL_ERROR "CHANGELOG.md has entries under [Unreleased] and the "
    "build has no commit to name a snapshot after: no zips of this tree")
endif()
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  set(epoch "${CPACK_NUMNORM_COMMIT_DATE}")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TOPLEVEL_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" OR path MATCHES "\\.exe$")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
if(NOT epoch STREQUAL "" AND staged)
  execute_process(COMMAND touch -h -d "@${epoch}" ${staged}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
# A zip holds each file's date as the local time of the machine that packs
# it: cpack packs in UTC, so that the zips are the same in every time zone.
set(ENV{TZ} UTC)
