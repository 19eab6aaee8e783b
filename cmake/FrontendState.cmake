# Run at every build (cmake -P): decides how the front end is built, from what
# is installed now, not from what was there at configure time. Writes STATE
# only when the answer changed, so an unchanged answer rebuilds nothing.
#
#   -DFRONTEND_ROOT=<frontend folder> -DSTATE=<file to write>
#
# The answer is one line: "vite <version of the installed packages>" when
# the front end's npm packages (and node) are installed, else "placeholder".
find_program(ql_node node)
set(ql_vite "${FRONTEND_ROOT}/node_modules/vite/bin/vite.js")
if(ql_node AND EXISTS "${ql_vite}")
  # scripts/setup.sh stamps an install with its lock file's hash; npm itself
  # rewrites node_modules/.package-lock.json at every install.
  set(ql_installed "")
  if(EXISTS "${FRONTEND_ROOT}/node_modules/.ql-lock-sha256")
    file(READ "${FRONTEND_ROOT}/node_modules/.ql-lock-sha256" ql_installed)
    string(STRIP "${ql_installed}" ql_installed)
  endif()
  if(EXISTS "${FRONTEND_ROOT}/node_modules/.package-lock.json")
    file(TIMESTAMP "${FRONTEND_ROOT}/node_modules/.package-lock.json" ql_when "%s" UTC)
    string(APPEND ql_installed " ${ql_when}")
  endif()
  set(ql_state "vite ${ql_installed}\n")
else()
  set(ql_state "placeholder\n")
endif()
set(ql_old "")
if(EXISTS "${STATE}")
  file(READ "${STATE}" ql_old)
endif()
if(NOT ql_old STREQUAL ql_state)
  file(WRITE "${STATE}" "${ql_state}")
endif()
