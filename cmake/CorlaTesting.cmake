include(GoogleTest)

# corla_add_gtest(<name> LABEL <area> SOURCES <files...> [LIBS <targets...>] [WRAPPER <command>])
# A GoogleTest executable whose tests are registered with CTest under the area's label. A WRAPPER
# command runs each test (and the listing of the tests) with the executable and its arguments.
function(corla_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;WRAPPER" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corla_settings GTest::gmock GTest::gtest GTest::gtest_main ${ARG_LIBS})
  if(ARG_WRAPPER)
    # GoogleTest's test discovery runs the tests through this property.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_WRAPPER})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120)
endfunction()
