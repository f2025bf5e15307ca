# Prints what a .COM takes of its 64 KB segment, from the linker's map:
# the file (code and data from 100h), the .bss behind it, and the room left
# for the stack below the top of the segment.
file(SIZE ${COM} com_size)
file(READ ${MAP} map)
foreach(symbol __com_end __bss_start __bss_end)
  string(REGEX MATCH "0x([0-9a-fA-F]+) +${symbol} = " found "${map}")
  if(NOT found)
    message(FATAL_ERROR "${MAP}: no ${symbol}")
  endif()
  math(EXPR ${symbol} "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
endforeach()
math(EXPR bss "${__bss_end} - ${__bss_start}")
math(EXPR stack "65534 - ${__bss_end}")
math(EXPR com_end "${__com_end}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR bss_end "${__bss_end}" OUTPUT_FORMAT HEXADECIMAL)
get_filename_component(name ${COM} NAME)
message("${name}: ${com_size} bytes of code and data (100h to ${com_end}), "
        "bss ${bss} bytes (to ${bss_end}), stack room ${stack} bytes below FFFEh")
