# SPEECHCARD_SANITIZE=address,undefined or thread builds every target of the project with those
# sanitizers, through the build options' interface target (Warnings.cmake).
if(SPEECHCARD_SANITIZE)
  target_compile_options(speechcard_build_options INTERFACE
    -fsanitize=${SPEECHCARD_SANITIZE} -fno-omit-frame-pointer -g)
  target_link_options(speechcard_build_options INTERFACE -fsanitize=${SPEECHCARD_SANITIZE})
  if(SPEECHCARD_SANITIZE MATCHES "undefined")
    target_compile_options(speechcard_build_options INTERFACE -fno-sanitize-recover=undefined)
  endif()
endif()
