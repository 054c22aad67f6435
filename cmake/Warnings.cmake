# Warnings for every target of the project; CI turns them into errors.
if(MSVC)
  # The sources are UTF-8 (the window's Chinese texts): without /utf-8 MSVC reads them in the system's
  # code page.
  add_compile_options(/W4 /permissive- /utf-8)
  if(SPEECHCARD_WERROR)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wpedantic)
  if(SPEECHCARD_WERROR)
    add_compile_options(-Werror)
  endif()
endif()
