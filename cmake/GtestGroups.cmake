# Run by CTest (through the TEST_INCLUDE_FILES that ql_gtest_program writes)
# before any test starts: lists a GoogleTest program's cases and registers
# them in as few processes as is safe.
#
# By default a program is one CTest test (named after the program) that runs
# all its cases in one process, except
#   - suites named ...DeathTest, one process per suite (a death test forks and
#     expects the state of a fresh program), and
#   - suites whose name contains "Stress", with the extra label "stress" so
#     `ctest -L stress` picks exactly them, in a few processes of their own
#     per program ("<program>/stress-<n>"): 4, so a sanitizer's start-up and
#     leak scan is paid a few times rather than once per suite. The cases wait
#     on the real clock about half the time, so 4 processes also keep 2 cores
#     busy; scripts/test.sh runs them with 4 jobs or more.
#     Whole suites go to a group, the largest first to the group with the
#     fewest cases.
#   - suites whose name starts with "CloudRoad", the real program against
#     the fake cloud program, with the extra label "cloud-road" so
#     `ctest -L cloud-road` picks exactly them, in one process of their own
#     ("<program>/cloud-road"), or with ROAD_PROCESSES <n> above 1 dealt out
#     to n processes ("<program>/cloud-road-<k>") back and forth (1, 2, 2,
#     1, ...: a few long cases among short ones, so that one process does
#     not get every other long one): their cases mostly wait on the fake and
#     the started programs, so that they wait side by side at the end of the
#     run instead of one by one.
#   - with PROCESSES <n> above 1, the shared cases are dealt out to n
#     processes ("<program>/part-<k>"), one case at a time in the listed
#     order, so that a long suite is spread over them all: for a program
#     whose cases mostly wait (on started programs and the real clock), so
#     that its cases wait side by side. Each case must then keep to its own
#     files, ports and displays, and no suite may share state between its
#     cases. With CASE_SECONDS (a file of "Suite.Case seconds" lines, the
#     seconds each case took in a run) they are dealt by time instead: the
#     longest first, each to the process with the fewest seconds so far, a
#     case the file does not name counted at the median; dealt in turn, a
#     few long cases landing together had made one process take twice as
#     long as another.
# Every test carries the program's label, and a program's COST (the seconds
# it takes, about) so CTest starts the longest first even without timings of
# an earlier run; a stress group gets its share of STRESS_COST, a part its
# share of COST, a CloudRoad process its share of ROAD_COST.
#
# From the environment, read each time CTest starts:
#   QL_TEST_EACH_CASE=1      one process per case, named "Suite.Case" as
#                            GoogleTest names it, e.g.
#                            QL_TEST_EACH_CASE=1 ctest --preset debug -R 'Logger\.Formats$'
#   QL_TEST_SHUFFLE_SEED=N   run the cases of each process in the random order
#                            of seed N (--gtest_shuffle --gtest_random_seed=N)
#   QL_TEST_STRESS_PROCESSES=N  processes for a program's stress suites

cmake_minimum_required(VERSION 3.25)

