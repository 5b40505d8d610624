# cmake -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder> -DAPPLICATION_DIR=<application project>
#       -DCXX_COMPILER=<compiler> [-DCOMPILER_LAUNCHER=<ccache>] [-DPYTHON=<interpreter>
#       -DPYTHON_DIR=<module folder under the prefix> -DPYTHON_ENVIRONMENT=<VAR=value;...>]
#       -P check_install.cmake
#
# Installs the build tree into a fresh prefix under WORK_DIR (nothing is built there), builds the
# application against the prefix with find_package, runs it, and imports the Python module from the
# prefix (where the build has one). Every library of the layer that either process loads must come
# from the prefix.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run what)
  cmake_parse_arguments(ARG "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${ARG_COMMAND} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}\n${error}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${output}" PARENT_SCOPE)
  endif()
endfunction()

# Every "loaded <file>" line names a file under the prefix, and there is at least one.
function(expect_loaded_from_prefix who output)
  string(REGEX MATCHALL "loaded [^\n]+" lines "${output}")
  if(NOT lines)
    message(FATAL_ERROR "${who} names no loaded library:\n${output}")
  endif()
  foreach(line ${lines})
    string(REPLACE "loaded " "" file "${line}")
    if(NOT file MATCHES "^${prefix}/")
      message(FATAL_ERROR "${who} loaded ${file}, which is not under ${prefix}")
    endif()
  endforeach()
endfunction()

run("Installing" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(document share/dome_interfaces/kupolix/kupolix.xml share/dome_interfaces/kupolrax/kupolrax.xml)
  if(NOT EXISTS ${prefix}/${document})
    message(FATAL_ERROR "${document} is not installed")
  endif()
endforeach()

set(launcher)
if(COMPILER_LAUNCHER)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${COMPILER_LAUNCHER})
endif()
run("Configuring the application" COMMAND ${CMAKE_COMMAND} -S ${APPLICATION_DIR} -B ${WORK_DIR}/application -G Ninja
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${launcher})
run("Building the application" COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/application)
run("The application" COMMAND ${WORK_DIR}/application/rux_round_trip OUTPUT application_output)
if(NOT application_output MATCHES "received INSTALLED over rux")
  message(FATAL_ERROR "The application passed no sample:\n${application_output}")
endif()
expect_loaded_from_prefix("The application" "${application_output}")
message(STATUS "The application:\n${application_output}")

if(NOT PYTHON)
  return()
endif()

set(script [=[
import sys
import ModKupolrax
from ModKupolrax import Kupolrax
print("imported", ModKupolrax.__file__, "with", Kupolrax.AzrotMeasurements.__name__)
paths = {line[line.find("/"):].strip() for line in open("/proc/self/maps") if "/" in line}
for path in sorted(paths):
    if path.rsplit("/", 1)[-1].startswith(("libcorla", "ModKupolrax", "pycorlacpp")):
        print("loaded", path)
]=])
run("Importing ModKupolrax" OUTPUT python_output COMMAND ${CMAKE_COMMAND} -E env
  PYTHONPATH=${prefix}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1 ${PYTHON_ENVIRONMENT}
  ${PYTHON} -c "${script}")
if(NOT python_output MATCHES "imported ${prefix}/${PYTHON_DIR}/ModKupolrax[^ ]* with AzrotMeasurements")
  message(FATAL_ERROR "ModKupolrax did not come from the prefix:\n${python_output}")
endif()
expect_loaded_from_prefix("The Python module" "${python_output}")
message(STATUS "Python:\n${python_output}")

# A failed run leaves its prefix for a look; a passed one takes its space back.
file(REMOVE_RECURSE ${WORK_DIR})
