# A release build's window module (OSTREL_TEST_HOOKS=OFF) holds no hook:
# configures a tree of its own, builds only the window module, and looks for
# the hooks' names among its strings. The test build's module must hold them,
# or the look would prove nothing.
# cmake -DSOURCE_DIR= -DBUILD_DIR= -DTEST_MODULE= [-DLAUNCHER=] -P release_has_no_hooks.cmake
set(_pattern "OSTREL_BENCH|OSTREL_TEST_|SELFTEST|selftest|^pixels$")

function(hook_strings module out)
  if(NOT EXISTS "${module}")
    message(FATAL_ERROR "no module at ${module}")
  endif()
  file(STRINGS "${module}" found REGEX "${_pattern}")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

hook_strings("${TEST_MODULE}" in_test_build)
if(NOT in_test_build)
  message(FATAL_ERROR "the test build's module ${TEST_MODULE} shows none of the hooks: the pattern is wrong")
endif()

set(_args -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_TEST_HOOKS=OFF)
if(LAUNCHER)
  list(APPEND _args "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}" "-DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" ${_args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the release tree failed:\n${out}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target ostrel_window -j 4
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the release window module failed:\n${out}")
endif()

hook_strings("${BUILD_DIR}/ostrel-window.so" in_release)
if(in_release)
  message(FATAL_ERROR "the release window module holds hooks: ${in_release}")
endif()
message(STATUS "the release window module holds none of the hooks")
