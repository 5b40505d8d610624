# corla_binding_library(<definition> <transport> DOCUMENT <xml> EMITTERS <emitter>...
#                       [LINK <targets>...] [PRIVATE_LINK <targets>...] [OUTPUT_DIR <dir>]
#                       [EXPECT_COUNTS <what>=<n>,...] [INSTALL])
#
# Builds a definition's library for one transport, corla-<transport>-<definition> (transport: icd, the
# classes' traits and service descriptions; rux, dds or opcua, a binding the layer loads by that
# name), the same way for every definition: generates the emitters' code into OUTPUT_DIR (default
# <current build folder>/generated/<transport>), runs protoc on a generated schema, compiles the units
# in batches, offers OUTPUT_DIR/include (and protoc's folder) to its users, links LINK publicly and
# PRIVATE_LINK privately, and exports what cmake/exports/<transport>.map.in names for the definition.
# INSTALL registers the library and the document (with the data file beside it) for cmake/Install.cmake.
function(corla_binding_library definition transport)
  cmake_parse_arguments(ARG "INSTALL" "DOCUMENT;OUTPUT_DIR;EXPECT_COUNTS" "EMITTERS;LINK;PRIVATE_LINK" ${ARGN})
  set(target corla-${transport}-${definition})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/${transport})
  endif()
  set(counts)
  if(ARG_EXPECT_COUNTS)
    set(counts EXPECT_COUNTS ${ARG_EXPECT_COUNTS})
  endif()
  corla_generate(${target}-code
    DOCUMENT ${ARG_DOCUMENT}
    OUTPUT_DIR ${ARG_OUTPUT_DIR}
    EMITTERS ${ARG_EMITTERS}
    ${counts}
    OUTPUTS_VAR outputs)
  set(sources ${outputs})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set(protos ${outputs})
  list(FILTER protos INCLUDE REGEX "\\.proto$")
  if(protos)
    include(CorlaProtobuf)
    corla_protobuf_generate(pb_sources OUT_DIR ${ARG_OUTPUT_DIR}/pb PROTOS ${protos} IMPORT_DIRS ${CORLA_RUX_PROTO_DIR})
    # protoc's output is the longest compile of a binding: without debug information it takes a
    # quarter less time.
    set_source_files_properties(${pb_sources} PROPERTIES COMPILE_OPTIONS -g0)
    list(APPEND sources ${pb_sources})
  endif()

  add_library(${target} SHARED ${sources})
  corla_compile_in_batches(${target})
  add_dependencies(${target} ${target}-code)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${ARG_OUTPUT_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(protos)
    target_include_directories(${target} SYSTEM PUBLIC
      $<BUILD_INTERFACE:${ARG_OUTPUT_DIR}/pb> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})

  # The export map: the transport's template for this definition (its name and the name's length,
  # for the mangled patterns, and the stem of its schema).
  string(LENGTH ${definition} DEFINITION_LENGTH)
  set(DEFINITION ${definition})
  string(SUBSTRING ${definition} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${definition} 1 -1 rest)
  set(STEM ${first}${rest})
  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  configure_file(${CORLA_EXPORT_TEMPLATES}/${transport}.map.in ${exports} @ONLY)
  target_link_options(${target} PRIVATE -Wl,--version-script=${exports})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})

  if(ARG_INSTALL)
    set_property(GLOBAL APPEND PROPERTY CORLA_INSTALLED_BINDINGS ${target})
    set_property(GLOBAL APPEND PROPERTY CORLA_INSTALLED_DEFINITIONS ${ARG_DOCUMENT})
  endif()
endfunction()
set(CORLA_EXPORT_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/exports)
