# Packs the DOS distribution: run by the dos_dist target at each build as
#   cmake -DCOM=<built JOINPAK.COM> -DBUILD=<8086 or 386> -DTXT=<JOINPAK.TXT> -DDIST=<dir> -DZIP=<zip>
#         -DIMAGE=<img> -DZIP_TOOL=<zip> -DMFORMAT=<mformat> -DMCOPY=<mcopy> -P dos_dist_pack.cmake
# It names JOINPAK.COM only here, not as a dependency of the target: a
# dependency on another target's output would give this target its own copy
# of that target's rules, which then build beside the other targets that
# read the same objects.  So it packs again only when the packages are older
# than what goes in.

# BUILD.txt says which build ships and where in the build it came from, by
# a path inside the build directory, so that it names no one's machine.
get_filename_component(build_dir ${DIST} DIRECTORY)
file(RELATIVE_PATH from ${build_dir} ${COM})
set(shipped "JOINPAK.COM: the ${BUILD} build (${from} in the build directory)\n")
set(stamp ${DIST}/BUILD.txt)
set(stale OFF)
if(NOT EXISTS ${stamp})
  set(stale ON)
else()
  file(READ ${stamp} before)
  if(NOT before STREQUAL shipped)
    set(stale ON)
  endif()
endif()
foreach(package ${ZIP} ${IMAGE})
  foreach(input ${COM} ${TXT})
    if(NOT EXISTS ${package} OR ${input} IS_NEWER_THAN ${package})
      set(stale ON)
    endif()
  endforeach()
endforeach()
if(NOT stale)
  return()
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${rc}\n${out}")
  endif()
endfunction()

get_filename_component(zip_name ${ZIP} NAME)
get_filename_component(image_name ${IMAGE} NAME)
message(STATUS "DOS: ${zip_name} and ${image_name} with the ${BUILD} build of JOINPAK.COM (${COM})")
file(REMOVE ${DIST}/JOINPAK.COM ${ZIP} ${IMAGE})
file(COPY ${COM} DESTINATION ${DIST})

# zip -k marks the entries as made on DOS, with DOS attributes only; -X
# leaves out the Unix extra fields, -j the build's directory names.
run(${ZIP_TOOL} -q -9 -X -k -j ${ZIP} ${DIST}/JOINPAK.COM ${TXT})

# A FAT12 1.44 MB floppy with a volume label; the names are 8.3 already, so
# mcopy writes no long-name entries.  A fixed serial number keeps images of
# the same files alike.
run(${MFORMAT} -C -i ${IMAGE} -f 1440 -v JOINPAK -N 4A504B31 ::)
run(${MCOPY} -m -i ${IMAGE} ${DIST}/JOINPAK.COM ${TXT} ::/)
file(WRITE ${stamp} "${shipped}")
