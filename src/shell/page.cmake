# The page, built from ui/ by Vite and compiled in as the `pondrel_page` library, for pondrel-ui
# and pondrel-serve. Without node and npm there is no page, and neither of them can be built.

set(PONDREL_UI_DIR ${PROJECT_SOURCE_DIR}/ui)

# Writes the C++ source holding the built page.
add_executable(pondrel-embed-page embed/embed_page.cpp)
target_link_libraries(pondrel-embed-page PRIVATE ZLIB::ZLIB)
pondrel_warnings(pondrel-embed-page)

find_program(PONDREL_NPM npm)
find_program(PONDREL_NODE node)
if(NOT PONDREL_NPM OR NOT PONDREL_NODE)
  message(WARNING "node and npm not found: the page, pondrel-ui's window and pondrel-serve cannot be built")
  return()
endif()

set(page_build_dir ${CMAKE_BINARY_DIR}/page)
set(page_dist ${page_build_dir}/dist)
file(MAKE_DIRECTORY ${page_build_dir})

# npm ci only when node_modules is missing or older than the lockfile.
add_custom_command(
  OUTPUT ${page_build_dir}/npm.stamp
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${PONDREL_UI_DIR} -DNPM=${PONDREL_NPM}
          -DSTAMP=${page_build_dir}/npm.stamp -P ${CMAKE_CURRENT_SOURCE_DIR}/ensure_node_modules.cmake
  DEPENDS ${PONDREL_UI_DIR}/package-lock.json ${PONDREL_UI_DIR}/package.json
          ${CMAKE_CURRENT_SOURCE_DIR}/ensure_node_modules.cmake
  COMMENT "Checking the page's npm packages"
  VERBATIM)

# Every file the Vite build reads; new files are seen at the next build.
file(GLOB_RECURSE page_inputs CONFIGURE_DEPENDS
  ${PONDREL_UI_DIR}/src/* ${PONDREL_UI_DIR}/public/*)
list(APPEND page_inputs
  ${PONDREL_UI_DIR}/index.html ${PONDREL_UI_DIR}/vite.config.ts
  ${PONDREL_UI_DIR}/svelte.config.js ${PONDREL_UI_DIR}/tsconfig.json)

add_custom_command(
  OUTPUT ${page_build_dir}/vite.stamp
  COMMAND ${PONDREL_NODE} ${PONDREL_UI_DIR}/node_modules/vite/bin/vite.js build
          --outDir ${page_dist} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${page_build_dir}/vite.stamp
  DEPENDS ${page_build_dir}/npm.stamp ${page_inputs}
  WORKING_DIRECTORY ${PONDREL_UI_DIR}
  COMMENT "Building the page with Vite"
  VERBATIM)

add_custom_command(
  OUTPUT ${page_build_dir}/page_assets_data.cpp
  COMMAND pondrel-embed-page ${page_build_dir}/page_assets_data.cpp ${page_dist}
  DEPENDS ${page_build_dir}/vite.stamp pondrel-embed-page
  COMMENT "Embedding the page"
  VERBATIM)

# The page as compiled into pondrel-ui and pondrel-serve.
add_library(pondrel_page STATIC ${page_build_dir}/page_assets_data.cpp)
target_include_directories(pondrel_page PRIVATE ${PROJECT_SOURCE_DIR}/src)
