# Project-wide build helpers. Every folder under src/ is one static library
# named ql_<folder>; every folder under tests/ is one test program whose tests
# carry a CTest label named after the folder.

find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(PkgConfig REQUIRED)

# BOOST_ASIO_DISABLE_CONCEPTS: Asio's completion-token concepts only check
# signatures that the handlers already satisfy, and with them on, clang
# rejects Boost 1.81's TLS WebSocket teardown as ambiguous (a friend
# declaration and a definition whose constraints it compares as different).
add_compile_definitions(
  BOOST_ASIO_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED
  BOOST_ASIO_DISABLE_CONCEPTS)

# GCC 12's optimised builds corrupt the heap in this program's coroutines:
# the command tests abort with "malloc(): unaligned tcache chunk detected" at
# the first command that awaits the blocking pool, where clang's builds (with
# and without the sanitizers) pass. Every preset compiles with clang 16.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  message(FATAL_ERROR "GCC ${CMAKE_CXX_COMPILER_VERSION} miscompiles this program's coroutines; "
                      "configure with clang 16 (cmake --preset <name>, or -DCMAKE_CXX_COMPILER=clang++-16)")
endif()

# The presets compile with clang 16 (see CMakePresets.json). Clang
# 16 implements the conditionally trivial special members that libstdc++'s
# <expected> checks for, but reports the older concepts version until clang
# 19, which hides std::expected; the newer version is announced here instead.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-U__cpp_concepts -D__cpp_concepts=202002L>")
endif()

# Precompiled headers: cmake/pch.hpp (Asio, nlohmann, fmt, the standard
# library and the project's most included headers) is parsed once for every
# library, and once more with GoogleTest for every test program, instead of
# once per unit: a clean debug build costs about a quarter less CPU. A
# precompiled header embeds the checkout's absolute path, so another clone
# misses the compiler cache for every unit that uses it; a clean build
# without the cache is what counts.
# -DQL_PRECOMPILED_HEADERS=OFF compiles every unit with its own includes
# (to check that a file includes what it uses).
option(QL_PRECOMPILED_HEADERS "Parse cmake/pch.hpp once for all libraries and once for all test programs" ON)

# -pthread on every unit, not only on those whose pkg-config flags ask for
# it (GLib's, GTK's): a precompiled header is shared only between units
# compiled with the same thread setting.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers -pthread)
# GCC 12 reports false overflows inside libstdc++ string code at -O2.
add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow> $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds> $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
# Log lines name their source file relative to the source tree.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")

