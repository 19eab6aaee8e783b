# cmake -P check: that the test facilities stay out of the program a user
# runs (cmake/TestFacilities.cmake).
#
#   -DQL_CHECK=binaries -DQL_NAMES=<names> -DQL_BINARIES=<files>
#       fails when one of the files holds one of the names.
#   -DQL_CHECK=sources -DQL_NAMES=<names> -DQL_SOURCE_DIR=<tree>
#       -DQL_FACILITY_SOURCES=<files under the tree> [-DQL_RELEASE_DIR=<folder>]
#       fails when a file under src/ that is not a facility source names one
#       of them, when a facility source names one outside its
#       `#if QL_TEST_FACILITIES`, when the release preset turns the option
#       on, and when the release folder's program or runner, where built,
#       holds one.
cmake_minimum_required(VERSION 3.25)

function(ql_binaries_hold_no_facility binaries)
  foreach(binary IN LISTS binaries)
    if(NOT EXISTS "${binary}")
      continue()
    endif()
    foreach(name IN LISTS QL_NAMES)
      # A whole file in memory is slow for a large program: the strings of
      # its read-only data are enough, and grep reads them at disk speed.
      execute_process(COMMAND grep -c -a -F "${name}" "${binary}" OUTPUT_VARIABLE count RESULT_VARIABLE found
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(found EQUAL 0)
        message(FATAL_ERROR "${binary} names the test facility ${name}: a build without QL_TEST_FACILITIES "
                            "must compile it out (see cmake/TestFacilities.cmake)")
      endif()
    endforeach()
    message(STATUS "${binary}: no test facility")
  endforeach()
endfunction()

if(QL_CHECK STREQUAL "binaries")
  ql_binaries_hold_no_facility("${QL_BINARIES}")
  return()
endif()

if(NOT QL_CHECK STREQUAL "sources")
  message(FATAL_ERROR "QL_CHECK must be binaries or sources")
endif()

list(JOIN QL_NAMES "|" names_regex)
set(faults "")
file(GLOB_RECURSE sources RELATIVE "${QL_SOURCE_DIR}" "${QL_SOURCE_DIR}/src/*")
foreach(rel IN LISTS sources)
  file(STRINGS "${QL_SOURCE_DIR}/${rel}" hits REGEX "${names_regex}")
  if(NOT hits)
    continue()
  endif()
  if(NOT rel IN_LIST QL_FACILITY_SOURCES)
    string(APPEND faults "\n  ${rel} names a test facility but is not a facility source (ql_test_facility_sources)")
    continue()
  endif()
  # Every line that names one lies inside an `#if QL_TEST_FACILITIES` (a
  # comment too, which costs nothing to keep there).
  file(STRINGS "${QL_SOURCE_DIR}/${rel}" lines)
  set(depth 0)
  set(inside OFF)
  set(inside_depth -1)
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*if")
      math(EXPR depth "${depth} + 1")
      if(NOT inside AND line MATCHES "^[ \t]*#[ \t]*if[ \t]+QL_TEST_FACILITIES[ \t]*(//.*)?$")
        set(inside ON)
        set(inside_depth ${depth})
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*else" AND inside AND depth EQUAL inside_depth)
      set(inside OFF)
      set(inside_depth -1)
    elseif(line MATCHES "^[ \t]*#[ \t]*endif")
      if(inside AND depth EQUAL inside_depth)
        set(inside OFF)
        set(inside_depth -1)
      endif()
      math(EXPR depth "${depth} - 1")
    elseif(NOT inside AND line MATCHES "${names_regex}")
      string(APPEND faults "\n  ${rel}:${line_number} names a test facility outside `#if QL_TEST_FACILITIES`")
    endif()
  endforeach()
endforeach()

# The release preset compiles them out.
file(READ "${QL_SOURCE_DIR}/CMakePresets.json" presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${i} name)
  if(NOT name STREQUAL "release")
    continue()
  endif()
  string(JSON facilities ERROR_VARIABLE missing GET "${presets}" configurePresets ${i} cacheVariables QL_TEST_FACILITIES)
  if(NOT missing AND facilities)
    string(APPEND faults "\n  CMakePresets.json: the release preset turns QL_TEST_FACILITIES on")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "The test facilities could reach the program a user runs:${faults}")
endif()
message(STATUS "The test facilities are compiled out without QL_TEST_FACILITIES")

# A release folder built beside this one is checked as it is.
if(QL_RELEASE_DIR)
  set(binaries "${QL_RELEASE_DIR}/quillory-recorder" "${QL_RELEASE_DIR}/llama-run")
  ql_binaries_hold_no_facility("${binaries}")
endif()
