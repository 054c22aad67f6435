# The speech core's sources, in one list for its library and for the fuzzers' instrumented copy.
set(SPEECH_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cardreplies.h
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.h
  ${CMAKE_CURRENT_LIST_DIR}/iboxes.h
  ${CMAKE_CURRENT_LIST_DIR}/iclock.h
  ${CMAKE_CURRENT_LIST_DIR}/ilog.h
  ${CMAKE_CURRENT_LIST_DIR}/iport.h
  ${CMAKE_CURRENT_LIST_DIR}/noboxes.h
  ${CMAKE_CURRENT_LIST_DIR}/refusals.h
  ${CMAKE_CURRENT_LIST_DIR}/speechoutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speechoutput.h
  ${CMAKE_CURRENT_LIST_DIR}/textbytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/textbytes.h
  ${CMAKE_CURRENT_LIST_DIR}/textcheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/textcheck.h
)
