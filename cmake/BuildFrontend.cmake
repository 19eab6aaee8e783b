# Builds the front end that the program embeds into DIST (cmake -P), as
# FrontendState.cmake decided in STATE: with Vite from the installed npm
# packages, or else the small committed placeholder page (which only says
# that the front end is not built into the program). Touches STAMP when done.
#
#   -DFRONTEND_ROOT=<frontend folder> -DSTATE=<state file> -DDIST=<output folder>
#   -DSTAMP=<file> -DREFUSE_PLACEHOLDER=<ON|OFF>
file(READ "${STATE}" ql_state)
if(ql_state MATCHES "^vite")
  find_program(ql_node node REQUIRED)
  execute_process(
    COMMAND "${ql_node}" node_modules/vite/bin/vite.js build --logLevel warn --outDir "${DIST}" --emptyOutDir
    WORKING_DIRECTORY "${FRONTEND_ROOT}"
    RESULT_VARIABLE ql_result)
  if(NOT ql_result EQUAL 0)
    message(FATAL_ERROR "Building the web front end failed (${ql_result})")
  endif()
elseif(REFUSE_PLACEHOLDER)
  message(FATAL_ERROR
    "The front end's npm packages are not installed, and a release build does not embed the placeholder page "
    "in their place. Run scripts/setup.sh, then build again (or configure with -DQL_ALLOW_PLACEHOLDER_FRONTEND=ON "
    "to build a program without its user interface).")
else()
  message(WARNING
    "The front end's npm packages are not installed: the program embeds the placeholder page, which shows no "
    "user interface. Run scripts/setup.sh; the next build embeds the real front end.")
  file(REMOVE_RECURSE "${DIST}")
  file(COPY "${FRONTEND_ROOT}/stub-dist/" DESTINATION "${DIST}")
endif()
file(TOUCH "${STAMP}")
