# ccache for every compile, set up so that any clone or worktree of this
# repository on the machine reuses the others' results: paths under the
# checkout are hashed relative to it (CCACHE_BASEDIR), the build folder's
# absolute path is not hashed (CCACHE_NOHASHDIR; debug info keeps it, which
# only matters to a debugger), and the locale and fresh checkout times do not
# split the cache. CCACHE_DISABLE=1 in the environment still turns it off.
find_program(CCACHE_PROGRAM ccache)
find_program(QL_ENV_PROGRAM env)
if(CCACHE_PROGRAM AND QL_ENV_PROGRAM)
  set(ql_ccache_launcher
    "${QL_ENV_PROGRAM}"
    "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
    "CCACHE_NOHASHDIR=true"
    "CCACHE_SLOPPINESS=include_file_ctime,include_file_mtime,locale"
    "${CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${ql_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ql_ccache_launcher})
endif()
