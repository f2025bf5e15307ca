# The disk library: every kind of disk a drive may name, read as untrusted
# input below the platforms.  FAT volumes and the sources of their sectors
# (files, block devices, partition windows), the kinds told by their
# content, lists of disks, and disks decoded before they are read:
# compressed files and archives (libarchive), ImageDisk, TeleDisk and
# CopyQM floppies (libdsk).  Each library is optional; without it, its kinds
# are named in the stderr line and refused.  The Linux program, the disk
# library's own tests and the fuzz targets link it; it knows nothing of the
# terminal, the console or the process.
option(JOINPAK_WITH_LIBARCHIVE "Read zip, 7z, tar, gzip, xz and bzip2 disks (libarchive)" ON)
option(JOINPAK_WITH_LIBDSK "Read ImageDisk, TeleDisk and CopyQM floppies (libdsk)" ON)
add_library(joinpak_disk STATIC
  src/platform/disk/disk_poll.cpp
  src/platform/disk/fat_image.cpp
  src/platform/disk/sector_source.cpp
  src/platform/disk/source_file.cpp
  src/platform/disk/source_partition.cpp
  src/platform/disk/source_decoded.cpp
  src/platform/disk/disk_kind.cpp
  src/platform/disk/partition_table.cpp
  src/platform/disk/disk_layers.cpp
  src/platform/disk/disk_list.cpp
  src/platform/disk/image_buffer.cpp
  src/platform/disk/archive_image.cpp
  src/platform/disk/compressed_stream.cpp
  src/platform/disk/archive_volume.cpp
  src/platform/disk/floppy_archive.cpp
  src/platform/disk/teledisk_check.cpp)
target_include_directories(joinpak_disk PUBLIC src)
target_link_libraries(joinpak_disk PUBLIC joinpak_pc_model)
# The program loads each library the first time a disk needs it (dlopen), by
# the run-time name of the one found here; only its headers are used at the
# build.  The fuzz targets link them, so that an instrumented build of one
# is the one judged.
function(joinpak_soname library fallback result)
  set(soname ${fallback})
  if(CMAKE_OBJDUMP)
    get_filename_component(file ${library} REALPATH)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump ERROR_QUIET)
    if(dump MATCHES "SONAME +([^ \n]+)")
      set(soname ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${result} ${soname} PARENT_SCOPE)
endfunction()
if(JOINPAK_FUZZ)
  target_compile_definitions(joinpak_disk PRIVATE JOINPAK_LINK_DIRECT)
else()
  target_link_libraries(joinpak_disk PUBLIC ${CMAKE_DL_LIBS})
endif()
set(JOINPAK_DEB_LIBRARIES "")
if(JOINPAK_WITH_LIBARCHIVE)
  # gzip, bzip2 and xz are decoded by their own libraries, which libarchive
  # is built on, so that every check of theirs is read (compressed_stream.h).
  find_package(LibArchive)
  find_package(ZLIB)
  find_package(BZip2)
  find_package(LibLZMA)
  if(LibArchive_FOUND AND ZLIB_FOUND AND BZIP2_FOUND AND LIBLZMA_FOUND)
    joinpak_soname(${LibArchive_LIBRARIES} libarchive.so.13 JOINPAK_LIBARCHIVE_SONAME)
    list(GET ZLIB_LIBRARIES 0 zlib_library)
    list(GET BZIP2_LIBRARIES 0 bzip2_library)
    list(GET LIBLZMA_LIBRARIES 0 lzma_library)
    joinpak_soname(${zlib_library} libz.so.1 JOINPAK_ZLIB_SONAME)
    joinpak_soname(${bzip2_library} libbz2.so.1.0 JOINPAK_BZIP2_SONAME)
    joinpak_soname(${lzma_library} liblzma.so.5 JOINPAK_LZMA_SONAME)
    message(STATUS "libarchive: loaded at run time as ${JOINPAK_LIBARCHIVE_SONAME}, with "
                   "${JOINPAK_ZLIB_SONAME}, ${JOINPAK_BZIP2_SONAME} and ${JOINPAK_LZMA_SONAME}")
    target_compile_definitions(joinpak_disk PRIVATE JOINPAK_LIBARCHIVE
                               JOINPAK_LIBARCHIVE_SONAME="${JOINPAK_LIBARCHIVE_SONAME}"
                               JOINPAK_ZLIB_SONAME="${JOINPAK_ZLIB_SONAME}"
                               JOINPAK_BZIP2_SONAME="${JOINPAK_BZIP2_SONAME}"
                               JOINPAK_LZMA_SONAME="${JOINPAK_LZMA_SONAME}")
    target_include_directories(joinpak_disk PRIVATE ${LibArchive_INCLUDE_DIRS} ${ZLIB_INCLUDE_DIRS}
                               ${BZIP2_INCLUDE_DIR} ${LIBLZMA_INCLUDE_DIRS})
    if(JOINPAK_FUZZ)
      target_link_libraries(joinpak_disk PUBLIC ${LibArchive_LIBRARIES} ${ZLIB_LIBRARIES}
                            ${BZIP2_LIBRARIES} ${LIBLZMA_LIBRARIES})
    endif()
    list(APPEND JOINPAK_DEB_LIBRARIES libarchive13 zlib1g libbz2-1.0 liblzma5)
  else()
    message(STATUS "libarchive, zlib, libbz2 or liblzma not found (Debian: libarchive-dev "
                   "zlib1g-dev libbz2-dev liblzma-dev): archives are not read")
  endif()
endif()
if(JOINPAK_WITH_LIBDSK)
  find_path(JOINPAK_LIBDSK_INCLUDE_DIR libdsk.h)
  # scripts/fuzz.sh may name a build of libdsk with the fuzzer's instrumentation.
  find_library(JOINPAK_LIBDSK_LIBRARY dsk)
  if(JOINPAK_LIBDSK_INCLUDE_DIR AND JOINPAK_LIBDSK_LIBRARY)
    joinpak_soname(${JOINPAK_LIBDSK_LIBRARY} libdsk.so.4 JOINPAK_LIBDSK_SONAME)
    message(STATUS "libdsk: loaded at run time as ${JOINPAK_LIBDSK_SONAME}")
    target_compile_definitions(joinpak_disk PRIVATE JOINPAK_LIBDSK
                               JOINPAK_LIBDSK_SONAME="${JOINPAK_LIBDSK_SONAME}")
    target_include_directories(joinpak_disk PRIVATE ${JOINPAK_LIBDSK_INCLUDE_DIR})
    if(JOINPAK_FUZZ)
      target_link_libraries(joinpak_disk PUBLIC ${JOINPAK_LIBDSK_LIBRARY})
    endif()
    list(APPEND JOINPAK_DEB_LIBRARIES libdsk4)
  else()
    message(STATUS "libdsk not found (Debian: libdsk4-dev): floppy archive formats are not read")
  endif()
endif()
