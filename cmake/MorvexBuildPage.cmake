# Script (cmake -P): builds the page from SOURCE_DIR/ui into OUT_DIR, in a staged copy under
# STAGE_DIR (MorvexStagePage.cmake), with NPM and the Node.js in NODE_DIR first on PATH.
include("${CMAKE_CURRENT_LIST_DIR}/MorvexStagePage.cmake")
execute_process(COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}" --emptyOutDir
                WORKING_DIRECTORY "${STAGED_UI}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the page build failed in ${STAGED_UI}")
endif()