if(QL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Position-dependent test programs start faster: the dynamic loader has far
  # fewer relocations to apply to a 100 MB sanitized executable.
  add_compile_options(-fno-pie)
  add_link_options(-no-pie)
  # Each memory access calls the sanitizer's check instead of carrying an
  # inline copy of it: the same errors are found, the build costs about 9 %
  # less CPU, and the tests ran no slower when measured side by side.
  add_compile_options($<$<CXX_COMPILER_ID:Clang>:-fsanitize-address-outline-instrumentation>
    $<$<CXX_COMPILER_ID:GNU>:--param=asan-instrumentation-with-call-threshold=0>)
endif()

# lld links the large test programs several times faster than ld.bfd.
find_program(QL_LLD ld.lld)
if(QL_LLD)
  add_link_options(-fuse-ld=lld)
else()
  message(WARNING "ld.lld not found (scripts/setup.sh installs it): linking with the default linker")
endif()

# ThreadSanitizer build (the `tsan` preset): runs the `stress` label, where
# tasks, joins, channels and threads race on the multi-threaded runtime.
# It cannot be combined with AddressSanitizer.
option(QL_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
# The stress program (tests/stress) races what crosses threads; a ThreadSanitizer
# folder always builds it. scripts/test.sh leaves it out of the debug folder,
# whose sanitizers would run the same races again without finding a race.
option(QL_STRESS_PROGRAM "Build the stress program in a folder without ThreadSanitizer too" ON)
if(QL_SANITIZE_THREAD)
  if(QL_SANITIZE)
    message(FATAL_ERROR "QL_SANITIZE_THREAD and QL_SANITIZE cannot be on together")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # ThreadSanitizer does not model std::atomic_thread_fence (GCC says so with
  # -Wtsan in every unit that includes Asio). Asio puts such fences around
  # each handler call; every handler already reaches its thread through the
  # scheduler's or a strand's mutex, which the sanitizer does see, so the
  # fenced blocks are switched off in this build. The one fence left (the
  # reference count of large type-erased executors) is avoided by the
  # runtime, whose task strands fit inside the executor.
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
endif()

# The panic backtrace (core/logger.cpp) names a program's functions through
# backtrace_symbols, which sees only the dynamic symbol table. The sanitizer
# builds put the project's own functions (namespace ql) there, not the whole
# program: GLib's pkg-config file asks for -Wl,--export-dynamic (dropped in
# src/platform/CMakeLists.txt), and the 70 MB symbol table of template
# instances it made was a large part of every test program's link.
#
# Nothing else of C++ may be exported. The linker exports an executable's
# definition of any symbol that a shared library in the link also defines,
# so that there is one copy at run time; for the weak instances of library
# templates (std::shared_ptr's _M_release_last_use_cold, basic_string's
# members, ...) that meant WebKit's JavaScript engine called the program's
# sanitizer-instrumented copies on its own objects, and the sanitizer
# reported them (an "invalid vptr" on JavaScriptCore's thread). The version
# script keeps such instances private to the executable; each library binds
# to its own copy, as in a build without sanitizers, where the copies are
# the same code.
if(QL_SANITIZE OR QL_SANITIZE_THREAD)
  foreach(ql_prefix _ZN2ql _ZNK2ql)
    add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--export-dynamic-symbol=${ql_prefix}*>")
  endforeach()
  add_link_options(
    "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/sanitizer-exports.map>")
endif()

# Unity builds. Every library under src/ and every test program under tests/
# compiles its sources in batches of QL_UNITY_BATCH_SIZE files: each batch is
# one generated source that includes its files one after another, so the
# heavy headers (Asio, nlohmann, fmt, GoogleTest) are parsed once per batch
# instead of once per file. A batch includes its files by their path under
# src/ or tests/, never by an absolute path, so ccache still reuses results
# across clones.
#
# What this asks of every source file (other helpers: read this):
#   - File-local names (anonymous-namespace helpers, statics, file-scope
#     `using` declarations and aliases) must be unique within the target's
#     folder: up to QL_UNITY_BATCH_SIZE files share one unit. Prefix them
#     after the file's concept.
#   - `#define QL_LOG_TARGET "..."` at the top of a file works as before: the
#     batch clears it between files.
#   - A test file puts its `using nlohmann::json;` inside its test namespace
#     (ql::<x>::test), before it names `json`, and declares every other name
#     it uses unqualified itself: it then shares a batch with the others.
#     The alias anywhere else, or a using-directive for one of our
#     namespaces, makes the file close its batch (see below).
#   - A file that cannot share a unit (it defines macros that change what
#     later files mean, or is one of the largest units on its own) opts out
#     in its folder's CMakeLists.txt, after ql_library / ql_test:
#       set_source_files_properties(x.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
#   - A whole target opts out with
#       set_target_properties(<target> PROPERTIES QL_UNITY_BUILD OFF)
#   - -DQL_UNITY_BUILD=OFF compiles every file on its own (to check a file
#     compiles by itself, or to bisect a batch).
option(QL_UNITY_BUILD "Compile the sources of each library and test program in batches" ON)
# 8 files per batch: the trial on this code base found it halves compile CPU;
# larger batches cost more on every incremental rebuild of one file. A clean
# build that is never rebuilt (CI's) takes 32: a fifth less CPU again for the
# ThreadSanitizer stress program, a tenth for the debug build.
set(QL_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")
define_property(TARGET PROPERTY QL_UNITY_BUILD
  BRIEF_DOCS "OFF: compile this target's sources one by one"
  FULL_DOCS "Read at the end of the folder's CMakeLists.txt by ql_unity_batches.")

# Called (deferred) at the end of the folder that made TARGET: replaces the
# target's batchable sources by generated batch sources.
function(ql_unity_batches target)
  get_target_property(enabled ${target} QL_UNITY_BUILD)
  if(NOT enabled)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(batchable)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    # Flags of its own cannot apply to a batch: such a file stays alone.
    get_source_file_property(skip "${abs}" SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(own_definitions "${abs}" COMPILE_DEFINITIONS)
    get_source_file_property(own_options "${abs}" COMPILE_OPTIONS)
    if(skip OR own_definitions OR own_options)
      continue()
    endif()
    # X11's headers (also pulled in by GTK, GDK and WebKitGTK) define macros
    # such as None, Bool and Status that break any later file of a batch: a
    # file that includes them compiles on its own.
    # (Generated sources do not exist yet at configure time; they are never
    # batched anyway, being outside src/ and tests/.)
    set(x11_users "")
    if(EXISTS "${abs}")
      file(STRINGS "${abs}" x11_users REGEX "^[ \t]*#[ \t]*include[ \t]*<(X11|gtk|gdk|webkit2|libayatana-appindicator|libnotify)/")
    endif()
    if(x11_users)
      continue()
    endif()
    # The path a batch includes it by: under src/, or under tests/ when no
    # file of the same name under src/ would be found first.
    file(RELATIVE_PATH under_src "${PROJECT_SOURCE_DIR}/src" "${abs}")
    file(RELATIVE_PATH under_tests "${PROJECT_SOURCE_DIR}/tests" "${abs}")
    if(NOT under_src MATCHES "^\\.\\./")
      set(rel "${under_src}")
    elseif(NOT under_tests MATCHES "^\\.\\./" AND NOT EXISTS "${PROJECT_SOURCE_DIR}/src/${under_tests}")
      set(rel "${under_tests}")
    else()
      continue()
    endif()
    # A using-declaration or using-directive at namespace scope stays in
    # force for the files after it in the batch, and for the headers those
    # files are the first to include. `using nlohmann::json;` hides the
    # codec's `json` namespace there. Inside a test namespace (ql::<x>::test,
    # which no header of src/ opens) it can only reach later test files of
    # that namespace: such a file ("alias") goes after the regular files of
    # its batch, with other alias files, which declare the same alias before
    # they name `json`. An alias file may also declare
    # `using nlohmann::ordered_json;` beside it, a name no header of src/
    # uses either, and its test namespace may hold a named namespace of the
    # file's own (ql::<x>::test { namespace foo {), where the alias reaches
    # fewer files still. Any other such line (a using-directive for one of
    # our namespaces, another nlohmann name, the alias in another namespace,
    # ordered_json without the json alias in a file that names `json`)
    # closes its batch; once the folder's regular files are used up, each
    # closing file is a unit of its own, which parses the heavy headers
    # once more.
    file(STRINGS "${abs}" directives REGEX "^[ \t]*using (namespace ql|nlohmann::)")
    set(kind regular)
    set(json_alias OFF)
    foreach(line IN LISTS directives)
      if(line MATCHES "^[ \t]*using nlohmann::json;[ \t]*$" AND NOT kind STREQUAL "closes")
        set(kind alias)
        set(json_alias ON)
      elseif(line MATCHES "^[ \t]*using nlohmann::ordered_json;[ \t]*$" AND NOT kind STREQUAL "closes")
        set(kind alias)
      else()
        set(kind closes)
      endif()
    endforeach()
    if(kind STREQUAL "alias" AND NOT json_alias)
      # ordered_json alone: the file may not name `json` at all, or it would
      # read the json alias of an earlier file.
      file(STRINGS "${abs}" json_lines REGEX "(^|[^A-Za-z0-9_\"./-])json([^A-Za-z0-9_\"./-]|$)")
      foreach(line IN LISTS json_lines)
        if(NOT line MATCHES "^[ \t]*(#|//|/?\\*)")
          set(kind closes)
        endif()
      endforeach()
    endif()
    if(kind STREQUAL "alias")
      # Every line before the first alias that names `json` (other than an
      # include or a comment) would read the alias of an earlier file.
      file(STRINGS "${abs}" lines)
      set(in_test_namespace OFF)
      foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*using nlohmann::json;")
          break()
        endif()
        if(line MATCHES "^namespace ([A-Za-z0-9_:]+) \\{")
          # One of ours from the top decides; a namespace of another name
          # is nested in the one before it.
          set(opened "${CMAKE_MATCH_1}")
          if(opened MATCHES "^ql(::|$)")
            if(opened MATCHES "::test(::|$)")
              set(in_test_namespace ON)
            else()
              set(in_test_namespace OFF)
            endif()
          elseif(opened STREQUAL "test")
            set(in_test_namespace ON)
          endif()
        elseif(NOT line MATCHES "^[ \t]*(#|//|/?\\*)" AND line MATCHES "(^|[^A-Za-z0-9_\"./-])json([^A-Za-z0-9_\"./-]|$)")
          set(kind closes)
          break()
        endif()
      endforeach()
      if(NOT in_test_namespace)
        set(kind closes)
      endif()
    endif()
    list(APPEND batchable "${abs}|${rel}|${kind}")
  endforeach()
  list(LENGTH batchable count)
  if(count LESS 2)
    return()
  endif()
  list(SORT batchable)
  # A batch is regular files, then either one closing file or alias files.
  set(regular)
  set(aliases)
  set(closing)
  foreach(entry IN LISTS batchable)
    if(entry MATCHES "\\|closes$")
      list(APPEND closing "${entry}")
    elseif(entry MATCHES "\\|alias$")
      list(APPEND aliases "${entry}")
    else()
      list(APPEND regular "${entry}")
    endif()
  endforeach()
  set(batch_dir "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/unity")
  set(index 0)
  set(batch_sources)
  math(EXPR open_slots "${QL_UNITY_BATCH_SIZE} - 1")
  while(regular OR closing OR aliases)
    set(members)
    if(closing)
      set(take ${open_slots})
    else()
      set(take ${QL_UNITY_BATCH_SIZE})
    endif()
    while(regular AND take GREATER 0)
      list(POP_FRONT regular entry)
      list(APPEND members "${entry}")
      math(EXPR take "${take} - 1")
    endwhile()
    if(closing)
      list(POP_FRONT closing entry)
      list(APPEND members "${entry}")
    else()
      while(aliases AND take GREATER 0)
        list(POP_FRONT aliases entry)
        list(APPEND members "${entry}")
        math(EXPR take "${take} - 1")
      endwhile()
    endif()
    set(content "")
    foreach(entry IN LISTS members)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 abs)
      list(GET parts 1 rel)
      set_source_files_properties("${abs}" PROPERTIES HEADER_FILE_ONLY ON)
      string(APPEND content "#undef QL_LOG_TARGET\n#include \"${rel}\"\n")
    endforeach()
    ql_unity_write_batch()
  endwhile()
  target_sources(${target} PRIVATE ${batch_sources})
  # A file included by a batch counts as a header for GCC's check that a
  # header's types do not use names with internal linkage.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# Writes the batch collected in `content` (a macro: it works in the caller's scope).
macro(ql_unity_write_batch)
  set(batch_file "${batch_dir}/batch_${index}.cpp")
  set(batch_text "// Generated by cmake/Quillory.cmake: one unity batch of ${target}.\n${content}")
  # Rewritten only when its text changes, so a reconfigure rebuilds nothing.
  if(EXISTS "${batch_file}")
    file(READ "${batch_file}" old_text)
  else()
    set(old_text "")
  endif()
  if(NOT old_text STREQUAL batch_text)
    file(WRITE "${batch_file}" "${batch_text}")
  endif()
  list(APPEND batch_sources "${batch_file}")
  math(EXPR index "${index} + 1")
endmacro()

# Makes TARGET's sources compile in unity batches (see above), decided at
# the end of its folder so that opt-outs written after it count.
function(ql_unity target)
  set_target_properties(${target} PROPERTIES QL_UNITY_BUILD ${QL_UNITY_BUILD})
  # A deferred call reads its arguments when it runs: spell the name out now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL ql_unity_batches [[${target}]])")
endfunction()

# Adds every immediate child folder of DIR that has a CMakeLists.txt.
function(ql_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  # "core" goes first: with QL_PRECOMPILED_HEADERS every other library
  # reuses its precompiled header, which needs the ql_core target to exist
  # already ("audio", "app" and "auth" sort before it).
  set(core_child "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/core")
  if(core_child IN_LIST children)
    list(REMOVE_ITEM children "${core_child}")
    list(PREPEND children "${core_child}")
  endif()
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# ql_library(<folder> [DEPS targets...])
# One static library from every .cpp below the current folder.
function(ql_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(ql_${name} STATIC ${sources})
  target_include_directories(ql_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(ql_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  ql_unity(ql_${name})
  if(QL_PRECOMPILED_HEADERS)
    if(name STREQUAL "core")
      target_precompile_headers(ql_core PRIVATE <../cmake/pch.hpp>)
    else()
      # ql_add_subdirectories adds core first, so its target exists here.
      target_precompile_headers(ql_${name} REUSE_FROM ql_core)
    endif()
  endif()
endfunction()

# ql_test(<folder> [DEPS targets...])
# One GoogleTest program from every .cpp below the current tests/ folder; its
# tests carry the folder's name as CTest label. The cases share one process
# (see ql_gtest_program), so each must leave process-wide state as it found
# it; the program's main checks that after every case.
# ql_test(<name> DEPS ... [COST <seconds>] [STRESS_COST <seconds>] [ROAD_COST <seconds>]
#         [PROCESSES <n>] [ROAD_PROCESSES <n>])
# COST, STRESS_COST and ROAD_COST: about how long the program's shared cases,
# its stress suites and its CloudRoad suites take in all on a loaded 2-core
# machine, so that CTest starts the long ones first on a clean build, which
# has no timings of an earlier run: on two cores, a long process started
# last is the whole suite's tail. PROCESSES: run the shared cases in n
# processes instead of one; ROAD_PROCESSES: the same for its CloudRoad
# suites (cmake/GtestGroups.cmake).
function(ql_test name)
  cmake_parse_arguments(ARG "" "COST;STRESS_COST;ROAD_COST;PROCESSES;ROAD_PROCESSES;TIMEOUT" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} ql_test_main ql_test_support GTest::gtest GTest::gmock)
  ql_unity(test_${name})
  if(QL_PRECOMPILED_HEADERS)
    target_precompile_headers(test_${name} REUSE_FROM ql_test_support)
  endif()
  # The seconds its cases took in a run, where the folder keeps them: its
  # processes are then dealt by time (cmake/GtestGroups.cmake).
  set(case_seconds "")
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/case_seconds.txt")
    set(case_seconds "${CMAKE_CURRENT_SOURCE_DIR}/case_seconds.txt")
  endif()
  ql_gtest_program(test_${name} LABEL ${name} COST "${ARG_COST}" STRESS_COST "${ARG_STRESS_COST}"
    ROAD_COST "${ARG_ROAD_COST}" PROCESSES "${ARG_PROCESSES}" ROAD_PROCESSES "${ARG_ROAD_PROCESSES}"
    TIMEOUT "${ARG_TIMEOUT}" CASE_SECONDS "${case_seconds}")
endfunction()

# ql_test_build_path(<test target> <DEFINE> <path>): compiles in <path> (a
# program or folder of the build) as DEFINE, relative to the test program's
# own folder, for ql::test::beside_test_program. An absolute path would
# differ between checkouts and make every unit of the target miss ccache.
function(ql_test_build_path target define path)
  target_compile_definitions(${target} PRIVATE
    ${define}="$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${target}>>")
endfunction()

# ql_gtest_program(<target> LABEL <label> [COST <seconds>] [STRESS_COST <seconds>] [ROAD_COST <seconds>]
#                  [PROCESSES <n>] [ROAD_PROCESSES <n>] [TIMEOUT <seconds>, 1200 unless given]
#                  [CASE_SECONDS <file of "Suite.Case seconds" lines>])
# Registers a GoogleTest program with CTest in as few processes as is safe.
# The cases are listed when CTest starts (again only after a rebuild), by
# cmake/GtestGroups.cmake, which also says how to run one case by name.
function(ql_gtest_program target)
  cmake_parse_arguments(ARG ""
    "LABEL;COST;STRESS_COST;ROAD_COST;PROCESSES;ROAD_PROCESSES;TIMEOUT;CASE_SECONDS" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1200)
  endif()
  foreach(processes PROCESSES ROAD_PROCESSES)
    if(NOT ARG_${processes})
      set(ARG_${processes} 1)
    endif()
  endforeach()
  foreach(cost COST STRESS_COST ROAD_COST)
    if(NOT ARG_${cost})
      set(ARG_${cost} 0)
    endif()
  endforeach()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  file(GENERATE OUTPUT "${base}_ctest.cmake" CONTENT
    "include(\"${PROJECT_SOURCE_DIR}/cmake/GtestGroups.cmake\")
ql_gtest_groups(EXECUTABLE \"$<TARGET_FILE:${target}>\" PROGRAM ${target} LABEL ${ARG_LABEL}
  CACHE_FILE \"${base}_cases.txt\" TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST} STRESS_COST ${ARG_STRESS_COST}
  ROAD_COST ${ARG_ROAD_COST} PROCESSES ${ARG_PROCESSES} ROAD_PROCESSES ${ARG_ROAD_PROCESSES} CASE_SECONDS \"${ARG_CASE_SECONDS}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_ctest.cmake")
endfunction()

# ql_bench(<name> SOURCES ... DEPS ...)
function(ql_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  # Helpers the benchmarks share (bench/*.hpp).
  target_include_directories(bench_${name} PRIVATE "${PROJECT_SOURCE_DIR}/bench")
endfunction()
