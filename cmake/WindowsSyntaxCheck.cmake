# Loaded by scripts/check-windows (CMAKE_PROJECT_INCLUDE) with the MinGW-w64 toolchain and this machine's
# Qt, whose headers serve to compile the Windows sources. There is no Windows Qt to link against, so
# each source is compiled for its syntax only and every object, library and program is an empty
# stand-in: the build then runs as a Windows build would, moc and rcc included, and fails where the
# compiler finds an error or, with SPEECHCARD_WERROR, a warning.
set(CMAKE_CXX_COMPILE_OBJECT
  "<CMAKE_CXX_COMPILER> <DEFINES> <INCLUDES> <FLAGS> -fsyntax-only -c <SOURCE>"
  "${CMAKE_COMMAND} -E touch <OBJECT>")
set(CMAKE_CXX_CREATE_STATIC_LIBRARY "${CMAKE_COMMAND} -E touch <TARGET>")
set(CMAKE_CXX_LINK_EXECUTABLE "${CMAKE_COMMAND} -E touch <TARGET>")

# Qt's OpenGL dependency names this machine's /usr/include, whose C library headers must not take the
# place of MinGW's: taken as the compiler's own folder, it is left off the command lines.
list(APPEND CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES /usr/include)

# CMake wants an import library for each shared library a Windows program links: name the library
# itself, which nothing reads.
function(speechcard_name_import_libraries)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY IMPORTED_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
      continue()
    endif()
    get_target_property(configurations ${target} IMPORTED_CONFIGURATIONS)
    foreach(configuration IN LISTS configurations)
      get_target_property(location ${target} IMPORTED_LOCATION_${configuration})
      if(location)
        set_target_properties(${target} PROPERTIES
          IMPORTED_IMPLIB_${configuration} "${location}" IMPORTED_IMPLIB "${location}")
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL speechcard_name_import_libraries)
