# Readies the page suites: stages the page and its pinned dependencies in the build folder
# (cmake/MorvexStagePage.cmake), then builds the page as shipped and the caption bar harness into
# OUT_DIR.
#
# cmake -DSOURCE_DIR=... -DSTAGE_DIR=... -DNPM=... -DNODE_DIR=... -DOUT_DIR=... -P prepare.cmake

if(NOT DEFINED OUT_DIR)
  message(FATAL_ERROR "prepare.cmake needs -DOUT_DIR=...")
endif()
include("${SOURCE_DIR}/cmake/MorvexStagePage.cmake")

execute_process(
  COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}/dist" --emptyOutDir
  WORKING_DIRECTORY "${STAGED_UI}"
  COMMAND_ERROR_IS_FATAL ANY)

set(harness "${STAGE_DIR}/tests/page/harness")
execute_process(
  COMMAND "${NPM}" exec -- vite build "${harness}" --config "${harness}/vite.config.mjs"
          --outDir "${OUT_DIR}/harness" --emptyOutDir
  WORKING_DIRECTORY "${STAGED_UI}"
  COMMAND_ERROR_IS_FATAL ANY)
