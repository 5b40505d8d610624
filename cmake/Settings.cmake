# One settings target that every target of the project links.
#
# The Boost.Thread configuration changes the layout and behaviour of boost::future, so it must be
# the same in every library that passes futures across a library boundary. Boost.Chrono is used
# header-only: the backports package ships no shared library for it.
set(CORLA_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")

add_library(corla_settings INTERFACE)
target_compile_features(corla_settings INTERFACE cxx_std_17)
target_compile_definitions(corla_settings INTERFACE
  BOOST_THREAD_VERSION=5
  BOOST_THREAD_PROVIDES_EXECUTORS
  BOOST_CHRONO_HEADER_ONLY)
# The project's warnings are not imposed on applications of the installed libraries.
target_compile_options(corla_settings INTERFACE $<BUILD_INTERFACE:-Wall -Wextra -Wpedantic -Wno-unused-parameter>)
target_link_libraries(corla_settings INTERFACE Boost::headers Boost::thread Threads::Threads)

if(CORLA_SANITIZE)
  target_compile_options(corla_settings INTERFACE -fsanitize=${CORLA_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(corla_settings INTERFACE -fsanitize=${CORLA_SANITIZE})
endif()

# Most of a unit's compile time goes to parsing the same heavy headers (Boost futures, protobuf,
# Fast DDS, GoogleTest): a target compiles its units in batches, one parse per batch. File-local
# names must then differ between the units of a target (a same-named function of another unit would
# be an overload); protoc's units and the generated traits units are compiled on their own.
option(CORLA_UNITY_BUILD "Compile each target's units in batches" ON)

# corla_compile_in_batches(<targets...>)
function(corla_compile_in_batches)
  if(NOT CORLA_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  foreach(target ${ARGN})
    # GCC would take a unit's file-local types, seen from the batch, for a header's.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
    # A generated traits unit defines the members that the structures' headers declare: GCC refuses
    # the declaration once it has seen the definition, so that unit is compiled on its own.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "Traits\\.cpp$")
    if(sources)
      set_source_files_properties(${sources} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
