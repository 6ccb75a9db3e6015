# The interface bundle compiled into the program. Three sources, first found wins:
#   -DOSTREL_UI_DIST=<folder>  a bundle built beforehand: no npm runs and nothing
#                              is written into the source tree;
#   ui-dist/                   the bundle a source tarball (scripts/dist) carries,
#                              taken the same way;
#   ui/vite.config.js          the front end, built by Vite into the build folder
#                              (its packages, ui/node_modules, come from scripts/setup).
# OSTREL_UI_ROOT is the folder embedded; OSTREL_UI_LICENSES the folder of the
# licences of what the bundle carries (fonts, libraries), empty when none.
set(OSTREL_UI_DIST "" CACHE PATH "A prebuilt interface bundle (index.html at its top); empty takes ui-dist/ of a source tarball, else builds ui/ into the build folder")

set(_ostrel_ui_src "${CMAKE_SOURCE_DIR}/ui")
set(_ostrel_ui_bundled "${CMAKE_SOURCE_DIR}/ui-dist")
if(NOT OSTREL_UI_DIST AND EXISTS "${_ostrel_ui_bundled}/index.html")
  set(_ostrel_ui_prebuilt "${_ostrel_ui_bundled}")
else()
  set(_ostrel_ui_prebuilt "${OSTREL_UI_DIST}")
endif()
if(_ostrel_ui_prebuilt)
  get_filename_component(OSTREL_UI_ROOT "${_ostrel_ui_prebuilt}" ABSOLUTE)
  if(NOT EXISTS "${OSTREL_UI_ROOT}/index.html")
    message(FATAL_ERROR "OSTREL_UI_DIST=${OSTREL_UI_DIST} is not an interface bundle: it has no index.html.")
  endif()
  if(NOT IS_DIRECTORY "${OSTREL_UI_ROOT}/licenses")
    message(FATAL_ERROR "${OSTREL_UI_ROOT} has no licenses/ folder: the licences of the interface bundle's fonts and "
                        "libraries travel with it (Vite's build writes them).")
  endif()
  set(OSTREL_UI_LICENSES "${OSTREL_UI_ROOT}/licenses")
  set(_ostrel_ui_mode prebuilt)
  message(STATUS "Interface bundle: ${OSTREL_UI_ROOT} (prebuilt)")
elseif(EXISTS "${_ostrel_ui_src}/vite.config.js")
  # Found at configure, not when the build reaches the bundle.
  find_program(OSTREL_NPM npm)
  if(NOT EXISTS "${_ostrel_ui_src}/node_modules/.bin/vite" OR NOT OSTREL_NPM)
    message(FATAL_ERROR "The interface cannot be built here: its packages (ui/node_modules) or npm are missing; "
                        "run ./scripts/setup first, or configure with -DOSTREL_UI_DIST=<folder> naming a prebuilt "
                        "interface bundle.")
  endif()
  set(OSTREL_UI_ROOT "${CMAKE_BINARY_DIR}/ui-dist")
  set(OSTREL_UI_LICENSES "${OSTREL_UI_ROOT}/licenses")
  set(_ostrel_ui_mode vite)
else()
  message(FATAL_ERROR "No interface to embed: ui/vite.config.js is missing and no -DOSTREL_UI_DIST= is given.")
endif()

# ostrel_interface_bundle(DEPS_VAR): adds the rule that builds the bundle, where
# it is built here, and sets DEPS_VAR to what its embedding depends on. Called
# in the folder whose target embeds the bundle.
function(ostrel_interface_bundle deps_var)
  if(_ostrel_ui_mode STREQUAL "prebuilt")
    file(GLOB_RECURSE _deps CONFIGURE_DEPENDS "${OSTREL_UI_ROOT}/*")
  elseif(_ostrel_ui_mode STREQUAL "vite")
    # Rerun when one of the front end's sources changes.
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${_ostrel_ui_src}/src/*" "${_ostrel_ui_src}/public/*" "${_ostrel_ui_src}/tools/*.mjs"
         "${_ostrel_ui_src}/index.html" "${_ostrel_ui_src}/vite.config.js" "${_ostrel_ui_src}/package.json" "${_ostrel_ui_src}/package-lock.json")
    set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/ui-build.stamp")
    add_custom_command(
      OUTPUT "${_stamp}"
      COMMAND "${OSTREL_NPM}" --prefix "${_ostrel_ui_src}" run build -- --outDir "${OSTREL_UI_ROOT}" --emptyOutDir
      COMMAND "${CMAKE_COMMAND}" -E touch "${_stamp}"
      DEPENDS ${_sources}
      COMMENT "Building the interface (npm run build)"
      VERBATIM)
    set(_deps "${_stamp}")
  endif()
  set(${deps_var} ${_deps} PARENT_SCOPE)
endfunction()
