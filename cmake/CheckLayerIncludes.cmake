# cmake -DSOURCE_DIR=<root> [-DBUILD_DIR=<build tree> -DINCLUDE_ROOTS=<file>] -P CheckLayerIncludes.cmake
#
# The folders below this system's code, bottom up: base/ (the lower layer: the exception family, the
# DDS compatibility layer and the XCDR codec) and platform/ (the stand-in). A file of either may
# include only what lives in its own folder or in one below it: of this system's code only what
# resolves to a file under base/, and nothing generated from a definition; a file of base/ nothing of
# platform/ either. Fails naming every include that breaks this, and, given the include roots of the
# two folders' targets (INCLUDE_ROOTS sets layer_targets, folder_<target> and roots_<target>), every
# root of the source or build tree that a target sees above its folder.
set(folders base platform)
# Top folders of this system's own code and of what is generated from its definitions.
set(system "^(corla|kupolix|kupolrax|generated)/|^[A-Z][A-Za-z]*\\.pb\\.h$")
# The stand-in's own protobuf schemas.
set(platform_schemas "^(rux|corlaTypes|Kravif)\\.pb\\.h$")

set(violations "")
set(count 0)
foreach(folder ${folders})
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
    ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.ipp)
  list(LENGTH sources n)
  math(EXPR count "${count} + ${n}")
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      if(EXISTS ${SOURCE_DIR}/base/${header})
        continue()
      endif()
      set(above FALSE)
      if(header MATCHES "${system}" AND NOT header MATCHES "${platform_schemas}")
        set(above TRUE)
      elseif(folder STREQUAL "base" AND (header MATCHES "^platform/|${platform_schemas}" OR EXISTS ${SOURCE_DIR}/platform/include/${header}))
        set(above TRUE)
      endif()
      if(above)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        string(APPEND violations "  ${name}: ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "files below this system's code include a file above their folder:\n${violations}")
endif()
message(STATUS "${count} files under base/ and platform/ include nothing above their folder")

if(NOT INCLUDE_ROOTS)
  return()
endif()
include(${INCLUDE_ROOTS})
set(violations "")
foreach(target ${layer_targets})
  # base/ sees its own root; platform/ its own folders in the source and build trees and base/.
  if(folder_${target} STREQUAL "base")
    set(allowed "^${SOURCE_DIR}/base$")
  else()
    set(allowed "^(${SOURCE_DIR}/base|${SOURCE_DIR}/platform/.*|${BUILD_DIR}/platform/.*)$")
  endif()
  foreach(root ${roots_${target}})
    if(root MATCHES "^(${SOURCE_DIR}|${BUILD_DIR})(/|$)" AND NOT root MATCHES "${allowed}")
      string(APPEND violations "  ${target}: ${root}\n")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "targets of base/ or platform/ see include roots above their folder:\n${violations}")
endif()
list(LENGTH layer_targets count)
message(STATUS "${count} targets of base/ and platform/ see no include root above their folder")
