# The web build's tests (tests/web): the stream mode in node byte for byte
# against the Linux program, the page in Chromium and Firefox, and the
# floors and circles of calls in the web build's objects (scripts/
# call_loops.py, as call_floors reads this build's).  Each
# builds build/web with emscripten first when it is not up to date (one at
# a time), and skips when emscripten, node, npm or its browser is missing.
foreach(name stream chromium firefox call_floors)
  if(name STREQUAL stream)
    set(command ${CMAKE_SOURCE_DIR}/tests/web/test_stream.py)
  elseif(name STREQUAL call_floors)
    set(command ${CMAKE_SOURCE_DIR}/tests/web/test_call_floors.py)
  else()
    set(command ${CMAKE_SOURCE_DIR}/tests/web/test_page.py ${name})
  endif()
  add_test(NAME web_${name} COMMAND ${Python3_EXECUTABLE} ${command})
  set_tests_properties(web_${name} PROPERTIES
    ENVIRONMENT "JOINPAK_BIN=$<TARGET_FILE:joinpak>;JOINPAK_WEB_BUILD=${CMAKE_BINARY_DIR}/web"
    SKIP_RETURN_CODE 77
    TIMEOUT 900)
endforeach()
