# Embedding files in the executable, through tools/embed_assets.
#
# morvex_add_page_assets(<target> SYMBOL <ns::NAME>)
#   A static library with the page's files as a Brotli-compressed asset table. The page is built
#   from a copy of ui/ in the build folder with Vite; npm ci installs the page's dependencies there
#   (MorvexStagePage.cmake).
# morvex_embed_text(<target> FILE <file> SYMBOL <ns::NAME>)
#   Adds <file>, as it is, to <target> as a std::string_view.

set(_morvex_embed_assets_dir "${CMAKE_CURRENT_LIST_DIR}")

function(morvex_add_page_assets target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SYMBOL" "")
  set(page_dir "${PROJECT_SOURCE_DIR}/ui")
  set(dist "${CMAKE_CURRENT_BINARY_DIR}/ui-dist")
  set(built "${CMAKE_CURRENT_BINARY_DIR}/ui-dist.stamp")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")

  file(GLOB_RECURSE page_inputs CONFIGURE_DEPENDS "${page_dir}/src/*" "${page_dir}/public/*")
  foreach(file index.html package.json package-lock.json vite.config.ts tsconfig.json)
    if(EXISTS "${page_dir}/${file}")
      list(APPEND page_inputs "${page_dir}/${file}")
    endif()
  endforeach()
  list(APPEND page_inputs "${PROJECT_SOURCE_DIR}/contract/page.json"
       "${PROJECT_SOURCE_DIR}/contract/generate.mjs")
  add_custom_command(
    OUTPUT "${built}"
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "-DSTAGE_DIR=${PROJECT_BINARY_DIR}/page" "-DOUT_DIR=${dist}" "-DNPM=${MORVEX_NPM}"
            "-DNODE_DIR=${MORVEX_NODE_DIR}"
            -P "${_morvex_embed_assets_dir}/MorvexBuildPage.cmake"
    COMMAND "${CMAKE_COMMAND}" -E touch "${built}"
    DEPENDS ${page_inputs} "${_morvex_embed_assets_dir}/MorvexBuildPage.cmake"
            "${_morvex_embed_assets_dir}/MorvexStagePage.cmake"
    COMMENT "Building the page from ui/ with Vite, in the build folder"
    VERBATIM)

  add_custom_command(
    OUTPUT "${generated}"
    COMMAND "${MORVEX_EMBED_ASSETS}" page "${dist}" "${ARG_SYMBOL}" "${generated}"
    DEPENDS "${built}" ${MORVEX_EMBED_ASSETS_TARGET}
    COMMENT "Compressing the page into ${target}.cpp"
    VERBATIM)

  add_library(${target} STATIC "${generated}")
  target_link_libraries(${target} PUBLIC morvex_shell)
  # The page files as built, for the suites that compare what the program serves with them.
  set_target_properties(${target} PROPERTIES MORVEX_PAGE_DIST "${dist}")
endfunction()

function(morvex_embed_text target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "FILE;SYMBOL" "")
  get_filename_component(name "${ARG_FILE}" NAME_WE)
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${name}_embedded.cpp")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND "${MORVEX_EMBED_ASSETS}" text "${ARG_FILE}" "${ARG_SYMBOL}" "${generated}"
    DEPENDS "${ARG_FILE}" ${MORVEX_EMBED_ASSETS_TARGET}
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE "${generated}")
endfunction()
