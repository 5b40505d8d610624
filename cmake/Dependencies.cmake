# Every external dependency is found here, once.
find_package(Threads REQUIRED)
# Only the 1.83 CMake config exists beside the backports packages; "1.83.0" is needed with EXACT.
find_package(Boost 1.83.0 EXACT CONFIG REQUIRED COMPONENTS thread system url)
find_package(Protobuf 3.21 REQUIRED)
find_package(cppzmq CONFIG REQUIRED)
# log4cplus and the OpenTelemetry API, which have no usable CMake package of their own; the installed
# package configuration finds them the same way.
include(${CMAKE_CURRENT_LIST_DIR}/UnpackagedDependencies.cmake)

# DDS: Fast DDS 2.9 with Fast CDR 1.
find_package(fastcdr CONFIG REQUIRED)
find_package(fastrtps CONFIG REQUIRED)

# What only the tests and the benchmarks need, so that a build of the deliverables alone does not.
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  # The independent DDS peer of the tests.
  find_package(CycloneDDS CONFIG REQUIRED)
endif()
if(CORLA_BENCHMARKS)
  find_package(benchmark CONFIG REQUIRED)
endif()
