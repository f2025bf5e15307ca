# JOINPAK.COM for the 8086: the system sources and src/platform/dos built as
# a tiny-model .COM by Open Watcom 2's wpp (8086 code only), wasm and wlink.
# No Open Watcom library, header or start-up goes in: the few helpers its
# code calls are our own (src/platform/dos/runtime_watcom.asm).
#
#   cmake --build build --target joinpak_com_8086  ->  build/dos8086/JOINPAK.COM
#
# Its tests: dos8086_instructions (tests/dos/check_8086_code.py: no later
# instruction in the code), and its rows in every DOS test, among them
# ARITH32.COM (our 32-bit helpers against a table) and DIVTEST.COM in DOSBox.
#
# The tools are looked for where Open Watcom's installer puts them, under
# $WATCOM (binl64, binl), and on PATH; nowhere else.  Without them the
# target is left out, configuring says why in one line, and the tests skip
# the 8086 build's rows with that reason (JOINPAK_DOS8086_ABSENT).
#
# Sets JOINPAK_DOS8086_COM (the .COM's path) and JOINPAK_DOS8086_MAP when
# the target is there, JOINPAK_DOS8086_DIVTEST and JOINPAK_DOS8086_ARITH32
# for the tests' DIVTEST.COM and ARITH32.COM.

set(DOS8086_OUT ${CMAKE_BINARY_DIR}/dos8086)
set(DOS8086_SRC ${CMAKE_SOURCE_DIR}/src/platform/dos)
set(DOS8086_HINTS)
if(DEFINED ENV{WATCOM})
  list(APPEND DOS8086_HINTS $ENV{WATCOM}/binl64 $ENV{WATCOM}/binl)
endif()

unset(JOINPAK_DOS8086_COM)
unset(JOINPAK_DOS8086_MAP)
unset(JOINPAK_DOS8086_DIVTEST)
unset(JOINPAK_DOS8086_ARITH32)
unset(JOINPAK_DOS8086_ABSENT)
set(missing)
foreach(tool wpp wasm wlink)
  string(TOUPPER ${tool} upper)
  find_program(JOINPAK_${upper} ${tool} HINTS ${DOS8086_HINTS}
               NO_PACKAGE_ROOT_PATH NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH
               NO_CMAKE_SYSTEM_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT JOINPAK_${upper})
    list(APPEND missing ${tool})
  endif()
endforeach()
if(missing)
  string(REPLACE ";" ", " missing "${missing}")
  if(DEFINED ENV{WATCOM})
    set(where "on PATH or in $ENV{WATCOM}/binl64, $ENV{WATCOM}/binl")
  else()
    set(where "on PATH or under $WATCOM (not set)")
  endif()
  set(JOINPAK_DOS8086_ABSENT "Open Watcom 2's ${missing} not found ${where}")
  message(STATUS "JOINPAK.COM for the 8086: not built, ${JOINPAK_DOS8086_ABSENT}")
  if(JOINPAK_TESTS)
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_Interpreter_FOUND)
      add_test(NAME dos8086_instructions
               COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/dos/check_8086_code.py
                       --absent ${JOINPAK_DOS8086_ABSENT})
      set_tests_properties(dos8086_instructions PROPERTIES SKIP_RETURN_CODE 77)
    endif()
  endif()
  return()
endif()
message(STATUS "JOINPAK.COM for the 8086: Open Watcom in ${JOINPAK_WPP}")

# 8086 code (-0), small model (wlink's "format dos com" makes it tiny),
# optimised for size, no stack checks, BP frames only where needed and in
# every service (SERVICE_ENTRY_POINT: CALLER_ADDRESS reads the return address
# through BP), signed char as g++ has it, no default library or start-up
# named in the objects, every warning an error.
set(DOS8086_WPP_FLAGS
    -q -0 -ms -os -s -of -j -zastd=c++0x -zl -zls -w4 -we -x
    -i=${CMAKE_SOURCE_DIR}/src -i=${DOS8086_SRC}/include)

get_target_property(DOS8086_SYSTEM_SOURCES joinpak_core SOURCES)
set(DOS8086_PLATFORM_SOURCES
    ${DOS8086_SRC}/dos_machine.cpp
    ${DOS8086_SRC}/dos_files.cpp
    ${DOS8086_SRC}/dos_bios.cpp)
# The start-up comes first: it orders the segments and holds 100h.
set(DOS8086_ASSEMBLY
    ${DOS8086_SRC}/crt0_watcom.asm
    ${DOS8086_SRC}/interrupt_stubs_watcom.asm
    ${DOS8086_SRC}/runtime_watcom.asm)

file(MAKE_DIRECTORY ${DOS8086_OUT}/obj)

