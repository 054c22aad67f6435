# The project's build options, carried by one interface target that each of the project's own targets
# links (speechcard_link_build_options at the end of the top CMakeLists.txt): warnings (errors in CI),
# the sources' encoding, and the sanitizers. Nothing is set directory-wide, so what a target gets is
# what its link line says, and imported or third-party targets are left as they are.
add_library(speechcard_build_options INTERFACE)
add_library(speechcard::build_options ALIAS speechcard_build_options)
if(MSVC)
  # The sources are UTF-8 (the window's Chinese texts): without /utf-8 MSVC reads them in the system's
  # code page.
  target_compile_options(speechcard_build_options INTERFACE /W4 /permissive- /utf-8
    $<$<BOOL:${SPEECHCARD_WERROR}>:/WX>)
else()
  target_compile_options(speechcard_build_options INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${SPEECHCARD_WERROR}>:-Werror>)
endif()

# Links the build options to every target of the project built in DIRECTORY and the folders under it.
function(speechcard_link_build_options directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE speechcard::build_options)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    speechcard_link_build_options(${folder})
  endforeach()
endfunction()

# The version the programs print (--version) and the tests expect: the project's own, set once in the
# top CMakeLists.txt's project() and taken from there by every target that links this.
add_library(speechcard_version INTERFACE)
add_library(speechcard::version ALIAS speechcard_version)
target_compile_definitions(speechcard_version INTERFACE SPEECHCARD_VERSION="${PROJECT_VERSION}")
