# JOINPAK in a web page: the system, the PC model, the key decoder, the
# disk library and the host's DOS file services built by emscripten into
# one WebAssembly module, with the web stand-in for the process, the
# console and the terminal (src/platform/web), and the page (web/).
#
#   emcmake cmake -S . -B build/web && cmake --build build/web
#
# leaves build/web/site/ (to be served), build/web/site-single/index.html
# (one file, opened from disk) and build/web/joinpak-1.0.0-web.zip (the
# site, for any static host), and build/web/joinpak-node.js, the stream
# mode in node that behaves as the Linux program with its input and output
# redirected.
#
# emscripten 3.1.6 (Debian bookworm) and its pitfalls, all here:
#  - its JavaScript optimizer needs Debian's node modules: NODE_PATH;
#  - node 18 and later have fetch, which its loader then takes for the
#    .wasm file and fails on a path: node runs the loader with
#    --no-experimental-fetch, or is given the module's bytes (wasmBinary),
#    as joinpak-node.js does;
#  - no ccall or cwrap while the program waits for a key: Asyncify would
#    take the call for the one that waits.  The page calls the module's raw
#    exports only (_WebScreen), which never wait.
# The default build type gives a 669 KB module with its names and debug
# information: the web build is always Release, made for size.
set(CMAKE_BUILD_TYPE Release)
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
target_compile_definitions(joinpak_disk PRIVATE JOINPAK_DISK_IN_PAGE)

# wasm gives no code addresses (web_faults.cpp has the page's places).
get_target_property(web_pc_model_sources joinpak_pc_model SOURCES)
list(REMOVE_ITEM web_pc_model_sources src/platform/pc_model/code_address.cpp)
set_property(TARGET joinpak_pc_model PROPERTY SOURCES ${web_pc_model_sources})

# A division by zero traps in wasm, past any handler: the compiler checks
# each of ours instead, and the check enters the program's divide handler.
set(web_divide_check -fsanitize=integer-divide-by-zero -fno-sanitize-recover=all)

joinpak_program(joinpak_web
  src/platform/web/web_main.cpp
  src/platform/web/web_process.cpp
  src/platform/web/web_console.cpp
  src/platform/web/web_exit.cpp
  src/platform/web/web_screen.cpp
  src/platform/web/web_faults.cpp)
foreach(target joinpak_web ${joinpak_program_libraries})
  target_compile_options(${target} PRIVATE ${web_divide_check})
endforeach()
set(web_library ${CMAKE_SOURCE_DIR}/src/platform/web/web_library.js)
set_target_properties(joinpak_web PROPERTIES OUTPUT_NAME joinpak SUFFIX .js
                                             LINK_DEPENDS ${web_library})
target_link_options(joinpak_web PRIVATE
  -Os
  --js-library ${web_library}
  -sMODULARIZE=1 -sEXPORT_NAME=JoinpakModule
  -sENVIRONMENT=web,node
  -sINVOKE_RUN=0 -sEXIT_RUNTIME=1
  -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=[web_wait_input,web_yield]" -sASYNCIFY_STACK_SIZE=16384
  -sTOTAL_STACK=262144 -sINITIAL_MEMORY=4194304 -sALLOW_MEMORY_GROWTH=1
  "-sEXPORTED_FUNCTIONS=[_main,_WebScreen,_WebGlyph,_WebFault]"
  "-sEXPORTED_RUNTIME_METHODS=[callMain,ENV,FS]")
set_property(TARGET joinpak_web PROPERTY RULE_LAUNCH_LINK
             "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")
set_target_properties(joinpak_sim PROPERTIES EXCLUDE_FROM_ALL ON)

# The page's one library, fflate, comes from the npm registry at its
# locked version (web/package-lock.json) into the build, never into the
# sources.
find_program(JOINPAK_NPM npm)
if(NOT JOINPAK_NPM)
  message(FATAL_ERROR "the page needs npm (Debian: npm) to bring fflate at its locked version")
endif()
set(web_npm ${CMAKE_BINARY_DIR}/npm)
set(web_fflate ${web_npm}/node_modules/fflate/umd/index.js)
file(MAKE_DIRECTORY ${web_npm})
add_custom_command(
  OUTPUT ${web_fflate}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/package.json
          ${CMAKE_SOURCE_DIR}/web/package-lock.json ${web_npm}
  COMMAND ${JOINPAK_NPM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
  WORKING_DIRECTORY ${web_npm}
  DEPENDS ${CMAKE_SOURCE_DIR}/web/package.json ${CMAKE_SOURCE_DIR}/web/package-lock.json
  COMMENT "npm ci: fflate for the page"
  VERBATIM)

# The site: the page's files, fflate and the module, side by side.
set(web_site ${CMAKE_BINARY_DIR}/site)
set(web_page_files index.html page.css page.js disks.js)
set(web_site_files ${web_site}/fflate.js ${web_site}/joinpak.js ${web_site}/joinpak.wasm)
set(web_page_sources "")
foreach(file ${web_page_files})
  list(APPEND web_site_files ${web_site}/${file})
  list(APPEND web_page_sources ${CMAKE_SOURCE_DIR}/web/${file})
endforeach()
add_custom_command(
  OUTPUT ${web_site_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${web_site}
  COMMAND ${CMAKE_COMMAND} -E copy ${web_page_sources} ${web_site}
  COMMAND ${CMAKE_COMMAND} -E copy ${web_fflate} ${web_site}/fflate.js
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_DIR:joinpak_web>/joinpak.js
          $<TARGET_FILE_DIR:joinpak_web>/joinpak.wasm ${web_site}
  DEPENDS ${web_page_sources} ${web_fflate} joinpak_web
  COMMENT "The site: build/web/site"
  VERBATIM)
# The stream mode's runner, beside the site it takes the module from.
set(web_runner ${CMAKE_BINARY_DIR}/joinpak-node.js)
add_custom_command(
  OUTPUT ${web_runner}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/joinpak-node.js ${web_runner}
  DEPENDS ${CMAKE_SOURCE_DIR}/web/joinpak-node.js
  VERBATIM)
# The single-file page (file://), and the site zipped for a static host.
find_program(JOINPAK_NODE node)
if(NOT JOINPAK_NODE)
  message(FATAL_ERROR "the single-file page is made by node (Debian: nodejs)")
endif()
set(web_single ${CMAKE_BINARY_DIR}/site-single/index.html)
add_custom_command(
  OUTPUT ${web_single}
  COMMAND ${JOINPAK_NODE} ${CMAKE_SOURCE_DIR}/web/make-single.js ${web_site} ${web_single}
  DEPENDS ${web_site_files} ${CMAKE_SOURCE_DIR}/web/make-single.js
  COMMENT "The single-file page: build/web/site-single/index.html"
  VERBATIM)
set(web_zip ${CMAKE_BINARY_DIR}/joinpak-${PROJECT_VERSION}-web.zip)
set(web_zip_names index.html page.css page.js disks.js fflate.js joinpak.js joinpak.wasm)
add_custom_command(
  OUTPUT ${web_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${web_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${web_zip} --format=zip ${web_zip_names}
  WORKING_DIRECTORY ${web_site}
  DEPENDS ${web_site_files}
  COMMENT "The site for a static host: build/web/joinpak-${PROJECT_VERSION}-web.zip"
  VERBATIM)
add_custom_target(web_site ALL DEPENDS ${web_site_files} ${web_runner} ${web_single} ${web_zip})
