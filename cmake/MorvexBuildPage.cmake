# Script (cmake -P): builds the page in PAGE_DIR into OUT_DIR with NPM, the Node.js in NODE_DIR
# first on PATH.
if(CMAKE_HOST_WIN32)
  set(ENV{PATH} "${NODE_DIR};$ENV{PATH}")
else()
  set(ENV{PATH} "${NODE_DIR}:$ENV{PATH}")
endif()
# npm ci runs only when node_modules is missing or older than the lockfile, so a working tree's
# installed modules are not replaced on every build.
set(installed "${PAGE_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${PAGE_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                  WORKING_DIRECTORY "${PAGE_DIR}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${PAGE_DIR}")
  endif()
endif()
execute_process(COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}" --emptyOutDir
                WORKING_DIRECTORY "${PAGE_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the page build failed in ${PAGE_DIR}")
endif()
