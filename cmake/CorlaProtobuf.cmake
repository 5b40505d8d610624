# corla_protobuf_generate(<out_var> OUT_DIR <dir> PROTOS <files...> [IMPORT_DIRS <dirs...>] [DEPENDS <files...>])
#
# Runs protoc on each schema with its own folder first on the import path, so that protoc knows the
# file by its bare name ("rux.proto"): that name is the one other schemas import it by, the one its
# descriptors are registered under, and the one the generated includes use ("rux.pb.h").
# (protobuf_generate of CMake 3.25 puts the current source folder first, which breaks this for
# schemas kept in a subfolder.) Sets <out_var> to the generated .pb.cc files, each compiled on its own:
# protoc gives every file the same file-level names, so they cannot share a unity unit.
function(corla_protobuf_generate out_var)
  cmake_parse_arguments(ARG "" "OUT_DIR" "PROTOS;IMPORT_DIRS;DEPENDS" ${ARGN})
  file(MAKE_DIRECTORY ${ARG_OUT_DIR})
  set(sources)
  foreach(proto ${ARG_PROTOS})
    get_filename_component(absolute ${proto} ABSOLUTE)
    get_filename_component(folder ${absolute} DIRECTORY)
    get_filename_component(stem ${absolute} NAME_WE)
    set(paths --proto_path=${folder})
    foreach(dir ${ARG_IMPORT_DIRS})
      list(APPEND paths --proto_path=${dir})
    endforeach()
    add_custom_command(
      OUTPUT ${ARG_OUT_DIR}/${stem}.pb.cc ${ARG_OUT_DIR}/${stem}.pb.h
      COMMAND protobuf::protoc ${paths} --cpp_out=${ARG_OUT_DIR} ${absolute}
      DEPENDS ${absolute} ${ARG_DEPENDS} protobuf::protoc
      COMMENT "Generating C++ from ${stem}.proto"
      VERBATIM)
    list(APPEND sources ${ARG_OUT_DIR}/${stem}.pb.cc)
  endforeach()
  set_source_files_properties(${sources} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
