# What the system offers beyond Qt. The card emulator plays its card on a pseudo-terminal (openpty) or a
# POSIX terminal device; where there are none (Windows) it is left out, with its tests.
include(CheckCXXSymbolExists)
set(CMAKE_REQUIRED_LIBRARIES util)
check_cxx_symbol_exists(openpty "pty.h" SPEECHCARD_HAVE_PTY)
unset(CMAKE_REQUIRED_LIBRARIES)
if(NOT SPEECHCARD_HAVE_PTY)
  message(STATUS "No openpty() in <pty.h> here: the card emulator cardsim and its tests are not built")
endif()
