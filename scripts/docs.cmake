# Generates the files installed beside the program, from the built program
# itself so they always match it:
#   cmake -DPROGRAM=build/tarnwick -DOUTPUT_DIR=build/docs -DVERSION_ENV=build/generated/version.env
#         [-DGZIP=/bin/gzip] -P docs.cmake
#
# OUTPUT_DIR/man/*.1                  one manual page per command (`tarnwick __man`)
# OUTPUT_DIR/man1/*.1.gz              the same, compressed for installation
# OUTPUT_DIR/completions/tarnwick     bash completion (`tarnwick completion bash`)
# OUTPUT_DIR/completions/_tarnwick    zsh completion
# OUTPUT_DIR/completions/tarnwick.fish  fish completion
# OUTPUT_DIR/doc/changelog.gz         the package's changelog entry for this version
#
# Compression is `gzip -9n` (no name or time stamp, so the same input gives
# the same bytes); without gzip the pages are installed uncompressed.
cmake_minimum_required(VERSION 3.22)

function(run_program)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} failed (${rc}): ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(compress src dest)
  execute_process(COMMAND "${GZIP}" -9 -n -c "${src}" OUTPUT_FILE "${dest}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${src} failed (${rc})")
  endif()
endfunction()

# The program creates its log directory on start; keep that out of the
# builder's temporary directory.
set(scratch "${OUTPUT_DIR}/tmp")
file(REMOVE_RECURSE "${OUTPUT_DIR}/man" "${OUTPUT_DIR}/man1" "${OUTPUT_DIR}/completions" "${OUTPUT_DIR}/doc" "${scratch}")
file(MAKE_DIRECTORY "${OUTPUT_DIR}/man1" "${OUTPUT_DIR}/completions" "${OUTPUT_DIR}/doc" "${scratch}")
set(ENV{TMPDIR} "${scratch}")

run_program(__man "${OUTPUT_DIR}/man")
file(GLOB pages "${OUTPUT_DIR}/man/*.1")
if(NOT pages)
  message(FATAL_ERROR "${PROGRAM} __man wrote no pages")
endif()

foreach(shell_file "bash;tarnwick" "zsh;_tarnwick" "fish;tarnwick.fish")
  list(GET shell_file 0 shell)
  list(GET shell_file 1 name)
  run_program(completion "${shell}")
  file(WRITE "${OUTPUT_DIR}/completions/${name}" "${out}")
endforeach()

file(STRINGS "${VERSION_ENV}" env_lines)
foreach(line ${env_lines})
  if(line MATCHES "^([A-Z_]+)=(.*)$")
    set(build_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()
# The changelog entry's date in the form Debian's changelog asks for.
if(build_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])T([0-9:]+)Z$")
  set(year "${CMAKE_MATCH_1}")
  set(month_number "${CMAKE_MATCH_2}")
  set(day "${CMAKE_MATCH_3}")
  set(clock "${CMAKE_MATCH_4}")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  # (Leading zeros would read as octal.)
  math(EXPR month_index "1${month_number} - 101")
  math(EXPR day_number "1${day} - 100")
  list(GET months ${month_index} month)
  # Day of the week (Sakamoto's method).
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  list(GET offsets ${month_index} offset)
  set(y ${year})
  if(month_index LESS 2)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day_number}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  list(GET days ${weekday} weekday_name)
  set(changelog_date "${weekday_name}, ${day} ${month} ${year} ${clock} +0000")
else()
  message(FATAL_ERROR "unexpected build date '${build_DATE}' in ${VERSION_ENV}")
endif()
file(WRITE "${OUTPUT_DIR}/doc/changelog"
"tarnwick (${build_DEB_VERSION}) unstable; urgency=medium

  * Built from version ${build_VERSION} (commit ${build_COMMIT}).

 -- Tarnwick developers <tarnwick@users.noreply.github.com>  ${changelog_date}
")

if(GZIP)
  foreach(page ${pages})
    get_filename_component(name "${page}" NAME)
    compress("${page}" "${OUTPUT_DIR}/man1/${name}.gz")
  endforeach()
  compress("${OUTPUT_DIR}/doc/changelog" "${OUTPUT_DIR}/doc/changelog.gz")
else()
  file(COPY ${pages} DESTINATION "${OUTPUT_DIR}/man1")
endif()
file(REMOVE_RECURSE "${scratch}")
