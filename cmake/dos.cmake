# JOINPAK.COM: the system sources and src/platform/dos built as a tiny-model
# DOS program by the machine's own g++ in 16-bit mode, and linked by GNU ld
# (through g++, which optimises the whole program at the link) with our own
# linker script.  The host build's compiler and flags are not used; each
# object is made by a custom command.
#
#   cmake --build build --target joinpak_com   ->  build/JOINPAK.COM
#
# Also builds the tests' helpers (tests/dos) the same way, and registers the
# DOSBox tests, which skip when dosbox is not installed.

find_program(JOINPAK_DOS_GXX NAMES g++)
find_program(JOINPAK_DOS_LD NAMES ld.bfd ld)

set(DOS_OUT ${CMAKE_BINARY_DIR}/dos)
set(DOS_SRC ${CMAKE_SOURCE_DIR}/src/platform/dos)

# Whether this g++ can make real-mode code at all (a multilib-less or
# non-x86 compiler cannot); without it the target is left out of `all`.
set(JOINPAK_DOS_USABLE OFF)
if(JOINPAK_DOS_GXX AND JOINPAK_DOS_LD)
  execute_process(COMMAND ${JOINPAK_DOS_GXX} -m16 -print-file-name=include
                  OUTPUT_VARIABLE DOS_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE probe_rc ERROR_QUIET)
  if(probe_rc EQUAL 0 AND EXISTS ${DOS_GCC_INCLUDE}/stdint.h)
    file(WRITE ${DOS_OUT}/probe.cpp "int probe(int x) { return x + 1; }\n")
    execute_process(COMMAND ${JOINPAK_DOS_GXX} -m16 -march=i386 -ffreestanding -c
                            ${DOS_OUT}/probe.cpp -o ${DOS_OUT}/probe.o
                    RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
    if(probe_rc EQUAL 0)
      set(JOINPAK_DOS_USABLE ON)
    endif()
  endif()
endif()

if(NOT JOINPAK_DOS_USABLE)
  message(STATUS "JOINPAK.COM: no g++ that makes 16-bit code; target joinpak_com left out")
  return()
endif()

# -m16 gives 16-bit code with 32-bit operands and addresses (a 386 or later).
# -march=i386 keeps MMX/SSE out; -fno-pic keeps the PC thunks out;
# --param=min-pagesize=0 lets code read fixed addresses such as the PSP.
# -mregparm=3 and -fomit-frame-pointer: arguments in registers and no frame
# set-up, which took a third of the instructions a copied record costs
# (bench/dos_profile.py); the interrupt entries call C++ with stack arguments
# (regparm(0)).
# -flto: the platform layer is chosen at the link, so only an optimisation
# there can put its small register calls in line in the system's code (a
# seventh of a copied record's instructions); the services stay apart
# (SERVICE_ENTRY_POINT).  -fno-ipa-reference -fno-ipa-modref: the whole
# program in view, g++ would take a DOS call that it sees for one that
# touches none of the statics it does not name, but DOS calls the critical
# error and break handlers from inside it, which read them.
set(DOS_CXX_FLAGS
    -m16 -march=i386 -Os -flto -fno-ipa-reference -fno-ipa-modref -mregparm=3 -fomit-frame-pointer -mpreferred-stack-boundary=2 -std=c++17
    -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-stack-protector --param=min-pagesize=0
    -ffunction-sections -fdata-sections
    -nostdlib -nostdinc -isystem ${DOS_SRC}/include -isystem ${DOS_GCC_INCLUDE}
    -I ${CMAKE_SOURCE_DIR}/src
    ${JOINPAK_WARNINGS} -DTARGET_DOS)

# The same system sources as joinpak_core.
get_target_property(DOS_SYSTEM_SOURCES joinpak_core SOURCES)
set(DOS_PLATFORM_SOURCES
    ${DOS_SRC}/crt0.S
    ${DOS_SRC}/interrupt_stubs.S
    ${DOS_SRC}/dos_machine.cpp
    ${DOS_SRC}/dos_files.cpp
    ${DOS_SRC}/dos_bios.cpp
    ${DOS_SRC}/dos_memory.cpp)

# joinpak_dos_object(<out var> <target> <source>): one object of a target,
# made by a custom command.
function(joinpak_dos_object out target source)
  if(NOT IS_ABSOLUTE ${source})
    set(source ${CMAKE_SOURCE_DIR}/${source})
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
  string(REGEX REPLACE "[/.]" "_" stem ${rel})
  set(object ${DOS_OUT}/obj/${target}/${stem}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${JOINPAK_DOS_GXX} ${DOS_CXX_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "DOS: ${rel}"
    VERBATIM)
  set(${out} ${object} PARENT_SCOPE)
endfunction()

# joinpak_dos_com(<target> <file name> SOURCES <sources...>
#                 [REUSE <targets...>] [LINK_OPTIONS <options...>])
# links a .COM in the build directory from its own objects and those of the
# targets named by REUSE, and prints its use of the segment.
function(joinpak_dos_com target name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;REUSE;LINK_OPTIONS")
  file(MAKE_DIRECTORY ${DOS_OUT}/obj/${target})
  set(own)
  foreach(source ${arg_SOURCES})
    joinpak_dos_object(object ${target} ${source})
    list(APPEND own ${object})
  endforeach()
  set(objects ${own})
  foreach(other ${arg_REUSE})
    get_property(reused GLOBAL PROPERTY JOINPAK_DOS_OBJECTS_${other})
    list(APPEND objects ${reused})
  endforeach()
  set(com ${CMAKE_BINARY_DIR}/${name})
  set(map ${DOS_OUT}/${name}.map)
  add_custom_command(
    OUTPUT ${com}
    COMMAND ${JOINPAK_DOS_GXX} ${DOS_CXX_FLAGS} -flto-partition=one -fuse-ld=bfd
            -Wl,-m,elf_i386 -Wl,--gc-sections ${arg_LINK_OPTIONS}
            -Wl,-T,${DOS_SRC}/com.ld -Wl,-Map,${map} -o ${com} ${objects}
    COMMAND ${CMAKE_COMMAND} -DCOM=${com} -DMAP=${map} -P ${CMAKE_SOURCE_DIR}/cmake/dos_size.cmake
    DEPENDS ${objects} ${DOS_SRC}/com.ld ${CMAKE_SOURCE_DIR}/cmake/dos_size.cmake
    COMMENT "DOS: linking ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${com})
  if(arg_REUSE)
    add_dependencies(${target} ${arg_REUSE})
  endif()
  set_property(GLOBAL PROPERTY JOINPAK_DOS_OBJECTS_${target} ${own})
endfunction()

joinpak_dos_com(joinpak_com JOINPAK.COM SOURCES ${DOS_SYSTEM_SOURCES} ${DOS_PLATFORM_SOURCES})

# The tests' helpers.  FAULTS.COM runs a JOINPAK.COM, unchanged, with INT
# 21h hooked (tests/dos/fault_loader.cpp): it raises a critical error or a
# divide fault for a call that asks for one (DOSBox raises neither) and notes
# what the program's critical-error handler is told.
joinpak_dos_com(joinpak_scrdump SCRDUMP.COM
                SOURCES ${DOS_SRC}/crt0.S ${DOS_SRC}/dos_memory.cpp tests/dos/scrdump.cpp)
joinpak_dos_com(joinpak_keystuff KEYSTUFF.COM
                SOURCES ${DOS_SRC}/crt0.S ${DOS_SRC}/dos_memory.cpp tests/dos/keystuff.cpp)
# bench/dos_speed.py's yardstick: a join's DOS calls and nothing else.
joinpak_dos_com(joinpak_copyrec COPYREC.COM
                SOURCES ${DOS_SRC}/crt0.S ${DOS_SRC}/dos_memory.cpp bench/dos_copy.cpp)
# The place the platform gives for a divide fault (tests/dos/divide_place.cpp).
joinpak_dos_com(joinpak_divtest DIVTEST.COM SOURCES ${DOS_PLATFORM_SOURCES} tests/dos/divide_place.cpp)
joinpak_dos_com(joinpak_faults FAULTS.COM
                SOURCES ${DOS_SRC}/crt0.S ${DOS_SRC}/dos_memory.cpp ${DOS_SRC}/dos_bios.cpp
                        tests/dos/fault_loader.cpp
                        tests/dos/fault_loader_hook.S)

# The DOS builds every DOS test runs, one row each: --build NAME COM MAP.  The
# 8086 build (cmake/dos8086.cmake) is a row when Open Watcom was found; without
# it, the tests skip its rows and say why.
# A build's DIVTEST.COM follows it: --divtest NAME COM MAP; and the 8086
# build's ARITH32.COM (the helpers wpp's code calls): --arith32 NAME COM.
set(JOINPAK_DOS_TEST_BUILDS --build 386 ${CMAKE_BINARY_DIR}/JOINPAK.COM ${DOS_OUT}/JOINPAK.COM.map
    --divtest 386 ${CMAKE_BINARY_DIR}/DIVTEST.COM ${DOS_OUT}/DIVTEST.COM.map)
if(JOINPAK_DOS8086_COM)
  list(APPEND JOINPAK_DOS_TEST_BUILDS --build 8086 ${JOINPAK_DOS8086_COM} ${JOINPAK_DOS8086_MAP}
       --divtest 8086 ${JOINPAK_DOS8086_DIVTEST} ${JOINPAK_DOS8086_DIVTEST}.map
       --arith32 8086 ${JOINPAK_DOS8086_ARITH32})
else()
  list(APPEND JOINPAK_DOS_TEST_BUILDS --absent 8086 ${JOINPAK_DOS8086_ABSENT})
endif()

if(JOINPAK_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME dosbox_joinpak
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/dos/dosbox_tests.py
                     ${JOINPAK_DOS_TEST_BUILDS}
                     --scrdump ${CMAKE_BINARY_DIR}/SCRDUMP.COM
                     --keystuff ${CMAKE_BINARY_DIR}/KEYSTUFF.COM
                     --faults ${CMAKE_BINARY_DIR}/FAULTS.COM
                     --work ${CMAKE_BINARY_DIR}/dosbox-runs)
    set_tests_properties(dosbox_joinpak PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
    # FreeDOS in qemu: real floppy drives and critical errors.  The tester's
    # FreeDOS kernel and shell come from $JOINPAK_FREEDOS_DIR, the boot
    # sector is ours (cmake/boot_sector.cmake).
    add_test(NAME freedos_joinpak
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/dos/freedos_tests.py
                     ${JOINPAK_DOS_TEST_BUILDS} --boot ${JOINPAK_BOOT_DIR}
                     --scrdump ${CMAKE_BINARY_DIR}/SCRDUMP.COM
                     --faults ${CMAKE_BINARY_DIR}/FAULTS.COM
                     --work ${CMAKE_BINARY_DIR}/freedos-runs)
    set_tests_properties(freedos_joinpak PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
  endif()
endif()

# What a DOS user downloads (cmake/dos_dist.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/dos_dist.cmake)
