# cmake -DSOURCE_DIR=<root> [-DBUILD_DIR=<build tree> -DINCLUDE_ROOTS=<file> -DLOWER_LAYER=<targets>]
#       -P CheckPlatformIncludes.cmake
#
# The stand-in under platform/ sits below this system: of this system's code it may include only
# the lower layer that both share (the exception family, the DDS compatibility layer and the XCDR
# codec), and nothing generated from a definition. Fails naming every include that breaks this, and,
# given the include roots of the stand-in's targets (INCLUDE_ROOTS sets platform_targets and
# roots_<target>), every root of the source or build tree they see outside platform/ and the lower
# layer's own roots.
set(allowed "^corla/(CorlaException\\.hpp|dds/compat/|dds/cdr/)")
# Top folders of this system's own code and of what is generated from its definitions.
set(system "^(corla|kupolix|kupolrax|generated)/|^[A-Z][A-Za-z]*\\.pb\\.h$")
# The stand-in's own protobuf schemas.
set(platform_schemas "^(rux|corlaTypes|Kravif)\\.pb\\.h$")

file(GLOB_RECURSE sources LIST_DIRECTORIES false
  ${SOURCE_DIR}/platform/*.hpp ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.ipp)
set(violations "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    if(header MATCHES "${system}" AND NOT header MATCHES "${allowed}" AND NOT header MATCHES "${platform_schemas}")
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      string(APPEND violations "  ${name}: ${header}\n")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "platform/ includes code of this system outside the lower layer:\n${violations}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files under platform/ include nothing above the lower layer")

if(NOT INCLUDE_ROOTS)
  return()
endif()
include(${INCLUDE_ROOTS})
list(JOIN LOWER_LAYER "|" lower)
set(violations "")
foreach(target ${platform_targets})
  foreach(root ${roots_${target}})
    if(root MATCHES "^${BUILD_DIR}(/|$)")
      if(NOT root MATCHES "^${BUILD_DIR}/(platform|layers/(${lower}))/")
        string(APPEND violations "  ${target}: ${root}\n")
      endif()
    elseif(root MATCHES "^${SOURCE_DIR}(/|$)" AND NOT root MATCHES "^${SOURCE_DIR}/platform/")
      string(APPEND violations "  ${target}: ${root}\n")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "targets of platform/ see include roots above the lower layer:\n${violations}")
endif()
list(LENGTH platform_targets count)
message(STATUS "${count} targets of platform/ see no include root above the lower layer")
