# Every external dependency is found here, once.
find_package(Threads REQUIRED)
# Only the 1.83 CMake config exists beside the backports packages; "1.83.0" is needed with EXACT.
find_package(Boost 1.83.0 EXACT CONFIG REQUIRED COMPONENTS thread system url)
find_package(Protobuf 3.21 REQUIRED)
find_package(cppzmq CONFIG REQUIRED)
find_package(GTest REQUIRED)
find_library(LOG4CPLUS_LIBRARY NAMES log4cplus REQUIRED)
find_path(LOG4CPLUS_INCLUDE_DIR log4cplus/logger.h REQUIRED)

if(NOT TARGET log4cplus::log4cplus)
  add_library(log4cplus::log4cplus UNKNOWN IMPORTED)
  set_target_properties(log4cplus::log4cplus PROPERTIES
    IMPORTED_LOCATION ${LOG4CPLUS_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LOG4CPLUS_INCLUDE_DIR})
endif()

# OpenTelemetry API, headers only: its own CMake config wants gRPC and Abseil.
find_path(OTEL_API_INCLUDE_DIR opentelemetry/trace/provider.h REQUIRED)
add_library(deps_otel_api INTERFACE)
target_include_directories(deps_otel_api SYSTEM INTERFACE ${OTEL_API_INCLUDE_DIR})
target_compile_definitions(deps_otel_api INTERFACE OPENTELEMETRY_ABI_VERSION_NO=1)

# DDS: Fast DDS 2.9 with Fast CDR 1; Cyclone DDS is the independent peer of the tests.
find_package(fastcdr CONFIG REQUIRED)
find_package(fastrtps CONFIG REQUIRED)
find_package(CycloneDDS CONFIG REQUIRED)
find_package(benchmark CONFIG REQUIRED)
