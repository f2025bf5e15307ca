# What a DOS user downloads: JOINPAK.COM and JOINPAK.TXT (docs/JOINPAK.md,
# the DOS user's own text, in code page 437 with CR LF line ends), as a zip
# and as a 1.44 MB floppy image.
#
#   cmake --build build --target dos_dist  ->  build/dist/joinpak-<version>-dos.zip
#                                               build/dist/joinpak-<version>-dos.img
#
# The JOINPAK.COM in them is the 8086 build when Open Watcom is there
# (cmake/dos8086.cmake), else the 386 build; configuring and packing say
# which, and build/dist/BUILD.txt names it.
#
# Included from cmake/dos.cmake once JOINPAK.COM can be built.  Part of `all`
# when zip and mtools are there; tests/dos/dist_tests.py reads both back and
# runs the program from the image in DOSBox and on FreeDOS.

find_package(Python3 COMPONENTS Interpreter)
find_program(JOINPAK_ZIP zip)
find_program(JOINPAK_MFORMAT mformat)
find_program(JOINPAK_MCOPY mcopy)

set(DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(DIST_NAME joinpak-${PROJECT_VERSION}-dos)
set(DIST_ZIP ${DIST_DIR}/${DIST_NAME}.zip)
set(DIST_IMAGE ${DIST_DIR}/${DIST_NAME}.img)
set(DIST_TXT ${DIST_DIR}/JOINPAK.TXT)

if(NOT Python3_Interpreter_FOUND OR NOT JOINPAK_ZIP OR NOT JOINPAK_MFORMAT OR NOT JOINPAK_MCOPY)
  message(STATUS "DOS distribution: needs python3, zip and mtools; target dos_dist left out")
  return()
endif()
file(MAKE_DIRECTORY ${DIST_DIR})

add_custom_command(
  OUTPUT ${DIST_TXT}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/dos_text.py
          --title "JOINPAK ${PROJECT_VERSION}" ${CMAKE_SOURCE_DIR}/docs/JOINPAK.md
          ${DIST_TXT}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/JOINPAK.md ${CMAKE_SOURCE_DIR}/packaging/dos_text.py
  COMMENT "DOS: JOINPAK.TXT from docs/JOINPAK.md"
  VERBATIM)

# The build that goes out, by the name the DOS tests give it: the 8086 one,
# which runs on every PC, when Open Watcom made it; else the 386 one.
if(JOINPAK_DOS8086_COM)
  set(DIST_BUILD 8086)
  set(DIST_COM ${JOINPAK_DOS8086_COM})
  set(DIST_COM_TARGET joinpak_com_8086)
else()
  set(DIST_BUILD 386)
  set(DIST_COM ${CMAKE_BINARY_DIR}/JOINPAK.COM)
  set(DIST_COM_TARGET joinpak_com)
endif()
message(STATUS "DOS distribution: ships the ${DIST_BUILD} build of JOINPAK.COM")

# The zip and the image (cmake/dos_dist_pack.cmake), packed again when
# JOINPAK.COM or JOINPAK.TXT is newer, or another build ships.
add_custom_target(dos_dist ALL
  COMMAND ${CMAKE_COMMAND} -DCOM=${DIST_COM} -DBUILD=${DIST_BUILD} -DTXT=${DIST_TXT}
          -DDIST=${DIST_DIR} -DZIP=${DIST_ZIP} -DIMAGE=${DIST_IMAGE} -DZIP_TOOL=${JOINPAK_ZIP}
          -DMFORMAT=${JOINPAK_MFORMAT} -DMCOPY=${JOINPAK_MCOPY}
          -P ${CMAKE_CURRENT_LIST_DIR}/dos_dist_pack.cmake
  DEPENDS ${DIST_TXT}
  VERBATIM)
add_dependencies(dos_dist ${DIST_COM_TARGET})

if(JOINPAK_TESTS)
  # The README's DOSBox recipe starts from the zip a user downloads.
  if(TEST e2e_readme)
    set_property(TEST e2e_readme APPEND PROPERTY ENVIRONMENT "JOINPAK_DOS_ZIP=${DIST_ZIP}")
  endif()
  add_test(NAME dos_text COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/dos/dos_text_test.py)
  add_test(NAME dos_dist
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/dos/dist_tests.py
                   --zip ${DIST_ZIP} --image ${DIST_IMAGE}
                   ${JOINPAK_DOS_TEST_BUILDS} --shipped ${DIST_BUILD} --txt ${DIST_TXT}
                   --boot ${JOINPAK_BOOT_DIR}
                   --scrdump ${CMAKE_BINARY_DIR}/SCRDUMP.COM
                   --keystuff ${CMAKE_BINARY_DIR}/KEYSTUFF.COM
                   --faults ${CMAKE_BINARY_DIR}/FAULTS.COM
                   --work ${CMAKE_BINARY_DIR}/dist-runs)
  set_tests_properties(dos_dist PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