# joinpak_dos8086_object(<out var> <source>): one object, by wasm or wpp.
# Its rule is made once: a second target that takes the object builds after
# the first (joinpak_dos8086_tool), as two rules for one file could run at
# once.
function(joinpak_dos8086_object out source)
  if(NOT IS_ABSOLUTE ${source})
    set(source ${CMAKE_SOURCE_DIR}/${source})
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
  string(REGEX REPLACE "[/.]" "_" stem ${rel})
  set(object ${DOS8086_OUT}/obj/${stem}.obj)
  set(${out} ${object} PARENT_SCOPE)
  get_property(made GLOBAL PROPERTY JOINPAK_DOS8086_MADE_${stem})
  if(made)
    return()
  endif()
  set_property(GLOBAL PROPERTY JOINPAK_DOS8086_MADE_${stem} ON)
  if(source MATCHES "\\.asm$")
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${JOINPAK_WASM} -q -0 -ms -we -fo=${object} ${source}
      DEPENDS ${source}
      COMMENT "DOS 8086: ${rel}"
      VERBATIM)
  else()
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${JOINPAK_WPP} ${DOS8086_WPP_FLAGS} -ad=${object}.d -adt=${object} -fo=${object}
              ${source}
      COMMAND ${CMAKE_COMMAND} -DDEPFILE=${object}.d -DSOURCE=${source}
              -P ${CMAKE_SOURCE_DIR}/cmake/dos8086_depfile.cmake
      DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/dos8086_depfile.cmake
      DEPFILE ${object}.d
      COMMENT "DOS 8086: ${rel}"
      VERBATIM)
  endif()
endfunction()

# joinpak_dos8086_com(<target> <.COM> <map> <largest size> <objects...>)
function(joinpak_dos8086_com target com map max_bytes)
  set(link_files)
  foreach(object ${ARGN})
    list(APPEND link_files file ${object})
  endforeach()
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${com})
  add_custom_command(
    OUTPUT ${com}
    COMMAND ${JOINPAK_WLINK} option quiet format dos com name ${com}
            option map=${map} option nodefaultlibs option start=_start
            ${link_files}
    COMMAND ${CMAKE_COMMAND} -DCOM=${com} -DMAP=${map} -DFORMAT=wlink
            -DMAX_BYTES=${max_bytes} -P ${CMAKE_SOURCE_DIR}/cmake/dos_size.cmake
    DEPENDS ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/dos_size.cmake
    COMMENT "DOS 8086: linking ${rel}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${com})
endfunction()

set(DOS8086_OBJECTS)
foreach(source ${DOS8086_ASSEMBLY} ${DOS8086_SYSTEM_SOURCES} ${DOS8086_PLATFORM_SOURCES})
  joinpak_dos8086_object(object ${source})
  list(APPEND DOS8086_OBJECTS ${object})
endforeach()

set(JOINPAK_DOS8086_COM ${DOS8086_OUT}/JOINPAK.COM)
set(JOINPAK_DOS8086_MAP ${DOS8086_OUT}/JOINPAK.COM.map)
joinpak_dos8086_com(joinpak_com_8086 ${JOINPAK_DOS8086_COM} ${JOINPAK_DOS8086_MAP} 14335
                    ${DOS8086_OBJECTS})

# joinpak_dos8086_tool(<target> <.COM> <sources...>): a test's own .COM, in
# dos8086/ with its map, from the sources given; made after JOINPAK.COM.
function(joinpak_dos8086_tool target com)
  set(objects)
  foreach(source ${ARGN})
    joinpak_dos8086_object(object ${source})
    list(APPEND objects ${object})
  endforeach()
  joinpak_dos8086_com(${target} ${com} ${com}.map 65000 ${objects})
  add_dependencies(${target} joinpak_com_8086) # the objects they share
endfunction()

# The tests' DIVTEST.COM (tests/dos/divide_place.cpp) on this build's platform.
set(JOINPAK_DOS8086_DIVTEST ${DOS8086_OUT}/DIVTEST.COM)
joinpak_dos8086_tool(joinpak_divtest_8086 ${JOINPAK_DOS8086_DIVTEST} ${DOS8086_ASSEMBLY}
                     ${DOS8086_PLATFORM_SOURCES} tests/dos/divide_place.cpp)
# The tests' ARITH32.COM (tests/dos/arith32.cpp): our 32-bit multiply and
# divide over a table of operands, run in DOSBox.
set(JOINPAK_DOS8086_ARITH32 ${DOS8086_OUT}/ARITH32.COM)
joinpak_dos8086_tool(joinpak_arith32_8086 ${JOINPAK_DOS8086_ARITH32} ${DOS8086_SRC}/crt0_watcom.asm
                     ${DOS8086_SRC}/runtime_watcom.asm tests/dos/arith32.cpp)

if(JOINPAK_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    # The 8086 .COM's code, disassembled, holds no instruction an 8086 lacks.
    add_test(NAME dos8086_instructions
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/dos/check_8086_code.py
                     --com ${JOINPAK_DOS8086_COM} --map ${JOINPAK_DOS8086_MAP})
    set_tests_properties(dos8086_instructions PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  endif()
endif()
