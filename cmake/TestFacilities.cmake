# The environment's test facilities (QL_TEST_FACILITIES, CMakeLists.txt).
#
# Each is read in a source file of its own, marked here with
# ql_test_facility_sources: such a file compiles with QL_TEST_FACILITIES set
# to 1 or 0 and holds the facility's code inside `#if QL_TEST_FACILITIES`.
# No other file of the program or its runner may name a facility's
# variable; the check below (a test in every test build, CTest's
# "lint.test_facilities") fails when one does, and a build without the option
# fails its own program and runner when either still holds such a name.

# The variables, as a regular expression and as plain names.
set(QL_TEST_FACILITY_NAMES
  QL_OUTSIDE_HOSTS_TO_PORT QL_REFUSE_OUTSIDE_HOSTS QL_TEST_PAGE_TEXT_DIR QL_TEST_RUNNER_RECORD_DIR)

# ql_test_facility_sources(<file>...): files (relative to the current source
# folder) that read a facility, compiled with QL_TEST_FACILITIES=1 or 0.
function(ql_test_facility_sources)
  foreach(file IN LISTS ARGN)
    get_filename_component(abs "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(QL_TEST_FACILITIES)
      set(value 1)
    else()
      set(value 0)
    endif()
    set_property(SOURCE "${abs}" APPEND PROPERTY COMPILE_DEFINITIONS "QL_TEST_FACILITIES=${value}")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
    set_property(GLOBAL APPEND PROPERTY QL_TEST_FACILITY_SOURCES "${rel}")
  endforeach()
endfunction()

# ql_check_no_test_facilities(<target>): in a build without the option, the
# target's file is searched for the facilities' names once it is linked.
# Called in the folder that makes the target.
function(ql_check_no_test_facilities target)
  if(QL_TEST_FACILITIES)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -DQL_CHECK=binaries "-DQL_NAMES=${QL_TEST_FACILITY_NAMES}"
            "-DQL_BINARIES=$<TARGET_FILE:${target}>" -P "${PROJECT_SOURCE_DIR}/cmake/check_test_facilities.cmake"
    VERBATIM)
endfunction()
