# The program's own facts (settings names, the server's port and paths, the
# release storage paths), written once for the native side, the page and the
# configuration files below.
set(PROGRAM_FACTS_JSON ${CMAKE_SOURCE_DIR}/config/program_facts.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROGRAM_FACTS_JSON})
file(READ ${PROGRAM_FACTS_JSON} PROGRAM_FACTS)
string(JSON SERVER_PORT GET "${PROGRAM_FACTS}" server_port)
string(JSON UPDATE_MANIFEST_PATH GET "${PROGRAM_FACTS}" update_manifest_path)
add_custom_command(
  OUTPUT ${GENERATED_DIR}/program_facts.hpp
  COMMAND embed_protocol header ${PROGRAM_FACTS_JSON} ${GENERATED_DIR}/program_facts.hpp
          connector::facts
  DEPENDS ${PROGRAM_FACTS_JSON} embed_protocol
  COMMENT "Generating the program's facts"
  VERBATIM)

# The page: npm packages, the Vite build into web/dist, and the generated
# asset table. Re-runs when a page source, the lock file or the generator
# changes; scripts/build-page builds web/dist only when no other build folder
# has built it from the same sources already.
set(WEB_DIR ${CMAKE_SOURCE_DIR}/web)
file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS
     ${WEB_DIR}/src/* ${WEB_DIR}/public/* ${WEB_DIR}/build-tools/* ${WEB_DIR}/*.json
     ${WEB_DIR}/*.ts ${WEB_DIR}/*.js ${WEB_DIR}/*.cjs ${WEB_DIR}/*.mjs ${WEB_DIR}/index.html)
list(FILTER PAGE_SOURCES EXCLUDE REGEX "/(node_modules|dist)/")

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/page/dist.stamp
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-page
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/page/dist.stamp
  WORKING_DIRECTORY ${WEB_DIR}
  DEPENDS ${PAGE_SOURCES} ${WEB_DIR}/package-lock.json
          ${CMAKE_SOURCE_DIR}/shell/core/ipc/protocol.json ${PROGRAM_FACTS_JSON}
  COMMENT "Building the page"
  VERBATIM)

add_custom_command(
  OUTPUT ${GENERATED_DIR}/page_assets.cpp
  COMMAND embed_page ${WEB_DIR}/dist ${GENERATED_DIR}/page_assets.cpp
  DEPENDS ${CMAKE_BINARY_DIR}/page/dist.stamp embed_page
  COMMENT "Embedding the page"
  VERBATIM)

add_custom_command(
  OUTPUT ${GENERATED_DIR}/page_background.cpp
  COMMAND embed_page_background ${WEB_DIR}/src/index.css ${GENERATED_DIR}/page_background.cpp
  DEPENDS ${WEB_DIR}/src/index.css embed_page_background
  COMMENT "Reading the page's background colour"
  VERBATIM)

add_custom_command(
  OUTPUT ${GENERATED_DIR}/window_icon.cpp
  COMMAND embed_icon ${CMAKE_SOURCE_DIR}/icons/icon.ico ${GENERATED_DIR}/window_icon.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/icons/icon.ico embed_icon
  COMMENT "Embedding the window icon"
  VERBATIM)

configure_file(${CMAKE_SOURCE_DIR}/config/app.json ${GENERATED_DIR}/app.json @ONLY)
add_custom_command(
  OUTPUT ${GENERATED_DIR}/compiled_config.cpp
  COMMAND embed_text connector::generated compiled_config_json ${GENERATED_DIR}/app.json
          ${GENERATED_DIR}/compiled_config.cpp
  DEPENDS ${GENERATED_DIR}/app.json embed_text
  COMMENT "Embedding the configuration"
  VERBATIM)

configure_file(${CMAKE_SOURCE_DIR}/config/permissions/page.json
               ${GENERATED_DIR}/page_permissions.json @ONLY)
add_custom_command(
  OUTPUT ${GENERATED_DIR}/page_permissions.cpp
  COMMAND embed_text connector::generated page_permissions_json
          ${GENERATED_DIR}/page_permissions.json ${GENERATED_DIR}/page_permissions.cpp
  DEPENDS ${GENERATED_DIR}/page_permissions.json embed_text
  COMMENT "Embedding the page permissions"
  VERBATIM)