# Adds the tests of one program. CACHE_FILE keeps the program's case list
# until the program is rebuilt.
function(ql_gtest_groups)
  cmake_parse_arguments(ARG ""
    "EXECUTABLE;PROGRAM;LABEL;CACHE_FILE;TIMEOUT;COST;STRESS_COST;ROAD_COST;PROCESSES;ROAD_PROCESSES;CASE_SECONDS"
    "" ${ARGN})
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  if(NOT ARG_PROCESSES MATCHES "^[1-9][0-9]*$")
    set(ARG_PROCESSES 1)
  endif()
  if(NOT ARG_ROAD_PROCESSES MATCHES "^[1-9][0-9]*$")
    set(ARG_ROAD_PROCESSES 1)
  endif()
  foreach(cost STRESS_COST ROAD_COST)
    if(NOT ARG_${cost})
      set(ARG_${cost} 0)
    endif()
  endforeach()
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

  set(stress_labels "${ARG_LABEL}" stress)
  list(REMOVE_DUPLICATES stress_labels)
  set(road_labels "${ARG_LABEL}" cloud-road)
  list(REMOVE_DUPLICATES road_labels)
  set(shared_excluded "")
  set(shared_suites "")
  set(stress_suites "")
  set(road_suites "")
  foreach(suite IN LISTS suites)
    # The suite's own name, without a parameterised instantiation's prefix.
    string(REGEX REPLACE "^.*/" "" base "${suite}")
    set(labels "${ARG_LABEL}")
    set(kind shared)
    if(base MATCHES "DeathTest$")
      set(kind own)
    elseif(base MATCHES "Stress")
      set(kind stress)
      set(labels "${stress_labels}")
    elseif(base MATCHES "^CloudRoad")
      set(kind road)
      set(labels "${road_labels}")
    endif()

    if("$ENV{QL_TEST_EACH_CASE}")
      foreach(case IN LISTS "cases_${suite}")
        add_test("${suite}.${case}" "${ARG_EXECUTABLE}" "--gtest_filter=${suite}.${case}" ${run_args})
        set_tests_properties("${suite}.${case}" PROPERTIES LABELS "${labels}")
      endforeach()
    elseif(kind STREQUAL "own")
      add_test("${ARG_PROGRAM}/${suite}" "${ARG_EXECUTABLE}" "--gtest_filter=${suite}.*" ${run_args})
      set_tests_properties("${ARG_PROGRAM}/${suite}" PROPERTIES LABELS "${labels}" TIMEOUT "${ARG_TIMEOUT}")
      list(APPEND shared_excluded "${suite}.*")
    elseif(kind STREQUAL "stress")
      list(APPEND stress_suites "${suite}")
      list(APPEND shared_excluded "${suite}.*")
    elseif(kind STREQUAL "road")
      list(APPEND road_suites "${suite}")
      list(APPEND shared_excluded "${suite}.*")
    else()
      list(APPEND shared_suites "${suite}")
    endif()
  endforeach()

  if(road_suites AND NOT "$ENV{QL_TEST_EACH_CASE}")
    if(ARG_ROAD_PROCESSES GREATER 1)
      _ql_cases_of(road_suites road_cases)
      _ql_dealt_cases(road_cases ${ARG_ROAD_PROCESSES} cloud-road "${road_labels}" ${ARG_ROAD_COST} back-and-forth)
    else()
      list(TRANSFORM road_suites APPEND ".*" OUTPUT_VARIABLE road_filters)
      list(JOIN road_filters ":" filter)
      add_test("${ARG_PROGRAM}/cloud-road" "${ARG_EXECUTABLE}" "--gtest_filter=${filter}" ${run_args})
      set_tests_properties("${ARG_PROGRAM}/cloud-road" PROPERTIES LABELS "${road_labels}" TIMEOUT "${ARG_TIMEOUT}"
        COST "${ARG_ROAD_COST}")
    endif()
  endif()

  if(stress_suites)
    set(group_count "$ENV{QL_TEST_STRESS_PROCESSES}")
    if(NOT group_count MATCHES "^[1-9][0-9]*$")
      set(group_count 4)
    endif()
    _ql_suite_groups(stress_suites ${group_count} stress "${stress_labels}" ${ARG_STRESS_COST})
  endif()

  if(NOT "$ENV{QL_TEST_EACH_CASE}" AND ARG_PROCESSES GREATER 1 AND shared_suites)
    _ql_cases_of(shared_suites shared_cases)
    if(ARG_CASE_SECONDS AND EXISTS "${ARG_CASE_SECONDS}")
      _ql_timed_cases(shared_cases ${ARG_PROCESSES} part "${ARG_LABEL}" ${ARG_COST} "${ARG_CASE_SECONDS}")
    else()
      _ql_dealt_cases(shared_cases ${ARG_PROCESSES} part "${ARG_LABEL}" ${ARG_COST} in-turn)
    endif()
  elseif(NOT "$ENV{QL_TEST_EACH_CASE}")
    list(LENGTH suites suite_count)
    list(LENGTH shared_excluded excluded_count)
    if(suite_count GREATER excluded_count)
      set(filter "*")
      if(shared_excluded)
        list(JOIN shared_excluded ":" excluded)
        set(filter "-${excluded}")
      endif()
      add_test("${ARG_PROGRAM}" "${ARG_EXECUTABLE}" "--gtest_filter=${filter}" ${run_args})
      set_tests_properties("${ARG_PROGRAM}" PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT "${ARG_TIMEOUT}"
        COST "${ARG_COST}")
    endif()
  endif()
endfunction()

