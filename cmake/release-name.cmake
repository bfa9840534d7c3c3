# The version of a tree and the name that its release tarball, Debian
# packages, Windows zips and manual page carry. The version is written in
# one place: the newest numbered entry of CHANGELOG.md ("## [1.1.0] - ...").
# A tree whose CHANGELOG.md has nothing under "## [Unreleased]" (no line but
# blank ones before the next "## [" heading) is the release of that version
# and is named after it, 1.1.0. A tree with entries there is a snapshot of
# development after that version: VERSION+gitYYYYMMDD.SHORTSHA,
# 1.1.0+git20261214.0123abc, the date the commit's committer date in UTC and
# SHORTSHA the first 7 hex digits of its ID, the same on any machine and in
# any clone; Debian sorts it after VERSION. A snapshot that is neither a
# tree made by git archive nor the top of a git repository has no name.
#
# CMakeLists.txt includes this file before project(); the Debian package's
# build script and its debian/rules run it:
#
#   cmake -DSOURCE_DIR=DIR [-DCOMMIT=COMMIT] [-DPRINT=name|version] \
#     -P cmake/release-name.cmake
#
# prints the name (or with -DPRINT=version the version) of COMMIT's tree in
# the repository DIR, or without COMMIT that of the files in DIR as they
# are: a snapshot made by git archive is identified by the commit it was
# made from, a checkout by the commit HEAD of its repository.

# numnorm_release_name(SOURCE_DIR COMMIT VERSION_VAR NAME_VAR ERROR_VAR):
# VERSION_VAR gets the version (empty, with ERROR_VAR set, when CHANGELOG.md
# names none), NAME_VAR the name (empty, with ERROR_VAR set, when there is
# none). COMMIT may be empty: the files in SOURCE_DIR as they are.
function(numnorm_release_name source_dir commit version_var name_var error_var)
  set(${version_var} "" PARENT_SCOPE)
  set(${name_var} "" PARENT_SCOPE)
  set(${error_var} "" PARENT_SCOPE)
  if(commit)
    execute_process(
      COMMAND git -C ${source_dir} rev-parse --verify --quiet "${commit}^{commit}"
      OUTPUT_VARIABLE id OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(${error_var} "no commit '${commit}' in ${source_dir}" PARENT_SCOPE)
      return()
    endif()
    execute_process(COMMAND git -C ${source_dir} show ${id}:CHANGELOG.md
      OUTPUT_VARIABLE changelog RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(${error_var} "commit ${id} has no CHANGELOG.md" PARENT_SCOPE)
      return()
    endif()
  else()
    file(READ ${source_dir}/CHANGELOG.md changelog)
  endif()
  set(changelog "\n${changelog}")

  string(REGEX MATCH "\n## \\[([0-9]+\\.[0-9]+\\.[0-9]+)\\]" heading "${changelog}")
  if(NOT heading)
    set(${error_var} "CHANGELOG.md has no numbered entry ('## [1.2.3] - DATE')"
      PARENT_SCOPE)
    return()
  endif()
  set(version ${CMAKE_MATCH_1})
  set(${version_var} ${version} PARENT_SCOPE)

  # What stands under "## [Unreleased]", up to the next heading of its level.
  set(unreleased "")
  string(REGEX MATCH "\n## \\[Unreleased\\][ \t]*\n" heading "${changelog}")
  if(heading)
    string(FIND "${changelog}" "${heading}" start)
    string(LENGTH "${heading}" length)
    math(EXPR start "${start} + ${length} - 1")
    string(SUBSTRING "${changelog}" ${start} -1 unreleased)
    string(FIND "${unreleased}" "\n## [" end)
    if(end GREATER -1)
      string(SUBSTRING "${unreleased}" 0 ${end} unreleased)
    endif()
    string(STRIP "${unreleased}" unreleased)
  endif()
  if(unreleased STREQUAL "")
    set(${name_var} ${version} PARENT_SCOPE)
    return()
  endif()

  # A snapshot: named by its commit. A tree from git archive has the
  # commit's ID and committer time in archived-commit.txt (export-subst in
  # .gitattributes), whatever repository it is unpacked in; a checkout has
  # them from git, but only in the tree's own repository, not in one that
  # holds the tree in a folder of its own.
  set(archived "")
  if(NOT commit)
    file(STRINGS ${source_dir}/cmake/archived-commit.txt archived
      REGEX "^[0-9a-f]+ [0-9]+$")
    if(archived)
      string(REPLACE " " ";" archived "${archived}")
      list(GET archived 0 id)
    else()
      execute_process(COMMAND git -C ${source_dir} rev-parse --show-toplevel
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status ERROR_QUIET)
      set(id "")
      if(status EQUAL 0)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${source_dir}" source_real)
        if(top STREQUAL source_real)
          execute_process(
            COMMAND git -C ${source_dir} rev-parse --verify --quiet "HEAD^{commit}"
            OUTPUT_VARIABLE id OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        endif()
      endif()
      if(NOT id)
        string(CONCAT error "CHANGELOG.md has entries under [Unreleased], so "
          "this tree is no release of ${version}, and neither made by git "
          "archive nor at the top of a git repository it has no snapshot "
          "name either")
        set(${error_var} "${error}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  if(archived)
    list(GET archived 1 time)
  else()
    execute_process(COMMAND git -C ${source_dir} log -1 --format=%ct ${id}
      OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT time MATCHES "^[0-9]+$")
      set(${error_var} "git log gave no date for ${id}" PARENT_SCOPE)
      return()
    endif()
  endif()
  # The committer date in UTC: string(TIMESTAMP) gives the time that
  # SOURCE_DATE_EPOCH holds, set here for that call alone.
  unset(epoch)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${time})
  string(TIMESTAMP day "%Y%m%d" UTC)
  if(DEFINED epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  string(SUBSTRING ${id} 0 7 short)
  set(${name_var} "${version}+git${day}.${short}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_policy(VERSION 3.25)
  if(NOT DEFINED PRINT)
    set(PRINT name)
  endif()
  if(NOT SOURCE_DIR OR NOT PRINT MATCHES "^(name|version)$")
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=DIR [-DCOMMIT=COMMIT] "
      "[-DPRINT=name|version] -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  numnorm_release_name("${SOURCE_DIR}" "${COMMIT}" version name error)
  if(PRINT STREQUAL "version" AND version)
    set(name ${version})
  elseif(error)
    message(FATAL_ERROR "${error}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${name})
endif()
