# ostrel_module(NAME [DEPS mod...] [LIBS target...] [EXCLUDE file...] [SOURCES file...])
# One static library per folder under src/, so a module builds and is tested on its own.
# EXCLUDE names files of the folder built elsewhere (the window module). SOURCES
# names the files to build in place of all of the folder's (the platform layer
# builds those of one system).
function(ostrel_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;EXCLUDE;SOURCES" ${ARGN})
  if(M_SOURCES)
    list(TRANSFORM M_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE srcs)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  endif()
  foreach(x IN LISTS M_EXCLUDE)
    list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/${x}")
  endforeach()
  add_library(ostrel_${name} STATIC ${srcs})
  target_include_directories(ostrel_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(d IN LISTS M_DEPS)
    target_link_libraries(ostrel_${name} PUBLIC ostrel_${d})
  endforeach()
  target_link_libraries(ostrel_${name} PUBLIC ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY OSTREL_MODULES ${name})
endfunction()

# ostrel_test(MODULE [DEPS mod...] [TIMEOUT seconds]): tests/<MODULE>/*.cpp as one
# GoogleTest binary; each test may take TIMEOUT seconds (300 unless given).
function(ostrel_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "DEPS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ostrel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  foreach(d IN LISTS T_DEPS)
    target_link_libraries(test_${name} PRIVATE ostrel_${d})
  endforeach()
  # Process-level tests run the real program.
  add_dependencies(test_${name} ostrel)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
