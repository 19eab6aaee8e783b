# The build of the web front end that the program embeds.
#
# ql_frontend_build(ROOT <frontend folder> DIST <output folder> STATE <file>
#                   STAMP <file> REFUSE_PLACEHOLDER <ON|OFF>
#                   [GENERATED <files>...] [EXCLUDE <regexes>...])
#
# Builds the front end into DIST with Vite from the front end's npm packages
# (scripts/setup.sh installs them), or copies the small committed
# placeholder page (ROOT/stub-dist) there when they are missing, and touches
# STAMP; a rule that packs DIST depends on STAMP. Whether the packages are
# installed is looked at during every build, not only when the build was
# configured (FrontendState.cmake writes STATE, only when its answer
# changes): a build configured before the packages existed embeds the real
# front end at its next build. With REFUSE_PLACEHOLDER the build fails
# instead of packing the placeholder. Configure warns when the packages are
# missing. GENERATED names files of the front end that other rules write
# (the build depends on those rules); source paths matching an EXCLUDE
# regular expression are not the front end's sources (such as the folder
# the GENERATED files are written to).
set(QL_FRONTEND_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}")

# The files below DIR, without the folders whose path (with a final "/")
# matches one of EXCLUDES, into OUT. The folders are listed one by one
# rather than globbed recursively: a recursive glob checked at every build
# would list the files other rules write into an excluded folder (the
# generated command types), find the listing changed after the first build
# of a clean tree and configure again, which stamps a new build time into
# the program and relinks it while tests start it.
function(ql_frontend_sources_below dir excludes out)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${dir}/*")
  set(files "")
  foreach(child IN LISTS children)
    set(excluded FALSE)
    foreach(pattern IN LISTS excludes)
      if("${child}/" MATCHES "${pattern}")
        set(excluded TRUE)
      endif()
    endforeach()
    if(excluded)
      continue()
    endif()
    if(IS_DIRECTORY "${child}")
      ql_frontend_sources_below("${child}" "${excludes}" below)
      list(APPEND files ${below})
    else()
      list(APPEND files "${child}")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(ql_frontend_build)
  cmake_parse_arguments(ARG "" "ROOT;DIST;STATE;STAMP;REFUSE_PLACEHOLDER" "GENERATED;EXCLUDE" ${ARGN})
  if(NOT EXISTS "${ARG_ROOT}/node_modules/vite/bin/vite.js")
    if(ARG_REFUSE_PLACEHOLDER)
      set(fate "this release build stops unless they are installed before it builds")
    else()
      set(fate "the program embeds the placeholder page until they are installed")
    endif()
    message(WARNING "The front end's npm packages are not installed (run scripts/setup.sh): ${fate}.")
  endif()
  file(GLOB top LIST_DIRECTORIES true "${ARG_ROOT}/*")
  set(sources "")
  foreach(entry IN LISTS top)
    get_filename_component(name "${entry}" NAME)
    if(name MATCHES "^(node_modules|dist|e2e|test)$")
      continue()
    endif()
    if(IS_DIRECTORY "${entry}")
      ql_frontend_sources_below("${entry}" "${ARG_EXCLUDE}" found)
      list(APPEND sources ${found})
    else()
      list(APPEND sources "${entry}")
    endif()
  endforeach()
  # Unit tests sit beside the code they test but are not part of the page:
  # editing one does not rebuild the front end (and the program with it).
  list(FILTER sources EXCLUDE REGEX "\\.test\\.[jt]sx?$")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  list(APPEND sources ${ARG_GENERATED})
  # Runs at every build; the state file changes only when the answer does.
  add_custom_target(ql_frontend_state
    COMMAND "${CMAKE_COMMAND}" "-DFRONTEND_ROOT=${ARG_ROOT}" "-DSTATE=${ARG_STATE}"
      -P "${QL_FRONTEND_SCRIPTS}/FrontendState.cmake"
    BYPRODUCTS "${ARG_STATE}"
    COMMENT "Looking for the front end's npm packages"
    VERBATIM)
  if(ARG_REFUSE_PLACEHOLDER)
    set(refuse ON)
  else()
    set(refuse OFF)
  endif()
  add_custom_command(
    OUTPUT "${ARG_STAMP}"
    COMMAND "${CMAKE_COMMAND}" "-DFRONTEND_ROOT=${ARG_ROOT}" "-DSTATE=${ARG_STATE}" "-DDIST=${ARG_DIST}"
      "-DSTAMP=${ARG_STAMP}" "-DREFUSE_PLACEHOLDER=${refuse}" -P "${QL_FRONTEND_SCRIPTS}/BuildFrontend.cmake"
    DEPENDS "${ARG_STATE}" "${QL_FRONTEND_SCRIPTS}/BuildFrontend.cmake" ${sources}
    COMMENT "Building the web front end"
    VERBATIM)
endfunction()
