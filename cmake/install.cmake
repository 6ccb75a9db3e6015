# Installation as a distribution packages it (`cmake --install build --prefix /usr`,
# DESTDIR honoured): the program and its window module side by side in a private
# folder (the program finds its modules beside its real path), a link on the
# PATH, the desktop entry and the AppStream metadata under the application
# identifier, the cube icons at their sizes, and the licences.
include(GNUInstallDirs)
set(OSTREL_APP_ID "zid.uvovadivedarod.ozuviro")
set(OSTREL_EXEC_NAME "ostrel-vizovide")
set(OSTREL_INSTALL_APPDIR "lib/ostrel-vizovide" CACHE STRING "Private folder of the program and its modules, under the prefix")
set(OSTREL_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/ostrel-vizovide")

# A build type without debug information installs its program and module
# stripped, as `cmake --install --strip` does; RelWithDebInfo, Debug and a
# packager's own type (None) keep their symbols for the package's debug files.
install(CODE "
  if(NOT DEFINED CMAKE_INSTALL_DO_STRIP AND CMAKE_INSTALL_CONFIG_NAME MATCHES \"^(Release|MinSizeRel)\$\")
    set(CMAKE_INSTALL_DO_STRIP 1)
  endif()
")
install(TARGETS ostrel RUNTIME DESTINATION "${OSTREL_INSTALL_APPDIR}")
install(TARGETS ostrel_window LIBRARY DESTINATION "${OSTREL_INSTALL_APPDIR}")
# The loopback test server only when asked: a release has no `serve-ui`.
if(OSTREL_INSTALL_TEST_SERVER)
  if(NOT OSTREL_SERVE_UI)
    message(FATAL_ERROR "OSTREL_INSTALL_TEST_SERVER needs OSTREL_SERVE_UI=ON (the test server is not built).")
  endif()
  install(TARGETS ostrel_serve_ui LIBRARY DESTINATION "${OSTREL_INSTALL_APPDIR}")
  # Its HTTP library is compiled into it.
  install(FILES "${CMAKE_SOURCE_DIR}/licenses/cpp-httplib.copyright" DESTINATION "${OSTREL_INSTALL_DOCDIR}/licenses")
endif()

# The link is relative, so the installed tree can move (DESTDIR, a package's root).
install(CODE "
  set(_dirs \"${CMAKE_INSTALL_BINDIR}\" \"${OSTREL_INSTALL_APPDIR}\")
  set(_full)
  foreach(_d IN LISTS _dirs)
    if(IS_ABSOLUTE \"\${_d}\")
      list(APPEND _full \"\${_d}\")
    else()
      list(APPEND _full \"\${CMAKE_INSTALL_PREFIX}/\${_d}\")
    endif()
  endforeach()
  list(GET _full 0 _bin)
  list(GET _full 1 _app)
  file(RELATIVE_PATH _target \"\${_bin}\" \"\${_app}/$<TARGET_FILE_NAME:ostrel>\")
  set(_link \"\$ENV{DESTDIR}\${_bin}/${OSTREL_EXEC_NAME}\")
  message(STATUS \"Installing: \${_link} -> \${_target}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${_bin}\")
  file(CREATE_LINK \"\${_target}\" \"\${_link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
")

configure_file("${CMAKE_SOURCE_DIR}/packaging/${OSTREL_APP_ID}.desktop.in" "${OSTREL_APP_ID}.desktop" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/${OSTREL_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
configure_file("${CMAKE_SOURCE_DIR}/packaging/${OSTREL_APP_ID}.metainfo.xml.in" "${OSTREL_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/${OSTREL_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The cube icons of ui/icons (cube-<n>.png, committed; `npm run make-assets`
# makes them), each at its size.
file(GLOB _icons CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/ui/icons/cube-*.png")
if(NOT _icons)
  message(FATAL_ERROR "No cube icons in ui/icons: the desktop entry would name a missing icon.")
endif()
foreach(_icon IN LISTS _icons)
  get_filename_component(_name "${_icon}" NAME_WE)
  string(REGEX REPLACE "^cube-" "" _size "${_name}")
  install(FILES "${_icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
          RENAME "${OSTREL_APP_ID}.png")
endforeach()

# The project's licence, and those of what the interface bundle carries (its
# fonts and libraries, gathered by its build).
install(FILES "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION "${OSTREL_INSTALL_DOCDIR}")
if(OSTREL_UI_LICENSES)
  install(DIRECTORY "${OSTREL_UI_LICENSES}/" DESTINATION "${OSTREL_INSTALL_DOCDIR}/licenses")
endif()
