# Readies the page suites: installs the page's pinned dependencies when they are
# missing or older than the lockfile, then builds the page as shipped and the
# caption bar harness into the build folder.
#
# cmake -DNPM=... -DNODE_DIR=... -DUI_DIR=... -DHARNESS_DIR=... -DOUT_DIR=... -P prepare.cmake

foreach(var NPM NODE_DIR UI_DIR HARNESS_DIR OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "prepare.cmake needs -D${var}=...")
  endif()
endforeach()
set(ENV{PATH} "${NODE_DIR}:$ENV{PATH}")

set(installed_marker "${UI_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed_marker}" OR "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed_marker}")
  message(STATUS "Installing the page's dependencies (npm ci)")
  execute_process(
    COMMAND "${NPM}" ci --no-audit --no-fund
    WORKING_DIRECTORY "${UI_DIR}"
    COMMAND_ERROR_IS_FATAL ANY)
endif()

execute_process(
  COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}/dist" --emptyOutDir
  WORKING_DIRECTORY "${UI_DIR}"
  COMMAND_ERROR_IS_FATAL ANY)

execute_process(
  COMMAND "${NPM}" exec -- vite build "${HARNESS_DIR}" --config "${HARNESS_DIR}/vite.config.mjs"
          --outDir "${OUT_DIR}/harness" --emptyOutDir
  WORKING_DIRECTORY "${UI_DIR}"
  COMMAND_ERROR_IS_FATAL ANY)
