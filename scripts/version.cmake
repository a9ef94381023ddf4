# Writes the version of this build, run by the build on every build:
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DFALLBACK_VERSION=0.1.0 [-DGIT_EXECUTABLE=git] -P version.cmake
#
# OUTPUT_DIR/build_version.cpp  defines tarnwick::cmd::version::kBuild (cmd/version/build_info.h)
# OUTPUT_DIR/version.env        VERSION=, COMMIT=, DATE=, DEB_VERSION= lines for the packaging step
#
# Version: `git describe --tags --dirty` in a checkout (a leading "v"
# dropped; a tag that is not a version counts as none); with no tag to
# describe from, FALLBACK_VERSION-g<hash>[-dirty];
# outside a checkout (or without git) FALLBACK_VERSION. Commit: the short hash,
# or "unknown".
# Date (UTC, 2006-01-02T15:04:05Z): SOURCE_DATE_EPOCH when set (CMake's
# TIMESTAMP honours it), so a reproducible build gets a fixed date; otherwise
# the time this version was first built here, kept while version and commit
# stay the same.
# Files are replaced only when their text changes, so an unchanged commit
# recompiles nothing and a new one recompiles one small file.
cmake_minimum_required(VERSION 3.22)

set(version "${FALLBACK_VERSION}")
set(commit "unknown")
if(NOT GIT_EXECUTABLE)
  set(GIT_EXECUTABLE git)
endif()
if(EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE head_rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # The nearest tag, if there is one; a hash alone may start with a digit
  # too, so the tagged and the untagged forms are asked for apart.
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --tags --dirty
                  OUTPUT_VARIABLE tagged RESULT_VARIABLE tagged_rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty --exclude=*
                  OUTPUT_VARIABLE untagged RESULT_VARIABLE untagged_rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(head_rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    set(commit "${head}")
    if(tagged_rc EQUAL 0 AND tagged MATCHES "^v?([0-9][0-9A-Za-z._+-]*)$")
      set(version "${CMAKE_MATCH_1}")
    elseif(untagged_rc EQUAL 0 AND untagged MATCHES "^[0-9a-f]+(-dirty)?$")
      set(version "${FALLBACK_VERSION}-g${untagged}")
    else()
      set(version "${FALLBACK_VERSION}-g${head}")
    endif()
  endif()
endif()

# A Debian version has no "-" in a native package and must start with a digit.
string(REPLACE "-" "+" deb_version "${version}")
if(NOT deb_version MATCHES "^[0-9]")
  set(deb_version "${FALLBACK_VERSION}")
endif()

set(env_file "${OUTPUT_DIR}/version.env")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)
else()
  set(date "")
  if(EXISTS "${env_file}")
    file(STRINGS "${env_file}" previous)
    if("VERSION=${version}" IN_LIST previous AND "COMMIT=${commit}" IN_LIST previous)
      foreach(line ${previous})
        if(line MATCHES "^DATE=(.+)$")
          set(date "${CMAKE_MATCH_1}")
        endif()
      endforeach()
    endif()
  endif()
  if(date STREQUAL "")
    string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)
  endif()
endif()

function(write_if_changed path text)
  set(tmp "${path}.tmp")
  file(WRITE "${tmp}" "${text}")
  file(COPY_FILE "${tmp}" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${tmp}")
endfunction()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")
write_if_changed("${OUTPUT_DIR}/build_version.cpp"
"// Written by scripts/version.cmake for this build; not part of the source tree.
#include \"cmd/version/build_info.h\"

namespace tarnwick::cmd::version {

const BuildInfo kBuild{\"${version}\", \"${commit}\", \"${date}\"};

}  // namespace tarnwick::cmd::version
")
write_if_changed("${env_file}" "VERSION=${version}\nCOMMIT=${commit}\nDATE=${date}\nDEB_VERSION=${deb_version}\n")
