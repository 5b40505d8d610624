# The dependencies without a usable CMake package, as imported targets: log4cplus::log4cplus and
# deps_otel_api (the OpenTelemetry API, headers only: its own CMake config wants gRPC and Abseil).
# Used by the build and by the installed package configuration.
find_library(LOG4CPLUS_LIBRARY NAMES log4cplus REQUIRED)
find_path(LOG4CPLUS_INCLUDE_DIR log4cplus/logger.h REQUIRED)
if(NOT TARGET log4cplus::log4cplus)
  add_library(log4cplus::log4cplus UNKNOWN IMPORTED)
  set_target_properties(log4cplus::log4cplus PROPERTIES
    IMPORTED_LOCATION ${LOG4CPLUS_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LOG4CPLUS_INCLUDE_DIR})
endif()

find_path(OTEL_API_INCLUDE_DIR opentelemetry/trace/provider.h REQUIRED)
if(NOT TARGET deps_otel_api)
  add_library(deps_otel_api INTERFACE IMPORTED)
  set_target_properties(deps_otel_api PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${OTEL_API_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS OPENTELEMETRY_ABI_VERSION_NO=1)
endif()
