include(GoogleTest)

# corla_add_gtest(<name> LABEL <area> SOURCES <files...> [LIBS <targets...>])
# A GoogleTest executable whose tests are registered with CTest under the area's label.
function(corla_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corla_settings GTest::gmock GTest::gtest GTest::gtest_main ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120)
endfunction()
