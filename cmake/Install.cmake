# cmake --install: the six deliverables, the stand-in libraries and the runtime libraries beneath
# them, every header an application includes (also the generated ones), the Python modules, the
# definition documents, and the package configuration DomeInterfaces (find_package(DomeInterfaces)
# gives the libraries as imported targets DomeInterfaces::<library>).
#
#   <prefix>/lib                          libraries; a library finds its neighbours by its run path
#                                         $ORIGIN, and the layer loads bindings from its own folder
#   <prefix>/lib/python3.12/site-packages ModKupolrax and pycorlacpp
#   <prefix>/include                      headers
#   <prefix>/share/dome_interfaces        definition documents and their data files
#   <prefix>/lib/cmake/DomeInterfaces     package configuration
include(CMakePackageConfigHelpers)

set(CORLA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/DomeInterfaces)
set(CORLA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/dome_interfaces)

# Project-wide settings and the lower layer, the stand-in, the runtime, and the deliverables.
set(corla_installed_libraries
  corla_settings corla-base corla-dds-compat corla-headers
  corla-common corla corla-rux corla-rux-kravif corla-dds corla-dds-idl corla-dds-kravif corla-opcua
  corla-icd-kravif corla-icd-kupolrax
  corla-ps-queue corla-rux-runtime corla-dds-ps
  kupolrax-records)
# The definitions' libraries and documents, as corla_binding_library(... INSTALL) registered them.
get_property(bindings GLOBAL PROPERTY CORLA_INSTALLED_BINDINGS)
list(APPEND corla_installed_libraries ${bindings})

foreach(library ${corla_installed_libraries})
  get_target_property(type ${library} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
install(TARGETS ${corla_installed_libraries} EXPORT DomeInterfacesTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT DomeInterfacesTargets NAMESPACE DomeInterfaces:: DESTINATION ${CORLA_INSTALL_CMAKEDIR})

# Headers: this system's and the stand-in's from the source tree, and the generated ones from every
# include root in the build tree that an installed library offers its users.
install(DIRECTORY base/corla/ corla/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corla
  FILES_MATCHING PATTERN "*.hpp" PATTERN "*.ipp" PATTERN "*.h")
install(DIRECTORY platform/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(library ${corla_installed_libraries})
  get_target_property(roots ${library} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(root ${roots})
    if(root MATCHES "^\\$<BUILD_INTERFACE:(.*)>$")
      set(root ${CMAKE_MATCH_1})
      # The build tree's roots, except those that only link into the source tree.
      if(root MATCHES "^${CMAKE_BINARY_DIR}/" AND NOT root MATCHES "^${CMAKE_BINARY_DIR}/layers/")
        install(DIRECTORY ${root}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          FILES_MATCHING PATTERN "*.hpp" PATTERN "*.ipp" PATTERN "*.h")
      endif()
    endif()
  endforeach()
endforeach()

# The Python modules, where an interpreter of their version whose prefix this is looks (sys.prefix,
# whatever the library folder); their run path leads to the libraries.
if(CORLA_PYTHON_FOUND)
  set(CORLA_INSTALL_PYTHONDIR lib/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/site-packages)
  file(RELATIVE_PATH to_libraries /${CORLA_INSTALL_PYTHONDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(ModKupolrax pycorlacpp PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libraries}")
  install(TARGETS ModKupolrax pycorlacpp LIBRARY DESTINATION ${CORLA_INSTALL_PYTHONDIR})
endif()

# The definition documents with the data files beside them.
get_property(documents GLOBAL PROPERTY CORLA_INSTALLED_DEFINITIONS)
list(REMOVE_DUPLICATES documents)
foreach(document ${documents})
  get_filename_component(definition ${document} NAME_WE)
  string(REGEX REPLACE "\\.[^./]*$" ".bindings.json" data ${document})
  if(NOT EXISTS ${data})
    set(data)
  endif()
  install(FILES ${document} ${data} DESTINATION ${CORLA_INSTALL_DATADIR}/${definition})
endforeach()

# The package configuration, with the dependencies the imported targets name.
configure_package_config_file(cmake/DomeInterfacesConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/DomeInterfacesConfig.cmake
  INSTALL_DESTINATION ${CORLA_INSTALL_CMAKEDIR}
  PATH_VARS CORLA_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DomeInterfacesConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/DomeInterfacesConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/DomeInterfacesConfigVersion.cmake
  cmake/UnpackagedDependencies.cmake
  DESTINATION ${CORLA_INSTALL_CMAKEDIR})
