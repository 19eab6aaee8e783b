# Project-wide build helpers. Every folder under src/ is one static library
# named ql_<folder>; every folder under tests/ is one test program whose tests
# carry a CTest label named after the folder.

find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(PkgConfig REQUIRED)

add_compile_definitions(
  BOOST_ASIO_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED)

# Precompiled headers embed the checkout's absolute path, so a second clone
# can never reuse the first one's ccache entries; they are off unless asked
# for (the release preset asks).
option(QL_PRECOMPILED_HEADERS "Compile src/core/pch.hpp once per target" OFF)

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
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
  add_compile_options(-Wno-tsan)
endif()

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
  if(QL_PRECOMPILED_HEADERS)
    if(name STREQUAL "core")
      target_precompile_headers(ql_core PRIVATE "${PROJECT_SOURCE_DIR}/src/core/pch.hpp")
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
function(ql_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} ql_test_main ql_test_support GTest::gtest GTest::gmock)
  if(QL_PRECOMPILED_HEADERS)
    target_precompile_headers(test_${name} REUSE_FROM ql_test_support)
  endif()
  ql_gtest_program(test_${name} LABEL ${name})
endfunction()

# ql_gtest_program(<target> LABEL <label>)
# Registers a GoogleTest program with CTest in as few processes as is safe.
# The cases are listed when CTest starts (again only after a rebuild), by
# cmake/GtestGroups.cmake, which also says how to run one case by name.
function(ql_gtest_program target)
  cmake_parse_arguments(ARG "" "LABEL" "" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  file(GENERATE OUTPUT "${base}_ctest.cmake" CONTENT
    "include(\"${PROJECT_SOURCE_DIR}/cmake/GtestGroups.cmake\")
ql_gtest_groups(EXECUTABLE \"$<TARGET_FILE:${target}>\" PROGRAM ${target} LABEL ${ARG_LABEL}
  CACHE_FILE \"${base}_cases.txt\" TIMEOUT 1200)
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_ctest.cmake")
endfunction()

# ql_bench(<name> SOURCES ... DEPS ...)
function(ql_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
