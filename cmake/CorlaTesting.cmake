include(GoogleTest)

# What every test executable is built with. Test code is built without optimisation: what it checks
# does not depend on the optimiser (the libraries under test keep theirs, and the sanitizer presets
# run the same tests unoptimised), and it builds in a good deal less time.
add_library(corla_test_settings INTERFACE)
target_compile_options(corla_test_settings INTERFACE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
target_link_libraries(corla_test_settings INTERFACE corla-headers GTest::gmock GTest::gtest GTest::gtest_main)

# The headers that nearly every test unit parses (GoogleTest and GoogleMock, Boost futures,
# protobuf), precompiled once for every test executable. The executable that holds them is built
# with the same settings as the tests (position-independent executable code, the project's
# definitions), so that the compiler accepts the one precompiled header in each of them.
function(corla_test_precompiled_headers)
  if(TARGET corla-test-pch)
    return()
  endif()
  # A unit of each language: some tests hold C code too (a peer's generated types), and a test
  # takes its precompiled header of every language from here.
  set(anchors ${CMAKE_BINARY_DIR}/corla-test-pch.cpp ${CMAKE_BINARY_DIR}/corla-test-pch.c)
  foreach(anchor ${anchors})
    # A declaration: ISO C forbids an empty unit (-Wpedantic).
    file(WRITE ${anchor} "/* The test executables' precompiled headers are made with this unit. */\n"
                         "typedef int corla_test_pch_anchor;\n")
  endforeach()
  add_executable(corla-test-pch ${anchors})
  target_link_libraries(corla-test-pch PRIVATE corla_test_settings protobuf::libprotobuf)
  target_precompile_headers(corla-test-pch PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>
    $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>
    $<$<COMPILE_LANGUAGE:CXX>:<boost/thread/future.hpp$<ANGLE-R>>
    $<$<COMPILE_LANGUAGE:CXX>:<google/protobuf/message.h$<ANGLE-R>>
    $<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>)
endfunction()

# corla_add_gtest(<name> LABEL <area...> SOURCES <files...> [LIBS <targets...>] [WRAPPER <command>])
# A GoogleTest executable whose tests are registered with CTest under the areas' labels (an area
# and, where there is one, its umbrella: rux-ps and rux). A WRAPPER
# command runs each test (and the listing of the tests) with the executable and its arguments.
function(corla_add_gtest name)
  cmake_parse_arguments(ARG "" "WRAPPER" "LABEL;SOURCES;LIBS" ${ARGN})
  list(GET ARG_LABEL 0 first_label)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corla_test_settings ${ARG_LIBS})
  corla_compile_in_batches(${name})
  corla_test_precompiled_headers()
  target_precompile_headers(${name} REUSE_FROM corla-test-pch)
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
