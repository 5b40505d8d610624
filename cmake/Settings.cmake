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