# _ql_deal_largest_first(<list of "weight|filter" entries> <processes> <prefix>):
# the largest weight first, each entry to the process with the least weight
# so far; sets <prefix>_<k>_load (the weight) and <prefix>_<k>_filter (the
# list of filters) for k from 0.
macro(_ql_deal_largest_first entries_var deal_processes deal_prefix)
  set(padded_entries "")
  foreach(entry IN LISTS ${entries_var})
    string(REGEX MATCH "^([0-9]+)\\|(.*)$" _ "${entry}")
    string(LENGTH "${CMAKE_MATCH_1}" digits)
    string(SUBSTRING "000000${CMAKE_MATCH_1}" ${digits} 6 padded)
    list(APPEND padded_entries "${padded}|${CMAKE_MATCH_2}")
  endforeach()
  list(SORT padded_entries ORDER DESCENDING)
  math(EXPR last_deal_process "${deal_processes} - 1")
  foreach(g RANGE ${last_deal_process})
    set("${deal_prefix}_${g}_load" 0)
    set("${deal_prefix}_${g}_filter" "")
  endforeach()
  foreach(entry IN LISTS padded_entries)
    string(REGEX MATCH "^0*([0-9]*)\\|(.*)$" _ "${entry}")
    set(weight "${CMAKE_MATCH_1}")
    if(weight STREQUAL "")
      set(weight 0)
    endif()
    set(best 0)
    foreach(g RANGE ${last_deal_process})
      if(${deal_prefix}_${g}_load LESS ${deal_prefix}_${best}_load)
        set(best ${g})
      endif()
    endforeach()
    math(EXPR "${deal_prefix}_${best}_load" "${${deal_prefix}_${best}_load} + ${weight}")
    list(APPEND "${deal_prefix}_${best}_filter" "${CMAKE_MATCH_2}")
  endforeach()
endmacro()

# _ql_suite_groups(<list of suites> <processes> <name> <labels> <cost>):
# splits the suites (of the calling ql_gtest_groups) into a few processes
# named "<program>/<name>-<k>", the largest suites first, each to the
# process with the fewest cases so far, and adds them; each gets its share
# of the cost by its cases.
macro(_ql_suite_groups suites_var group_count_arg group_name group_labels group_cost)
  set(group_count ${group_count_arg})
  list(LENGTH ${suites_var} grouped_suite_count)
  if(group_count GREATER grouped_suite_count)
    set(group_count ${grouped_suite_count})
  endif()

  set(sized "")
  set(grouped_case_total 0)
  foreach(suite IN LISTS ${suites_var})
    list(LENGTH "cases_${suite}" n)
    math(EXPR grouped_case_total "${grouped_case_total} + ${n}")
    list(APPEND sized "${n}|${suite}.*")
  endforeach()
  math(EXPR last_group "${group_count} - 1")
  _ql_deal_largest_first(sized ${group_count} group)

  foreach(g RANGE ${last_group})
    math(EXPR number "${g} + 1")
    list(JOIN "group_${g}_filter" ":" filter)
    set(cost 0)
    if(grouped_case_total GREATER 0)
      math(EXPR cost "${group_cost} * ${group_${g}_load} / ${grouped_case_total}")
    endif()
    add_test("${ARG_PROGRAM}/${group_name}-${number}" "${ARG_EXECUTABLE}" "--gtest_filter=${filter}" ${run_args})
    set_tests_properties("${ARG_PROGRAM}/${group_name}-${number}" PROPERTIES LABELS "${group_labels}"
      TIMEOUT "${ARG_TIMEOUT}" COST "${cost}")
  endforeach()
endmacro()

# _ql_cases_of(<list of suites> <out>): every "Suite.Case" of the suites
# (of the calling ql_gtest_groups), in the listed order.
macro(_ql_cases_of suites_var out_var)
  set(${out_var} "")
  foreach(suite IN LISTS ${suites_var})
    foreach(case IN LISTS "cases_${suite}")
      list(APPEND ${out_var} "${suite}.${case}")
    endforeach()
  endforeach()
endmacro()

