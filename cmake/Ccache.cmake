# ccache for every compile, set up so that any clone or worktree of this
# repository on the machine reuses the others' results: paths under the
# checkout are hashed relative to it (CCACHE_BASEDIR), the build folder's
# absolute path is not hashed (CCACHE_NOHASHDIR; debug info keeps it, which
# only matters to a debugger), and the locale and fresh checkout times do not
# split the cache. The units that use a precompiled header are cached too:
# cmake/ccache-launch.sh makes the header itself outside the cache (it names
# this checkout's files) and writes the sum ccache hashes such units by
# (CCACHE_PCH_EXTSUM), which holds no path of the checkout; so their build
# settings must not either (the headers are included as <../cmake/pch.hpp>).
# CCACHE_DISABLE=1 in the environment still turns it off.
find_program(CCACHE_PROGRAM ccache)
find_program(QL_ENV_PROGRAM env)
find_program(QL_BASH_PROGRAM bash)
if(CCACHE_PROGRAM AND QL_ENV_PROGRAM AND QL_BASH_PROGRAM)
  set(ql_ccache_launcher
    "${QL_ENV_PROGRAM}"
    "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
    "CCACHE_NOHASHDIR=true"
    "CCACHE_SLOPPINESS=include_file_ctime,include_file_mtime,locale,pch_defines,time_macros"
    "CCACHE_PCH_EXTSUM=true"
    "QL_CCACHE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "${QL_BASH_PROGRAM}" "${PROJECT_SOURCE_DIR}/cmake/ccache-launch.sh"
    "${CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${ql_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ql_ccache_launcher})
endif()
