# Included by the page's cmake -P scripts, with SOURCE_DIR, STAGE_DIR, NPM and NODE_DIR set: copies
# the page's sources (and the caption bar harness of the page suites, which imports them) from
# SOURCE_DIR into STAGE_DIR, generates the page's types (src/contract.ts) from contract/page.json,
# and installs the page's pinned dependencies there with npm ci when they are missing or older than
# the lockfile. The source tree gets no node_modules. Sets STAGED_UI.
foreach(var SOURCE_DIR STAGE_DIR NPM NODE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "staging the page needs -D${var}=...")
  endif()
endforeach()

if(CMAKE_HOST_WIN32)
  set(ENV{PATH} "${NODE_DIR};$ENV{PATH}")
else()
  set(ENV{PATH} "${NODE_DIR}:$ENV{PATH}")
endif()

set(STAGED_UI "${STAGE_DIR}/ui")
# Copied afresh each time, so that a file removed from the sources is gone here too; the installed
# modules stay.
file(REMOVE_RECURSE "${STAGED_UI}/src" "${STAGED_UI}/test" "${STAGE_DIR}/tests/page/harness")
file(COPY "${SOURCE_DIR}/ui/" DESTINATION "${STAGED_UI}"
     PATTERN node_modules EXCLUDE PATTERN dist EXCLUDE)
file(COPY "${SOURCE_DIR}/tests/page/harness" DESTINATION "${STAGE_DIR}/tests/page")
# The page's side of the contract, generated into the staged sources only.
execute_process(COMMAND node "${SOURCE_DIR}/contract/generate.mjs" ts "${STAGED_UI}/src/contract.ts"
                COMMAND_ERROR_IS_FATAL ANY)

set(installed "${STAGED_UI}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${STAGED_UI}/package-lock.json" IS_NEWER_THAN "${installed}")
  message(STATUS "Installing the page's dependencies into ${STAGED_UI} (npm ci)")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                  WORKING_DIRECTORY "${STAGED_UI}" COMMAND_ERROR_IS_FATAL ANY)
endif()
