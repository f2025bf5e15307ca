# Prints what a .COM takes of its 64 KB segment, from the linker's map:
# the file (code and data from 100h), the .bss behind it, and the room left
# for the stack below the top of the segment.  FORMAT=wlink reads Open
# Watcom's map instead of GNU ld's; MAX_BYTES, when given, is the largest
# file allowed.
file(SIZE ${COM} com_size)
file(READ ${MAP} map)
foreach(symbol __bss_start __bss_end)
  if(FORMAT STREQUAL "wlink")
    string(REGEX MATCH "[0-9a-fA-F]+:([0-9a-fA-F]+)[*+]? +${symbol}\n" found "${map}")
  else()
    string(REGEX MATCH "0x([0-9a-fA-F]+) +${symbol} = " found "${map}")
  endif()
  if(NOT found)
    message(FATAL_ERROR "${MAP}: no ${symbol}")
  endif()
  math(EXPR ${symbol} "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
endforeach()
math(EXPR bss "${__bss_end} - ${__bss_start}")
math(EXPR stack "65534 - ${__bss_end}")
math(EXPR com_end "0x100 + ${com_size}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR bss_end "${__bss_end}" OUTPUT_FORMAT HEXADECIMAL)
get_filename_component(name ${COM} NAME)
get_filename_component(dir ${COM} DIRECTORY)
get_filename_component(dir ${dir} NAME)
message("${dir}/${name}: ${com_size} bytes of code and data (100h to ${com_end}), "
        "bss ${bss} bytes (to ${bss_end}), stack room ${stack} bytes below FFFEh")
if(DEFINED MAX_BYTES AND com_size GREATER MAX_BYTES)
  file(REMOVE ${COM})
  message(FATAL_ERROR "${name}: ${com_size} bytes, more than the ${MAX_BYTES} allowed")
endif()
