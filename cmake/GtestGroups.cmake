# Run by CTest (through the TEST_INCLUDE_FILES that ql_gtest_program writes)
# before any test starts: lists a GoogleTest program's cases and registers
# them in as few processes as is safe.
#
# By default a program is one CTest test (named after the program) that runs
# all its cases in one process, except
#   - suites named ...DeathTest, one process per suite (a death test forks and
#     expects the state of a fresh program), and
#   - suites whose name contains "Stress", one process per suite with the
#     extra label "stress", so `ctest -L stress` picks exactly them.
# Every test carries the program's label.
#
# From the environment, read each time CTest starts:
#   QL_TEST_EACH_CASE=1      one process per case, named "Suite.Case" as
#                            GoogleTest names it, e.g.
#                            QL_TEST_EACH_CASE=1 ctest --preset debug -R 'Logger\.Formats$'
#   QL_TEST_SHUFFLE_SEED=N   run the cases of each process in the random order
#                            of seed N (--gtest_shuffle --gtest_random_seed=N)

cmake_minimum_required(VERSION 3.25)

# Adds the tests of one program. CACHE_FILE keeps the program's case list
# until the program is rebuilt.
function(ql_gtest_groups)
  cmake_parse_arguments(ARG "" "EXECUTABLE;PROGRAM;LABEL;CACHE_FILE;TIMEOUT" "" ${ARGN})
  if(NOT EXISTS "${ARG_EXECUTABLE}")
    add_test("${ARG_PROGRAM}_NOT_BUILT" "${ARG_PROGRAM}_NOT_BUILT")
    return()
  endif()

  if(NOT EXISTS "${ARG_CACHE_FILE}" OR NOT "${ARG_CACHE_FILE}" IS_NEWER_THAN "${ARG_EXECUTABLE}")
    execute_process(
      COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
      OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE rc TIMEOUT 120)
    if(NOT rc EQUAL 0)
      # Shows up as a failing test that says why, rather than no tests at all.
      string(REPLACE "\n" " " why "${listing_error}")
      add_test("${ARG_PROGRAM}_LIST_FAILED" "${CMAKE_COMMAND}" -E echo "listing ${ARG_EXECUTABLE} failed (${rc}): ${why}")
      set_tests_properties("${ARG_PROGRAM}_LIST_FAILED" PROPERTIES LABELS "${ARG_LABEL}" FAIL_REGULAR_EXPRESSION "listing")
      return()
    endif()
    file(WRITE "${ARG_CACHE_FILE}" "${listing}")
  endif()
  file(STRINGS "${ARG_CACHE_FILE}" lines)

  # "Suite." lines, then "  Case" lines; typed and value-parameterised
  # tests add "  # ..." comments.
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^  +(.+)$")
      list(APPEND "cases_${suite}" "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^(.+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set("cases_${suite}" "")
    endif()
  endforeach()

  set(run_args "")
  if(NOT "$ENV{QL_TEST_SHUFFLE_SEED}" STREQUAL "")
    set(run_args --gtest_shuffle "--gtest_random_seed=$ENV{QL_TEST_SHUFFLE_SEED}")
  endif()

  set(shared_excluded "")
  foreach(suite IN LISTS suites)
    # The suite's own name, without a parameterised instantiation's prefix.
    string(REGEX REPLACE "^.*/" "" base "${suite}")
    set(labels "${ARG_LABEL}")
    set(own_process FALSE)
    if(base MATCHES "DeathTest$")
      set(own_process TRUE)
    elseif(base MATCHES "Stress")
      set(own_process TRUE)
      list(APPEND labels stress)
      list(REMOVE_DUPLICATES labels)
    endif()

    if("$ENV{QL_TEST_EACH_CASE}")
      foreach(case IN LISTS "cases_${suite}")
        add_test("${suite}.${case}" "${ARG_EXECUTABLE}" "--gtest_filter=${suite}.${case}" ${run_args})
        set_tests_properties("${suite}.${case}" PROPERTIES LABELS "${labels}")
      endforeach()
    elseif(own_process)
      add_test("${ARG_PROGRAM}/${suite}" "${ARG_EXECUTABLE}" "--gtest_filter=${suite}.*" ${run_args})
      set_tests_properties("${ARG_PROGRAM}/${suite}" PROPERTIES LABELS "${labels}" TIMEOUT "${ARG_TIMEOUT}")
      list(APPEND shared_excluded "${suite}.*")
    endif()
  endforeach()

  if(NOT "$ENV{QL_TEST_EACH_CASE}")
    list(LENGTH suites suite_count)
    list(LENGTH shared_excluded excluded_count)
    if(suite_count GREATER excluded_count)
      set(filter "*")
      if(shared_excluded)
        list(JOIN shared_excluded ":" excluded)
        set(filter "-${excluded}")
      endif()
      add_test("${ARG_PROGRAM}" "${ARG_EXECUTABLE}" "--gtest_filter=${filter}" ${run_args})
      set_tests_properties("${ARG_PROGRAM}" PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT "${ARG_TIMEOUT}")
    endif()
  endif()
endfunction()
