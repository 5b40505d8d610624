include(GoogleTest)

# corla_add_gtest(<name> LABEL <area...> SOURCES <files...> [LIBS <targets...>] [WRAPPER <command>])
# A GoogleTest executable whose tests are registered with CTest under the areas' labels (an area
# and, where there is one, its umbrella: rux-ps and rux). A WRAPPER
# command runs each test (and the listing of the tests) with the executable and its arguments.
function(corla_add_gtest name)
  cmake_parse_arguments(ARG "" "WRAPPER" "LABEL;SOURCES;LIBS" ${ARGN})
  list(GET ARG_LABEL 0 first_label)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corla-headers GTest::gmock GTest::gtest GTest::gtest_main ${ARG_LIBS})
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
  # Listing the tests loads every library of the test; under a sanitizer on a busy machine that
  # takes longer than discovery's default 5 s.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${first_label} TIMEOUT 120)
  list(LENGTH ARG_LABEL label_count)
  if(label_count GREATER 1)
    # Discovery flattens a list given as a property value, so the whole list is set on the tests
    # once they are discovered.
    set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_script}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABEL}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
  endif()
endfunction()