# _ql_timed_cases(<list of cases> <processes> <name> <labels> <cost> <seconds file>):
# deals the cases out to that many processes by the seconds the file gives
# them (whole seconds, at least 1; the median for a case it does not name),
# the longest first, each to the process with the fewest seconds so far,
# and adds them as "<program>/<name>-<k>", each with its share of the cost.
macro(_ql_timed_cases cases_var timed_count_arg timed_name timed_labels timed_cost seconds_file)
  set(timed_count ${timed_count_arg})
  list(LENGTH ${cases_var} timed_case_total)
  if(timed_count GREATER timed_case_total)
    set(timed_count ${timed_case_total})
  endif()
  file(STRINGS "${seconds_file}" timed_lines REGEX "^[^ #]+ +[0-9]+")
  set(known_seconds "")
  foreach(line IN LISTS timed_lines)
    string(REGEX MATCH "^([^ ]+) +([0-9]+)" _ "${line}")
    set("seconds_of_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    string(LENGTH "${CMAKE_MATCH_2}" digits)
    string(SUBSTRING "000000${CMAKE_MATCH_2}" ${digits} 6 padded)
    list(APPEND known_seconds "${padded}")
  endforeach()
  set(median_seconds 10)
  list(LENGTH known_seconds known_count)
  if(known_count GREATER 0)
    list(SORT known_seconds)
    math(EXPR middle "${known_count} / 2")
    list(GET known_seconds ${middle} median_padded)
    string(REGEX REPLACE "^0+([0-9])" "\\1" median_seconds "${median_padded}")
  endif()

  set(timed_sized "")
  set(timed_total 0)
  foreach(case IN LISTS ${cases_var})
    set(s "${median_seconds}")
    if(DEFINED "seconds_of_${case}")
      set(s "${seconds_of_${case}}")
    endif()
    if(s LESS 1)
      set(s 1)
    endif()
    math(EXPR timed_total "${timed_total} + ${s}")
    list(APPEND timed_sized "${s}|${case}")
  endforeach()
  math(EXPR last_timed "${timed_count} - 1")
  _ql_deal_largest_first(timed_sized ${timed_count} timed)
  foreach(g RANGE ${last_timed})
    math(EXPR number "${g} + 1")
    list(JOIN "timed_${g}_filter" ":" filter)
    math(EXPR cost "${timed_cost} * ${timed_${g}_load} / ${timed_total}")
    add_test("${ARG_PROGRAM}/${timed_name}-${number}" "${ARG_EXECUTABLE}" "--gtest_filter=${filter}" ${run_args})
    set_tests_properties("${ARG_PROGRAM}/${timed_name}-${number}" PROPERTIES LABELS "${timed_labels}"
      TIMEOUT "${ARG_TIMEOUT}" COST "${cost}")
  endforeach()
endmacro()

# _ql_dealt_cases(<list of cases> <processes> <name> <labels> <cost> <in-turn|back-and-forth>):
# deals the cases out to that many processes, one case at a time in the
# listed order (in turn: 1, 2, 3, 1, 2, 3; back and forth: 1, 2, 3, 3, 2,
# 1), and adds them as "<program>/<name>-<k>", each with its share of the
# cost.
macro(_ql_dealt_cases cases_var deal_count_arg deal_name deal_labels deal_cost deal_pattern)
  set(deal_count ${deal_count_arg})
  list(LENGTH ${cases_var} dealt_case_total)
  if(deal_count GREATER dealt_case_total)
    set(deal_count ${dealt_case_total})
  endif()
  math(EXPR last_deal "${deal_count} - 1")
  foreach(g RANGE ${last_deal})
    set("deal_${g}_filter" "")
  endforeach()
  set(index 0)
  foreach(case IN LISTS ${cases_var})
    math(EXPR g "${index} % ${deal_count}")
    if("${deal_pattern}" STREQUAL "back-and-forth")
      math(EXPR lap "(${index} / ${deal_count}) % 2")
      if(lap EQUAL 1)
        math(EXPR g "${last_deal} - ${g}")
      endif()
    endif()
    list(APPEND "deal_${g}_filter" "${case}")
    math(EXPR index "${index} + 1")
  endforeach()
  foreach(g RANGE ${last_deal})
    math(EXPR number "${g} + 1")
    list(LENGTH "deal_${g}_filter" n)
    list(JOIN "deal_${g}_filter" ":" filter)
    math(EXPR cost "${deal_cost} * ${n} / ${dealt_case_total}")
    add_test("${ARG_PROGRAM}/${deal_name}-${number}" "${ARG_EXECUTABLE}" "--gtest_filter=${filter}" ${run_args})
    set_tests_properties("${ARG_PROGRAM}/${deal_name}-${number}" PROPERTIES LABELS "${deal_labels}"
      TIMEOUT "${ARG_TIMEOUT}" COST "${cost}")
  endforeach()
endmacro()
