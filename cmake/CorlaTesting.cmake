include(GoogleTest)

# corla_add_gtest(<name> LABEL <area>... SOURCES <files...> [LIBS <targets...>] [WRAPPER <command>])
# A GoogleTest executable whose tests are registered with CTest under the area's labels (an area
# and, where there is one, its umbrella: rux-ps and rux). A WRAPPER
# command runs each test (and the listing of the tests) with the executable and its arguments.
function(corla_add_gtest name)
  cmake_parse_arguments(ARG "" "WRAPPER" "LABEL;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corla_settings GTest::gmock GTest::gtest GTest::gtest_main ${ARG_LIBS})
  # The headers that nearly every test unit parses (GoogleTest and GoogleMock, Boost futures,
  # protobuf) are parsed once per test executable of several units, not once per unit.
  list(LENGTH ARG_SOURCES units)
  if(units GREATER 2)
    target_precompile_headers(${name} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>
      $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>
      $<$<COMPILE_LANGUAGE:CXX>:<boost/thread/future.hpp$<ANGLE-R>>
      $<$<COMPILE_LANGUAGE:CXX>:<google/protobuf/message.h$<ANGLE-R>>)
  endif()
  if(ARG_WRAPPER)
    # GoogleTest's test discovery runs the tests through this property.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_WRAPPER})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT 120)
endfunction()
