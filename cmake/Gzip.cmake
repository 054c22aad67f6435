# speechcard_gzip(SOURCE OUTPUT_VARIABLE): SOURCE (relative to the current source folder) compressed at
# build time into the current build folder, the way manual pages and changelogs are installed: gzip -9 -n,
# no name or time stamp inside, so that the same file always gives the same bytes. Sets OUTPUT_VARIABLE
# to the compressed file's path.
find_program(SPEECHCARD_GZIP gzip REQUIRED)
function(speechcard_gzip source outvar)
  get_filename_component(name ${source} NAME)
  set(plain ${CMAKE_CURRENT_BINARY_DIR}/gz/${name})
  set(packed ${plain}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${plain}
    COMMAND ${SPEECHCARD_GZIP} -9 -n -f ${plain}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  string(MAKE_C_IDENTIFIER "gzip_${relative}" target)
  add_custom_target(${target} ALL DEPENDS ${packed})
  set(${outvar} ${packed} PARENT_SCOPE)
endfunction()
