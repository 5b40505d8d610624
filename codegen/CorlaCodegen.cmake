# corla_generate(<target> DOCUMENT <xml> OUTPUT_DIR <dir> EMITTERS <emitter>...
#                [EXPECT_COUNTS <what>=<n>,...] [OUTPUTS_VAR <variable>])
#
# Runs the named emitters of codegen/generate.py on a definition document at build time, into
# OUTPUT_DIR. The list of files is asked of the generator at configure time (a malformed document
# stops there, with its message); the document and the generator's code are configure
# dependencies, so that a new definition brings its new files. <target> is a custom target that
# builds them; OUTPUTS_VAR receives their absolute paths. A file is rewritten only when its content
# changed.
function(corla_generate target)
  cmake_parse_arguments(ARG "" "DOCUMENT;OUTPUT_DIR;EXPECT_COUNTS;OUTPUTS_VAR" "EMITTERS" ${ARGN})
  set(generator_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  list(JOIN ARG_EMITTERS "," emitters)
  set(command ${CORLA_CODEGEN_PYTHON} -B ${generator_dir}/generate.py ${ARG_DOCUMENT}
    --emit ${emitters} --out ${ARG_OUTPUT_DIR})
  if(ARG_EXPECT_COUNTS)
    list(APPEND command --expect-counts ${ARG_EXPECT_COUNTS})
  endif()

  execute_process(COMMAND ${command} --list-outputs
    OUTPUT_VARIABLE outputs ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${error}")
  endif()
  string(STRIP "${outputs}" outputs)
  string(REPLACE "\n" ";" outputs "${outputs}")

  # The list depends on the document and on the emitters' code, not on the templates.
  file(GLOB_RECURSE generator_code CONFIGURE_DEPENDS ${generator_dir}/generate.py ${generator_dir}/corlagen/*.py)
  file(GLOB templates CONFIGURE_DEPENDS ${generator_dir}/corlagen/templates/*)
  # The data file beside the document (hashes, outside types) is an input like the document.
  string(REGEX REPLACE "\\.[^./]*$" ".bindings.json" binding_data ${ARG_DOCUMENT})
  if(NOT EXISTS ${binding_data})
    set(binding_data)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_DOCUMENT} ${binding_data} ${generator_code})
  # The stamp is written on every run, so the rule is satisfied even when no output changed.
  set(stamp ${ARG_OUTPUT_DIR}/${target}.stamp)
  get_filename_component(document_name ${ARG_DOCUMENT} NAME)
  add_custom_command(OUTPUT ${stamp} ${outputs}
    COMMAND ${command} --stamp-file ${stamp}
    DEPENDS ${ARG_DOCUMENT} ${binding_data} ${generator_code} ${templates}
    COMMENT "Generating ${emitters} from ${document_name}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${stamp} ${outputs})
  if(ARG_OUTPUTS_VAR)
    set(${ARG_OUTPUTS_VAR} ${outputs} PARENT_SCOPE)
  endif()
endfunction()
