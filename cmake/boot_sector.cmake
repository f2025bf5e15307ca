# Our own boot sectors for the FAT12 and FAT16 volumes of the FreeDOS test
# machines, and the stand-in KERNEL.SYS that their own test boots
# (tests/dos/boot), assembled by nasm:
#
#   cmake --build build --target joinpak_boot_sectors
#       ->  build/boot/FAT12.BIN, build/boot/FAT16.BIN, build/boot/STANDIN.SYS
#
# Without nasm they are not made, and the tests that boot a volume skip and
# say so.

find_program(JOINPAK_NASM nasm)
set(JOINPAK_BOOT_DIR ${CMAKE_BINARY_DIR}/boot)
set(BOOT_SRC ${CMAKE_SOURCE_DIR}/tests/dos/boot)
# More than 64 KB, an odd size: the load goes over a segment and ends
# within a sector.
set(BOOT_STANDIN_SIZE 70001)

if(JOINPAK_NASM)
  file(MAKE_DIRECTORY ${JOINPAK_BOOT_DIR})
  set(boot_outputs)
  foreach(fat 12 16)
    set(out ${JOINPAK_BOOT_DIR}/FAT${fat}.BIN)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${JOINPAK_NASM} -f bin -DFAT=${fat} -l ${out}.lst -o ${out} ${BOOT_SRC}/fat_boot.asm
      DEPENDS ${BOOT_SRC}/fat_boot.asm
      COMMENT "Boot sector: FAT${fat}.BIN"
      VERBATIM)
    list(APPEND boot_outputs ${out})
  endforeach()
  add_custom_command(
    OUTPUT ${JOINPAK_BOOT_DIR}/STANDIN.SYS
    COMMAND ${JOINPAK_NASM} -f bin -DSIZE=${BOOT_STANDIN_SIZE} -o ${JOINPAK_BOOT_DIR}/STANDIN.SYS
            ${BOOT_SRC}/standin_kernel.asm
    DEPENDS ${BOOT_SRC}/standin_kernel.asm
    COMMENT "Boot sector: the stand-in STANDIN.SYS"
    VERBATIM)
  list(APPEND boot_outputs ${JOINPAK_BOOT_DIR}/STANDIN.SYS)
  add_custom_target(joinpak_boot_sectors ALL DEPENDS ${boot_outputs})
else()
  message(STATUS "Boot sectors: nasm not found (package nasm); the tests that boot them skip")
endif()

if(JOINPAK_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME boot_sector
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/dos/boot_sector_tests.py
                     --boot ${JOINPAK_BOOT_DIR} --standin ${JOINPAK_BOOT_DIR}/STANDIN.SYS
                     --work ${CMAKE_BINARY_DIR}/boot-runs)
    set_tests_properties(boot_sector PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
  endif()
endif()
