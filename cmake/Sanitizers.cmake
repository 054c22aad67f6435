# SPEECHCARD_SANITIZE=address,undefined or thread builds everything with those sanitizers.
if(SPEECHCARD_SANITIZE)
  add_compile_options(-fsanitize=${SPEECHCARD_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${SPEECHCARD_SANITIZE})
  if(SPEECHCARD_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
